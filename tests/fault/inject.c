// inject.c -- a preloaded library for tests: counts the calls by which a run
// reads and changes its world, and makes the chosen one fail or kills the
// run there (see inject.h). Not linked into any product.
//
// Each wrapper counts its call (Hit), then either fails without calling the
// system or passes the call on to the next definition (the C library).
#define _GNU_SOURCE
#include <dlfcn.h>
#include <errno.h>
#include <fcntl.h>
#include <signal.h>
#include <spawn.h>
#include <stdarg.h>
#include <stdio.h>
#include <stdlib.h>
#include <string.h>
#include <sys/mman.h>
#include <sys/stat.h>
#include <sys/syscall.h>
#include <sys/types.h>
#include <sys/wait.h>
#include <unistd.h>

#include "inject.h"

extern char** environ;

static struct FaultShared* shared;

__attribute__((constructor)) static void MapShared(void) {
    const char* path = getenv(QENFAULT_ENV);
    if (path == NULL || *path == 0) return;
    int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    void* p = mmap(NULL, sizeof(struct FaultShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    syscall(SYS_close, fd);
    if (p == MAP_FAILED) return;
    shared = (struct FaultShared*)p;
    if (shared->magic != QENFAULT_MAGIC) {
        munmap(p, sizeof(struct FaultShared));
        shared = NULL;
        return;
    }
    int32_t none = 0;
    __atomic_compare_exchange_n(&shared->top, &none, (int32_t)getpid(), 0, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
}

static void Copy(char* out, const char* text) {
    size_t n = text ? strlen(text) : 0;
    // The end of a path names it best.
    const char* from = n >= kFaultPathMax ? text + n - (kFaultPathMax - 1) : (text ? text : "");
    memcpy(out, from, strlen(from) + 1);
}

static void DescribeFd(char* out, int fd) {
    char link[32];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[512];
    long n = syscall(SYS_readlinkat, AT_FDCWD, link, target, sizeof target - 1);
    if (n < 0) n = 0;
    target[n] = 0;
    Copy(out, target);
}

// Counts one call. Returns 0 to let it through, else the errno it fails
// with; a kill never returns.
static int HitAs(int call, const char* what, int fd, int flags) {
    if (shared == NULL) return 0;
    int64_t n = __atomic_add_fetch(&shared->count, 1, __ATOMIC_SEQ_CST);
    if (n <= kFaultRecords) {
        struct FaultRecord* r = &shared->records[n - 1];
        r->pid = (int32_t)getpid();
        r->call = (uint16_t)call;
        r->flags = (uint16_t)flags;
        if (fd >= 0) {
            DescribeFd(r->what, fd);
        } else {
            Copy(r->what, what);
        }
    }
    if (n != shared->at) return 0;
    shared->fired = n;
    if (shared->kind == kFaultKill) {
        kill(0, SIGKILL);
        for (;;) pause();
    }
    return shared->kind;
}
static int Hit(int call, const char* what) { return HitAs(call, what, -1, 0); }
static int HitFd(int call, int fd) { return HitAs(call, NULL, fd, 0); }

#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))
#define FAIL_WITH(e, value) \
    do {                    \
        errno = (e);        \
        return (value);     \
    } while (0)

// ---- Files ----

static int OpenFlags(int flags) { return (flags & O_ACCMODE) | (flags & O_CREAT ? 0x100 : 0); }

static int OpenMode(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, int) : 0;
}

#define OPEN_WRAPPER(name)                                            \
    int name(const char* path, int flags, ...) {                      \
        va_list ap;                                                   \
        va_start(ap, flags);                                          \
        int mode = OpenMode(flags, ap);                               \
        va_end(ap);                                                   \
        int e = HitAs(kCallOpen, path, -1, OpenFlags(flags));         \
        if (e) FAIL_WITH(e, -1);                                      \
        return NEXT(name)(path, flags, mode);                         \
    }
OPEN_WRAPPER(open)
OPEN_WRAPPER(open64)

#define OPENAT_WRAPPER(name)                                          \
    int name(int dir, const char* path, int flags, ...) {             \
        va_list ap;                                                   \
        va_start(ap, flags);                                          \
        int mode = OpenMode(flags, ap);                               \
        va_end(ap);                                                   \
        int e = HitAs(kCallOpen, path, -1, OpenFlags(flags));         \
        if (e) FAIL_WITH(e, -1);                                      \
        return NEXT(name)(dir, path, flags, mode);                    \
    }
OPENAT_WRAPPER(openat)
OPENAT_WRAPPER(openat64)

int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open(path, flags); }
int __openat_2(int dir, const char* path, int flags) { return openat(dir, path, flags); }
int __openat64_2(int dir, const char* path, int flags) { return openat(dir, path, flags); }
int creat(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }
int creat64(const char* path, mode_t mode) { return creat(path, mode); }

ssize_t read(int fd, void* buffer, size_t length) {
    int e = HitFd(kCallRead, fd);
    if (e) FAIL_WITH(e, -1);
    return NEXT(read)(fd, buffer, length);
}
ssize_t __read_chk(int fd, void* buffer, size_t length, size_t size) {
    (void)size;
    return read(fd, buffer, length);
}

ssize_t write(int fd, const void* buffer, size_t length) {
    int e = HitFd(kCallWrite, fd);
    if (e) FAIL_WITH(e, -1);
    return NEXT(write)(fd, buffer, length);
}

int fsync(int fd) {
    int e = HitFd(kCallFsync, fd);
    if (e) FAIL_WITH(e, -1);
    return NEXT(fsync)(fd);
}
int fdatasync(int fd) {
    int e = HitFd(kCallFsync, fd);
    if (e) FAIL_WITH(e, -1);
    return NEXT(fdatasync)(fd);
}

int rename(const char* from, const char* to) {
    int e = Hit(kCallRename, to);
    if (e) FAIL_WITH(e, -1);
    return NEXT(rename)(from, to);
}
int renameat(int d1, const char* from, int d2, const char* to) {
    int e = Hit(kCallRename, to);
    if (e) FAIL_WITH(e, -1);
    return NEXT(renameat)(d1, from, d2, to);
}
int renameat2(int d1, const char* from, int d2, const char* to, unsigned flags) {
    int e = Hit(kCallRename, to);
    if (e) FAIL_WITH(e, -1);
    return NEXT(renameat2)(d1, from, d2, to, flags);
}

int unlink(const char* path) {
    int e = Hit(kCallUnlink, path);
    if (e) FAIL_WITH(e, -1);
    return NEXT(unlink)(path);
}
int unlinkat(int dir, const char* path, int flags) {
    int e = Hit((flags & AT_REMOVEDIR) ? kCallRmdir : kCallUnlink, path);
    if (e) FAIL_WITH(e, -1);
    return NEXT(unlinkat)(dir, path, flags);
}
int rmdir(const char* path) {
    int e = Hit(kCallRmdir, path);
    if (e) FAIL_WITH(e, -1);
    return NEXT(rmdir)(path);
}

int mkdir(const char* path, mode_t mode) {
    int e = Hit(kCallMkdir, path);
    if (e) FAIL_WITH(e, -1);
    return NEXT(mkdir)(path, mode);
}
int mkdirat(int dir, const char* path, mode_t mode) {
    int e = Hit(kCallMkdir, path);
    if (e) FAIL_WITH(e, -1);
    return NEXT(mkdirat)(dir, path, mode);
}

int symlink(const char* target, const char* path) {
    int e = Hit(kCallSymlink, path);
    if (e) FAIL_WITH(e, -1);
    return NEXT(symlink)(target, path);
}
int symlinkat(const char* target, int dir, const char* path) {
    int e = Hit(kCallSymlink, path);
    if (e) FAIL_WITH(e, -1);
    return NEXT(symlinkat)(target, dir, path);
}
int link(const char* from, const char* to) {
    int e = Hit(kCallLink, to);
    if (e) FAIL_WITH(e, -1);
    return NEXT(link)(from, to);
}
int linkat(int d1, const char* from, int d2, const char* to, int flags) {
    int e = Hit(kCallLink, to);
    if (e) FAIL_WITH(e, -1);
    return NEXT(linkat)(d1, from, d2, to, flags);
}

int chmod(const char* path, mode_t mode) {
    int e = Hit(kCallChmod, path);
    if (e) FAIL_WITH(e, -1);
    return NEXT(chmod)(path, mode);
}
int fchmod(int fd, mode_t mode) {
    int e = HitFd(kCallChmod, fd);
    if (e) FAIL_WITH(e, -1);
    return NEXT(fchmod)(fd, mode);
}
int fchmodat(int dir, const char* path, mode_t mode, int flags) {
    int e = Hit(kCallChmod, path);
    if (e) FAIL_WITH(e, -1);
    return NEXT(fchmodat)(dir, path, mode, flags);
}

ssize_t readlink(const char* path, char* buffer, size_t size) {
    int e = Hit(kCallReadlink, path);
    if (e) FAIL_WITH(e, -1);
    return NEXT(readlink)(path, buffer, size);
}
ssize_t readlinkat(int dir, const char* path, char* buffer, size_t size) {
    int e = Hit(kCallReadlink, path);
    if (e) FAIL_WITH(e, -1);
    return NEXT(readlinkat)(dir, path, buffer, size);
}
ssize_t __readlink_chk(const char* path, char* buffer, size_t size, size_t room) {
    (void)room;
    return readlink(path, buffer, size);
}

#define STAT_WRAPPER(name, type)                     \
    int name(const char* path, struct type* st) {    \
        int e = Hit(kCallStat, path);                \
        if (e) FAIL_WITH(e, -1);                     \
        return NEXT(name)(path, st);                 \
    }
STAT_WRAPPER(stat, stat)
STAT_WRAPPER(stat64, stat64)
STAT_WRAPPER(lstat, stat)
STAT_WRAPPER(lstat64, stat64)

int fstatat(int dir, const char* path, struct stat* st, int flags) {
    if ((flags & AT_EMPTY_PATH) && *path == 0) return NEXT(fstatat)(dir, path, st, flags);
    int e = Hit(kCallStat, path);
    if (e) FAIL_WITH(e, -1);
    return NEXT(fstatat)(dir, path, st, flags);
}
int fstatat64(int dir, const char* path, struct stat64* st, int flags) {
    if ((flags & AT_EMPTY_PATH) && *path == 0) return NEXT(fstatat64)(dir, path, st, flags);
    int e = Hit(kCallStat, path);
    if (e) FAIL_WITH(e, -1);
    return NEXT(fstatat64)(dir, path, st, flags);
}
int statx(int dir, const char* path, int flags, unsigned mask, struct statx* st) {
    if ((flags & AT_EMPTY_PATH) && *path == 0) return NEXT(statx)(dir, path, flags, mask, st);
    int e = Hit(kCallStat, path);
    if (e) FAIL_WITH(e, -1);
    return NEXT(statx)(dir, path, flags, mask, st);
}

// ---- Processes ----

// The parent goes on once the child has ended (the child stays to be
// collected), so that the two never count at the same time.
static void AwaitChild(pid_t pid) {
    if (shared == NULL || pid <= 0) return;
    siginfo_t info;
    while (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

pid_t fork(void) {
    int e = Hit(kCallFork, "");
    if (e) FAIL_WITH(e, -1);
    pid_t pid = NEXT(fork)();
    const int saved = errno;
    AwaitChild(pid);
    errno = saved;
    return pid;
}
// A wrapper cannot return into a vfork child; fork serves every correct caller of vfork.
pid_t vfork(void) { return fork(); }

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
    int e = Hit(kCallSpawn, path);
    if (e) return e;
    int r = NEXT(posix_spawn)(pid, path, actions, attr, argv, envp);
    if (r == 0) AwaitChild(*pid);
    return r;
}
int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
    int e = Hit(kCallSpawn, file);
    if (e) return e;
    int r = NEXT(posix_spawnp)(pid, file, actions, attr, argv, envp);
    if (r == 0) AwaitChild(*pid);
    return r;
}

int execve(const char* path, char* const argv[], char* const envp[]) {
    int e = Hit(kCallExec, path);
    if (e) FAIL_WITH(e, -1);
    return NEXT(execve)(path, argv, envp);
}
int execv(const char* path, char* const argv[]) { return execve(path, argv, environ); }
int execvp(const char* file, char* const argv[]) {
    int e = Hit(kCallExec, file);
    if (e) FAIL_WITH(e, -1);
    return NEXT(execvp)(file, argv);
}

// The argument list of an execl-style call, up to its null.
#define LIST_ARGS(first, ap, argv)                                 \
    do {                                                           \
        int n = 1;                                                 \
        argv[0] = (char*)(first);                                  \
        while (n < 255 && (argv[n] = va_arg(ap, char*)) != NULL) n++; \
        argv[n] = NULL;                                            \
    } while (0)

int execl(const char* path, const char* arg, ...) {
    char* argv[256];
    va_list ap;
    va_start(ap, arg);
    LIST_ARGS(arg, ap, argv);
    va_end(ap);
    return execve(path, argv, environ);
}
int execle(const char* path, const char* arg, ...) {
    char* argv[256];
    va_list ap;
    va_start(ap, arg);
    LIST_ARGS(arg, ap, argv);
    char* const* envp = va_arg(ap, char* const*);
    va_end(ap);
    return execve(path, argv, envp);
}
int execlp(const char* file, const char* arg, ...) {
    char* argv[256];
    va_list ap;
    va_start(ap, arg);
    LIST_ARGS(arg, ap, argv);
    va_end(ap);
    return execvp(file, argv);
}

pid_t waitpid(pid_t pid, int* status, int options) {
    int e = Hit(kCallWait, "");
    if (e) FAIL_WITH(e, -1);
    return NEXT(waitpid)(pid, status, options);
}
pid_t wait4(pid_t pid, int* status, int options, struct rusage* usage) {
    int e = Hit(kCallWait, "");
    if (e) FAIL_WITH(e, -1);
    return NEXT(wait4)(pid, status, options, usage);
}
pid_t wait(int* status) { return waitpid(-1, status, 0); }

int system(const char* command) {
    int e = Hit(kCallSystem, command);
    if (e) FAIL_WITH(e, -1);
    return NEXT(system)(command);
}
FILE* popen(const char* command, const char* type) {
    int e = Hit(kCallPopen, command);
    if (e) FAIL_WITH(e, NULL);
    return NEXT(popen)(command, type);
}

// ---- Memory the runtime asks of the system ----

int posix_memalign(void** out, size_t alignment, size_t size) {
    int e = Hit(kCallMemory, "");
    if (e) return ENOMEM;
    return NEXT(posix_memalign)(out, alignment, size);
}
