// proc.cpp -- child processes: run a command to its end, or start one on pipes and poll it.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "heap/heap.h"
#include "os/os.h"
#include "os/osint.h"

namespace {

// osexec runs "{ command\n} 2>&1": the group joins the error output of every
// part of a list or pipeline, where a bare " 2>&1" would reach only the last
// command; the line end closes a trailing comment.
constexpr char kGroupOpen[] = "{ ";
constexpr char kGroupClose[] = "\n} 2>&1";

// The command as native text in a heap block of 3 bytes per packed byte plus
// room, starting after prefix (the caller frees it), or null with E2BIG when
// that size does not fit.
char* NativeCommand(const char* command, const char* prefix, size_t room) {
    const size_t length = strlen(command);
    const size_t skip = strlen(prefix);
    if (length > (UINT32_MAX - room - skip) / 3) {
        errno = E2BIG;
        return nullptr;
    }
    const auto size = uint32_t(3 * length + skip + room);
    auto* native = static_cast<char*>(VxMalloc(size, Here(tag::OsProc)));
    memcpy(native, prefix, skip);
    encodepath(command, native + skip);
    return native;
}

// The ends of up to three pipes; -1 where there is none.
struct Pipes {
    int input[2] = {-1, -1};  // to the child's standard input
    int output[2] = {-1, -1}; // from the child's standard output and/or error
    int sync[2] = {-1, -1};   // the child's "ready" signal
};

void CloseEnd(int& fd) {
    if (fd >= 0) close(fd);
    fd = -1;
}

void CloseAll(Pipes& p) {
    for (int* ends : std::array{p.input, p.output, p.sync}) {
        CloseEnd(ends[0]);
        CloseEnd(ends[1]);
    }
}

// Makes fd available as target in the child after exec. The pipe ends are
// close-on-exec, and dup2 onto itself would keep that flag, so a descriptor
// that already is the target only loses the flag.
void MoveTo(int fd, int target) {
    if (fd == target) {
        fcntl(fd, F_SETFD, 0);
    } else {
        dup2(fd, target);
    }
}

// Child side of ospopen, between fork and exec: only calls that are safe after
// a fork in a threaded process (no heap, no locks, no stdio). Never returns.
[[noreturn]] void RunChild(Pipes& p, uint32_t flags, const char* native) {
    if (p.input[0] >= 0) {
        close(p.input[1]);
        MoveTo(p.input[0], 0);
        if (p.input[0] != 0) close(p.input[0]);
    }
    if (p.output[0] >= 0) {
        close(p.output[0]);
        const int end = p.output[1];
        if ((flags & 1) != 0) MoveTo(end, 1);
        if ((flags & 2) != 0) MoveTo(end, 2);
        const bool used = ((flags & 1) != 0 && end == 1) || ((flags & 2) != 0 && end == 2);
        if (!used) close(end);
    }
    close(p.sync[0]);
    static constexpr char kReady[3] = {'o', 'k', 0};
    NoIntr([&] { return write(p.sync[1], kReady, sizeof kReady); });
    close(p.sync[1]);
    execl("/bin/sh", "sh", "-c", native, static_cast<char*>(nullptr));
    _exit(255);
}

} // namespace

// Runs command (packed text) through the shell with the error output of all
// of it joined to its standard output; with an output path everything it prints goes into
// that file (created or truncated), else the output is not read. Returns the
// shell's wait status (exit code * 256 after a normal end), or -1 when the
// command cannot be started.
int osexec(const char* command, const char* output) {
    char* native = NativeCommand(command, kGroupOpen, sizeof kGroupClose);
    if (native == nullptr) return -1;
    strcat(native, kGroupClose);
    FILE* stream = popen(native, "re");
    VxFree(native, Here(tag::OsProc));
    if (stream == nullptr) return -1;
    if (output != nullptr) {
        const uint32_t file = osopen(output, O_WRONLY | O_CREAT | O_TRUNC, 0);
        char chunk[1024];
        for (;;) {
            const ssize_t n = NoIntr([&] { return read(fileno(stream), chunk, sizeof chunk); });
            if (n <= 0) break;
            for (ssize_t done = 0; file != 0 && done < n;) {
                const int64_t w = oswrite(file, chunk + done, uint32_t(n - done));
                if (w <= 0) break;
                done += w;
            }
        }
        if (file != 0) osclose(file);
    }
    return pclose(stream);
}

