// services_test.cpp -- tests of the server initialisation run, the
// distribution detection, the choice between scripts and units, the links
// and the unit files.
#include <gtest/gtest.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>

#include <cstdlib>
#include <string>
#include <vector>

#include "services.h"
#include "setup.h"
#include "test_support.h"

using setup_test::CapturedStdout;
using setup_test::ReadFile;
using setup_test::TempDir;
using setup_test::WriteFile;

namespace {

// The files are empty, so their names alone decide. With both fedora-release and redhat-release
// present the code is 6 and not 2, and mandrake-release wins over SuSE-release. The last row shows
// that case matters: suse-release is not recognised.
TEST(GetLinuxDistribution, TheFirstReleaseFileInOrderDecides) {
    struct Row {
        int line;
        std::vector<std::string> files;
        int code;
    } rows[] = {
        {__LINE__, {}, -1},
        {__LINE__, {"redhat-release"}, 2},
        {__LINE__, {"fedora-release", "redhat-release"}, 6},
        {__LINE__, {"SuSE-release"}, 4},
        {__LINE__, {"mandrake-release", "SuSE-release"}, 1},
        {__LINE__, {"suse-release", "debian_version"}, -1},
    };
    for (const Row& r : rows) {
        TempDir root;
        mkdir((root / "etc").c_str(), 0755);
        for (const std::string& f : r.files)
            WriteFile(root / "etc/" + f, "");
        EXPECT_EQ(GetLinuxDistributionIn(root.path.c_str()), r.code) << "line " << r.line;
    }
}

// The link points at itself, so examining it fails with ELOOP and not ENOENT. SuSE-release is
// there too and would give 4 if the broken entry were passed over as absent; the expected -2 shows
// that the search stops instead.
TEST(ProbeLinuxDistribution, AFileThatCannotBeExaminedIsNotTakenForAbsent) {
    TempDir root;
    mkdir((root / "etc").c_str(), 0755);
    WriteFile(root / "etc/SuSE-release", "");
    symlink("fedora-release", (root / "etc/fedora-release").c_str()); // ELOOP
    const char* failed = nullptr;
    errno = 0;
    EXPECT_EQ(ProbeLinuxDistribution(root.path.c_str(), &failed), -2);
    EXPECT_EQ(errno, ELOOP);
    // The name comes back without the temporary root, as the user would know it.
    EXPECT_STREQ(failed, "/etc/fedora-release");
    ServiceChoice choice;
    // The same failure reaches the caller as -1, since the scripts way cannot be chosen without
    // the distribution.
    EXPECT_EQ(ChooseServiceWay(root.path.c_str(), "sysv", &choice, &failed), -1);
}

// A running systemd gives units under auto but is ignored under sysv, and asking for systemd gives
// units even where it does not run. The units way still needs a layout to find the source scripts,
// so without a release file it falls back to kRedHatLayout; the scripts way has no such fallback
// and ends as None with a null layout.
TEST(ChooseServiceWay, UnitsWhereSystemdRunsOrIsAskedFor) {
    struct Row {
        int line;
        const char* manager;
        bool running; // run/systemd/system exists below the root
        const char* release;
        ServiceWay way;
        const ScriptLayout* layout;
    } rows[] = {
        {__LINE__, "auto", true, "", ServiceWay::Units, &kRedHatLayout},
        {__LINE__, "auto", true, "SuSE-release", ServiceWay::Units, &kSuseLayout},
        {__LINE__, "auto", true, "mandrake-release", ServiceWay::Units, &kRedHatLayout},
        {__LINE__, "auto", false, "", ServiceWay::None, nullptr},
        {__LINE__, "auto", false, "fedora-release", ServiceWay::Scripts, &kRedHatLayout},
        {__LINE__, "auto", false, "SuSE-release", ServiceWay::Scripts, &kSuseLayout},
        {__LINE__, "sysv", true, "redhat-release", ServiceWay::Scripts, &kRedHatLayout},
        {__LINE__, "sysv", true, "", ServiceWay::None, nullptr},
        {__LINE__, "systemd", false, "SuSE-release", ServiceWay::Units, &kSuseLayout},
        {__LINE__, "systemd", false, "", ServiceWay::Units, &kRedHatLayout},
    };
    for (const Row& r : rows) {
        TempDir root;
        mkdir((root / "etc").c_str(), 0755);
        if (*r.release) WriteFile(root / "etc/" + r.release, "");
        if (r.running) {
            // mkdir makes one level at a time, so the parents come first.
            mkdir((root / "run").c_str(), 0755);
            mkdir((root / "run/systemd").c_str(), 0755);
            mkdir((root / "run/systemd/system").c_str(), 0755);
        }
        ServiceChoice choice;
        const char* failed = nullptr;
        // An ASSERT, because choice means nothing after a failure.
        ASSERT_EQ(ChooseServiceWay(root.path.c_str(), r.manager, &choice, &failed), 0) << "line " << r.line;
        EXPECT_EQ(choice.way, r.way) << "line " << r.line;
        EXPECT_EQ(choice.layout, r.layout) << "line " << r.line;
    }
}

TEST(ExamineLinkPlace, OnlyALinkToTheSameScriptIsOurs) {
    struct Row {
        int line;
        const char* link; // what stands at rc3.d/S91vexal: "" nothing, "->X" a link to X, else a file
        LinkPlace place;
    } rows[] = {
        {__LINE__, "", LinkPlace::Empty},
        {__LINE__, "->/etc/rc.d/init.d/vexal", LinkPlace::Ours},
        {__LINE__, "->../init.d/vexal", LinkPlace::Ours},
        {__LINE__, "->.././init.d//vexal", LinkPlace::Ours},
        {__LINE__, "->../../rc.d/init.d/vexal", LinkPlace::Ours},
        {__LINE__, "->/etc/rc.d/init.d/vxagent", LinkPlace::Foreign},
        {__LINE__, "->../init.d/vexal.old", LinkPlace::Foreign},
        {__LINE__, "->init.d/vexal", LinkPlace::Foreign},
        {__LINE__, "a script", LinkPlace::Foreign},
    };
    for (const Row& r : rows) {
        TempDir root;
        const std::string dir = root / "etc/rc.d/rc3.d";
        // The single quotes keep the path one word for the shell.
        ASSERT_EQ(system(("mkdir -p '" + dir + "'").c_str()), 0);
        if (std::string(r.link).starts_with("->")) {
            // Skips the two characters of the "->" mark.
            symlink(r.link + 2, (dir + "/S91vexal").c_str());
        } else if (*r.link) {
            WriteFile(dir + "/S91vexal", r.link);
        }
        EXPECT_EQ(ExamineLinkPlace(root.path.c_str(), "/etc/rc.d/rc3.d/S91vexal", "/etc/rc.d/init.d/vexal"),
                  r.place)
            << "line " << r.line;
    }
}

// The scripts and links end up in place over a stale temporary of a killed
// run; a later run over them changes nothing it should not.
TEST(InstallScripts, CopiesAndLinksBelowTheRoot) {
    // root stands for the system installed into, tree for the server's installation directory that
    // holds the sources.
    TempDir root, tree;
    ASSERT_EQ(system(("mkdir -p '" + root.path + "/etc/rc.d/init.d' '" + root.path + "/etc/rc.d/rc3.d' '" +
                      root.path + "/etc/rc.d/rc5.d' '" + tree.path + "/scripts/linux/redhat'").c_str()),
              0);
    // Mode 0700 differs from the 0711 expected below, so the test sees that the copy gains execute
    // bits for group and others.
    for (const char* name : {"dbgw", "vexal", "vxagent"})
        WriteFile(tree / "scripts/linux/redhat/" + name, std::string("#!/bin/sh\n# ") + name + "\n", 0700);
    WriteFile(root / "etc/rc.d/init.d/.vexal.new", "half");
    // A relative link to the right script counts as Ours, so the check before installing must let
    // it pass.
    symlink("../init.d/vexal", (root / "etc/rc.d/rc3.d/S91vexal").c_str());
    // The second run meets the scripts and links of the first, which must be accepted as its own
    // and not refused as Foreign.
    for (int run = 0; run < 2; run++) {
        int result;
        {
            CapturedStdout output;
            result = InstallScripts(root.path.c_str(), &kRedHatLayout, tree.path.c_str());
        }
        ASSERT_EQ(result, 0) << "run " << run;
        for (const char* name : {"dbgw", "vexal", "vxagent"}) {
            const std::string installed = root / "etc/rc.d/init.d/" + name;
            EXPECT_EQ(ReadFile(installed), std::string("#!/bin/sh\n# ") + name + "\n");
            struct stat s {};
            EXPECT_TRUE(stat(installed.c_str(), &s) == 0 && (s.st_mode & 0777) == 0711) << installed;
        }
        // Zeroed and read with one byte to spare, because readlink does not terminate the text.
        char target[64] = {};
        EXPECT_GT(readlink((root / "etc/rc.d/rc5.d/S90dbgw").c_str(), target, sizeof target - 1), 0);
        // The stored target has no root in front, so it fits the system once that tree is its top
        // directory.
        EXPECT_STREQ(target, "/etc/rc.d/init.d/dbgw");
        // The stale temporary is gone, having been replaced and then renamed into place.
        EXPECT_NE(access((root / "etc/rc.d/init.d/.vexal.new").c_str(), F_OK), 0);
    }
}

// '%' is doubled in both kinds of word, but '$' only in an argument, as the second and third rows
// show with the same text. The last row covers the backslash put before a quote and before a
// backslash.
TEST(UnitQuote, QuotesForTheUnitFileSyntax) {
    struct Row {
        int line;
        const char* text;
        bool argument;
        const char* quoted;
    } rows[] = {
        {__LINE__, "/opt/srv/x", false, "\"/opt/srv/x\""},
        {__LINE__, "/opt/my srv/100%/$HOME", false, "\"/opt/my srv/100%%/$HOME\""},
        {__LINE__, "/opt/my srv/100%/$HOME", true, "\"/opt/my srv/100%%/$$HOME\""},
        {__LINE__, "/a\"b\\c", true, "\"/a\\\"b\\\\c\""},
    };
    for (const Row& r : rows) {
        char out[64];
        ASSERT_EQ(UnitQuote(r.text, r.argument, out, sizeof out), 0) << "line " << r.line;
        EXPECT_STREQ(out, r.quoted) << "line " << r.line;
    }
    // The ten characters need two quotes and a terminator, 13 bytes in all. With 8 the call fails
    // and leaves an empty string, not a word cut short.
    char small[8];
    EXPECT_EQ(UnitQuote("/opt/srv/x", false, small, sizeof small), -1);
    EXPECT_STREQ(small, "");
}

TEST(FormatUnit, RunsTheScriptDirectlyOrThroughEnv) {
    char text[2048];
    ASSERT_GT(FormatUnit(kStartOrder[1], "/opt/srv/scripts/linux/redhat/vexal", text, sizeof text), 0);
    std::string unit = text;
    // The leading newline in the searched text makes sure the setting starts a line of its own.
    EXPECT_NE(unit.find("\nExecStart=\"/opt/srv/scripts/linux/redhat/vexal\" start\n"), std::string::npos) << unit;
    EXPECT_NE(unit.find("\nWants=dbgw.service\n"), std::string::npos) << unit;
    // The apostrophe is not among the characters UnitExecutable accepts, so the script becomes an
    // argument of env.
    ASSERT_GT(FormatUnit(kStartOrder[2], "/opt/it's/vxagent", text, sizeof text), 0);
    unit = text;
    EXPECT_NE(unit.find("\nExecStop=/usr/bin/env \"/opt/it's/vxagent\" stop\n"), std::string::npos) << unit;
    // The text is far longer than 100 bytes, and a unit that was cut off must be reported as -1.
    EXPECT_EQ(FormatUnit(kStartOrder[0], "/opt/srv/dbgw", text, 100), -1);
}

// A stand-in server that logs its arguments and ends as STANDIN says.
constexpr const char* kStandIn =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"$(dirname \"$0\")/args.log\"\n"
    "case \"$STANDIN\" in\n"
    "exit=*) exit \"${STANDIN#exit=}\" ;;\n"
    "signal) kill -9 $$ ;;\n"
    "nodb) exit 0 ;;\n"
    "esac\n"
    ": > \"$(dirname \"$0\")/server.db\"\n"
    "exit 0\n";

// Without server.db the server is run with -c and its configuration file; with one, -c is left
// out. A database that cannot be examined, here a link to itself, fails before the server is run,
// so no arguments are logged. A non-zero code, a signal and a missing server all give -1.
TEST(InitVexalService, OnlyANormalEndWithCodeZeroSucceeds) {
    struct Row {
        int line;
        const char* standin; // STANDIN, or null for no server at all
        const char* serverDb; // "" none, "file", or "loop" (a link to itself)
        int result;
        const char* args; // logged arguments; "{dir}" is the installation directory
    } rows[] = {
        {__LINE__, "", "", 0, "[-c][{dir}/vexal.conf][-d][-v][3][-exit]"},
        {__LINE__, "", "file", 0, "[-d][-v][3][-exit]"},
        {__LINE__, "", "loop", -1, ""},
        {__LINE__, "exit=3", "", -1, "[-c][{dir}/vexal.conf][-d][-v][3][-exit]"},
        {__LINE__, "signal", "", -1, "[-c][{dir}/vexal.conf][-d][-v][3][-exit]"},
        // Ended with 0 but left no database: not initialised.
        {__LINE__, "nodb", "", -1, "[-c][{dir}/vexal.conf][-d][-v][3][-exit]"},
        {__LINE__, nullptr, "", -1, ""},
    };
    for (const Row& r : rows) {
        TempDir top;
        // The space and the apostrophe in the name show that the directory reaches the server as
        // one unbroken argument.
        std::string dir = top / "my server's dir";
        mkdir(dir.c_str(), 0755);
        if (r.standin) WriteFile(dir + "/vexal", kStandIn, 0755);
        if (std::string(r.serverDb) == "file") WriteFile(dir + "/server.db", "");
        if (std::string(r.serverDb) == "loop") symlink("server.db", (dir + "/server.db").c_str());
        setenv("STANDIN", r.standin ? r.standin : "", 1);
        int result;
        {
            CapturedStdout output;
            result = InitVexalService(dir.c_str());
        }
        unsetenv("STANDIN");
        std::string wanted = r.args;
        // Puts in the real directory, which is known only once the temporary one exists.
        for (size_t at; (at = wanted.find("{dir}")) != std::string::npos;)
            wanted.replace(at, 5, dir);
        EXPECT_EQ(result, r.result) << "line " << r.line;
        // Rows where the server must not run expect an empty text, so a stray start would show up
        // as logged arguments.
        EXPECT_EQ(ReadFile(dir + "/args.log"), wanted) << "line " << r.line;
    }
}

} // namespace
