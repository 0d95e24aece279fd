// dir.cpp -- directories, tree removal, the single-instance lock pipe and the temporary directory.

#include <fcntl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <unistd.h>

#include <cerrno>
#include <cstdlib>
#include <cstring>

#include "heap/heap.h"
#include "os/os.h"
#include "os/osint.h"
#include "output/output.h"

namespace {

// White space that osdeltree strips from the end of its path, with backslashes.
bool TrailingJunk(uint16_t c) {
    return c == ' ' || c == '\t' || c == '\n' || c == '\v' || c == '\f' || c == '\r' || c == '\\';
}

// Length in bytes of path without its trailing white space and backslashes,
// counted in whole packed characters.
size_t TrimmedLength(const char* path) {
    size_t keep = 0;
    const char* p = path;
    while (*p != 0) {
        uint16_t c = 0;
        const char* next = UniUnpack(p, &c);
        if (c == 0) break;
        if (!TrailingJunk(c)) keep = size_t(next - path);
        p = next;
    }
    return keep;
}

// Whether a native path names the root directory, however it is spelt ("//", "/.", "/tmp/..").
bool IsRoot(const char* native) {
    struct stat64 st;
    struct stat64 root;
    return stat64(native, &st) == 0 && stat64("/", &root) == 0 && st.st_dev == root.st_dev &&
           st.st_ino == root.st_ino;
}

// Removes the directory at path[0..length) (path: a kNativePathMax buffer that
// the children's names are appended to in turn) and everything below it.
// Entries are examined without following links; a child directory is opened
// with O_NOFOLLOW, so a directory swapped for a link meanwhile is not entered.
// The names come straight from the directory, never through packed text, so
// each name removed is exactly the one listed. Returns 0 or -1 (errno of the
// first failure).
int RemoveTree(char* path, size_t length, bool top) {
    const int fd = NoIntr([&] {
        return open(path, O_RDONLY | O_DIRECTORY | O_CLOEXEC | (top ? 0 : O_NOFOLLOW));
    });
    if (fd < 0) return -1;
    DIR* dir = fdopendir(fd);
    if (dir == nullptr) {
        const int number = errno;
        close(fd);
        errno = number;
        return -1;
    }
    int failure = 0;
    while (failure == 0) {
        errno = 0;
        const dirent64* entry = readdir64(dir);
        if (entry == nullptr) {
            if (errno != 0) failure = errno;
            break;
        }
        const char* name = entry->d_name;
        if (strcmp(name, ".") == 0 || strcmp(name, "..") == 0) continue;
        const size_t nameLength = strlen(name);
        if (length + 1 + nameLength >= kNativePathMax) {
            failure = ENAMETOOLONG;
            break;
        }
        path[length] = '/';
        memcpy(path + length + 1, name, nameLength + 1);
        struct stat64 st;
        if (lstat64(path, &st) != 0) {
            failure = errno;
        } else if (S_ISDIR(st.st_mode)) {
            if (RemoveTree(path, length + 1 + nameLength, false) != 0) failure = errno;
        } else if (unlink(path) != 0) {
            failure = errno;
        }
        path[length] = 0;
    }
    if (closedir(dir) != 0 && failure == 0) failure = errno;
    if (failure != 0) {
        errno = failure;
        return -1;
    }
    return rmdir(path);
}

// Path of the lock pipe in directory, a heap block the caller frees.
char* LockPipePath(const char* directory) {
    const size_t length = strlen(directory);
    char* path = static_cast<char*>(VxMalloc(uint32_t(length + 32), Here(tag::OsDir)));
    memcpy(path, directory, length);
    memcpy(path + length, "/pcheck", sizeof "/pcheck");
    return path;
}

// Opens the lock pipe of directory for reading and writing without blocking,
// creating it (0600) if it is missing. Returns the descriptor or -1.
int OpenLockPipe(const char* directory) {
    if (strlen(directory) > UINT32_MAX - 32) {
        errno = ENAMETOOLONG;
        return -1;
    }
    char* path = LockPipePath(directory);
    mkfifo(path, 0600);
    const int fd = NoIntr([&] { return open(path, O_RDWR | O_NONBLOCK | O_CLOEXEC); });
    const int number = errno;
    VxFree(path, Here(tag::OsDir));
    errno = number;
    return fd;
}

} // namespace

// Free bytes on the volume that holds path (blocks reserved for the superuser
// included) in *free, or 0 when the volume cannot be examined. Always 0.
int osgetfreespc(const char* path, uint64_t* free) {
    *free = 0;
    char native[kNativePathMax];
    if (pathforunix(path, native) != 0) return 0;
    struct statfs64 st;
    if (statfs64(native, &st) == 0) *free = uint64_t(st.f_bfree) * uint64_t(st.f_bsize);
    return 0;
}

