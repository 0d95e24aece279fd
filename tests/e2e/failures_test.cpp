// failures_test.cpp -- qensetup on read-only and full disks and with a failing server.
#include <sys/stat.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "road.h"
#include "sandbox.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

// Runs the setup with a read-only directory, a full data disk or a failing server, and checks the
// status, the closing message and which files are left. The tests start from the plan RoadPlan
// makes of SampleRoad and then change the arguments, mounts, /etc content or server behaviour.
// Together they pin the order of the work: directories are checked first (-1), then vexal.conf is
// written, the server initialised (-2), qenb.ini written (-3), and kavrionvars after that. The
// table tests build a new Sandbox for each row, so files of one row cannot disturb the next.
class Failures : public SandboxTest {};

const std::string kOldIni = "[Settings]\nODBC_Source=derby://old:1527/old;create=true\n";

// The message must be the last thing printed, so a setup that reports the error and carries on
// with more output fails here. The checks are EXPECTs: after a mismatch the caller still goes on
// to examine the files.
void ExpectStoppedAt(const RunResult& r, const std::string& message, int status) {
    EXPECT_EQ(r.status, status) << r.Describe();
    EXPECT_TRUE(r.out.ends_with(Frame(message))) << "wanted the output to end with" << Frame(message)
                                                 << r.Describe();
}

