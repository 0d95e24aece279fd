// editing_test.cpp -- qensetup at a terminal: answers edited with the line
// editor, recalled and completed; Ctrl-C and signals at its prompts.
#include <csignal>
#include <filesystem>
#include <string>
#include <vector>

#include "road.h"
#include "sandbox.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

class Editing : public SandboxTest {};

const std::string kLeft = "\x1b[D", kUp = "\x1b[A";

std::string Q(const std::string& prompt, const std::string& dflt) {
    return Ask(prompt, dflt, false);
}

TEST_F(Editing, EditedRecalledAndCompletedAnswersReachTheFiles) {
    const std::string t = box->tree();
    RunPlan plan;
    plan.terminal = true;
    plan.deadline_ms = 30000;
    plan.args = {"DERBYHOME=" + ExamplesDir() + "/derby-home", "DBPASS="};
    const std::string password = Q("Enter the web console administrator password", "");
    const std::string install = Q("Enter the path to the Kavrion home folder", t);
    const std::string listing = "\ndbgw.jar  scripts/  vexal\n-->> [" + t + "] " + t + "/";
    plan.dialogue = {
        {"\n-->> [1] ", "\n"},
        // Tab twice lists the tree; Backspace takes the "/" away again.
        {install, t + "/\t\t"},
        {listing, "\x7f\n"},
        // Tab completes the one name that begins with "scr".
        {Q("Data directory", t + "/files"), t + "/scr\t\n"},
        // "9190", three to the left, Backspace, "8": 8190.
        {Q("Enter the base HTTP console port", "8080"), "9190" + kLeft + kLeft + kLeft + "\x7f" "8\n"},
        {Q("Do you want to use SSL to access the Web interface (y/n) ?", "y"), "n\n"},
        // More than the field holds is refused, never cut: 40 of 31.
        {Q("Enter the web console administrator name", "admin"), std::string(40, 'a') + "\n"},
        {Frame("Error: the answer to ADMINNAME is 40 bytes long; it can be at most 31.") +
             Q("Enter the web console administrator name", "admin"),
         std::string(31, 'a') + "\n"},
        // A hidden answer too long for its buffer is read whole and refused.
        {password, std::string(40, 'p') + "\n", true},
        {Frame("Error: the administrator password cannot be longer than 31 characters.") + password, "pw\n",
         true},
        {Q("Confirm password: ", ""), "pw\n", true},
        {Q("Enter the full path of your JVM (java) executable", WhichJava()), "\n"},
        {Q("Enter the IP address of the database server", "127.0.0.1"), "\n"},
        {Q("Enter the IP port of the database server", "1527"), "\n"},
        {Q("Enter the name of the database to use", "kavriondb"), "kavdb\n"},
        // Up recalls the answer before.
        {Q("Enter the user name to access the database", "root"), kUp + "\n"},
    };
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_NE(r.out.find(listing + "\x08 \x08\n"), std::string::npos) << r.Describe();

    const std::string conf = ReadFile(t + "/vexal.conf").value_or("");
    EXPECT_EQ(LineStarting(conf, "DataDir"), "DataDir \"" + t + "/scripts/\"");
    EXPECT_EQ(LineStarting(conf, "HTTPServerPort"), "HTTPServerPort 8190");
    EXPECT_EQ(LineStarting(conf, "HTTPAdminName"), "HTTPAdminName \"" + std::string(31, 'a') + "\"");
    EXPECT_EQ(LineStarting(conf, "NetPassword"), "NetPassword \"" + Md5Hex("pw") + "\"");
    const std::string ini = ReadFile(t + "/scripts/global/qen/qenb.ini").value_or("");
    EXPECT_EQ(LineStarting(ini, "ODBC_Username"), "ODBC_Username=kavdb") << ini;
}

TEST_F(Editing, CtrlCAndSignalsAtPromptsRestoreTheTerminalAndWriteNothing) {
    const std::vector<std::string> toAdmin = {"INSTALLDIR={T}", "DATADIR={T}/files", "HTTPPORT=80",
                                              "USESSL=n", "ADMINNAME=a"};
    const std::string confirm = "\nThis program will configure and initialize the OS deployment server.\n\n"
                                "Do you want to continue (y/n) ?";
    const std::string password = Q("Enter the web console administrator password", "");
    struct Row {
        int line;
        std::vector<std::string> args;
        std::vector<Exchange> before; // answers up to the prompt of the row
        Exchange at;
        int signal;
    } rows[] = {
        // The third question, visible: Ctrl-C.
        {__LINE__, {}, {{"\n-->> [1] ", "\n"}, {confirm, "y\n"}},
         {Q("Enter the path to the Kavrion home folder", "{T}"), "/op\x03"}, SIGINT},
        // A password, read with the terminal's own line editing.
        {__LINE__, toAdmin, {{"\n-->> [1] ", "\n"}}, {password, "se\x03", true}, SIGINT},
        {__LINE__, toAdmin, {{"\n-->> [1] ", "\n"}}, {password, "", true, false, SIGTERM}, SIGTERM},
        {__LINE__, toAdmin, {{"\n-->> [1] ", "\n"}}, {password, "", true, false, SIGHUP}, SIGHUP},
        {__LINE__, {"ADMINPASS=pw"}, {{"\n-->> [1] ", "\n"}},
         {Q("Enter the path to the Kavrion home folder", "{T}"), "", false, false, SIGTERM}, SIGTERM},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        RunPlan plan;
        plan.terminal = true;
        plan.deadline_ms = 20000;
        plan.etc_files = {"redhat-release"};
        plan.etc_dirs = RedHatEtcDirs();
        plan.args = Fill(b, row.args);
        plan.dialogue = row.before;
        plan.dialogue.push_back(row.at);
        plan.dialogue.back().expect = Fill(b, row.at.expect);
        auto r = b.Run(plan);
        EXPECT_EQ(r.signal, row.signal) << r.Describe(); // status 128 + signal to the shell
        EXPECT_NE(r.tty_before, "-");
        EXPECT_EQ(r.tty_after, r.tty_before) << r.Describe();
        EXPECT_FALSE(fs::exists(b.tree() + "/vexal.conf"));
        EXPECT_FALSE(fs::exists(b.tree() + "/files"));
        EXPECT_FALSE(fs::exists(b.Etc("sysconfig/kavrionvars")));
        EXPECT_FALSE(fs::exists(b.Etc("kavrionvars")));
    }
}

} // namespace
