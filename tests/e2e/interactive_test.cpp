// interactive_test.cpp -- qensetup answered at a terminal: confirmation, typed answers, hidden passwords.
#include <filesystem>
#include <string>
#include <vector>

#include "road.h"
#include "sandbox.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

// The tests that make a single run use the fixture's box. Those with a table of rows create a
// sandbox for each row, so files left by one run cannot affect the next.
class Interactive : public SandboxTest {};

// One question of a typed run: what the setup prints before it (messages
// and prompt, all of it) and what the user types. A hidden answer is not
// echoed; the terminal shows only the end of its line.
struct Step {
    // Messages printed since the previous answer belong to this text, error frames included. If
    // one is missing here, the transcript no longer equals the screen.
    std::string shown;
    std::string typed;
    bool hidden = false;
};

// The dialogue that types the steps, and the transcript it leaves on the
// terminal (after the language menu), ending with tail.
RunPlan Typed(const std::vector<Step>& steps, const std::string& tail, std::string* transcript) {
    // The dialogue and the expected screen are built from the same steps, so they cannot drift
    // apart. A hidden answer adds just a newline to the transcript, which makes a password echoed
    // by the setup show up as a difference.
    RunPlan plan;
    plan.terminal = true;
    plan.deadline_ms = 30000;
    // The typed runs accept the DERBY home folder by pressing Enter, and expect this directory as
    // the default shown in that question.
    plan.env = {"DERBY_HOME=" + ExamplesDir() + "/derby-home"};
    transcript->clear();
    for (const auto& s : steps) {
        plan.dialogue.push_back({s.shown, s.typed, s.hidden});
        *transcript += s.shown + (s.hidden ? "\n" : s.typed);
    }
    *transcript += tail;
    return plan;
}

// The prompt is translated but the default is not, so callers pass a translated yes themselves
// where the default is a yes/no answer.
std::string Q(const Language& tr, const std::string& prompt, const std::string& dflt) {
    return Ask(tr(prompt), dflt, false);
}

// The ending on a system without systemd and without a known start-up layout.
std::string Hints(const Language& tr, const std::string& tree) {
    std::string line = tr("\nThis system has no start-up layout known to the setup; start the server by hand with: %s\n");
    // The translation has to keep the "%s": without it find returns npos and replace throws. The
    // message already ends with a newline, so the one added below makes an empty line before the
    // goodbye.
    line.replace(line.find("%s"), 2, tree + "/vexal -d -v 4");
    return line + "\n" + tr("Goodbye!") + "\n\n";
}

// An empty answer counts as no here. In the edited rows, Ctrl-A moves to the start and Ctrl-D
// deletes the y, which leaves an empty answer and declines; in the other, the backspace removes
// the x and leaves y. The French rows accept the English y as well as o.
TEST_F(Interactive, ConfirmationReadsYesAndNoAsEveryQuestionDoes) {
    struct Row {
        int line;
        std::string lang, answer;
        bool goes_on;
    } rows[] = {
        {__LINE__, "1", "y\n", true},    {__LINE__, "1", "Y\n", true},   {__LINE__, "1", "yes\n", true},
        {__LINE__, "1", "1\n", true},    {__LINE__, "1", "\n", false},   {__LINE__, "1", "n\n", false},
        {__LINE__, "1", "No\n", false},
        // Typed with the line editor: the answer as edited counts.
        {__LINE__, "1", "y\x01\x04\n", false}, {__LINE__, "1", "x\x7fy\n", true},
        {__LINE__, "3", "o\n", true},    {__LINE__, "3", "O\n", true},   {__LINE__, "3", "y\n", true},
        {__LINE__, "3", "Oui\n", true},  {__LINE__, "3", "non\n", false},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        // The rows give the number typed in the language menu, and this turns it into the language
        // whose texts are expected. A new language in the rows needs a case here.
        const Language tr(row.lang == "3" ? "fr" : "en");
        Sandbox b;
        RunPlan plan;
        plan.terminal = true;
        plan.deadline_ms = 20000;
        const std::string intro =
            "\n" + tr("This program will configure and initialize the OS deployment server.") + "\n\n";
        plan.dialogue = {{"\n-->> [1] ", row.lang + "\n"}, {intro + tr("Do you want to continue (y/n) ?"), row.answer}};
        const std::string next = Q(tr, "Enter the path to the Kavrion home folder", b.tree());
        // Where the setup goes on, reaching the next question is the proof. Nothing is typed
        // there, so the run is not completed and its exit status is not checked in that branch.
        if (row.goes_on) plan.dialogue.push_back({next, "", false, true});
        auto r = b.Run(plan);
        if (row.goes_on) {
            EXPECT_NE(r.out.find(next), std::string::npos) << r.Describe();
            EXPECT_EQ(r.out.find(tr("Goodbye!")), std::string::npos) << r.Describe();
        } else {
            EXPECT_EQ(r.status, 0) << r.Describe();
            EXPECT_TRUE(r.out.ends_with(tr("Goodbye!") + "\n")) << r.Describe();
            EXPECT_EQ(r.out.find(next), std::string::npos) << r.Describe();
        }
    }
}

