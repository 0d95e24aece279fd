// proc_test.cpp -- tests of child processes with the real /bin/sh: pipes, polling, exit codes, osexec.

#include <fcntl.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <gtest/gtest.h>

#include <chrono>
#include <cstdio>
#include <string>
#include <thread>

#include "os/os.h"
#include "os/ostest.h"

namespace {

using Clock = std::chrono::steady_clock;
constexpr auto kPatience = std::chrono::seconds(20);

// Points the test's standard output and error at /dev/null while a child is
// started, so that what the child does not send into its pipe stays quiet.
class Silenced {
public:
    Silenced() {
        fflush(stdout);
        fflush(stderr);
        saved_[0] = dup(1);
        saved_[1] = dup(2);
        const int null = open("/dev/null", O_WRONLY);
        dup2(null, 1);
        dup2(null, 2);
        close(null);
    }
    ~Silenced() {
        dup2(saved_[0], 1);
        dup2(saved_[1], 2);
        close(saved_[0]);
        close(saved_[1]);
    }
    Silenced(const Silenced&) = delete;
    Silenced& operator=(const Silenced&) = delete;

private:
    int saved_[2];
};

// What polling a child to its end showed.
struct ChildRun {
    std::string output;
    int32_t exitcode = 99;      // from the call that collected the child
    bool steadyWhileRunning = true; // every earlier call said running 1, exit code 0
    int32_t laterRunning = 99;  // a call after the collection
    int32_t laterExitcode = 99;
    bool timedOut = false;
};

// Polls child pid and its output handle (0: none) until it is collected,
// then drains the pipe and closes it.
ChildRun PollToEnd(int32_t pid, uint32_t output) {
    ChildRun run;
    char chunk[4096];
    const auto deadline = Clock::now() + kPatience;
    for (;;) {
        const int64_t n = output != 0 ? ospread(output, chunk, sizeof chunk) : 0;
        if (n > 0) run.output.append(chunk, size_t(n));
        int32_t running = 99;
        int32_t exitcode = 99;
        EXPECT_EQ(ospstatus(pid, &running, &exitcode), 0);
        if (running == 0) {
            run.exitcode = exitcode;
            break;
        }
        if (running != 1 || exitcode != 0) run.steadyWhileRunning = false;
        if (Clock::now() > deadline) {
            run.timedOut = true;
            ospclose(pid, 0, output, 1);
            return run;
        }
        if (n <= 0) std::this_thread::sleep_for(std::chrono::milliseconds(1));
    }
    for (int64_t n; output != 0 && (n = ospread(output, chunk, sizeof chunk)) > 0;) {
        run.output.append(chunk, size_t(n));
    }
    ospstatus(pid, &run.laterRunning, &run.laterExitcode);
    ospclose(pid, 0, output, 0);
    return run;
}

// Starts command with an output pipe (flags as given) and polls it to its end.
ChildRun RunToEnd(const char* command, uint32_t flags) {
    uint32_t output = 0;
    int32_t pid;
    {
        Silenced quiet;
        pid = ospopen(command, nullptr, &output, flags);
    }
    if (pid <= 0 || output == 0) return ChildRun{};
    return PollToEnd(pid, output);
}

TEST(Popen, FlagsChooseWhichOutputsReachThePipe) {
    struct Row {
        int line;
        const char* command;
        uint32_t flags;
        std::string want;
    };
    const Row rows[] = {
        {__LINE__, "echo out; echo err >&2", 3, "out\nerr\n"},
        {__LINE__, "echo out; echo err >&2", 1, "out\n"},
        {__LINE__, "echo out; echo err >&2", 2, "err\n"},
        {__LINE__, "echo out; echo err >&2", 0, ""},
        {__LINE__, "printf '%s' 'a\\b'", 1, "a\\b"}, // backslashes reach the shell
    };
    for (const Row& row : rows) {
        const ChildRun run = RunToEnd(row.command, row.flags);
        EXPECT_EQ(run.output, row.want) << "row " << row.line << ": " << row.command;
        EXPECT_EQ(run.exitcode, 0) << "row " << row.line;
        EXPECT_FALSE(run.timedOut) << "row " << row.line;
    }
}

// The exit code comes once, from the call that collects the child; every
// call before says running, every call after says 0 and -1.
TEST(Popen, ExitCodeIsReportedOnce) {
    struct Row {
        int line;
        const char* command;
        int32_t exitcode;
    };
    const Row rows[] = {
        {__LINE__, "exit 0", 0},
        {__LINE__, "sleep 0.2; exit 3", 3},
        {__LINE__, "exit 255", 255},
        {__LINE__, "kill -9 $$", -1},
        {__LINE__, "kill -TERM $$", -1},
        {__LINE__, "no-such-command-for-kav-tests", 127},
    };
    for (const Row& row : rows) {
        const ChildRun run = RunToEnd(row.command, 3);
        EXPECT_EQ(run.exitcode, row.exitcode) << "row " << row.line << ": " << row.command;
        EXPECT_TRUE(run.steadyWhileRunning) << "row " << row.line;
        EXPECT_EQ(run.laterRunning, 0) << "row " << row.line;
        EXPECT_EQ(run.laterExitcode, -1) << "row " << row.line;
    }
}

TEST(Popen, InputPipeFeedsTheChild) {
    uint32_t input = 0;
    uint32_t output = 0;
    const int32_t pid = ospopen("read line; echo \"got $line\"; cat", &input, &output, 1);
    ASSERT_GT(pid, 0);
    ASSERT_NE(input, 0u);
    EXPECT_EQ(oswrite(input, "hello\nrest", 10), 10);
    EXPECT_EQ(osclose(input), 0); // the end of input ends cat
    const ChildRun run = PollToEnd(pid, output);
    EXPECT_EQ(run.output, "got hello\nrest");
    EXPECT_EQ(run.exitcode, 0);
}

TEST(Popen, ReadNeverWaits) {
    uint32_t output = 0;
    const int32_t pid = ospopen("exec sleep 30", nullptr, &output, 3);
    ASSERT_GT(pid, 0);
    char buffer[16];
    const auto start = Clock::now();
    EXPECT_EQ(ospread(output, buffer, sizeof buffer), 0) << "nothing there yet";
    EXPECT_EQ(ospread(output, buffer, 0), 0);
    EXPECT_LT(Clock::now() - start, std::chrono::milliseconds(500));
    EXPECT_EQ(fcntl(output - 1, F_GETFL) & O_NONBLOCK, 0) << "flags put back";
    EXPECT_EQ(ospread(0, buffer, sizeof buffer), -1) << "no such descriptor";

    int32_t running = 99;
    int32_t exitcode = 99;
    EXPECT_EQ(ospstatus(pid, &running, &exitcode), 0);
    EXPECT_EQ(running, 1);
    EXPECT_EQ(exitcode, 0);
    ospclose(pid, 0, output, 1);
    EXPECT_EQ(fcntl(output - 1, F_GETFD), -1) << "the handle is closed";
    const auto deadline = Clock::now() + kPatience;
    do {
        ospstatus(pid, &running, nullptr);
    } while (running == 1 && Clock::now() < deadline);
    EXPECT_EQ(running, 0) << "killed";
    ospstatus(pid, &running, &exitcode);
    EXPECT_EQ(running, 0);
    EXPECT_EQ(exitcode, -1);
}

// Far more than a pipe holds: the child ends once the reader has drained it.
TEST(Popen, LargeOutputFlowsWhileTheReaderDrains) {
    const ChildRun run = RunToEnd("head -c 1000000 /dev/zero; echo end", 3);
    EXPECT_FALSE(run.timedOut);
    EXPECT_EQ(run.exitcode, 0);
    ASSERT_EQ(run.output.size(), 1000004u);
    EXPECT_EQ(run.output.substr(1000000), "end\n");
    EXPECT_EQ(run.output.find_first_not_of('\0'), 1000000u);
}

// A child started later must not inherit the pipes of an earlier one: if it
// held the earlier child's input open, closing that input would never end it.
TEST(Popen, PipesDoNotLeakIntoLaterChildren) {
    uint32_t input = 0;
    uint32_t output = 0;
    const int32_t reader = ospopen("cat", &input, &output, 3);
    ASSERT_GT(reader, 0);
    uint32_t sleeperOutput = 0;
    const int32_t sleeper = ospopen("exec sleep 30", nullptr, &sleeperOutput, 3);
    ASSERT_GT(sleeper, 0);
    EXPECT_EQ(oswrite(input, "x", 1), 1);
    EXPECT_EQ(osclose(input), 0);
    const ChildRun run = PollToEnd(reader, output);
    EXPECT_FALSE(run.timedOut) << "the sleeper kept cat's input open";
    EXPECT_EQ(run.output, "x");
    EXPECT_EQ(run.exitcode, 0);
    ospclose(sleeper, 0, sleeperOutput, 1);
    int32_t running = 1;
    const auto deadline = Clock::now() + kPatience;
    while (running == 1 && Clock::now() < deadline) ospstatus(sleeper, &running, nullptr);
}

// With the caller's standard input closed, the child's input pipe is created
// on descriptor 0 itself and must still be open after the shell starts.
TEST(Popen, PipeOnAStandardDescriptorStaysOpenInTheChild) {
    const ChildReport report = InChild([] {
        close(0); // the input pipe's read end, made first, takes descriptor 0
        uint32_t input = 0;
        uint32_t output = 0;
        const int32_t pid = ospopen("read line; echo \"got $line\"", &input, &output, 1);
        if (pid <= 0) return std::string("not started");
        oswrite(input, "hi\n", 3);
        osclose(input);
        return PollToEnd(pid, output).output;
    });
    EXPECT_EQ(report.text, "got hi\n");
}

// Process ids that are not one child never reach other processes: waitpid
// and kill would take 0 and negative numbers as whole groups.
TEST(Popen, OnlyRealProcessIdsAreWaitedForOrKilled) {
    const int32_t pid = ospopen("exit 7", nullptr, nullptr, 0);
    ASSERT_GT(pid, 0);
    siginfo_t info{};
    const auto deadline = Clock::now() + kPatience;
    while (info.si_pid == 0 && Clock::now() < deadline) {
        waitid(P_PID, id_t(pid), &info, WEXITED | WNOHANG | WNOWAIT); // looks without collecting
    }
    ASSERT_EQ(info.si_pid, pid);
    for (int32_t other : {0, -1, -pid}) {
        int32_t running = 99;
        int32_t exitcode = 99;
        EXPECT_EQ(ospstatus(other, &running, &exitcode), 0);
        EXPECT_EQ(running, 0) << "pid " << other;
        EXPECT_EQ(exitcode, -1) << "pid " << other;
    }
    int32_t running = 99;
    int32_t exitcode = 99;
    ospstatus(pid, &running, &exitcode);
    EXPECT_EQ(running, 0);
    EXPECT_EQ(exitcode, 7) << "the exit code was still there for its own pid";

    // In a process group of its own, a kill sent to "group 0" would end the caller.
    const ChildReport report = InChild([] {
        setpgid(0, 0);
        ospclose(0, 0, 0, 1);
        return std::string("alive");
    });
    EXPECT_EQ(report.text, "alive");
}

TEST(Exec, WritesEverythingThatThePipeCarriesToTheFile) {
    TempDir dir;
    struct Row {
        int line;
        const char* command;
        std::string output; // "": no output file
        int status;
        std::string want;   // the file afterwards ("<none>": not created)
    };
    const Row rows[] = {
        {__LINE__, "echo out; echo err >&2", dir / "both", 0, "out\nerr\n"},
        {__LINE__, "echo x; exit 1", dir / "one", 256, "x\n"},
        {__LINE__, "printf '%s' 'a\\b'", dir / "slash", 0, "a\\b"},
        {__LINE__, "exit 3", "", 768, "<none>"},
        {__LINE__, "kill -9 $$", dir / "killed", 9, ""},
        {__LINE__, "echo lost", dir / "no/such/dir", 0, "<none>"},
        {__LINE__, "head -c 200000 /dev/zero; echo end", dir / "big", 0,
         std::string(200000, '\0') + "end\n"},
    };
    for (const Row& row : rows) {
        const int status = osexec(row.command, row.output.empty() ? nullptr : row.output.c_str());
        EXPECT_EQ(status, row.status) << "row " << row.line << ": " << row.command;
        if (row.output.empty()) continue;
        std::string got = "<none>";
        if (FILE* f = fopen(row.output.c_str(), "r")) {
            got.clear();
            char chunk[4096];
            for (size_t n; (n = fread(chunk, 1, sizeof chunk, f)) > 0;) got.append(chunk, n);
            fclose(f);
        }
        EXPECT_EQ(got.size(), row.want.size()) << "row " << row.line;
        EXPECT_TRUE(got == row.want) << "row " << row.line << ": " << Hex(got.substr(0, 40));
    }
}

} // namespace
