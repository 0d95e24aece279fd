// rt.cpp -- the rt_ twins of the file and directory operations: a first context argument, ignored.

#include "os/os.h"

// ---- Files: each behaves as the operation without the prefix ----

uint32_t rt_osopen(uint32_t, const char* path, int flags, int mode) {
    // The handle comes back exactly as osopen made it, so it fits the rt_ functions and the
    // unprefixed ones alike; the same holds for a handle opened without the prefix.
    return osopen(path, flags, mode);
}
int rt_osclose(uint32_t, uint32_t handle) { return osclose(handle); }
int64_t rt_osread(uint32_t, uint32_t handle, void* buffer, uint32_t length) {
    // The length is an unsigned 32-bit count but the result is a signed 64-bit one, so every
    // possible count fits beside a negative result.
    return osread(handle, buffer, length);
}
int64_t rt_oswrite(uint32_t, uint32_t handle, const void* buffer, uint32_t length) {
    return oswrite(handle, buffer, length);
}
int64_t rt_osextread(uint32_t, uint32_t handle, void* base, int32_t offset, uint32_t length) {
    // The offset is signed and goes through unchecked, apart from base; a negative one reaches
    // osextread as it is.
    return osextread(handle, base, offset, length);
}
int64_t rt_osextwrite(uint32_t, uint32_t handle, const void* base, int32_t offset,
                      uint32_t length) {
    return osextwrite(handle, base, offset, length);
}
int64_t rt_oslseek(uint32_t, uint32_t handle, int64_t offset, int whence) {
    // Offset and result stay 64 bits wide here, so a position past 4 GiB is not cut.
    return oslseek(handle, offset, whence);
}
int rt_osfcntl(uint32_t, uint32_t handle, int command, int64_t* argument) {
    // The pointer itself is passed on, so whatever osfcntl stores through it lands in the caller's
    // variable.
    return osfcntl(handle, command, argument);
}
int rt_osstat(uint32_t, const char* path, OsStat* record) { return osstat(path, record); }
int rt_osrename(uint32_t, const char* from, const char* to) { return osrename(from, to); }
int rt_osunlink(uint32_t, const char* path) { return osunlink(path); }
int rt_osutime(uint32_t, const char* nativepath, uint32_t mtime) {
    return osutime(nativepath, mtime);
}
char* rt_osstrerror(uint32_t, char* buffer) { return osstrerror(buffer); }

// ---- Directories (rt_osmkdir's mode is not used: always 0755) ----

char* rt_osgetcwd(uint32_t, char* buffer, uint32_t size) { return osgetcwd(buffer, size); }
int rt_oschdir(uint32_t, const char* path) { return oschdir(path); }
int rt_osmkdir(uint32_t, const char* path, int) { return osmkdir(path); }
int rt_osrmdir(uint32_t, const char* path) { return osrmdir(path); }
DIR* rt_osopendir(uint32_t, const char* path) { return osopendir(path); }
// No size goes with name, so the caller must provide enough room beforehand.
int rt_osreaddir(uint32_t, DIR* stream, char* name) { return osreaddir(stream, name); }
int rt_osclosedir(uint32_t, DIR* stream) { return osclosedir(stream); }
int rt_osisdir(uint32_t, const char* path) { return osisdir(path); }
int rt_osdeltree(uint32_t, const char* path) { return osdeltree(path); }
int rt_osgetfreespc(uint32_t, const char* path, uint64_t* free) {
    return osgetfreespc(path, free);
}
