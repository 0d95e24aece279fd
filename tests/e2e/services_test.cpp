// services_test.cpp -- start-up scripts and services installed by qensetup in the sandbox's /etc.
#include <sys/stat.h>
#include <unistd.h>

#include <filesystem>
#include <map>
#include <string>
#include <vector>

#include "road.h"
#include "sandbox.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

// Drives whole setup runs from plans made by RoadPlan and then compares the scripts, run level
// links, service log and closing text they leave behind. The scripts record their starts in
// services.log in the tree, so that file shows both whether services were started and in what
// order. Tests with a table build a new Sandbox for each row, because the /etc of a sandbox
// carries over from one run to the next.
class Services : public SandboxTest {};

// The links of a run level directory of the sandbox's /etc, as
// "NAME -> TARGET" lines in name order (which is the start order).
std::string Links(const Sandbox& b, const std::string& dir) {
    std::map<std::string, std::string> links;
    std::error_code ec;
    // With the error code a missing directory gives no entries and hence an empty text, instead of
    // an exception.
    for (const auto& e : fs::directory_iterator(b.Etc(dir), ec)) {
        links[e.path().filename()] = e.is_symlink() ? fs::read_symlink(e.path()).string() : "(not a link)";
    }
    std::string text;
    for (const auto& [name, target] : links) text += name + " -> " + target + "\n";
    return text;
}

// The targets are absolute paths as the run sees them, without the sandbox's prefix. The directory
// is /etc/rc.d/init.d for the Red Hat layout and /etc/rc.d for SuSE's.
std::string RunLevelLinks(const std::string& initdir) {
    return "S90dbgw -> " + initdir + "/dbgw\n"
           "S91vexal -> " + initdir + "/vexal\n"
           "S92vxagent -> " + initdir + "/vxagent\n";
}

// Each installed script is an executable copy of the tree's script.
void ExpectInstalledScripts(const Sandbox& b, const std::string& layout, const std::string& etcdir) {
    for (const char* name : {"vexal", "vxagent", "dbgw"}) {
        const std::string installed = b.Etc(etcdir + "/" + name);
        // The two fallback texts differ on purpose: if both files were missing, equal fallbacks
        // would let the comparison pass.
        EXPECT_EQ(ReadFile(installed).value_or("(not installed)"),
                  ReadFile(b.tree() + "/scripts/linux/" + layout + "/" + name).value_or("(no source)"))
            << installed;
        // All three execute bits must be set: 0755 & 0111 is 0111 and passes, while 0744 & 0111 is
        // 0100 and fails.
        struct stat s {};
        EXPECT_TRUE(stat(installed.c_str(), &s) == 0 && (s.st_mode & 0111) == 0111)
            << installed << " is not executable for all";
    }
}

// The ending of a run that knows a layout but was told not to create the scripts. It must be the
// very last output, since the tests compare it with ends_with.
const std::string kHints =
    "\nYou can create a startup script to launch the OS deployment server as a service at boot time.\n"
    "You can also launch the server manually in debug mode with the\ncommand \"vexal -d -v 4\"\n"
    "\nGoodbye!\n\n";

// Where no layout is known and systemd does not run, the ending gives the command.
const std::string kNoLayout =
    "\nThis system has no start-up layout known to the setup; start the server by hand with: "
    "{T}/vexal -d -v 4\n\nGoodbye!\n\n";

// The plan is used as RoadPlan makes it, and the Red Hat layout is expected from it. The starts
// must come in the order of the link numbers: S90 dbgw, S91 vexal, S92 vxagent.
TEST_F(Services, RedHatLayoutIsInstalledLinkedAndStartedInOrder) {
    auto r = box->Run(RoadPlan(SampleRoad(*box)));
    ASSERT_EQ(r.status, 0) << r.Describe();
    ExpectInstalledScripts(*box, "redhat", "rc.d/init.d");
    EXPECT_EQ(Links(*box, "rc.d/rc3.d"), RunLevelLinks("/etc/rc.d/init.d"));
    EXPECT_EQ(Links(*box, "rc.d/rc5.d"), RunLevelLinks("/etc/rc.d/init.d"));
    EXPECT_EQ(ReadFile(box->tree() + "/services.log").value_or("(nothing started)"),
              "redhat dbgw start\nredhat vexal start\nredhat vxagent start\n");
    EXPECT_FALSE(r.out.ends_with(kHints)) << r.out;
}