// The current directory as native text: in buffer (size bytes), or with a null
// buffer in a new heap block the caller releases with VxFree. Null on failure.
char* osgetcwd(char* buffer, uint32_t size) {
    if (buffer != nullptr) return getcwd(buffer, size);
    char name[kNativePathMax];
    if (getcwd(name, sizeof name) == nullptr) return nullptr;
    return VxStrDup(name, Here(tag::OsDir));
}

// Changes the current directory. Returns 0 or -1.
int oschdir(const char* path) {
    char native[kNativePathMax];
    if (pathforunix(path, native) != 0) return -1;
    return chdir(native);
}

// Creates a directory with permission 0755 less the umask. Returns 0 or -1.
int osmkdir(const char* path) {
    char native[kNativePathMax];
    if (pathforunix(path, native) != 0) return -1;
    return mkdir(native, 0755);
}

// Removes an empty directory. Returns 0 or -1.
int osrmdir(const char* path) {
    char native[kNativePathMax];
    if (pathforunix(path, native) != 0) return -1;
    return rmdir(native);
}

// Opens a directory stream, released by osclosedir. Null on failure.
DIR* osopendir(const char* path) {
    char native[kNativePathMax];
    if (pathforunix(path, native) != 0) return nullptr;
    return opendir(native);
}

// Next entry of stream ("." and ".." included) as packed text in name.
// Returns 0, or -1 at the end of the directory or on error.
int osreaddir(DIR* stream, char* name) {
    if (stream == nullptr) {
        errno = EBADF;
        return -1;
    }
    const dirent64* entry = readdir64(stream);
    if (entry == nullptr) return -1;
    pathfromunix(entry->d_name, name);
    return 0;
}

// Closes a directory stream. Returns 0 or -1.
int osclosedir(DIR* stream) {
    if (stream == nullptr) {
        errno = EBADF;
        return -1;
    }
    return closedir(stream);
}

// 1 for a directory (links followed), 0 for anything else, -1 when the path
// cannot be examined.
int osisdir(const char* path) {
    OsStat record;
    if (osstat(path, &record) != 0) return -1;
    return (record.kind & 4) != 0 ? 1 : 0;
}

// Removes a directory and everything below it, depth first; links are removed
// as links, never followed. The path loses trailing white space and
// backslashes first; the empty path and any spelling of the root directory are
// refused. Stops at the first entry that cannot be removed. Returns 0 or -1.
int osdeltree(const char* path) {
    const size_t length = TrimmedLength(path);
    if (length == 0 || (length == 1 && path[0] == '/')) {
        errno = EINVAL;
        return -1;
    }
    char work[kNativePathMax];
    if (length >= kNativePathMax) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(work, path, length);
    work[length] = 0;
    char native[kNativePathMax];
    if (pathforunix(work, native) != 0) return -1;
    if (IsRoot(native)) {
        errno = EPERM;
        return -1;
    }
    return RemoveTree(native, strlen(native), true);
}

// Takes the single-instance lock of a native directory through its pipe
// "pcheck". The pipe's descriptor stays open for the rest of the process.
// Returns 0 when the lock is now this caller's, -2 when someone else holds it,
// -1 when the pipe cannot be opened.
int osgetlock(const char* nativedir) {
    const int fd = OpenLockPipe(nativedir);
    if (fd < 0) return -1;
    char byte = 0;
    const bool held = NoIntr([&] { return read(fd, &byte, 1); }) == 1;
    byte = held ? 1 : 0;
    NoIntr([&] { return write(fd, &byte, 1); });
    return held ? -2 : 0;
}

// Gives the lock of a native directory back by emptying its pipe; the
// descriptor stays open. Always 0.
int osreleaselock(const char* nativedir) {
    const int fd = OpenLockPipe(nativedir);
    if (fd >= 0) {
        char byte = 0;
        NoIntr([&] { return read(fd, &byte, 1); });
    }
    return 0;
}

// Copies the temporary directory ("TEMP", else "/tmp") into buffer, cut to
// size - 1 bytes, zero-filled and terminated; nothing is written with a null
// buffer or size 0. Returns the full length of the name.
uint32_t osgettempdir(char* buffer, uint32_t size) {
    const char* temp = getenv("TEMP");
    if (temp == nullptr) temp = "/tmp";
    const size_t length = strlen(temp);
    if (buffer != nullptr && size > 0) {
        strncpy(buffer, temp, size - 1);
        buffer[size - 1] = 0;
    }
    return uint32_t(length);
}
