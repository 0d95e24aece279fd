// services_test.cpp -- tests of the server initialisation run, the
// distribution detection and the start-up script commands.
#include <gtest/gtest.h>
#include <sys/stat.h>

#include <cstdlib>
#include <string>
#include <vector>

#include "setup.h"
#include "test_support.h"

using setup_test::CapturedStdout;
using setup_test::ReadFile;
using setup_test::TempDir;
using setup_test::WriteFile;

namespace {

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

TEST(LayoutOf, RedHatServesFedoraToo) {
    EXPECT_EQ(LayoutOf(2), &kRedHatLayout);
    EXPECT_EQ(LayoutOf(6), &kRedHatLayout);
    EXPECT_EQ(LayoutOf(4), &kSuseLayout);
    EXPECT_EQ(LayoutOf(1), nullptr);
    EXPECT_EQ(LayoutOf(-1), nullptr);
}

std::vector<std::string> Texts(const CommandList& list) {
    return std::vector<std::string>(list.text, list.text + list.count);
}

// The scripts come from the installation directory, quoted for the shell.
TEST(ScriptCommands, RedHatLayout) {
    static CommandList list;
    ScriptCommands(&kRedHatLayout, "/opt/srv", &list);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{
                               "cp -f '/opt/srv/scripts/linux/redhat/vexal' /etc/rc.d/init.d/vexal",
                               "cp -f '/opt/srv/scripts/linux/redhat/vxagent' /etc/rc.d/init.d/vxagent",
                               "cp -f '/opt/srv/scripts/linux/redhat/dbgw' /etc/rc.d/init.d/dbgw",
                               "chmod a+x /etc/rc.d/init.d/vexal",
                               "chmod a+x /etc/rc.d/init.d/vxagent",
                               "chmod a+x /etc/rc.d/init.d/dbgw",
                               "ln -s /etc/rc.d/init.d/vexal /etc/rc.d/rc3.d/S91vexal",
                               "ln -s /etc/rc.d/init.d/vxagent /etc/rc.d/rc3.d/S92vxagent",
                               "ln -s /etc/rc.d/init.d/dbgw /etc/rc.d/rc3.d/S90dbgw",
                               "ln -s /etc/rc.d/init.d/vexal /etc/rc.d/rc5.d/S91vexal",
                               "ln -s /etc/rc.d/init.d/vxagent /etc/rc.d/rc5.d/S92vxagent",
                               "ln -s /etc/rc.d/init.d/dbgw /etc/rc.d/rc5.d/S90dbgw",
                           }));
    StartCommands(&kRedHatLayout, &list);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{"/etc/rc.d/init.d/dbgw start",
                                                     "/etc/rc.d/init.d/vexal start",
                                                     "/etc/rc.d/init.d/vxagent start"}));
}

TEST(ScriptCommands, SuseLayout) {
    static CommandList list;
    ScriptCommands(&kSuseLayout, "/opt/it's mine", &list);
    EXPECT_EQ(Texts(list), (std::vector<std::string>{
                               "cp -f '/opt/it'\\''s mine/scripts/linux/suse/vexal' /etc/rc.d/vexal",
                               "cp -f '/opt/it'\\''s mine/scripts/linux/suse/vxagent' /etc/rc.d/vxagent",
                               "cp -f '/opt/it'\\''s mine/scripts/linux/suse/dbgw' /etc/rc.d/dbgw",
                               "chmod a+x /etc/rc.d/vexal",
                               "chmod a+x /etc/rc.d/vxagent",
                               "chmod a+x /etc/rc.d/dbgw",
                               "ln -s /etc/rc.d/vexal /etc/rc.d/rc3.d/S91vexal",
                               "ln -s /etc/rc.d/vxagent /etc/rc.d/rc3.d/S92vxagent",
                               "ln -s /etc/rc.d/dbgw /etc/rc.d/rc3.d/S90dbgw",
                               "ln -s /etc/rc.d/vexal /etc/rc.d/rc5.d/S91vexal",
                               "ln -s /etc/rc.d/vxagent /etc/rc.d/rc5.d/S92vxagent",
                               "ln -s /etc/rc.d/dbgw /etc/rc.d/rc5.d/S90dbgw",
                               "insserv -d vexal",
                               "insserv -d vxagent",
                               "insserv -d dbgw",
                           }));
    StartCommands(&kSuseLayout, &list);
    EXPECT_EQ(Texts(list),
              (std::vector<std::string>{"/etc/rc.d/dbgw start", "/etc/rc.d/vexal start",
                                        "/etc/rc.d/vxagent start"}));
    EXPECT_EQ(std::vector<std::string>(list.service, list.service + list.count),
              (std::vector<std::string>{"dbgw", "vexal", "vxagent"}));
}

// A stand-in server that logs its arguments and ends as STANDIN says.
constexpr const char* kStandIn =
    "#!/bin/sh\n"
    "for a in \"$@\"; do printf '[%s]' \"$a\"; done >> \"$(dirname \"$0\")/args.log\"\n"
    "case \"$STANDIN\" in\n"
    "exit=*) exit \"${STANDIN#exit=}\" ;;\n"
    "signal) kill -9 $$ ;;\n"
    "esac\n"
    "exit 0\n";

TEST(InitVexalService, OnlyANormalEndWithCodeZeroSucceeds) {
    struct Row {
        int line;
        const char* standin; // STANDIN, or null for no server at all
        bool serverDb;
        int result;
        const char* args; // logged arguments; "{dir}" is the installation directory
    } rows[] = {
        {__LINE__, "", false, 0, "[-c][{dir}/vexal.conf][-d][-v][3][-exit]"},
        {__LINE__, "", true, 0, "[-d][-v][3][-exit]"},
        {__LINE__, "exit=3", false, -1, "[-c][{dir}/vexal.conf][-d][-v][3][-exit]"},
        {__LINE__, "signal", false, -1, "[-c][{dir}/vexal.conf][-d][-v][3][-exit]"},
        {__LINE__, nullptr, false, -1, ""},
    };
    for (const Row& r : rows) {
        TempDir top;
        std::string dir = top / "my server's dir";
        mkdir(dir.c_str(), 0755);
        if (r.standin) WriteFile(dir + "/vexal", kStandIn, 0755);
        if (r.serverDb) WriteFile(dir + "/server.db", "");
        setenv("STANDIN", r.standin ? r.standin : "", 1);
        int result;
        {
            CapturedStdout output;
            result = InitVexalService(dir.c_str());
        }
        unsetenv("STANDIN");
        std::string wanted = r.args;
        for (size_t at; (at = wanted.find("{dir}")) != std::string::npos;)
            wanted.replace(at, 5, dir);
        EXPECT_EQ(result, r.result) << "line " << r.line;
        EXPECT_EQ(ReadFile(dir + "/args.log"), wanted) << "line " << r.line;
    }
}

} // namespace