// Three answers are refused on the way. Differing passwords lead back to the first password
// question, a missing jar file leads back to the choice of DERBY, and a 16-character database
// password is refused before its confirmation is asked. The order of the steps is therefore part
// of what is tested.
TEST_F(Interactive, TypedAnswersDefaultsRetriesAndHiddenPasswords) {
    const Language tr;
    // The data directory lies outside the default t + "/files", so the checks on the files below
    // show that the typed path was used.
    const std::string t = box->tree(), data = box->Path("data");
    const std::string d = ExamplesDir() + "/derby-home";
    const std::string mismatch = Frame("Error: the passwords you have entered do not match.");
    const std::vector<Step> steps = {
        {"\n-->> [1] ", "\n"},
        {"\nThis program will configure and initialize the OS deployment server.\n\n"
         "Do you want to continue (y/n) ?", "y\n"},
        {Q(tr, "Enter the path to the Kavrion home folder", t), "\n"},
        {"\nThis software requires a large amount of disk space to store client images.\n"
         "Please enter the directory where to store these data.\n" +
             Q(tr, "Data directory", t + "/files"), data + "\n"},
        {"\nThis software can be managed from a web-based console.\n"
         "You can choose to use a secure link (HTTPS) for the server console.\n"
         "You can also change the default port used by the console.\n" +
             Q(tr, "Enter the base HTTP console port", "8080"), "9090\n"},
        {Q(tr, "Do you want to use SSL to access the Web interface (y/n) ?", "y"), "n\n"},
        {Q(tr, "Enter the web console administrator name", "admin"), "root-admin\n"},
        {Q(tr, "Enter the web console administrator password", ""), "pw1\n", true},
        {Q(tr, "Confirm password: ", ""), "pw2\n", true},
        {mismatch + Q(tr, "Enter the web console administrator password", ""), "pw1\n", true},
        {Q(tr, "Confirm password: ", ""), "pw1\n", true},
        {Q(tr, "Enter the full path of your JVM (java) executable", WhichJava()), "\n"},
        {"\nThis software requires a preinstalled third-party database engine.\n" +
             Q(tr, "Do you want to use a DERBY database, as recommended (y/n) ?", "y"), "n\n"},
        {Q(tr, "Do you want to use a MYSQL database (y/n) ?", "y"), "\n"},
        {Q(tr, "Enter the path to MySQL Connector/J 3.1.x jar file (as an absolute path)", t + "/mysql.jar"),
         "/nonexistent.jar\n"},
        {Frame("Error: Invalid path to jar file") +
             Q(tr, "Do you want to use a DERBY database, as recommended (y/n) ?", "y"), "\n"},
        {Q(tr, "Enter the path to the DERBY home folder (as an absolute path)", d), "\n"},
        {Q(tr, "Enter the IP address of the database server", "127.0.0.1"), "\n"},
        {Q(tr, "Enter the IP port of the database server", "1527"), "1600\n"},
        {Q(tr, "Enter the name of the database to use", "kavriondb"), "\n"},
        {Q(tr, "Enter the user name to access the database", "root"), "kav\n"},
        // Too long for its scrambled form: refused at once.
        {Q(tr, "Enter the password to access the database", ""), "0123456789abcdef\n", true},
        {Frame("Error: the database password cannot be longer than 15 characters.") +
             Q(tr, "Enter the password to access the database", ""), "dbpw\n", true},
        {Q(tr, "Confirm database password", ""), "dbpw\n", true},
    };
    // The typed port 1600 is combined with the accepted defaults for address and database name.
    // The same string is expected on the screen and in qenb.ini.
    const std::string url = "derby://127.0.0.1:1600/kavriondb;create=true";
    const std::string tail =
        "\nThe installation program will now create the configuration file and initialize the server.\n"
        "Please wait...\n"
        "vexal: server data initialised\n"
        "\nOS deployment server initialized successfully.\n"
        "\nFile " + data + "/global/qen/qenb.ini created successfully.\n"
        "URL to access database: " + url + "\n"
        "Username to access the database: kav\n"
        "Password to access the database: hidden\n" + Hints(tr, t);
    std::string transcript;
    auto r = box->Run(Typed(steps, tail, &transcript));
    // A failed run stops the test here, as the file checks below would just add failures that
    // follow from it.
    ASSERT_EQ(r.status, 0) << r.Describe();
    // The whole text after the menu is compared, so an extra question, a missing message or a
    // visible password fails. The database password must appear as the word "hidden" in the
    // summary.
    EXPECT_EQ(SplitScreen(r.out).rest, transcript);

    const std::string conf = ReadFile(t + "/vexal.conf").value_or("");
    EXPECT_EQ(LineStarting(conf, "DataDir"), "DataDir \"" + data + "\"");
    EXPECT_EQ(LineStarting(conf, "HTTPServerPort"), "HTTPServerPort 9090");
    EXPECT_EQ(LineStarting(conf, "DisableSSL"), "DisableSSL");
    // Declining SSL must leave DisableSSL active and no HTTPS port line at all; "(none)" is the
    // text expected for a line that isn't there.
    EXPECT_EQ(LineStarting(conf, "HTTPSServerPort"), "(none)");
    EXPECT_EQ(LineStarting(conf, "HTTPAdminName"), "HTTPAdminName \"root-admin\"");
    // The hash has to be that of pw1, the answer given twice in the second attempt, and not of the
    // pw2 typed in the failed confirmation.
    EXPECT_EQ(LineStarting(conf, "NetPassword"), "NetPassword \"" + Md5Hex("pw1") + "\"");
    const std::string ini = ReadFile(data + "/global/qen/qenb.ini").value_or("");
    // Comparing the complete file also catches additional lines. The database password is written
    // in its scrambled form, never as typed.
    EXPECT_EQ(ini, "[Settings]\nODBC_Source=" + url + "\nODBC_Username=kav\nODBC_Password=" + Scramble("dbpw") + "\n");
}

