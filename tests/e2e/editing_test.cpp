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

const std::string kLeft = "\x1b[D", kUp = "\x1b[A", kEnd = "\x1b[4~";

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
        // The editor stops at the field's limit and rings the bell: 31 of 40.
        {Q("Enter the web console administrator name", "admin"), std::string(40, 'a') + "\n"},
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
    // The "/" that completion puts after a directory is not kept.
    EXPECT_EQ(LineStarting(conf, "DataDir"), "DataDir \"" + t + "/scripts\"");
    EXPECT_EQ(LineStarting(conf, "HTTPServerPort"), "HTTPServerPort 8190");
    EXPECT_EQ(LineStarting(conf, "HTTPAdminName"), "HTTPAdminName \"" + std::string(31, 'a') + "\"");
    EXPECT_EQ(LineStarting(conf, "NetPassword"), "NetPassword \"" + Md5Hex("pw") + "\"");
    const std::string ini = ReadFile(t + "/scripts/global/qen/qenb.ini").value_or("");
    EXPECT_EQ(LineStarting(ini, "ODBC_Username"), "ODBC_Username=kavdb") << ini;
}

// Every answer but those of the dialogue, for a Derby run without services.
std::vector<std::string> AllBut(const Sandbox& b, const std::vector<std::string>& asked) {
    std::vector<std::string> args = {"LANG=en", "INSTALLDIR=" + b.tree(), "HTTPPORT=80", "USESSL=n", "ADMINNAME=a",
                                     "ADMINPASS=pw", "JAVABIN=" + WhichJava(),
                                     "DERBYHOME=" + ExamplesDir() + "/derby-home", "DBIP=127.0.0.1",
                                     "DBPORT=1527", "DBNAME=kavriondb", "DBUSER=root", "DBPASS=",
                                     "CREATESCRIPTS=n", "STARTSERVICES=n"};
    for (const auto& key : asked) std::erase_if(args, [&](const std::string& a) { return a.starts_with(key + "="); });
    return args;
}

TEST_F(Editing, JapaneseDataDirectoryEditedReachesTheFileByteForByte) {
    const Language tr("ja");
    const std::string t = box->tree();
    RunPlan plan;
    plan.terminal = true;
    plan.deadline_ms = 30000;
    plan.args = AllBut(*box, {"LANG", "DATADIR"});
    plan.args.push_back("LANG=ja");
    // "/デタ", Left, "ー", End, "x", Backspace: "/データ".
    plan.dialogue = {{Q(tr("Data directory"), t + "/files"), t + "/デタ" + kLeft + "ー" + kEnd + "x\x7f\n"}};
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    const std::string conf = ReadFile(t + "/vexal.conf").value_or("");
    EXPECT_EQ(LineStarting(conf, "DataDir"), "DataDir \"" + t + "/\xE3\x83\x87\xE3\x83\xBC\xE3\x82\xBF\"") << conf;
}

TEST_F(Editing, TabCompletedInstallDirGivesTheFilesOfATypedOne) {
    // The files of one run with each sandbox's tree written as {T}.
    auto run = [](const std::string& typed) {
        Sandbox b;
        const std::string t = b.tree();
        RunPlan plan;
        plan.terminal = true;
        plan.deadline_ms = 30000;
        plan.etc_dirs = RedHatEtcDirs();
        plan.args = AllBut(b, {"INSTALLDIR"});
        // Completed, the tree ends with "/"; the data directory's default is made from what was kept.
        plan.dialogue = {{Q("Enter the path to the Kavrion home folder", t), Fill(b, typed)},
                         {Q("Data directory", t + "/files"), "\n"}};
        auto r = b.Run(plan);
        EXPECT_EQ(r.status, 0) << r.Describe();
        std::string files;
        for (const auto& path : {t + "/vexal.conf", t + "/files/global/qen/qenb.ini", b.Etc("sysconfig/kavrionvars")}) {
            std::string text = ReadFile(path).value_or("(none)\n");
            for (size_t at; (at = text.find(t)) != std::string::npos;) text.replace(at, t.size(), "{T}");
            files += path.substr(path.rfind('/')) + ":\n" + text;
        }
        return files;
    };
    const std::string typed = run("{T}\n");
    EXPECT_NE(typed.find("BaseDir \"{T}\""), std::string::npos) << typed;
    EXPECT_EQ(run("{S}/tr\t\n"), typed);
}

TEST_F(Editing, AStopKeepsWhatWasTypedAndDrawsThePromptAgain) {
    const std::string t = box->tree();
    RunPlan plan;
    plan.terminal = true;
    plan.deadline_ms = 30000;
    plan.args = AllBut(*box, {"DATADIR", "ADMINPASS"});
    const std::string password = Q("Enter the web console administrator password", "");
    // The run is alone in its session, so the stop is not carried out, but
    // the setup goes through it as at a stop and a continue.
    plan.dialogue = {
        {Q("Data directory", t + "/files"), t + "/da"},
        {t + "/da", "", false, false, SIGTSTP},
        {"\r-->> [" + t + "/files] " + t + "/da\x1b[K", "ta\n"},
        {password, "se", true},
        {"", "", false, false, SIGTSTP},
        {"\r-->> ", "cret\n", true},
        {Q("Confirm password: ", ""), "secret\n", true},
    };
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    const std::string conf = ReadFile(t + "/vexal.conf").value_or("");
    EXPECT_EQ(LineStarting(conf, "DataDir"), "DataDir \"" + t + "/data\"");
    EXPECT_EQ(LineStarting(conf, "NetPassword"), "NetPassword \"" + Md5Hex("secret") + "\"");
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