TEST_F(Failures, ReadOnlyDataDirectoryIsFoundBeforeAnythingIsWritten) {
    struct Row {
        int line;
        bool old_file; // a qenb.ini from an earlier installation is there
    } rows[] = {
        {__LINE__, true},
        {__LINE__, false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        const std::string data = b.Path("data");
        // Without the old file only the top directory exists, so global/qen would have to be
        // created; with it, global/qen is there but cannot be written. Both must give the same
        // message, naming global/qen.
        fs::create_directories(row.old_file ? data + "/global/qen" : data);
        if (row.old_file) WriteFile(data + "/global/qen/qenb.ini", kOldIni);
        RunPlan plan = RoadPlan(SampleRoad(b));
        plan.args.push_back("DATADIR=" + data);
        plan.mounts = {ExtraMount::ReadOnly(data)};
        auto r = b.Run(plan);
        ExpectStoppedAt(r, "Error: the directory " + data + "/global/qen cannot be created or written: "
                           "Read-only file system", -1);
        if (row.old_file) {
            EXPECT_EQ(ReadFile(data + "/global/qen/qenb.ini").value_or("(gone)"), kOldIni);
            EXPECT_EQ(Entries(data + "/global/qen"), std::set<std::string>{"qenb.ini"});
        }
        // The tree is outside the read-only mount and could have been written, so a missing
        // vexal.conf shows that the data directory was checked first.
        EXPECT_FALSE(fs::exists(b.tree() + "/vexal.conf"));
        EXPECT_FALSE(fs::exists(b.Etc("sysconfig/kavrionvars")));
        EXPECT_FALSE(fs::exists(b.Etc("rc.d/init.d/vexal")));
    }
}

TEST_F(Failures, FullDataDirectoryKeepsTheOldGatewaySettings) {
    const std::string seed = box->Path("seed"), data = box->Path("data"), after = box->Path("after");
    fs::create_directories(seed + "/global/qen");
    WriteFile(seed + "/global/qen/qenb.ini", kOldIni);
    RunPlan plan = RoadPlan(SampleRoad(*box));
    plan.args.push_back("DATADIR=" + data);
    ExtraMount tiny;
    tiny.path = data;
    tiny.size = "64k";
    tiny.seed = seed;
    // A full disk, unlike a read-only one, gets past the directory check, so the run fails only
    // when qenb.ini is written: -3 instead of -1.
    tiny.fill = true;
    tiny.snapshot = after;
    plan.mounts = {tiny};
    auto r = box->Run(plan);
    ExpectStoppedAt(r, "A problem occured while creating qenb.ini", -3);
    EXPECT_EQ(ReadFile(after + "/global/qen/qenb.ini").value_or("(gone)"), kOldIni);
    // The old file must be the only entry, so a partly written temporary file left beside it fails
    // the test too.
    EXPECT_EQ(Entries(after + "/global/qen"), std::set<std::string>{"qenb.ini"});
    EXPECT_FALSE(fs::exists(box->Etc("sysconfig/kavrionvars")));
}

TEST_F(Failures, ReadOnlyInstallDirectoryKeepsTheOldServerConfiguration) {
    const std::string dir = box->Path("server");
    fs::copy(box->tree(), dir, fs::copy_options::recursive);
    WriteFile(dir + "/vexal.conf", "BaseDir \"old\"\n");
    RunPlan plan = RoadPlan(SampleRoad(*box));
    plan.cwd = dir;
    // Replaces by position: RoadPlan must keep INSTALLDIR as its second argument, or this
    // overwrites another setting.
    plan.args[1] = "INSTALLDIR=" + dir;
    plan.mounts = {ExtraMount::ReadOnly(dir)};
    auto r = box->Run(plan);
    ExpectStoppedAt(r, "Error: the directory " + dir + " cannot be created or written: Read-only file system", -1);
    EXPECT_EQ(ReadFile(dir + "/vexal.conf").value_or("(gone)"), "BaseDir \"old\"\n");
    EXPECT_FALSE(fs::exists(dir + "/vexal.log")) << "the server ran without its configuration";
}

// Only a missing /etc/sysconfig sends the variables to /etc: when it is there
// but cannot be written, the scripts would go on reading a stale file in it.
TEST_F(Failures, StartupVariablesFallBackToEtcOnlyWithoutSysconfig) {
    struct Row {
        int line;
        std::vector<std::string> etc_dirs;
        std::string read_only; // a directory mounted read-only for the run
        std::string written;   // where the variables land, "" for nowhere
        // Just one of written and refused is filled in a row. With all of /etc read-only the
        // refused directory is still /etc/sysconfig if that exists, and /etc if not.
        std::string refused;   // the directory named when nothing is written
    } rows[] = {
        {__LINE__, {"sysconfig"}, "", "sysconfig/kavrionvars", ""},
        {__LINE__, {}, "", "kavrionvars", ""},
        {__LINE__, {"sysconfig"}, "/etc/sysconfig", "", "/etc/sysconfig"},
        {__LINE__, {"sysconfig"}, "/etc", "", "/etc/sysconfig"},
        {__LINE__, {}, "/etc", "", "/etc"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        Road road = SampleRoad(b);
        RunPlan plan = RoadPlan(road);
        plan.etc_files = {};
        plan.etc_dirs = row.etc_dirs;
        if (!row.read_only.empty()) plan.mounts = {ExtraMount::ReadOnly(row.read_only)};
        auto r = b.Run(plan);
        if (row.written.empty()) {
            // Found before anything is written.
            ExpectStoppedAt(r, "Error: the directory " + row.refused +
                                   " cannot be created or written: Read-only file system", -1);
            EXPECT_FALSE(fs::exists(b.tree() + "/vexal.conf"));
            // Both places are checked, so a fallback to /etc after sysconfig was refused is
            // caught.
            EXPECT_FALSE(fs::exists(b.Etc("kavrionvars")));
            EXPECT_FALSE(fs::exists(b.Etc("sysconfig/kavrionvars")));
            continue;
        }
        EXPECT_EQ(r.status, 0) << r.Describe();
        EXPECT_EQ(ReadFile(b.Etc(row.written)).value_or("(none)"), RoadKavrionvars(road));
        struct stat s {};
        // The mask drops the file type bits, leaving the permissions, which must be exactly 0600:
        // 0640 fails.
        EXPECT_TRUE(stat(b.Etc(row.written).c_str(), &s) == 0 && (s.st_mode & 0777) == 0600);
    }
}

TEST_F(Failures, FailingServerInitialisationEndsWithMinusTwo) {
    struct Row {
        int line;
        // However the server fails, the setup's own status is -2: with "exit=3" the 3 is not
        // passed on.
        std::string standin; // VEXAL_STANDIN, or "not-executable"
    } rows[] = {
        {__LINE__, "exit=1"}, {__LINE__, "exit=3"}, {__LINE__, "exit=99"},
        {__LINE__, "signal=KILL"}, {__LINE__, "signal=TERM"}, {__LINE__, "not-executable"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line) + ": " + row.standin);
        Sandbox b;
        RunPlan plan = RoadPlan(SampleRoad(b));
        if (row.standin == "not-executable") {
            // Replaces the whole mode with 0600; with no execute bit left, even root cannot start
            // the program.
            fs::permissions(b.tree() + "/vexal", fs::perms::owner_read | fs::perms::owner_write);
        } else {
            plan.env = {"VEXAL_STANDIN=" + row.standin};
        }
        auto r = b.Run(plan);
        ExpectStoppedAt(r, "A problem occured while initializing the deployment server", -2);
        EXPECT_EQ(r.out.find("OS deployment server initialized successfully."), std::string::npos);
        // The configuration is written before the server is started and stays after the failure;
        // the later files must not appear.
        EXPECT_TRUE(fs::exists(b.tree() + "/vexal.conf"));
        EXPECT_FALSE(fs::exists(b.tree() + "/files/global/qen/qenb.ini"));
        EXPECT_FALSE(fs::exists(b.Etc("sysconfig/kavrionvars")));
        EXPECT_FALSE(fs::exists(b.Etc("rc.d/init.d/vexal")));
    }
}

} // namespace
