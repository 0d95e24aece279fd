// osint.h -- helpers shared by the files of the operating-system layer (not part of its contract).
#pragma once

#include <cerrno>
#include <cstddef>
#include <cstdint>

// The descriptor behind a handle (handle 0, "no file", gives -1).
inline int FdOf(uint32_t handle) { return int(handle) - 1; }

// Runs a system call again while it fails with EINTR; every other result is returned as it is.
template <class Call> auto NoIntr(Call call) {
    auto r = call();
    while (r == -1 && errno == EINTR) r = call();
    return r;
}

// Converts packed text to native text in out (size bytes, terminator included).
// path: a backslash becomes "/". utf8: the native encoding is UTF-8, else the
// interface code page. Returns the native length, or -1 with ENAMETOOLONG when
// the text does not fit; out is then the empty text (size > 0).
int64_t PackedToNative(const char* text, char* out, size_t size, bool path, bool utf8);

// Converts the first length bytes of native text (fewer at its terminator) to
// packed text in out (size bytes, terminator included), stopping before the
// first character whose packed form would not fit, so the result is always
// whole characters. Returns the packed length.
size_t NativeToPacked(const char* native, size_t length, char* out, size_t size);
