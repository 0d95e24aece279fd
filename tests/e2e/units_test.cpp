// units_test.cpp -- systemd units installed by qensetup in the sandbox's /etc,
// the choice between units and run-level scripts, and what is refused.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <string>
#include <vector>

#include "road.h"
#include "sandbox.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

class Units : public SandboxTest {};

// The order matters: Calls builds its expected text from it, and the log is compared exactly. It
// is also the order of the After= lines, dbgw before vexal before vxagent.
const std::vector<std::string> kUnitNames = {"dbgw", "vexal", "vxagent"};

std::string FakeSystemctlPath() {
    return "PATH=" + ExamplesDir() + "/fake-systemctl:" + ExamplesDir() +
           "/fake-insserv:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin";
}

// The road on a machine run by systemd, with only the release files given.
RunPlan SystemdPlan(const Road& road, const std::vector<std::string>& release_files) {
    RunPlan plan = RoadPlan(road);
    plan.systemd = true;
    // Assigned, not appended: an empty list leaves the plan without any release file, whatever
    // RoadPlan had put there.
    plan.etc_files = release_files;
    // systemd/system has to be there beforehand: the setup reports an error when it is missing and
    // does not create it.
    plan.etc_dirs = {"sysconfig", "systemd/system"};
    plan.env = {FakeSystemctlPath()};
    return plan;
}

// A log that does not exist reads as "", the same as an empty one, so comparing with "" means that
// no service call was recorded.
std::string Log(const std::string& dir) {
    return ReadFile(dir + "/services.log").value_or("");
}

// Builds the exact log of an installation: the text of first, then enable for all the units, and
// only then the start verb for all of them. Calls("", "start") gives six lines, from "systemctl
// enable dbgw.service" to "systemctl start vxagent.service".
std::string Calls(const std::string& first, const std::string& start) {
    std::string text = first;
    // c_str() makes both elements const char*, as the braced list needs a single type; start
    // outlives the loop, so the pointer stays valid.
    for (const auto& name : {"enable", start.c_str()}) {
        for (const auto& unit : kUnitNames) text += "systemctl " + std::string(name) + " " + unit + ".service\n";
    }
    return text;
}

const std::string kInstalled = "\nService units (dbgw, vexal, vxagent) have been installed in /etc/systemd/system\n";

