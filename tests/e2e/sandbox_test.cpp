// sandbox_test.cpp -- checks that the sandbox keeps its runs away from the machine.
#include "sandbox.h"

#include <csignal>
#include <filesystem>
#include <fstream>
#include <string>

#include <unistd.h>

namespace fs = std::filesystem;
using e2e::ReadFile;
using e2e::RunPlan;

namespace {

// Runs /bin/sh in place of qensetup, so that what a run can see and touch is tested apart from the
// setup itself. A test fills a RunPlan, hands it to the fixture's box and compares the shell's
// output with the sandbox's directories. Looks at the machine's own paths after the run then show
// whether anything leaked out of the mount namespace.
class SandboxSelfTest : public e2e::SandboxTest {};

// Matches the text anywhere in a line of this process's mount table, so a mount point below the
// directory counts, and so does a mount that merely names it as its source or in its options.
bool MountedBelow(const std::string& dir) {
    std::ifstream in("/proc/self/mountinfo");
    std::string line;
    while (std::getline(in, line)) {
        if (line.find(dir) != std::string::npos) return true;
    }
    return false;
}

TEST_F(SandboxSelfTest, WritesToEtcLandInTheSandboxOnly) {
    RunPlan plan;
    plan.program = "/bin/sh";
    plan.etc_files = {"redhat-release"};
    plan.etc_dirs = {"sysconfig"};
    // The steps are chained with &&, so one failing step gives a non-zero status and leaves out
    // the final pwd. The negated mkdir succeeds when the root file system refuses the write.
    plan.args = {"-c",
                 "mkdir -p /etc/rc.d/init.d && echo vars > /etc/sysconfig/kavrionvars && "
                 "test -e /etc/redhat-release && ! test -e /etc/SuSE-release && "
                 "! mkdir /e2e-outside 2>/dev/null && pwd"};
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.out, box->tree() + "\n");
    EXPECT_EQ(ReadFile(box->Etc("sysconfig/kavrionvars")).value_or("(none)"), "vars\n");
    EXPECT_TRUE(fs::is_directory(box->Etc("rc.d/init.d")));
    EXPECT_FALSE(fs::exists("/etc/sysconfig/kavrionvars"));
    EXPECT_FALSE(fs::exists("/etc/rc.d/init.d"));
    EXPECT_FALSE(fs::exists("/e2e-outside"));
    EXPECT_FALSE(MountedBelow(box->root())) << "a mount of the run outlived it";

    // A second run sees what the first left in its /etc.
    plan.args = {"-c", "cat /etc/sysconfig/kavrionvars"};
    r = box->Run(plan);
    EXPECT_EQ(r.out, "vars\n") << r.Describe();
}

// No run sees the machine's /run (so not how the machine is booted); a case
// may say that systemd runs its machine, or give the run a /tmp of its own.
TEST_F(SandboxSelfTest, RunAndTmpAreTheRunsOwn) {
    struct Row {
        int line;
        bool systemd, private_tmp;
        std::string out;
    } rows[] = {
        {__LINE__, false, false, "run: \ntmp: shared\n"},
        {__LINE__, true, false, "run: systemd\nsystemd: system\ntmp: shared\n"},
        {__LINE__, false, true, "run: \ntmp: own\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        RunPlan plan;
        plan.program = "/bin/sh";
        plan.systemd = row.systemd;
        plan.private_tmp = row.private_tmp;
        // An empty /run gives "run: " with nothing after it. The last test prints a line only when
        // the sandbox has vanished under a private /tmp, which would break the exact comparison.
        plan.args = {"-c",
                     "echo \"run: $(ls -A /run)\"; test -d /run/systemd && echo \"systemd: $(ls -A /run/systemd)\"; "
                     "if touch /tmp/.e2e-probe 2>/dev/null; then echo 'tmp: own'; else echo 'tmp: shared'; fi; "
                     "test -d " + box->tree() + " || echo 'the sandbox is gone'"};
        auto r = box->Run(plan);
        EXPECT_EQ(r.out, row.out) << r.Describe();
    }
    EXPECT_FALSE(fs::exists("/tmp/.e2e-probe"));
}

TEST_F(SandboxSelfTest, DeadlineKillsTheWholeRun) {
    RunPlan plan;
    plan.program = "/bin/sh";
    // The sleep lasts 30 seconds against a deadline of 500 ms, so the run cannot end by itself
    // first. Its pid is saved for the probe below, where signal 0 tests for existence without
    // killing.
    plan.args = {"-c", "sleep 30 & echo $! > sleeper.pid; wait"};
    plan.deadline_ms = 500;
    auto r = box->Run(plan);
    EXPECT_TRUE(r.timed_out) << r.Describe();
    auto pid = ReadFile(box->tree() + "/sleeper.pid");
    ASSERT_TRUE(pid.has_value());
    EXPECT_NE(kill(std::stoi(*pid), 0), 0) << "the program's child outlived the deadline";
}

TEST_F(SandboxSelfTest, TerminalDialogueTypesAnswersAndHidesPasswords) {
    RunPlan plan;
    plan.program = "/bin/sh";
    plan.terminal = true;
    plan.args = {"-c",
                 "printf 'name? '; read a; printf 'secret? '; stty -echo; read b; stty echo; "
                 "echo; echo \"got $a/$b\"; test -t 0"};
    // The third field is hidden: typing pw42 before stty -echo took effect would show it in the
    // transcript.
    plan.dialogue = {{"name? ", "bob\n"}, {"secret? ", "pw42\n", true}};
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.out, "name? bob\nsecret? \ngot bob/pw42\n");
}

} // namespace