// Read from a pipe, not a terminal (at a terminal the editor takes no more
// keys than the answer's buffer holds).
TEST_F(Interactive, LongPipedAnswerIsRefusedWholeAndShiftsNothing) {
    const std::string t = box->tree();
    RunPlan plan;
    plan.deadline_ms = 30000;
    // The passwords and the DERBY folder come from the command line, so the piped lines have to
    // serve just the remaining questions. The count of empty lines in the input depends on this
    // list.
    plan.args = {"ADMINPASS=pw", "DERBYHOME=" + ExamplesDir() + "/derby-home", "DBPASS="};
    // An 18-character line for HTTPPORT (15 at most) is refused whole; the
    // next line answers the question asked again, and the SSL question
    // gets its own line.
    plan.input = "\n\n\n" "123456789012348081\n" "8081\n" "\n\n" "\n\n\n\n\n\n";
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    const std::string port = Ask("Enter the base HTTP console port", "8080", false);
    // The question, the error and the repeated question must follow each other directly. Had the
    // line been split at 15 characters, the rest, "081", would have answered a later question and
    // every answer after it would have moved by one.
    EXPECT_NE(r.out.find(port + Frame("Error: the answer to HTTPPORT is 18 bytes long; it can be at most 15.") +
                         port),
              std::string::npos) << r.out;
    const std::string conf = ReadFile(t + "/vexal.conf").value_or("");
    // These three lines show that nothing shifted: the port is the second line typed, SSL keeps
    // its default of yes, so DisableSSL stays commented out, and the HTTPS port is the default
    // 443.
    EXPECT_EQ(LineStarting(conf, "HTTPServerPort"), "HTTPServerPort 8081");
    EXPECT_EQ(LineStarting(conf, "#DisableSSL"), "#DisableSSL");
    EXPECT_EQ(LineStarting(conf, "HTTPSServerPort"), "HTTPSServerPort 443");
}