// Units are installed with any release file or none, but they still run the scripts of a layout:
// SuSE-release selects suse, and the other rows, the one without a release file included, get
// redhat.
TEST_F(Units, InstalledEnabledAndStartedOnEveryDistribution) {
    struct Row {
        // The row's own source line goes into the trace, so that a failure in the loop below
        // points at its row.
        int line;
        std::vector<std::string> release_files;
        std::string scripts; // the layout whose scripts the units run
    } rows[] = {
        {__LINE__, {}, "redhat"},
        {__LINE__, {"debian_version"}, "redhat"},
        {__LINE__, {"redhat-release"}, "redhat"},
        {__LINE__, {"SuSE-release"}, "suse"},
        {__LINE__, {"mandrake-release"}, "redhat"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        auto r = b.Run(SystemdPlan(SampleRoad(b), row.release_files));
        ASSERT_EQ(r.status, 0) << r.Describe();
        EXPECT_NE(r.out.find("Do you want to create startup scripts (y/n) ?"), std::string::npos);
        EXPECT_NE(r.out.find(Frame("Be aware that we do not provide scripts for starting an Apache derby "
                                   "server as a service (cf documentation)\n")),
                  std::string::npos);
        EXPECT_NE(r.out.find(kInstalled), std::string::npos) << r.out;
        // ends_with also fixes the order: the message about the units, directly after it the
        // question about starting them, then the farewell with nothing in between.
        EXPECT_TRUE(r.out.ends_with(kInstalled + Ask("Do you want to start OS deployment services now (y/n) ?", "y") +
                                    "\n\nGoodbye!\n\n")) << r.out;
        EXPECT_EQ(Log(b.tree()), Calls("systemctl daemon-reload\n", "start"));
        EXPECT_EQ(Entries(b.Etc("systemd/system")),
                  (std::set<std::string>{"dbgw.service", "vexal.service", "vxagent.service"}));
        for (const auto& name : kUnitNames) {
            const std::string unit = ReadFile(b.Etc("systemd/system/" + name + ".service")).value_or("");
            // The quotes belong to the unit's text and enclose only the path; start and stop
            // follow outside them as the script's argument.
            const std::string script = "\"" + b.tree() + "/scripts/linux/" + row.scripts + "/" + name + "\"";
            EXPECT_EQ(LineStarting(unit, "ExecStart="), "ExecStart=" + script + " start") << unit;
            EXPECT_EQ(LineStarting(unit, "ExecStop="), "ExecStop=" + script + " stop") << unit;
            struct stat s {};
            // The mask 07777 keeps the setuid, setgid and sticky bits in the comparison, so the
            // mode must be exactly 0644.
            EXPECT_TRUE(stat(b.Etc("systemd/system/" + name + ".service").c_str(), &s) == 0 &&
                        (s.st_mode & 07777) == 0644) << name;
        }
        EXPECT_FALSE(fs::exists(b.Etc("rc.d"))) << "no run-level scripts beside the units";
    }
}

TEST_F(Units, OrderedAsTheRunLevelsHadIt) {
    auto r = box->Run(SystemdPlan(SampleRoad(*box), {}));
    ASSERT_EQ(r.status, 0) << r.Describe();
    auto unit = [&](const std::string& name) {
        return ReadFile(box->Etc("systemd/system/" + name + ".service")).value_or("");
    };
    for (const auto& name : kUnitNames) {
        const std::string text = unit(name);
        // TimeoutStartSec= is looked for without its value, which may change freely. The last
        // string spans two lines, so WantedBy= must come directly below [Install].
        for (const char* line : {"Type=forking\n", "RemainAfterExit=yes\n", "TimeoutStartSec=",
                                 "[Install]\nWantedBy=multi-user.target\n"}) {
            EXPECT_NE(text.find(line), std::string::npos) << name << " lacks " << line << text;
        }
    }
    EXPECT_EQ(LineStarting(unit("dbgw"), "After="), "After=network-online.target");
    EXPECT_EQ(LineStarting(unit("vexal"), "After="), "After=dbgw.service");
    // After= only orders two units that are both being started; Wants= also pulls dbgw in when
    // vexal is started alone, without making vexal fail if dbgw does.
    EXPECT_EQ(LineStarting(unit("vexal"), "Wants="), "Wants=dbgw.service");
    EXPECT_EQ(LineStarting(unit("vxagent"), "After="), "After=vexal.service");
}

TEST_F(Units, ASecondRunRestartsAndAFailingUnitIsNamed) {
    Road road = SampleRoad(*box);
    auto r = box->Run(SystemdPlan(road, {"redhat-release"}));
    ASSERT_EQ(r.status, 0) << r.Describe();
    fs::remove(box->tree() + "/services.log");

    // The second run restarts what it installed before, so that new settings
    // take effect; the unit that fails is named, the others still start.
    road.adminpass = "an0ther";
    RunPlan plan = SystemdPlan(road, {});
    plan.env.push_back("SYSTEMCTL_FAIL=vexal");
    r = box->Run(plan);
    EXPECT_EQ(r.status, -4) << r.Describe();
    // All three restarts are expected although vexal, the second, fails: the setup must go on to
    // vxagent and report the failure through its status.
    EXPECT_EQ(Log(box->tree()), Calls("systemctl daemon-reload\n", "restart"));
    EXPECT_NE(r.out.find(Frame("Error: the service vexal did not start (status 3); see journalctl -u vexal.")),
              std::string::npos) << r.out;
    EXPECT_EQ(r.out.find("did not start (status 3); see journalctl -u dbgw"), std::string::npos);
    EXPECT_EQ(r.out.find("You can create a startup script"), std::string::npos) << r.out;
    EXPECT_EQ(Entries(box->Etc("systemd/system")),
              (std::set<std::string>{"dbgw.service", "vexal.service", "vxagent.service"}));
}

TEST_F(Units, AFailedReRunKeepsThePreviousUnits) {
    Road road = SampleRoad(*box);
    auto r = box->Run(SystemdPlan(road, {}));
    ASSERT_EQ(r.status, 0) << r.Describe();
    // The fallback text is unlike any unit, so a file that vanishes in the second run cannot pass
    // as unchanged.
    const std::string before = ReadFile(box->Etc("systemd/system/vxagent.service")).value_or("(none)");
    fs::remove(box->tree() + "/services.log");
    // With its script gone the unit for vxagent cannot be made. The empty log expected below shows
    // that the setup gives up before it reloads, enables or restarts anything.
    fs::remove(box->tree() + "/scripts/linux/redhat/vxagent");
    r = box->Run(SystemdPlan(road, {}));
    EXPECT_EQ(r.status, -4) << r.Describe();
    EXPECT_NE(r.out.find(Frame("Error: the start-up script " + box->tree() +
                               "/scripts/linux/redhat/vxagent cannot be read: No such file or directory.")),
              std::string::npos) << r.out;
    EXPECT_EQ(ReadFile(box->Etc("systemd/system/vxagent.service")).value_or("(none)"), before);
    EXPECT_EQ(Entries(box->Etc("systemd/system")),
              (std::set<std::string>{"dbgw.service", "vexal.service", "vxagent.service"}));
    EXPECT_EQ(Log(box->tree()), "");
}

// SERVICEMANAGER decides between units and scripts, /run/systemd/system
// only when it is auto; in an image (no systemd running) nothing is reloaded.
TEST_F(Units, ServiceManagerChoosesTheWay) {
    struct Row {
        int line;
        std::string manager; // "" when not given
        bool systemd;        // /run/systemd/system exists
        bool units;
        // Only the reload depends on a running systemd: in the last row it is absent from the log,
        // but enable and start are still expected for each unit.
        std::string first_calls;
    } rows[] = {
        {__LINE__, "", true, true, "systemctl daemon-reload\n"},
        {__LINE__, "auto", false, false, ""},
        {__LINE__, "sysv", true, false, ""},
        {__LINE__, "systemd", false, true, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        RunPlan plan = SystemdPlan(SampleRoad(b), {"redhat-release"});
        plan.systemd = row.systemd;
        // The directories of both ways exist in every row, so the choice cannot come from which of
        // them happens to be there.
        plan.etc_dirs = {"sysconfig", "systemd/system", "rc.d/init.d", "rc.d/rc3.d", "rc.d/rc5.d"};
        // An empty manager leaves the argument out altogether, which tests the default and not an
        // empty value.
        if (!row.manager.empty()) plan.args.push_back("SERVICEMANAGER=" + row.manager);
        auto r = b.Run(plan);
        ASSERT_EQ(r.status, 0) << r.Describe();
        // Both places are counted, three entries in one and none in the other, so a run that
        // installed units and scripts together would fail.
        EXPECT_EQ(Entries(b.Etc("systemd/system")).size(), row.units ? 3u : 0u);
        EXPECT_EQ(Entries(b.Etc("rc.d/rc3.d")).size(), row.units ? 0u : 3u);
        EXPECT_EQ(Log(b.tree()), row.units ? Calls(row.first_calls, "start")
                                           : "redhat dbgw start\nredhat vexal start\nredhat vxagent start\n");
    }
}

// SERVICEMANAGER is a key like the others: read from an answer file and saved.
TEST_F(Units, ServiceManagerFromAnAnswerFileIsSavedAgain) {
    const std::string answers = box->Path("in.answers"), saved = box->Path("out.answers");
    ASSERT_TRUE(WriteFile(answers, "SERVICEMANAGER=sysv\n", 0600));
    // This plan has systemd running, so auto would install units; links in rc3.d can therefore
    // only come from the sysv in the answer file.
    RunPlan plan = SystemdPlan(SampleRoad(*box), {"redhat-release"});
    plan.etc_dirs = {"sysconfig", "systemd/system", "rc.d/init.d", "rc.d/rc3.d", "rc.d/rc5.d"};
    plan.args.insert(plan.args.end(), {"--answers", answers, "--save-answers", saved});
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(Entries(box->Etc("rc.d/rc3.d")).size(), 3u);
    EXPECT_EQ(Entries(box->Etc("systemd/system")).size(), 0u);
    EXPECT_EQ(LineStarting(ReadFile(saved).value_or(""), "SERVICEMANAGER"), "SERVICEMANAGER=sysv");
}

// Without systemd and without a layout nothing can be installed: an explicit
// yes is refused before anything is written, the defaults stay silent.
TEST_F(Units, NothingToInstallOn) {
    // A bare STARTSERVICES counts as a yes and is refused just like CREATESCRIPTS=y, while an
    // explicit no for both ends well. {T} stands for the server tree and is filled in before the
    // comparison.
    struct Row {
        int line;
        std::vector<std::string> args;
        int status;
        std::string said;
    } rows[] = {
        {__LINE__, {}, 0, "\nThis system has no start-up layout known to the setup; start the server by hand with: {T}/vexal -d -v 4\n\nGoodbye!\n\n"},
        {__LINE__, {"CREATESCRIPTS=y"}, -1, "**** Error: CREATESCRIPTS cannot be done: this system has neither systemd nor a start-up script layout the setup knows (Red Hat, SuSE); SERVICEMANAGER=systemd installs units anyway. ****\n"},
        {__LINE__, {"STARTSERVICES"}, -1, "**** Error: STARTSERVICES cannot be done: this system has neither systemd nor a start-up script layout the setup knows (Red Hat, SuSE); SERVICEMANAGER=systemd installs units anyway. ****\n"},
        {__LINE__, {"CREATESCRIPTS=n", "STARTSERVICES=n"}, 0, "start the server by hand with: {T}/vexal -d -v 4\n\nGoodbye!\n\n"},
        {__LINE__, {"SERVICEMANAGER=upstart"}, -1, "**** Error: SERVICEMANAGER accepts auto, systemd or sysv. ****\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        RunPlan plan = RoadPlan(SampleRoad(b));
        plan.etc_files = {"debian_version"};
        plan.etc_dirs = {"sysconfig"};
        plan.args.insert(plan.args.end(), row.args.begin(), row.args.end());
        auto r = b.Run(plan);
        EXPECT_EQ(r.status, row.status) << r.Describe();
        EXPECT_TRUE(r.out.ends_with(Fill(b, row.said))) << r.out;
        // The configuration file must exist exactly when the run succeeded, which shows that a
        // refusal comes before the first write.
        EXPECT_EQ(fs::exists(b.tree() + "/vexal.conf"), row.status == 0);
    }
}

TEST_F(Units, TheServerPathIsQuotedForTheShellWhenItNeedsIt) {
    const std::string dir = box->Path("it's mine");
    fs::copy(box->tree(), dir, fs::copy_options::recursive);
    Road road = SampleRoad(*box);
    road.installdir = dir;
    RunPlan plan = RoadPlan(road);
    plan.etc_files = {};
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    // Nothing can be escaped inside single quotes, so the quoted text is closed, an escaped quote
    // added and the text opened again: it's mine becomes 'it'\''s mine'.
    EXPECT_TRUE(r.out.ends_with("start the server by hand with: '" + box->root() +
                                "/it'\\''s mine/vexal' -d -v 4\n\nGoodbye!\n\n")) << r.out;
}

// A directory the services cannot go to is found before the first file is written.
TEST_F(Units, AnImpossibleServiceDirectoryEndsBeforeAnythingIsWritten) {
    // Each row lacks one directory its way needs. The SuSE row has rc3.d but not rc5.d, so finding
    // the first run level is not enough; it has no rc.d/init.d either, yet the message names
    // rc5.d.
    struct Row {
        int line;
        bool systemd;
        std::vector<std::string> release_files, etc_dirs;
        std::string said;
    } rows[] = {
        {__LINE__, true, {}, {"sysconfig"},
         "Error: cannot install the start-up services in /etc/systemd/system: No such file or directory."},
        {__LINE__, false, {"fedora-release"}, {"sysconfig"},
         "Error: cannot install the start-up services in /etc/rc.d/init.d: No such file or directory."},
        {__LINE__, false, {"SuSE-release"}, {"sysconfig", "rc.d/rc3.d"},
         "Error: cannot install the start-up services in /etc/rc.d/rc5.d: No such file or directory."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        RunPlan plan = SystemdPlan(SampleRoad(b), row.release_files);
        plan.systemd = row.systemd;
        plan.etc_dirs = row.etc_dirs;
        auto r = b.Run(plan);
        EXPECT_EQ(r.status, -1) << r.Describe();
        EXPECT_TRUE(r.out.ends_with(Frame(row.said))) << r.out;
        EXPECT_FALSE(fs::exists(b.tree() + "/vexal.conf"));
        EXPECT_FALSE(fs::exists(b.tree() + "/vexal.log")) << "the server was run";
    }
}

// A probe that fails other than with "no such file" is a failure, not "absent".
TEST_F(Units, AFailedProbeIsReportedNotTakenForAbsent) {
    // A link to itself: stat fails with ELOOP.
    RunPlan hide;
    hide.program = "/bin/true"; // the first run hides the machine's release files
    auto r = box->Run(hide);
    ASSERT_EQ(r.status, 0) << r.Describe();
    fs::remove(box->Etc("redhat-release")); // the whiteout that hides the machine's
    ASSERT_EQ(symlink("redhat-release", box->Etc("redhat-release").c_str()), 0);
    RunPlan plan = RoadPlan(SampleRoad(*box));
    // No release file may come from the plan, so that the link made above is what the setup meets
    // at /etc/redhat-release.
    plan.etc_files = {};
    r = box->Run(plan);
    EXPECT_EQ(r.status, -4) << r.Describe();
    EXPECT_TRUE(r.out.ends_with(Frame("Error: cannot examine /etc/redhat-release: Too many levels of symbolic links."))) << r.out;
    EXPECT_FALSE(fs::exists(box->tree() + "/vexal.conf"));

    // The same kind of link inside the server tree is met later, during the initialisation: the
    // status is -2, not -4, and a second frame follows the first.
    Sandbox b;
    ASSERT_EQ(symlink("server.db", (b.tree() + "/server.db").c_str()), 0);
    r = b.Run(RoadPlan(SampleRoad(b)));
    EXPECT_EQ(r.status, -2) << r.Describe();
    EXPECT_TRUE(r.out.ends_with(Frame("Error: cannot examine " + b.tree() + "/server.db: Too many levels of symbolic links.") +
                                Frame("A problem occured while initializing the deployment server"))) << r.out;
    EXPECT_FALSE(fs::exists(b.tree() + "/vexal.log")) << "the server was run";
}

TEST_F(Units, AFailedInitialisationNamesTheCommandAndHowItEnded) {
    struct Row {
        int line;
        std::string standin, ended;
    } rows[] = {
        {__LINE__, "exit=3", "ended with exit status 3."},
        {__LINE__, "signal=KILL", "was ended by signal 9."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        RunPlan plan = RoadPlan(SampleRoad(b));
        plan.env = {"VEXAL_STANDIN=" + row.standin};
        auto r = b.Run(plan);
        EXPECT_EQ(r.status, -2) << r.Describe();
        EXPECT_TRUE(r.out.ends_with(Frame(Fill(b, "Error: the server initialisation command '{T}/vexal' -c '{T}/vexal.conf' -d -v 3 -exit " + row.ended)) +
                                    Frame("A problem occured while initializing the deployment server"))) << r.out;
    }
}

// systemd's own checker accepts the units, whatever the installation path
// holds, and rejects one that names a script that is not there.
TEST_F(Units, SystemdAcceptsTheUnits) {
    if (access("/usr/bin/systemd-analyze", X_OK) != 0) GTEST_SKIP() << "systemd-analyze is not installed (scripts/deps.sh)";
    struct Row {
        int line;
        std::string dir;       // the installation directory, in the sandbox
        // In a unit % starts a specifier and is written %%. A $ in the executable's own path is
        // taken literally, so the first row keeps $HOME; behind /usr/bin/env the path is an
        // argument, where variables are expanded, so the second row needs $$HOME.
        std::string exec_start; // of vexal.service; {S} is the sandbox
    } rows[] = {
        {__LINE__, "my 100% $HOME", "ExecStart=\"{S}/my 100%% $HOME/scripts/linux/redhat/vexal\" start"},
        // systemd refuses a quote in an executable's name: env runs the script.
        {__LINE__, "it's 100% $HOME", "ExecStart=/usr/bin/env \"{S}/it's 100%% $$HOME/scripts/linux/redhat/vexal\" start"},
    };
    RunPlan verify;
    verify.program = "/usr/bin/systemd-analyze";
    verify.args = {"verify"};
    verify.private_tmp = true; // its working directories go to /tmp
    for (const auto& name : kUnitNames) verify.args.push_back("/etc/systemd/system/" + name + ".service");
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        const std::string dir = b.Path(row.dir);
        // The tree is copied under the awkward name because the installation directory must
        // already hold the server and its scripts.
        fs::copy(b.tree(), dir, fs::copy_options::recursive);
        Road road = SampleRoad(b);
        road.installdir = dir;
        RunPlan plan = SystemdPlan(road, {});
        plan.cwd = dir;
        auto r = b.Run(plan);
        ASSERT_EQ(r.status, 0) << r.Describe();
        const std::string vexal = b.Etc("systemd/system/vexal.service");
        EXPECT_EQ(LineStarting(ReadFile(vexal).value_or(""), "ExecStart="), Fill(b, row.exec_start));
        // The checker runs in the same sandbox as the setup, so it sees the units just installed
        // under /etc/systemd/system.
        r = b.Run(verify);
        EXPECT_EQ(r.status, 0) << r.Describe();
        // Anything on the error output counts as a failure, so a warning is caught even when the
        // checker ends with 0.
        EXPECT_EQ(r.err, "") << r.Describe();
    }

    // A unit naming a script that is not there must fail the check.
    auto r = box->Run(SystemdPlan(SampleRoad(*box), {}));
    ASSERT_EQ(r.status, 0) << r.Describe();
    const std::string vexal = box->Etc("systemd/system/vexal.service");
    std::string unit = ReadFile(vexal).value_or("");
    const std::string good = LineStarting(unit, "ExecStart=");
    // Only the ExecStart= line is exchanged. The rest is the unit as installed, so a refusal is
    // due to the script that is not there.
    unit.replace(unit.find(good), good.size(), "ExecStart=\"" + box->tree() + "/scripts/linux/redhat/nothere\" start");
    ASSERT_TRUE(WriteFile(vexal, unit));
    r = box->Run(verify);
    EXPECT_NE(r.status, 0) << r.Describe();
    // The message must name the script, so that a checker failing for some other reason does not
    // pass for a refusal.
    EXPECT_NE(r.err.find("nothere"), std::string::npos) << r.Describe();
}

} // namespace