TEST_F(Services, SuseLayoutIsInstalledRegisteredAndStarted) {
    RunPlan plan = RoadPlan(SampleRoad(*box));
    // Assigning replaces the release files and directories of the road's plan, so its Red Hat
    // layout does not win over SuSE's.
    plan.etc_files = {"SuSE-release"};
    plan.etc_dirs = {"sysconfig", "rc.d/rc3.d", "rc.d/rc5.d"};
    // The fake-insserv directory comes first in PATH, so its insserv is found before one the
    // machine may have.
    plan.env = {"PATH=" + ExamplesDir() + "/fake-insserv:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    ExpectInstalledScripts(*box, "suse", "rc.d");
    EXPECT_EQ(Links(*box, "rc.d/rc3.d"), RunLevelLinks("/etc/rc.d"));
    EXPECT_EQ(Links(*box, "rc.d/rc5.d"), RunLevelLinks("/etc/rc.d"));
    // Registrations and starts share one log, so this also pins their order: the three insserv
    // calls come before the first start. Registration goes vexal, vxagent, dbgw, while starting
    // follows the link numbers.
    EXPECT_EQ(ReadFile(box->tree() + "/services.log").value_or("(nothing started)"),
              "insserv -d vexal\ninsserv -d vxagent\ninsserv -d dbgw\n"
              "suse dbgw start\nsuse vexal start\nsuse vxagent start\n");
    EXPECT_NE(r.out.find("\nStartup scripts (vexal, dbgw, vxagent) have been created in /etc/rc.d\n"),
              std::string::npos) << r.out;
}

// The order of names within a row does not matter, but the setup's own precedence does:
// {"SuSE-release", "redhat-release"} still gives redhat. A mandrake-release beats SuSE-release and
// yields no layout at all, so no scripts are offered.
TEST_F(Services, FirstReleaseFileDecidesTheLayout) {
    struct Row {
        int line;
        std::vector<std::string> release_files;
        std::string layout; // "" when no scripts are offered
    } rows[] = {
        {__LINE__, {"redhat-release"}, "redhat"},
        {__LINE__, {"fedora-release"}, "redhat"},
        {__LINE__, {"fedora-release", "redhat-release"}, "redhat"},
        {__LINE__, {"SuSE-release", "redhat-release"}, "redhat"},
        {__LINE__, {"SuSE-release"}, "suse"},
        {__LINE__, {"mandrake-release", "SuSE-release"}, ""},
        {__LINE__, {"mandrake-release"}, ""},
        {__LINE__, {}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        // A release file created for an earlier row would still be in that sandbox's /etc and
        // could decide the layout of this one.
        Sandbox b;
        RunPlan plan = RoadPlan(SampleRoad(b));
        plan.etc_files = row.release_files;
        // The directories of both layouts exist in every row, so that the release files alone make
        // the difference.
        plan.etc_dirs = {"sysconfig", "rc.d/init.d", "rc.d/rc3.d", "rc.d/rc5.d"};
        // SuSE's registrar, whose failure would end the run with -4.
        plan.env = {"PATH=" + ExamplesDir() + "/fake-insserv:/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin"};
        auto r = b.Run(plan);
        ASSERT_EQ(r.status, 0) << r.Describe();
        const bool asked = r.out.find("Do you want to create startup scripts (y/n) ?") != std::string::npos;
        EXPECT_EQ(asked, !row.layout.empty()) << r.out;
        EXPECT_FALSE(r.out.ends_with(kHints)) << r.out;
        EXPECT_EQ(r.out.ends_with(Fill(b, kNoLayout)), row.layout.empty()) << r.out;
        if (row.layout == "redhat") {
            EXPECT_EQ(Links(b, "rc.d/rc3.d"), RunLevelLinks("/etc/rc.d/init.d"));
        } else if (row.layout == "suse") {
            EXPECT_EQ(Links(b, "rc.d/rc3.d"), RunLevelLinks("/etc/rc.d"));
        } else {
            // The directory was created by the plan, so an empty text here means that no link was
            // put into it.
            EXPECT_EQ(Links(b, "rc.d/rc3.d"), "");
            EXPECT_FALSE(fs::exists(b.tree() + "/services.log"));
        }
    }
}

// A bare CREATESCRIPTS and an empty STARTSERVICES= both count as yes, as the last row shows.
// Declining the scripts also means that nothing is started.
TEST_F(Services, ScriptAndStartQuestionsCanBeDeclined) {
    struct Row {
        int line;
        std::vector<std::string> args;
        bool installed, started;
    } rows[] = {
        {__LINE__, {"CREATESCRIPTS=n"}, false, false},
        {__LINE__, {"CREATESCRIPTS=y", "STARTSERVICES=n"}, true, false},
        {__LINE__, {"CREATESCRIPTS=1", "STARTSERVICES=no"}, true, false},
        {__LINE__, {"CREATESCRIPTS", "STARTSERVICES="}, true, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        RunPlan plan = RoadPlan(SampleRoad(b));
        plan.args.insert(plan.args.end(), row.args.begin(), row.args.end());
        auto r = b.Run(plan);
        ASSERT_EQ(r.status, 0) << r.Describe();
        EXPECT_EQ(fs::exists(b.Etc("rc.d/init.d/vexal")), row.installed);
        EXPECT_EQ(fs::exists(b.tree() + "/services.log"), row.started);
        EXPECT_EQ(r.out.ends_with(kHints), !row.installed) << r.out;
        // The start question depends on the scripts being installed and not on its answer: with
        // STARTSERVICES=n its text is still in the output.
        EXPECT_EQ(r.out.find("Do you want to start OS deployment services now") != std::string::npos,
                  row.installed) << r.out;
    }
}

TEST_F(Services, DerbyWarningOnlyForDerbyGivenOnTheCommandLine) {
    WriteFile(box->tree() + "/mysql.jar", "");
    RunPlan plan = RoadPlan(SampleRoad(*box));
    // The arguments replace those of the road instead of adding to them, so the database choice on
    // the command line is the MySQL connector alone. The jar is an empty file that exists at the
    // given path.
    plan.args = {"ALWAYSCONTINUE", "INSTALLDIR=" + box->tree(), "ADMINPASS=pw",
                 "MYSQLCONNECTORJAR=" + box->tree() + "/mysql.jar"};
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.out.find("Be aware"), std::string::npos) << r.out;
    EXPECT_EQ(Links(*box, "rc.d/rc3.d"), RunLevelLinks("/etc/rc.d/init.d"));
}

TEST_F(Services, SecondRunOverAnInstalledServer) {
    Road first = SampleRoad(*box);
    auto r = box->Run(RoadPlan(first));
    ASSERT_EQ(r.status, 0) << r.Describe();
    // Makes sure that the first run left a server database; without it the second run would not be
    // working over an installed server.
    ASSERT_TRUE(fs::exists(box->tree() + "/server.db"));

    // A newer script in the tree, another password: the second run replaces both.
    WriteFile(box->tree() + "/scripts/linux/redhat/vexal", "#!/bin/sh\necho newer vexal script\n", 0755);
    Road second = first;
    second.adminpass = "an0ther";
    r = box->Run(RoadPlan(second));
    ASSERT_EQ(r.status, 0) << r.Describe();

    const std::string conf = box->tree() + "/vexal.conf";
    // The whole log is compared, so one more or one fewer call of vexal shows up, as does a
    // changed argument.
    EXPECT_EQ(ReadFile(box->tree() + "/vexal.log").value_or("(none)"),
              "[-c] [" + conf + "] [-d] [-v] [3] [-exit]\n[-d] [-v] [3] [-exit]\n");
    // The expected texts are built from the second road, which differs from the first in its
    // password, so a file kept from the first run does not pass where the password matters.
    EXPECT_EQ(ReadFile(conf).value_or("(none)"), RoadVexalConf(second));
    EXPECT_EQ(ReadFile(box->tree() + "/files/global/qen/qenb.ini").value_or("(none)"), RoadQenIni(second));
    EXPECT_EQ(ReadFile(box->Etc("sysconfig/kavrionvars")).value_or("(none)"), RoadKavrionvars(second));
    EXPECT_EQ(ReadFile(box->Etc("rc.d/init.d/vexal")).value_or("(none)"), "#!/bin/sh\necho newer vexal script\n");
    EXPECT_EQ(Links(*box, "rc.d/rc3.d"), RunLevelLinks("/etc/rc.d/init.d"));
    EXPECT_EQ(Links(*box, "rc.d/rc5.d"), RunLevelLinks("/etc/rc.d/init.d"));
}

// Everything under the sandbox's /etc/rc.d: each entry with its link target
// or its contents, so that two looks differ when anything was changed.
std::string RcTree(const Sandbox& b) {
    std::map<std::string, std::string> seen;
    std::error_code ec;
    for (const auto& e : fs::recursive_directory_iterator(b.Etc("rc.d"), ec)) {
        const std::string rel = fs::relative(e.path(), b.Etc("")).string();
        // Links are tested first because is_regular_file follows them. The absolute targets lead
        // into the machine's /etc when seen from the test, so a link must be recorded by its
        // target text and not by what it points to.
        if (e.is_symlink()) seen[rel] = "-> " + fs::read_symlink(e.path()).string();
        else if (e.is_regular_file()) seen[rel] = ReadFile(e.path()).value_or("(unreadable)");
        else seen[rel] = "(directory)";
    }
    std::string text;
    for (const auto& [name, what] : seen) text += name + ": " + what + "\n";
    return text;
}

// A second run checks every step before it changes anything: one that
// cannot be done leaves every script and link as the first run left them.
TEST_F(Services, AReRunNeverLeavesLessThanItFound) {
    // Sources and links that fail the checks end the run with -4, while a run level directory that
    // cannot be written gives -1. The last two rows are states that the setup must accept and tidy
    // up.
    struct Row {
        int line;
        std::string change; // what is done between the runs
        int status;
        std::string said; // the frame, "" for a run that succeeds
    } rows[] = {
        {__LINE__, "missing source", -4,
         "Error: the start-up script {T}/scripts/linux/redhat/vxagent cannot be read: No such file or directory."},
        {__LINE__, "foreign file", -4,
         "Error: /etc/rc.d/rc5.d/S90dbgw is not a link to /etc/rc.d/init.d/dbgw; nothing has been changed."},
        {__LINE__, "foreign link", -4,
         "Error: /etc/rc.d/rc3.d/S92vxagent is not a link to /etc/rc.d/init.d/vxagent; nothing has been changed."},
        {__LINE__, "read-only level", -1,
         "Error: cannot install the start-up services in /etc/rc.d/rc3.d: Read-only file system."},
        {__LINE__, "relative link", 0, ""},
        {__LINE__, "stale temporaries", 0, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line) + ": " + row.change);
        Sandbox b;
        Road road = SampleRoad(b);
        auto r = b.Run(RoadPlan(road));
        ASSERT_EQ(r.status, 0) << r.Describe();
        // Removes the log of the first run, so that its presence after the second proves that the
        // second started something.
        fs::remove(b.tree() + "/services.log");
        // The new run would install a newer script.
        WriteFile(b.tree() + "/scripts/linux/redhat/vexal", "#!/bin/sh\necho newer\n", 0755);

        RunPlan plan = RoadPlan(road);
        if (row.change == "missing source") {
            fs::remove(b.tree() + "/scripts/linux/redhat/vxagent");
        } else if (row.change == "foreign file") {
            // The link has to go before the file is written: writing through it could reach its
            // absolute target in the machine's /etc instead of making a plain file here.
            fs::remove(b.Etc("rc.d/rc5.d/S90dbgw"));
            WriteFile(b.Etc("rc.d/rc5.d/S90dbgw"), "#!/bin/sh\n", 0755);
        } else if (row.change == "foreign link") {
            fs::remove(b.Etc("rc.d/rc3.d/S92vxagent"));
            // The link leads to an existing script, but to vexal under the name of vxagent, so
            // checking merely that the target exists would not catch it.
            fs::create_symlink("../init.d/vexal", b.Etc("rc.d/rc3.d/S92vxagent"));
        } else if (row.change == "read-only level") {
            plan.mounts = {ExtraMount::ReadOnly("/etc/rc.d/rc3.d")};
        } else if (row.change == "relative link") {
            fs::remove(b.Etc("rc.d/rc3.d/S91vexal"));
            // Seen from rc3.d, ../init.d/./vexal is the same file as /etc/rc.d/init.d/vexal, so
            // the setup must compare where a link leads and not its spelling. Afterwards the link
            // is expected in its usual absolute form.
            fs::create_symlink("../init.d/./vexal", b.Etc("rc.d/rc3.d/S91vexal"));
        } else if (row.change == "stale temporaries") {
            // Leftovers of an interrupted run under the temporary names: half a script and a
            // dangling link. The new run must neither stumble over them nor leave them behind.
            WriteFile(b.Etc("rc.d/init.d/.vexal.new"), "half a script");
            fs::create_symlink("/nowhere", b.Etc("rc.d/rc5.d/.S91vexal.new"));
        }
        // Taken after the row's change, so that the change itself does not count as a difference.
        const std::string before = RcTree(b);
        r = b.Run(plan);
        EXPECT_EQ(r.status, row.status) << r.Describe();
        if (row.status != 0) {
            EXPECT_NE(r.out.find(Frame(Fill(b, row.said))), std::string::npos) << r.Describe();
            // Because the tree holds a newer vexal script, a run that installed it before failing
            // would show here as changed contents.
            EXPECT_EQ(RcTree(b), before);
            EXPECT_FALSE(fs::exists(b.tree() + "/services.log")) << "a service was started";
            continue;
        }
        // Links lists hidden names too, so a remaining .S91vexal.new in rc5.d would fail the
        // comparison, just as .vexal.new would fail the exact set of entries in init.d.
        EXPECT_EQ(Links(b, "rc.d/rc3.d"), RunLevelLinks("/etc/rc.d/init.d"));
        EXPECT_EQ(Links(b, "rc.d/rc5.d"), RunLevelLinks("/etc/rc.d/init.d"));
        EXPECT_EQ(Entries(b.Etc("rc.d/init.d")), (std::set<std::string>{"dbgw", "vexal", "vxagent"}));
        EXPECT_EQ(ReadFile(b.Etc("rc.d/init.d/vexal")).value_or("(none)"), "#!/bin/sh\necho newer\n");
        EXPECT_EQ(r.err, "");
    }
}

} // namespace
