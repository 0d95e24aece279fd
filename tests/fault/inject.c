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

// Stands in front of C library functions and numbers their calls across the processes of a run,
// through one counter in a mapped file. At load, the constructor maps the file named in the
// environment; without it the wrappers pass calls through uncounted. A wrapper takes its number
// first, and the one call whose number was chosen fails or kills the process group before the
// system sees it. The fork and spawn wrappers hold the parent until the child has ended, which
// keeps the numbering repeatable from run to run.
extern char** environ;

// Null means no injection. A forked child inherits the mapping, while a program started by exec
// maps the file again in its constructor.
static struct FaultShared* shared;

__attribute__((constructor)) static void MapShared(void) {
    const char* path = getenv(QENFAULT_ENV);
    if (path == NULL || *path == 0) return;
    // The raw system call does not enter this library's own open wrapper, and the close below is
    // made the same way.
    int fd = (int)syscall(SYS_openat, AT_FDCWD, path, O_RDWR | O_CLOEXEC);
    if (fd < 0) return;
    void* p = mmap(NULL, sizeof(struct FaultShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    syscall(SYS_close, fd);
    if (p == MAP_FAILED) return;
    shared = (struct FaultShared*)p;
    // A file without the expected magic turns injection off instead of having its contents
    // overwritten.
    if (shared->magic != QENFAULT_MAGIC) {
        munmap(p, sizeof(struct FaultShared));
        shared = NULL;
        return;
    }
    int32_t none = 0;
    // The first process to load the library puts its pid in top; later ones find it nonzero and
    // leave it. This relies on top being zeroed before each run.
    __atomic_compare_exchange_n(&shared->top, &none, (int32_t)getpid(), 0, __ATOMIC_SEQ_CST,
                                __ATOMIC_SEQ_CST);
}

// Writes at most kFaultPathMax bytes, terminator included, and keeps the tail of a longer text.
// With a limit of 8, "/etc/rc.d/x" would be stored as "/rc.d/x". Null gives an empty string.
static void Copy(char* out, const char* text) {
    size_t n = text ? strlen(text) : 0;
    // The end of a path names it best.
    const char* from = n >= kFaultPathMax ? text + n - (kFaultPathMax - 1) : (text ? text : "");
    memcpy(out, from, strlen(from) + 1);
}

// Finds a descriptor's name through its /proc link; one that cannot be read gives an empty name.
static void DescribeFd(char* out, int fd) {
    char link[32];
    snprintf(link, sizeof link, "/proc/self/fd/%d", fd);
    char target[512];
    // Going through the readlinkat wrapper would count this lookup as a call of the program and
    // shift the numbers after it.
    long n = syscall(SYS_readlinkat, AT_FDCWD, link, target, sizeof target - 1);
    if (n < 0) n = 0;
    target[n] = 0;
    Copy(out, target);
}

// Counts one call. Returns 0 to let it through, else the errno it fails
// with; a kill never returns.
static int HitAs(int call, const char* what, int fd, int flags) {
    if (shared == NULL) return 0;
    // The addition is atomic because several processes share the counter. It returns the new
    // value, so the first call is number 1 and each number is given out once.
    int64_t n = __atomic_add_fetch(&shared->count, 1, __ATOMIC_SEQ_CST);
    // Calls beyond the table are still counted and can still be faulted; they just leave no
    // record. Call 1 goes to records[0].
    if (n <= kFaultRecords) {
        struct FaultRecord* r = &shared->records[n - 1];
        r->pid = (int32_t)getpid();
        r->call = (uint16_t)call;
        r->flags = (uint16_t)flags;
        // A descriptor of -1 means the name is in what; otherwise what is ignored and the
        // descriptor is looked up.
        if (fd >= 0) {
            DescribeFd(r->what, fd);
        } else {
            Copy(r->what, what);
        }
    }
    // One number matches at most one call, so a program that retries after the failure gets
    // through the second time.
    if (n != shared->at) return 0;
    // Stored before the kill, since nothing after it can be relied on to run.
    shared->fired = n;
    if (shared->kind == kFaultKill) {
        // Pid 0 addresses the caller's whole process group, so the run must have a group of its
        // own or its starter dies too.
        kill(0, SIGKILL);
        // Keeps the caller here until the signal takes effect, so the chosen call is not carried
        // out.
        for (;;) pause();
    }
    // The kind doubles as the errno. It must not be 0, which callers take as leave to go on.
    return shared->kind;
}
static int Hit(int call, const char* what) { return HitAs(call, what, -1, 0); }
static int HitFd(int call, int fd) { return HitAs(call, NULL, fd, 0); }

// The next definition of a function: the C library's.
static void* Next(const char* name) { return dlsym(RTLD_NEXT, name); }

// A failed call's result, with errno set.
static long Fail(int e, long result) {
    errno = e;
    return result;
}

// ---- Files ----

static int OpenFlags(int flags) { return (flags & O_ACCMODE) | (flags & O_CREAT ? 0x100 : 0); }

// The mode argument exists only when a file may be created; fetching one that was not passed is
// undefined. O_TMPFILE shares a bit with O_DIRECTORY, so the whole mask is compared.
static int OpenMode(int flags, va_list ap) {
    return (flags & O_CREAT) || (flags & O_TMPFILE) == O_TMPFILE ? va_arg(ap, int) : 0;
}

// One counted open of any of the four entry points; next: the C library's.
static int Open(int (*next)(int, const char*, int, ...), int dir, const char* path, int flags,
                int mode) {
    // The record keeps the access mode plus 0x100 for creation: O_WRONLY | O_CREAT | O_TRUNC is
    // stored as 0x101, with O_TRUNC dropped.
    int e = HitAs(kCallOpen, path, -1, OpenFlags(flags));
    if (e) return (int)Fail(e, -1);
    return next(dir, path, flags, mode);
}

// open and open64 through openat: the same call on the current directory.
int open(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int mode = OpenMode(flags, ap);
    va_end(ap);
    return Open(Next("openat"), AT_FDCWD, path, flags, mode);
}
// Counted exactly like open; the difference is that it hands on to openat64.
int open64(const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int mode = OpenMode(flags, ap);
    va_end(ap);
    return Open(Next("openat64"), AT_FDCWD, path, flags, mode);
}
int openat(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int mode = OpenMode(flags, ap);
    va_end(ap);
    return Open(Next("openat"), dir, path, flags, mode);
}
int openat64(int dir, const char* path, int flags, ...) {
    va_list ap;
    va_start(ap, flags);
    int mode = OpenMode(flags, ap);
    va_end(ap);
    return Open(Next("openat64"), dir, path, flags, mode);
}

// glibc's fortified headers call these names for an open without a mode argument. Forwarding to
// the wrappers counts each call once.
int __open_2(const char* path, int flags) { return open(path, flags); }
int __open64_2(const char* path, int flags) { return open(path, flags); }
int __openat_2(int dir, const char* path, int flags) { return openat(dir, path, flags); }
int __openat64_2(int dir, const char* path, int flags) { return openat(dir, path, flags); }
// By definition an open with these flags, so it is counted and recorded as one.
int creat(const char* path, mode_t mode) { return open(path, O_WRONLY | O_CREAT | O_TRUNC, mode); }
int creat64(const char* path, mode_t mode) { return creat(path, mode); }

// The injected failure comes before the system is asked, so no data is consumed and the file
// position does not move.
ssize_t read(int fd, void* buffer, size_t length) {
    int e = HitFd(kCallRead, fd);
    if (e) return Fail(e, -1);
    __typeof__(&read) next = Next("read");
    return next(fd, buffer, length);
}
// The name fortified builds use for read; going through the wrapper gives it the same number and
// record.
ssize_t __read_chk(int fd, void* buffer, size_t length, size_t size) {
    (void)size;
    return read(fd, buffer, length);
}

// The fault is all or nothing: the chosen write puts out no bytes, and others pass with their full
// length.
ssize_t write(int fd, const void* buffer, size_t length) {
    int e = HitFd(kCallWrite, fd);
    if (e) return Fail(e, -1);
    __typeof__(&write) next = Next("write");
    return next(fd, buffer, length);
}

int fsync(int fd) {
    int e = HitFd(kCallFsync, fd);
    if (e) return Fail(e, -1);
    __typeof__(&fsync) next = Next("fsync");
    return next(fd);
}
// Shares its kind with fsync, so the record does not tell the two apart.
int fdatasync(int fd) {
    int e = HitFd(kCallFsync, fd);
    if (e) return Fail(e, -1);
    __typeof__(&fdatasync) next = Next("fdatasync");
    return next(fd);
}

// The destination is recorded, as the name that the call would create or replace. A faulted rename
// leaves both names as they were.
int rename(const char* from, const char* to) {
    int e = Hit(kCallRename, to);
    if (e) return Fail(e, -1);
    __typeof__(&rename) next = Next("rename");
    return next(from, to);
}
int renameat(int d1, const char* from, int d2, const char* to) {
    int e = Hit(kCallRename, to);
    if (e) return Fail(e, -1);
    __typeof__(&renameat) next = Next("renameat");
    return next(d1, from, d2, to);
}
int renameat2(int d1, const char* from, int d2, const char* to, unsigned flags) {
    int e = Hit(kCallRename, to);
    if (e) return Fail(e, -1);
    __typeof__(&renameat2) next = Next("renameat2");
    return next(d1, from, d2, to, flags);
}

int unlink(const char* path) {
    int e = Hit(kCallUnlink, path);
    if (e) return Fail(e, -1);
    __typeof__(&unlink) next = Next("unlink");
    return next(path);
}
int unlinkat(int dir, const char* path, int flags) {
    // With AT_REMOVEDIR the call removes a directory, so it is counted as an rmdir.
    int e = Hit((flags & AT_REMOVEDIR) ? kCallRmdir : kCallUnlink, path);
    if (e) return Fail(e, -1);
    __typeof__(&unlinkat) next = Next("unlinkat");
    return next(dir, path, flags);
}
int rmdir(const char* path) {
    int e = Hit(kCallRmdir, path);
    if (e) return Fail(e, -1);
    __typeof__(&rmdir) next = Next("rmdir");
    return next(path);
}

int mkdir(const char* path, mode_t mode) {
    int e = Hit(kCallMkdir, path);
    if (e) return Fail(e, -1);
    __typeof__(&mkdir) next = Next("mkdir");
    return next(path, mode);
}
int mkdirat(int dir, const char* path, mode_t mode) {
    int e = Hit(kCallMkdir, path);
    if (e) return Fail(e, -1);
    __typeof__(&mkdirat) next = Next("mkdirat");
    return next(dir, path, mode);
}

// Records where the link would be made, not what it points to.
int symlink(const char* target, const char* path) {
    int e = Hit(kCallSymlink, path);
    if (e) return Fail(e, -1);
    __typeof__(&symlink) next = Next("symlink");
    return next(target, path);
}
int symlinkat(const char* target, int dir, const char* path) {
    int e = Hit(kCallSymlink, path);
    if (e) return Fail(e, -1);
    __typeof__(&symlinkat) next = Next("symlinkat");
    return next(target, dir, path);
}
// As with rename, the new name is recorded rather than the existing one.
int link(const char* from, const char* to) {
    int e = Hit(kCallLink, to);
    if (e) return Fail(e, -1);
    __typeof__(&link) next = Next("link");
    return next(from, to);
}
int linkat(int d1, const char* from, int d2, const char* to, int flags) {
    int e = Hit(kCallLink, to);
    if (e) return Fail(e, -1);
    __typeof__(&linkat) next = Next("linkat");
    return next(d1, from, d2, to, flags);
}

int chmod(const char* path, mode_t mode) {
    int e = Hit(kCallChmod, path);
    if (e) return Fail(e, -1);
    __typeof__(&chmod) next = Next("chmod");
    return next(path, mode);
}
// With just a descriptor at hand, the path in the record comes from /proc.
int fchmod(int fd, mode_t mode) {
    int e = HitFd(kCallChmod, fd);
    if (e) return Fail(e, -1);
    __typeof__(&fchmod) next = Next("fchmod");
    return next(fd, mode);
}
int fchmodat(int dir, const char* path, mode_t mode, int flags) {
    int e = Hit(kCallChmod, path);
    if (e) return Fail(e, -1);
    __typeof__(&fchmodat) next = Next("fchmodat");
    return next(dir, path, mode, flags);
}

ssize_t readlink(const char* path, char* buffer, size_t size) {
    int e = Hit(kCallReadlink, path);
    if (e) return Fail(e, -1);
    __typeof__(&readlink) next = Next("readlink");
    return next(path, buffer, size);
}
ssize_t readlinkat(int dir, const char* path, char* buffer, size_t size) {
    int e = Hit(kCallReadlink, path);
    if (e) return Fail(e, -1);
    __typeof__(&readlinkat) next = Next("readlinkat");
    return next(dir, path, buffer, size);
}
// Fortified builds call this name in place of readlink.
ssize_t __readlink_chk(const char* path, char* buffer, size_t size, size_t room) {
    (void)room;
    return readlink(path, buffer, size);
}

// The four calls below go through the fstatat wrappers, which do the counting; counting here as
// well would give one call two numbers.
int stat(const char* path, struct stat* st) { return fstatat(AT_FDCWD, path, st, 0); }
int stat64(const char* path, struct stat64* st) { return fstatat64(AT_FDCWD, path, st, 0); }
int lstat(const char* path, struct stat* st) {
    // This flag is what makes it lstat: the link itself is examined.
    return fstatat(AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW);
}
int lstat64(const char* path, struct stat64* st) {
    return fstatat64(AT_FDCWD, path, st, AT_SYMLINK_NOFOLLOW);
}

int fstatat(int dir, const char* path, struct stat* st, int flags) {
    // With an empty path it examines an open descriptor: no probe of a path.
    if (!((flags & AT_EMPTY_PATH) && *path == 0)) {
        // fstatat, fstatat64 and statx share one kind, so a record reads the same whichever of
        // them the program was built to use.
        int e = Hit(kCallStat, path);
        if (e) return Fail(e, -1);
    }
    __typeof__(&fstatat) next = Next("fstatat");
    return next(dir, path, st, flags);
}
int fstatat64(int dir, const char* path, struct stat64* st, int flags) {
    // With an empty path it examines an open descriptor: no probe of a path.
    if (!((flags & AT_EMPTY_PATH) && *path == 0)) {
        int e = Hit(kCallStat, path);
        if (e) return Fail(e, -1);
    }
    __typeof__(&fstatat64) next = Next("fstatat64");
    return next(dir, path, st, flags);
}
int statx(int dir, const char* path, int flags, unsigned mask, struct statx* st) {
    // With an empty path it examines an open descriptor: no probe of a path.
    if (!((flags & AT_EMPTY_PATH) && *path == 0)) {
        int e = Hit(kCallStat, path);
        if (e) return Fail(e, -1);
    }
    __typeof__(&statx) next = Next("statx");
    return next(dir, path, flags, mask, st);
}

// ---- Processes ----

// The parent goes on once the child has ended (the child stays to be
// collected), so that the two never count at the same time.
static void AwaitChild(pid_t pid) {
    // Zero is the child's side of a fork and a negative pid a failed one; neither has a child to
    // wait for.
    if (shared == NULL || pid <= 0) return;
    siginfo_t info;
    // WNOWAIT leaves the ended child in place, so the program's own wait still gets its status.
    // waitid has no wrapper here, so this wait takes no number. The child must be able to end
    // without anything more from its parent, such as further input through a pipe.
    while (waitid(P_PID, (id_t)pid, &info, WEXITED | WNOWAIT) != 0 && errno == EINTR) {
    }
}

pid_t fork(void) {
    int e = Hit(kCallFork, "");
    if (e) return Fail(e, -1);
    __typeof__(&fork) next = Next("fork");
    pid_t pid = next();
    // The wait may change errno, and after a failed fork the caller needs the original value.
    const int saved = errno;
    // Returns at once in the child, where pid is 0; the parent stays here until the child ends.
    AwaitChild(pid);
    errno = saved;
    return pid;
}
// A wrapper cannot return into a vfork child; fork serves every correct caller of vfork.
pid_t vfork(void) { return fork(); }

int posix_spawn(pid_t* pid, const char* path, const posix_spawn_file_actions_t* actions,
                const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
    int e = Hit(kCallSpawn, path);
    // posix_spawn reports errors by its return value, not through errno, so the code is returned
    // directly.
    if (e) return e;
    __typeof__(&posix_spawn) next = Next("posix_spawn");
    int r = next(pid, path, actions, attr, argv, envp);
    if (r == 0) AwaitChild(*pid);
    return r;
}
int posix_spawnp(pid_t* pid, const char* file, const posix_spawn_file_actions_t* actions,
                 const posix_spawnattr_t* attr, char* const argv[], char* const envp[]) {
    int e = Hit(kCallSpawn, file);
    if (e) return e;
    __typeof__(&posix_spawnp) next = Next("posix_spawnp");
    int r = next(pid, file, actions, attr, argv, envp);
    if (r == 0) AwaitChild(*pid);
    return r;
}

// Counted before the program image is replaced. The new image goes on with the same counter if
// envp still carries the preload and map settings.
int execve(const char* path, char* const argv[], char* const envp[]) {
    int e = Hit(kCallExec, path);
    if (e) return Fail(e, -1);
    __typeof__(&execve) next = Next("execve");
    return next(path, argv, envp);
}
// Counted once, inside execve.
int execv(const char* path, char* const argv[]) { return execve(path, argv, environ); }
// Takes its own number instead of going through execve, because the PATH search is left to the C
// library; the record holds the name as given.
int execvp(const char* file, char* const argv[]) {
    int e = Hit(kCallExec, file);
    if (e) return Fail(e, -1);
    __typeof__(&execvp) next = Next("execvp");
    return next(file, argv);
}

// The argument list of an execl-style call, up to its null (at most 255).
static void ListArgs(const char* first, va_list* ap, char** argv) {
    int n = 1;
    argv[0] = (char*)first;
    while (n < 255 && (argv[n] = va_arg(*ap, char*)) != NULL) n++;
    // The loop stops at n = 255 at the latest, so the terminator fits the callers' arrays of 256.
    argv[n] = NULL;
}

int execl(const char* path, const char* arg, ...) {
    char* argv[256];
    va_list ap;
    va_start(ap, arg);
    ListArgs(arg, &ap, argv);
    va_end(ap);
    return execve(path, argv, environ);
}
int execle(const char* path, const char* arg, ...) {
    char* argv[256];
    va_list ap;
    va_start(ap, arg);
    ListArgs(arg, &ap, argv);
    // The environment follows the list's null. ListArgs takes the va_list by pointer, so reading
    // continues right after that null; this holds for lists that ended within its limit.
    char* const* envp = va_arg(ap, char* const*);
    va_end(ap);
    return execve(path, argv, envp);
}
int execlp(const char* file, const char* arg, ...) {
    char* argv[256];
    va_list ap;
    va_start(ap, arg);
    ListArgs(arg, &ap, argv);
    va_end(ap);
    return execvp(file, argv);
}

// A faulted wait collects nothing, so the child is still there for a later one. A child made
// through the fork wrapper has already ended by now.
pid_t waitpid(pid_t pid, int* status, int options) {
    int e = Hit(kCallWait, "");
    if (e) return Fail(e, -1);
    __typeof__(&waitpid) next = Next("waitpid");
    return next(pid, status, options);
}
pid_t wait4(pid_t pid, int* status, int options, struct rusage* usage) {
    int e = Hit(kCallWait, "");
    if (e) return Fail(e, -1);
    __typeof__(&wait4) next = Next("wait4");
    return next(pid, status, options, usage);
}
// Equivalent to waiting for whichever child, so it shares waitpid's number and record.
pid_t wait(int* status) { return waitpid(-1, status, 0); }

int system(const char* command) {
    int e = Hit(kCallSystem, command);
    // The shell is not started when this call is chosen; the caller sees -1 with errno set.
    if (e) return Fail(e, -1);
    __typeof__(&system) next = Next("system");
    return next(command);
}
FILE* popen(const char* command, const char* type) {
    int e = Hit(kCallPopen, command);
    // Sets errno by hand because the result is a pointer, while Fail returns a number.
    if (e) {
        errno = e;
        return NULL;
    }
    __typeof__(&popen) next = Next("popen");
    return next(command, type);
}

// ---- Memory the runtime asks of the system ----

int posix_memalign(void** out, size_t alignment, size_t size) {
    int e = Hit(kCallMemory, "");
    // Whatever errno was chosen, the caller gets ENOMEM, the error this function has for lack of
    // memory. It is returned, not put in errno, and *out is left untouched.
    if (e) return ENOMEM;
    __typeof__(&posix_memalign) next = Next("posix_memalign");
    return next(out, alignment, size);
}
