// file.cpp -- file operations on packed paths and on handles, and the error-message text.

#include <fcntl.h>
#include <sys/ioctl.h>
#include <sys/stat.h>
#include <unistd.h>
#include <utime.h>

#include <cerrno>
#include <cstdio>
#include <cstring>
#include <ctime>

#include "os/os.h"
#include "os/osint.h"

namespace {

char sharedMessage[kErrTextMax];

char* BaseAt(void* base, int32_t offset) { return static_cast<char*>(base) + offset; }
const char* BaseAt(const void* base, int32_t offset) {
    return static_cast<const char*>(base) + offset;
}

} // namespace

// Opens path with the caller's open flags plus the large-file flag; a file it
// creates gets 0644 less the umask (mode is not used). Returns the handle
// (descriptor + 1), or 0 with errno set.
uint32_t osopen(const char* path, int flags, int /*mode*/) {
    char native[kNativePathMax];
    if (pathforunix(path, native) != 0) return 0;
    int fd = NoIntr([&] { return open(native, flags | O_LARGEFILE, 0644); });
    return fd < 0 ? 0 : uint32_t(fd) + 1;
}

// Closes a handle. Returns 0 or -1. The descriptor is released even when the
// close is interrupted, so that is success, never a reason to close again.
int osclose(uint32_t handle) {
    const int r = close(FdOf(handle));
    return r != 0 && errno == EINTR ? 0 : r;
}

// One read of up to length bytes. Returns the count (0 at end of file or for
// length 0, without a system call), or -1.
int64_t osread(uint32_t handle, void* buffer, uint32_t length) {
    if (length == 0) return 0;
    return NoIntr([&] { return read(FdOf(handle), buffer, length); });
}

// One write of up to length bytes. Returns the count (0 for length 0, without
// a system call), or -1.
int64_t oswrite(uint32_t handle, const void* buffer, uint32_t length) {
    if (length == 0) return 0;
    return NoIntr([&] { return write(FdOf(handle), buffer, length); });
}

// osread into base + offset.
int64_t osextread(uint32_t handle, void* base, int32_t offset, uint32_t length) {
    if (length == 0) return 0;
    return osread(handle, BaseAt(base, offset), length);
}

// oswrite from base + offset.
int64_t osextwrite(uint32_t handle, const void* base, int32_t offset, uint32_t length) {
    if (length == 0) return 0;
    return oswrite(handle, BaseAt(base, offset), length);
}

// Moves the file position (whence 0 start, 1 current, 2 end). Returns the new
// position or -1.
int64_t oslseek(uint32_t handle, int64_t offset, int whence) {
    return lseek64(FdOf(handle), offset, whence);
}

// Command 6 sets the file's length to *argument (extends or cuts) and returns
// the truncate call's result; command 2 returns 0; any other command returns
// -1 without setting errno.
int osfcntl(uint32_t handle, int command, int64_t* argument) {
    if (command == 2) return 0;
    if (command != 6) return -1;
    if (argument == nullptr) {
        errno = EFAULT;
        return -1;
    }
    return NoIntr([&] { return ftruncate64(FdOf(handle), *argument); });
}

// Device control on the handle's descriptor; returns the system call's result.
int osioctl(uint32_t handle, unsigned long request, void* argument) {
    return ioctl(FdOf(handle), request, argument);
}

// Examines path, following links. With a null record it is an existence test.
// Returns 0, or -1 (record untouched) when the path cannot be examined.
int osstat(const char* path, OsStat* record) {
    char native[kNativePathMax];
    if (pathforunix(path, native) != 0) return -1;
    struct stat64 st;
    if (stat64(native, &st) != 0) return -1;
    if (record == nullptr) return 0;
    *record = OsStat{};
    if (S_ISDIR(st.st_mode)) {
        record->kind = 4;
    } else {
        record->kind = 2;
        record->size = uint64_t(st.st_size);
    }
    record->one = 1;
    record->mtime = uint32_t(st.st_mtime);
    record->ctime = uint32_t(st.st_ctime);
    record->mode = st.st_mode;
    return 0;
}

// Flushes the data and the size of an open file to its device, so that a
// rename that publishes it afterwards never names a file a power loss could
// leave empty. Returns 0 or -1.
int osfsync(uint32_t handle) { return NoIntr([&] { return fsync(FdOf(handle)); }); }

// Flushes a directory's entries to the device: after a file is created,
// renamed or removed in it, the name survives a power loss. Returns 0 or -1.
int ossyncdir(const char* path) {
    char native[kNativePathMax];
    if (pathforunix(path, native) != 0) return -1;
    const int fd = NoIntr([&] { return open(native, O_RDONLY | O_DIRECTORY | O_CLOEXEC); });
    if (fd < 0) return -1;
    const int r = NoIntr([&] { return fsync(fd); });
    const int number = errno;
    close(fd);
    errno = number;
    return r;
}

// Renames from to to. Returns 0 or -1.
int osrename(const char* from, const char* to) {
    char nativeFrom[kNativePathMax];
    char nativeTo[kNativePathMax];
    if (pathforunix(from, nativeFrom) != 0 || pathforunix(to, nativeTo) != 0) return -1;
    return rename(nativeFrom, nativeTo);
}

// Removes a file (or a link, not what it points to). Returns 0 or -1.
int osunlink(const char* path) {
    char native[kNativePathMax];
    if (pathforunix(path, native) != 0) return -1;
    return unlink(native);
}

// Sets the access time of a native path to now and its modification time to
// mtime. Always returns 0.
int osutime(const char* nativepath, uint32_t mtime) {
    utimbuf times{};
    times.actime = time(nullptr);
    times.modtime = time_t(mtime);
    utime(nativepath, &times);
    return 0;
}

// Puts the message of the current errno, as packed text without trailing line
// ends, into buffer (kErrTextMax bytes) or the shared buffer when it is null;
// a longer message is cut at a character boundary. errno is kept. Returns the
// buffer used.
char* osstrerror(char* buffer) {
    const int number = errno;
    char message[kErrTextMax];
    const char* text = strerror_r(number, message, sizeof message);
    char* out = buffer != nullptr ? buffer : sharedMessage;
    if (EncodingType == 0) DetectEncodingFromUnix();
    // Line ends are dropped from the native text: in packed text 0x0A may be
    // the second byte of a character.
    size_t length = strlen(text);
    while (length > 0 && (text[length - 1] == '\n' || text[length - 1] == '\r')) --length;
    NativeToPacked(text, length, out, kErrTextMax);
    errno = number;
    return out;
}

// Compares two names byte by byte as unsigned values, case counting.
// Returns -1, 0 or 1.
int osfilenamecmp(const char* a, const char* b) {
    for (size_t i = 0;; ++i) {
        const auto x = uint8_t(a[i]);
        const auto y = uint8_t(b[i]);
        if (x != y) return x < y ? -1 : 1;
        if (x == 0) return 0;
    }
}

// No path is a pseudo-directory on this system: always 0.
int osispseudodir(const char* /*path*/) { return 0; }

// Nothing to purge on this system.
void ospurgefiles(const char* /*path*/) {}
