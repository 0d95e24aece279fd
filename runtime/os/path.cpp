// path.cpp -- the native encoding and the conversions between packed and native text.

#include <langinfo.h>

#include <clocale>
#include <cstring>

#include "os/os.h"
#include "os/osint.h"
#include "output/output.h"
#include "text/text.h"

int EncodingType = 0;

// Sets the character-type locale from the environment and records whether its
// character set is UTF-8. Returns 0 for UTF-8, 1 otherwise.
int DetectEncodingFromUnix() {
    setlocale(LC_CTYPE, "");
    const char* charset = nl_langinfo(CODESET);
    if (charset != nullptr && strncmp(charset, "UTF-8", 5) == 0) {
        EncodingType = 2;
        return 0;
    }
    EncodingType = 1;
    return 1;
}

int64_t PackedToNative(const char* text, char* out, size_t size, bool path, bool utf8) {
    size_t n = 0;
    const char* p = text;
    while (*p != 0) {
        char bytes[3];
        size_t count = 1;
        if (path && *p == '\\') { // 0x5C never begins a longer packed character
            bytes[0] = '/';
            ++p;
        } else {
            uint16_t c = 0;
            p = UniUnpack(p, &c);
            if (c == 0) break; // a sequence cut by the terminator ends the text
            if (!utf8) {
                bytes[0] = char(uni2uicp(c) & 0xFF);
            } else if (c < 0x80) {
                bytes[0] = char(c);
            } else if (c < 0x800) {
                bytes[0] = char(0xC0 + c / 64);
                bytes[1] = char(0x80 + c % 64);
                count = 2;
            } else {
                bytes[0] = char(0xE0 + c / 4096);
                bytes[1] = char(0x80 + (c / 64) % 64);
                bytes[2] = char(0x80 + c % 64);
                count = 3;
            }
        }
        if (n + count >= size) { // the terminator must fit too
            if (size > 0) out[0] = 0;
            errno = ENAMETOOLONG;
            return -1;
        }
        memcpy(out + n, bytes, count);
        n += count;
    }
    if (size == 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    out[n] = 0;
    return int64_t(n);
}

size_t NativeToPacked(const char* native, size_t length, char* out, size_t size) {
    if (size == 0) return 0;
    size_t n = 0;
    const char* p = native;
    const char* end = native + length;
    while (p < end && *p != 0) {
        uint16_t c = 0;
        if (EncodingType == 2) {
            p = UtfUnpack(p, &c);
        } else {
            c = uicp2uni(uint8_t(*p));
            ++p;
        }
        // An overlong UTF-8 zero or an empty code-page entry must not end the text early.
        if (c == 0) c = '_';
        if (n + size_t(UniBytes(c)) >= size) break;
        n = size_t(UniPack(out + n, c) - out);
    }
    out[n] = 0;
    return n;
}

// Converts a packed path to native text with "/" separators in native
// (kNativePathMax bytes), detecting the encoding first if needed. Returns 0,
// or -1 with ENAMETOOLONG when the native form does not fit (native is then "").
int pathforunix(const char* path, char* native) {
    if (EncodingType == 0) DetectEncodingFromUnix();
    return PackedToNative(path, native, kNativePathMax, true, EncodingType == 2) < 0 ? -1 : 0;
}

// Converts packed text (a command line) to native text, keeping backslashes;
// native must hold 3 bytes per packed byte plus 1. Does not detect the
// encoding: until it is known the code page is used. Returns the native length.
int encodepath(const char* text, char* native) {
    return int(PackedToNative(text, native, SIZE_MAX, false, EncodingType == 2));
}

// Converts native text to packed text; text must hold 3 bytes per native byte
// plus 1. Malformed UTF-8 becomes "_". Returns the packed length.
int pathfromunix(const char* native, char* text) {
    return int(NativeToPacked(native, strlen(native), text, SIZE_MAX));
}