TEST_F(Interactive, FrenchRunAsksInFrenchAndWritesFrenchFiles) {
    const Language tr("fr");
    // The road holds the values from which the expected vexal.conf is built. Language and
    // administrator password are set to what the steps type; the other answers are defaults, which
    // must agree with the sample road.
    Road road = SampleRoad(*box);
    road.lang = "fr";
    road.adminpass = "pw";
    const std::string t = road.installdir, y = tr.yes();
    // The steps type "o" literally and show y as the default, so a different French letter for yes
    // would make them contradict each other. Stopping here gives a clearer failure than a stalled
    // dialogue.
    ASSERT_EQ(y, "o");
    const std::vector<Step> steps = {
        {"\n-->> [1] ", "3\n"},
        {"\n" + tr("This program will configure and initialize the OS deployment server.") + "\n\n" +
             tr("Do you want to continue (y/n) ?"), "o\n"},
        {Q(tr, "Enter the path to the Kavrion home folder", t), "\n"},
        {"\n" + tr("This software requires a large amount of disk space to store client images.") + "\n" +
             tr("Please enter the directory where to store these data.") + "\n" +
             Q(tr, "Data directory", t + "/files"), "\n"},
        {"\n" + tr("This software can be managed from a web-based console.") + "\n" +
             tr("You can choose to use a secure link (HTTPS) for the server console.") + "\n" +
             tr("You can also change the default port used by the console.") + "\n" +
             Q(tr, "Enter the base HTTP console port", "8080"), "\n"},
        {Q(tr, "Do you want to use SSL to access the Web interface (y/n) ?", y), "\n"},
        {Q(tr, "Enter the HTTPS console port", "443"), "\n"},
        {Q(tr, "Enter the web console administrator name", "admin"), "\n"},
        {Q(tr, "Enter the web console administrator password", ""), "pw\n", true},
        {Q(tr, "Confirm password: ", ""), "pw\n", true},
        {Q(tr, "Enter the full path of your JVM (java) executable", WhichJava()), "\n"},
        {"\n" + tr("This software requires a preinstalled third-party database engine.") + "\n" +
             Q(tr, "Do you want to use a DERBY database, as recommended (y/n) ?", y), "\n"},
        {Q(tr, "Enter the path to the DERBY home folder (as an absolute path)", road.derbyhome), "\n"},
        {Q(tr, "Enter the IP address of the database server", "127.0.0.1"), "\n"},
        {Q(tr, "Enter the IP port of the database server", "1527"), "\n"},
        {Q(tr, "Enter the name of the database to use", "kavriondb"), "\n"},
        {Q(tr, "Enter the user name to access the database", "root"), "\n"},
        {Q(tr, "Enter the password to access the database", ""), "\n", true},
        {Q(tr, "Confirm database password", ""), "\n", true},
    };
    std::string transcript;
    // The tail is empty because the messages between the last answer and the closing hints are not
    // compared in this test. The transcript is checked as the beginning of the screen and the
    // hints as its end.
    RunPlan plan = Typed(steps, "", &transcript);
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    const std::string rest = SplitScreen(r.out).rest;
    EXPECT_EQ(rest.substr(0, transcript.size()), transcript);
    EXPECT_TRUE(rest.ends_with(Hints(tr, t))) << rest;
    EXPECT_EQ(ReadFile(t + "/vexal.conf").value_or("(none)"), RoadVexalConf(road));
}

// Each row supplies acceptable answers up to the one to be refused, so the run gets as far as that
// check. An answer from the command line would be the same if asked for again, so the setup has to
// end instead of repeating the question.
TEST_F(Interactive, RefusedCommandLineAnswerEndsTheRunInsteadOfLooping) {
    struct Row {
        int line;
        std::vector<std::string> args;
        std::string message;
    } rows[] = {
        {__LINE__, {"INSTALLDIR=/nowhere"}, "Can not find the `vexal` executable in the specified directory"},
        {__LINE__, {"INSTALLDIR={T}", "DATADIR={T}/files", "HTTPPORT=80", "USESSL=n", "ADMINNAME=a", "ADMINPASS"},
         "Error: You must provide a web console administrator password (ADMINPASS)"},
        {__LINE__, {"INSTALLDIR={T}", "DATADIR={T}/files", "HTTPPORT=80", "USESSL=n", "ADMINNAME=a", "ADMINPASS=pw",
                    "JAVABIN={E}/fake-java/java"},
         "This product cannot use GCJ, please provide another version of Java."},
        {__LINE__, {"INSTALLDIR={T}", "DATADIR={T}/files", "HTTPPORT=80", "USESSL=n", "ADMINNAME=a", "ADMINPASS=pw",
                    "JAVABIN=/usr/bin/java", "DERBYHOME={T}"},
         "Cannot find lib/derbyclient.jar in the specified directory."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        RunPlan plan;
        plan.terminal = true;
        plan.deadline_ms = 20000;
        plan.args = Fill(b, row.args);
        // No row sets LANG, so the menu is the one question answered at the terminal. A setup that
        // asked again would find no further answer and run into the deadline.
        plan.dialogue = {{"\n-->> [1] ", "\n"}};
        auto r = b.Run(plan);
        EXPECT_FALSE(r.timed_out) << r.Describe();
        // The status is compared as a signed value; the shell would show this -1 as 255.
        EXPECT_EQ(r.status, -1) << r.Describe();
        const std::string frame = Frame(row.message);
        const size_t first = r.out.find(frame);
        EXPECT_NE(first, std::string::npos) << r.Describe();
        // The search resumes one character after the first match, so a second copy of the message
        // is found wherever it starts. If there was no first match, npos + 1 wraps to 0 and this
        // check passes, leaving the failure to the line before.
        EXPECT_EQ(r.out.find(frame, first + 1), std::string::npos) << "asked again" << r.Describe();
        // The refusal must come before the configuration is written, even in the last row, where
        // all the web console answers were already accepted.
        EXPECT_FALSE(fs::exists(b.tree() + "/vexal.conf"));
    }
}

} // namespace
