// ostest.h -- helpers of the OS layer's tests: temporary directories, child processes, byte dumps.
#pragma once

#include <fcntl.h>
#include <sys/wait.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <filesystem>
#include <string>
#include <system_error>

// A fresh directory under /tmp, removed with everything in it at the end of the scope.
struct TempDir {
    std::string path;
    TempDir() {
        char name[] = "/tmp/kavos-XXXXXX";
        if (mkdtemp(name) != nullptr) path = name;
    }
    ~TempDir() {
        std::error_code ignored;
        if (!path.empty()) std::filesystem::remove_all(path, ignored);
    }
    TempDir(const TempDir&) = delete;
    TempDir& operator=(const TempDir&) = delete;
    std::string operator/(const std::string& name) const { return path + "/" + name; }
};

// The bytes of s as hex pairs, for failure messages.
inline std::string Hex(const std::string& s) {
    std::string out;
    char pair[4];
    for (unsigned char c : s) {
        snprintf(pair, sizeof pair, "%02X ", c);
        out += pair;
    }
    if (!out.empty()) out.pop_back();
    return "[" + out + "]";
}

// What a child process reported and how it ended.
struct ChildReport {
    std::string text; // everything the child wrote into its report pipe
    int status = -1;  // its wait status
};

// Runs body in a forked child, which writes its report (a std::string) into
// a pipe and ends with _exit(0); the parent collects both. The pipe is
// close-on-exec, so programs the body starts do not hold the report open.
template <class Body> ChildReport InChild(Body body) {
    ChildReport report;
    int ends[2];
    if (pipe2(ends, O_CLOEXEC) != 0) return report;
    const pid_t pid = fork();
    if (pid == 0) {
        close(ends[0]);
        const std::string text = body();
        for (size_t done = 0; done < text.size();) {
            const ssize_t n = write(ends[1], text.data() + done, text.size() - done);
            if (n <= 0) break;
            done += size_t(n);
        }
        _exit(0);
    }
    close(ends[1]);
    char chunk[4096];
    for (;;) {
        const ssize_t n = read(ends[0], chunk, sizeof chunk);
        if (n < 0 && errno == EINTR) continue;
        if (n <= 0) break;
        report.text.append(chunk, size_t(n));
    }
    close(ends[0]);
    if (pid > 0) waitpid(pid, &report.status, 0);
    return report;
}