// Starts command (packed text) under "/bin/sh -c" with pipes: *input receives
// the handle writing to its standard input, *output the handle reading what it
// prints (flags bit 0 its standard output, bit 1 its error output); either may
// be null. Returns after the child has set up its descriptors: the child's
// process id, or -1 (nothing started, nothing left open). The handles are
// close-on-exec, so later children do not inherit them.
int32_t ospopen(const char* command, uint32_t* input, uint32_t* output, uint32_t flags) {
    Pipes p;
    if ((input != nullptr && pipe2(p.input, O_CLOEXEC) != 0) ||
        (output != nullptr && pipe2(p.output, O_CLOEXEC) != 0) || pipe2(p.sync, O_CLOEXEC) != 0) {
        const int number = errno;
        CloseAll(p);
        errno = number;
        return -1;
    }
    // Converted before the fork: the child of a threaded process must not
    // touch the heap, whose lock another thread may hold at the fork.
    char* native = NativeCommand(command, "", 1);
    if (native == nullptr) {
        CloseAll(p);
        errno = E2BIG;
        return -1;
    }
    const pid_t pid = fork();
    if (pid == 0) RunChild(p, flags, native);
    const int number = errno;
    VxFree(native, Here(tag::OsProc));
    if (pid < 0) {
        CloseAll(p);
        errno = number;
        return -1;
    }
    if (input != nullptr) {
        CloseEnd(p.input[0]);
        *input = uint32_t(p.input[1]) + 1;
    }
    if (output != nullptr) {
        CloseEnd(p.output[1]);
        *output = uint32_t(p.output[0]) + 1;
    }
    CloseEnd(p.sync[1]);
    char ready[3];
    NoIntr([&] { return read(p.sync[0], ready, sizeof ready); });
    CloseEnd(p.sync[0]);
    return pid;
}

// Polls child pid without blocking: *running 1 while it runs or is stopped
// (*exitcode 0); once it has ended, the call that collects it gives *running
// 0 and its exit code (-1 after a signal); every later call, and any pid that
// is not a child (0 and negative ones included), gives 0 and -1. exitcode may
// be null. Always returns 0.
int ospstatus(int32_t pid, int32_t* running, int32_t* exitcode) {
    int32_t run = 0;
    int32_t code = -1;
    int status = 0;
    // waitpid would take 0 and negative numbers as "any child of a group".
    const pid_t r = pid > 0 ? NoIntr([&] { return waitpid(pid, &status, WNOHANG); }) : -1;
    if (pid <= 0) errno = ECHILD;
    if (r == 0 || (r > 0 && (status & 0x7F) == 0x7F)) {
        run = 1;
        code = 0;
    } else if (r > 0 && WIFEXITED(status)) {
        code = WEXITSTATUS(status);
    }
    *running = run;
    if (exitcode != nullptr) *exitcode = code;
    return 0;
}

// Reads what the child has printed so far, without waiting. Returns the count
// (1 or more), 0 when nothing is there now, at the end of the output or for
// length 0, -1 on error. The descriptor's flags are put back afterwards.
int64_t ospread(uint32_t handle, void* buffer, uint32_t length) {
    if (length == 0) return 0;
    const int fd = FdOf(handle);
    const int flags = fcntl(fd, F_GETFL);
    if (flags == -1) return -1;
    if (fcntl(fd, F_SETFL, flags | O_NONBLOCK) == -1) return -1;
    int64_t n = NoIntr([&] { return read(fd, buffer, length); });
    const int number = errno;
    if (n < 0 && (number == EAGAIN || number == EWOULDBLOCK)) n = 0;
    fcntl(fd, F_SETFL, flags);
    errno = number;
    return n;
}

// Kills the child with signal 9 when kill is non-zero (only a real process id:
// 0 and negative ones would reach whole groups), then closes the handles that
// are not 0. Does not wait for the child.
void ospclose(int32_t pid, uint32_t input, uint32_t output, int kill) {
    if (kill != 0 && pid > 0) ::kill(pid, SIGKILL);
    if (input != 0) close(FdOf(input));
    if (output != 0) close(FdOf(output));
}
