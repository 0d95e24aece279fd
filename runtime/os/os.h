// os.h -- the operating-system layer: native encoding and paths, files,
// directories and locks, child processes, raw devices.
//
// Paths and commands are packed text, converted at this edge to the native
// encoding (UTF-8 when the locale's character set is, else the interface code
// page); a backslash in a path becomes "/". A native path must fit 1536 bytes
// with its NUL: a longer one is refused with -1 (0 for osopen) and
// ENAMETOOLONG, never cut. Results are the system call's (0 or a count, -1 on
// failure with errno left for osstrerror); a call that the system interrupts
// (EINTR) is made again where that is safe, and an interrupted close counts as
// done, since the descriptor is gone either way. A handle is the descriptor plus 1;
// 0 means no file. Descriptors the layer opens for itself (pipes, the lock
// pipe) are close-on-exec, so one child's pipe never leaks into the next.
// Only the raw-device operations print (their failures, through Logf).
#pragma once

#include <dirent.h>

#include <cstdint>

inline constexpr uint32_t kNativePathMax = 1536;
inline constexpr uint32_t kErrTextMax = 256; // osstrerror's buffer, terminator included

// ---- Paths and file I/O ----

extern int EncodingType; // 0 not detected, 1 code page, 2 UTF-8

int DetectEncodingFromUnix(); // 0 when UTF-8
int pathforunix(const char* path, char* native);   // native: kNativePathMax bytes; 0 or -1
int encodepath(const char* text, char* native);    // keeps backslashes; caller sizes native
                                                   // (3 per packed byte + 1); native length
int pathfromunix(const char* native, char* text);  // caller sizes text (3 per native byte + 1);
                                                   // packed length

struct OsStat {
    uint32_t reserved[3]; // 0
    uint8_t kind;         // 4 directory, 2 anything else
    uint8_t zero;         // 0
    uint16_t one;         // 1
    uint32_t mtime;       // seconds since 1970 UTC
    uint32_t ctime;       // status change, same unit
    uint32_t reserved2;   // 0
    uint32_t mode;        // type and permission bits
    uint64_t size;        // 0 for a directory
};

uint32_t osopen(const char* path, int flags, int mode);
int osclose(uint32_t handle);
int64_t osread(uint32_t handle, void* buffer, uint32_t length);
int64_t oswrite(uint32_t handle, const void* buffer, uint32_t length);
int64_t osextread(uint32_t handle, void* base, int32_t offset, uint32_t length);
int64_t osextwrite(uint32_t handle, const void* base, int32_t offset, uint32_t length);
int64_t oslseek(uint32_t handle, int64_t offset, int whence);
int osfcntl(uint32_t handle, int command, int64_t* argument);
int osioctl(uint32_t handle, unsigned long request, void* argument);
int osstat(const char* path, OsStat* record);
int osfsync(uint32_t handle);      // the file's data and its size on the device
int ossyncdir(const char* path);   // the directory's entries on the device
int osrename(const char* from, const char* to);
int osunlink(const char* path);
int osutime(const char* nativepath, uint32_t mtime);
char* osstrerror(char* buffer); // kErrTextMax bytes, or null: a shared buffer
int osfilenamecmp(const char* a, const char* b);
int osispseudodir(const char* path);
void ospurgefiles(const char* path);

uint32_t rt_osopen(uint32_t ctx, const char* path, int flags, int mode);
int rt_osclose(uint32_t ctx, uint32_t handle);
int64_t rt_osread(uint32_t ctx, uint32_t handle, void* buffer, uint32_t length);
int64_t rt_oswrite(uint32_t ctx, uint32_t handle, const void* buffer, uint32_t length);
int64_t rt_osextread(uint32_t ctx, uint32_t handle, void* base, int32_t offset, uint32_t length);
int64_t rt_osextwrite(uint32_t ctx, uint32_t handle, const void* base, int32_t offset,
                      uint32_t length);
int64_t rt_oslseek(uint32_t ctx, uint32_t handle, int64_t offset, int whence);
int rt_osfcntl(uint32_t ctx, uint32_t handle, int command, int64_t* argument);
int rt_osstat(uint32_t ctx, const char* path, OsStat* record);
int rt_osrename(uint32_t ctx, const char* from, const char* to);
int rt_osunlink(uint32_t ctx, const char* path);
int rt_osutime(uint32_t ctx, const char* nativepath, uint32_t mtime);
char* rt_osstrerror(uint32_t ctx, char* buffer);

// ---- Directories, locks and temporary directory ----

int osgetfreespc(const char* path, uint64_t* free);
char* osgetcwd(char* buffer, uint32_t size); // null buffer: heap copy (VxFree it)
int oschdir(const char* path);
int osmkdir(const char* path); // 0755
int osrmdir(const char* path);
DIR* osopendir(const char* path);
int osreaddir(DIR* stream, char* name); // name: at least 3 * 255 + 1 bytes
int osclosedir(DIR* stream);
int osisdir(const char* path); // 1 directory, 0 other, -1 cannot be examined
int osdeltree(const char* path); // refuses "" and every spelling of "/"; never follows links
int osgetlock(const char* nativedir);     // 0 taken, -2 held elsewhere, -1 cannot open
int osreleaselock(const char* nativedir); // 0
uint32_t osgettempdir(char* buffer, uint32_t size);

char* rt_osgetcwd(uint32_t ctx, char* buffer, uint32_t size);
int rt_oschdir(uint32_t ctx, const char* path);
int rt_osmkdir(uint32_t ctx, const char* path, int mode);
int rt_osrmdir(uint32_t ctx, const char* path);
DIR* rt_osopendir(uint32_t ctx, const char* path);
int rt_osreaddir(uint32_t ctx, DIR* stream, char* name);
int rt_osclosedir(uint32_t ctx, DIR* stream);
int rt_osisdir(uint32_t ctx, const char* path);
int rt_osdeltree(uint32_t ctx, const char* path);
int rt_osgetfreespc(uint32_t ctx, const char* path, uint64_t* free);

// ---- Child processes ----

int osexec(const char* command, const char* output); // wait status, or -1; output may be null
int32_t ospopen(const char* command, uint32_t* input, uint32_t* output, uint32_t flags);
int ospstatus(int32_t pid, int32_t* running, int32_t* exitcode); // pid <= 0: no such child
int64_t ospread(uint32_t handle, void* buffer, uint32_t length);
void ospclose(int32_t pid, uint32_t input, uint32_t output, int kill); // kills only pid > 0

// ---- Raw devices (512-byte sectors) ----

uint32_t osdevopen(const char* path, int write);
int osdevreadsects(uint32_t handle, void* buffer, uint64_t sector, uint32_t count);
int osdevwritesects(uint32_t handle, const void* buffer, uint64_t sector, uint32_t count);
int osdevclose(uint32_t handle);
