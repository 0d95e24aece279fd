// mistakes_test.cpp -- qensetup given deliberate mistakes: every one is refused or reported, never
// installed in silence.
#include <sys/stat.h>

#include <cstdio>
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "road.h"
#include "sandbox.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

// Tests with a single run work in the inherited box. The table tests build a Sandbox of their own
// for each row instead, so files written by one row cannot make a later row pass or fail.
class Mistakes : public SandboxTest {};

// Nothing of the installation was written.
void ExpectNothingWritten(const Sandbox& b) {
    // The names at the top of the tree must be exactly the three it starts with, so a new
    // vexal.conf or files directory fails the comparison without being named here. Entries does
    // not descend: scripts has directories below it that are not in the set.
    EXPECT_EQ(Entries(b.tree()), (std::set<std::string>{"dbgw.jar", "scripts", "vexal"}));
    // The variables file is looked for both under sysconfig and directly under /etc, so the check
    // holds whichever of the two places a run would have chosen.
    EXPECT_FALSE(fs::exists(b.Etc("sysconfig/kavrionvars")));
    EXPECT_FALSE(fs::exists(b.Etc("kavrionvars")));
    EXPECT_FALSE(fs::exists(b.Etc("rc.d/init.d/vexal")));
}

// The frame has to be the very last output. A question or message printed after it fails the test
// just as a missing frame does.
void ExpectEndsWith(const RunResult& r, const std::string& frame) {
    EXPECT_TRUE(r.out.ends_with(frame)) << "wanted the output to end with" << frame << r.Describe();
}

// Every question of a Derby installation answered on the command line,
// attended (no ALWAYSCONTINUE), without start-up scripts.
std::vector<std::string> AllAnswered(const Sandbox& b) {
    // Callers drop the entry that starts with "KEY=" to leave exactly that question open.
    // "DBPASS=" stays in the list as an answer, the empty password, which is different from
    // leaving the key out.
    return {"LANG=1",          "INSTALLDIR=" + b.tree(),  "DATADIR=" + b.tree() + "/files",
            "HTTPPORT=8080",   "USESSL=y",                "HTTPSPORT=443",
            "ADMINNAME=admin", "ADMINPASS=pw",            "JAVABIN=" + WhichJava(),
            "DERBYHOME=" + ExamplesDir() + "/derby-home", "DBIP=127.0.0.1",
            "DBPORT=1527",     "DBNAME=kavriondb",        "DBUSER=root",
            "DBPASS=",         "CREATESCRIPTS=n"};
}

// A missing file reads as "(none)", the same text the tests expect from LineStarting for an absent
// line. A check that a line is absent therefore proves something only after the exit status has
// been asserted, or a run that wrote nothing would pass it.
std::string Conf(const Sandbox& b) { return ReadFile(b.tree() + "/vexal.conf").value_or("(none)"); }
std::string Ini(const Sandbox& b) {
    return ReadFile(b.tree() + "/files/global/qen/qenb.ini").value_or("(none)");
}

// The same word goes to two keys, so one run shows its meaning twice: USESSL through the HTTPS
// line of vexal.conf, CREATESCRIPTS through the installed script and the started services. For
// example "de" with "Ja" must give "HTTPSServerPort 443" and a vexal script, while "de" with
// "true" must end the run.
TEST_F(Mistakes, YesNoArgumentsMeanTheSameInEveryLanguage) {
    // Near misses are refused rather than matched by their beginning or end: "ouii" is one letter
    // too long, and the last Japanese row is just the final three bytes of the six-byte word
    // accepted in the row before it.
    struct Row {
        int line;
        std::string lang, value; // given to USESSL and CREATESCRIPTS
        int meaning;             // 1 yes, 0 no, -1 refused
    } rows[] = {
        {__LINE__, "de", "y", 1},    {__LINE__, "de", "yes", 1},  {__LINE__, "de", "1", 1},
        {__LINE__, "de", "j", 1},    {__LINE__, "de", "J", 1},    {__LINE__, "de", "n", 0},
        {__LINE__, "de", "0", 0},    {__LINE__, "de", "NO", 0},   {__LINE__, "de", "Ja", 1},
        {__LINE__, "de", "nein", 0}, {__LINE__, "de", "true", -1}, {__LINE__, "fr", "o", 1},
        {__LINE__, "fr", "y", 1},    {__LINE__, "fr", "Yes", 1},  {__LINE__, "fr", "n", 0},
        {__LINE__, "fr", "0", 0},    {__LINE__, "fr", "oui", 1},  {__LINE__, "fr", "non", 0},
        {__LINE__, "fr", "ouii", -1}, {__LINE__, "ja", "y", 1},   {__LINE__, "ja", "1", 1},
        {__LINE__, "ja", "n", 0},    {__LINE__, "ja", "no", 0},
        {__LINE__, "ja", "\xe3\x81\xaf\xe3\x81\x84", 1}, {__LINE__, "ja", "\xe3\x81\x84", -1},
    };
    for (const auto& row : rows) {
        // The recorded __LINE__ leads from a failure straight to its row in the table, as the
        // assertions themselves are shared by all rows.
        SCOPED_TRACE("row of line " + std::to_string(row.line) + ": " + row.lang + " " + row.value);
        Sandbox b;
        RunPlan plan = RoadPlan(SampleRoad(b));
        // The first argument of the plan stays first and LANG comes second. begin() + 1 needs a
        // plan with at least one argument.
        plan.args.insert(plan.args.begin() + 1, "LANG=" + row.lang);
        // These keys are appended, not replaced, so the plan must not hold them already: the setup
        // refuses a key given twice on the command line.
        plan.args.push_back("USESSL=" + row.value);
        plan.args.push_back("CREATESCRIPTS=" + row.value);
        auto r = b.Run(plan);
        const Language tr(row.lang);
        if (row.meaning < 0) {
            EXPECT_EQ(r.status, -1) << r.Describe();
            // Refused at the first yes/no argument, before anything is asked.
            EXPECT_EQ(r.out.find(tr("Enter the path to the Kavrion home folder")), std::string::npos);
            // The expected text starts from the translated template, and its three places are
            // filled in the order key, yes words, no words. A translation that swapped them would
            // not match.
            std::string accepted = tr("Error: %s accepts %s for yes and %s for no.");
            // The language's letter and words first, then the English ones.
            auto words = [&](const std::string& letter, const std::string& key, const std::string& english) {
                // A letter that already opens the English list is left out, and so is a word whose
                // translation equals its key. For German the yes list becomes "j, ja, y, yes, 1",
                // while the no list drops the repeated letter and becomes "nein, n, no, 0".
                std::string out = letter == english.substr(0, 1) ? "" : letter + ", ";
                if (tr(key) != key) out += tr(key) + ", ";
                return out + english;
            };
            const std::string yes_words = words(tr.yes(), "yes", "y, yes, 1");
            const std::string no_words = words("n", "no", "n, no, 0");
            for (const std::string& part : {std::string("USESSL"), yes_words, no_words}) {
                // Each find meets the leftmost place still open, as the inserted texts hold no
                // "%s" themselves. With fewer than three places in the template, find would return
                // npos and replace would throw.
                accepted.replace(accepted.find("%s"), 2, part);
            }
            ExpectEndsWith(r, Frame(accepted));
            ExpectNothingWritten(b);
            continue;
        }
        // ASSERT leaves the whole test, not just this row, so rows after a failed one are not run.
        // The checks below would mean little without the files of a finished run.
        ASSERT_EQ(r.status, 0) << r.Describe();
        EXPECT_EQ(LineStarting(Conf(b), "HTTPSServerPort"), row.meaning ? "HTTPSServerPort 443" : "(none)");
        EXPECT_EQ(fs::exists(b.Etc("rc.d/init.d/vexal")), row.meaning == 1);
        // services.log is written by the start-up scripts when they are run, so its presence shows
        // that a yes led on to starting the services and not just to copying files.
        EXPECT_EQ(fs::exists(b.tree() + "/services.log"), row.meaning == 1);
    }
}

TEST_F(Mistakes, UnknownKeysAreRefusedBeforeAnythingIsAsked) {
    // The field shown is what the message may repeat: the text before "=", or the whole argument
    // when it has none. "ADMINPAS=s3cret" is reported as ADMINPAS, but "DATADIR /srv/data" appears
    // in full because nothing separates a key from a value.
    struct Row {
        int line;
        std::string arg, shown, lang;
    } rows[] = {
        {__LINE__, "INSTALDIR=/opt/srv", "INSTALDIR", "en"},
        {__LINE__, "httpport=9090", "httpport", "en"},
        {__LINE__, "HTTPPROT=9090", "HTTPPROT", "en"},
        {__LINE__, "alwayscontinue", "alwayscontinue", "en"},
        // A mistyped password key: its value is never shown.
        {__LINE__, "ADMINPAS=s3cret", "ADMINPAS", "en"},
        {__LINE__, "DATADIR /srv/data", "DATADIR /srv/data", "en"},
        // Said in the language of a LANG argument.
        {__LINE__, "HTTPPROT=9090", "HTTPPROT", "de"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line) + ": " + row.arg);
        Sandbox b;
        RunPlan plan = RoadPlan(SampleRoad(b));
        plan.args.push_back(row.arg);
        // LANG is placed after the unknown key on purpose. The German message shows that the
        // language is settled from the whole command line before the bad key is reported.
        if (row.lang != "en") plan.args.push_back("LANG=" + row.lang);
        auto r = b.Run(plan);
        EXPECT_EQ(r.status, -1) << r.Describe();
        std::string message = Language(row.lang)(
            "Error: unknown argument %s (keys are exact and case-sensitive; see qensetup --help).");
        message.replace(message.find("%s"), 2, row.shown);
        ExpectEndsWith(r, Frame(message));
        // Two separate signs are checked, the first line of the language menu and the prompt mark
        // "-->>", since a run could show one without the other.
        EXPECT_EQ(r.out.find(MenuLines()[0]), std::string::npos) << "the menu was shown" << r.Describe();
        EXPECT_EQ(r.out.find("-->>"), std::string::npos) << "a question was asked" << r.Describe();
        EXPECT_EQ(r.out.find("s3cret"), std::string::npos) << r.out;
        ExpectNothingWritten(b);
    }
}

TEST_F(Mistakes, BadValuesEndAnUnattendedRunBeforeAnythingIsWritten) {
    const std::string port = "Error: %s must be a port number from 1 to 65535.";
    // Two rules for text values follow from how the files are written. Names and directories in
    // vexal.conf stand between double quotes, so a quote or backslash would disturb them; values
    // in qenb.ini stand unquoted, so the rule for them bars just control characters. In both files
    // a line break would start a further setting, as the ADMINNAME and DBNAME rows try to do.
    const std::string quotable = "Error: %s cannot contain \", \\ or a control character.";
    const std::string one_line = "Error: %s cannot contain a control character such as a line break.";
    // The port rows sit at and beyond the limits 1 and 65535: 0 and 65536 are the nearest refused
    // numbers. The two rows about differing ports change one port to the value the other one has.
    // "DATADIR" without "=" is a known key with no path, so it gets the path message and not the
    // one for unknown arguments.
    struct Row {
        int line;
        std::vector<std::string> args; // added to the road's arguments, before them
        std::string message;           // its "%s" is the key
        std::string key;
    } rows[] = {
        {__LINE__, {"HTTPPORT=abc"}, port, "HTTPPORT"},
        {__LINE__, {"HTTPPORT=99999"}, port, "HTTPPORT"},
        {__LINE__, {"HTTPPORT=0"}, port, "HTTPPORT"},
        {__LINE__, {"HTTPPORT="}, port, "HTTPPORT"},
        {__LINE__, {"HTTPSPORT=-443"}, port, "HTTPSPORT"},
        {__LINE__, {"HTTPSPORT=8080"}, "Error: HTTPSPORT must differ from HTTPPORT.", ""},
        {__LINE__, {"HTTPPORT=443"}, "Error: HTTPSPORT must differ from HTTPPORT.", ""},
        {__LINE__, {"DBPORT=abc"}, port, "DBPORT"},
        {__LINE__, {"DBPORT=65536"}, port, "DBPORT"},
        {__LINE__, {"ADMINNAME="}, "Error: %s cannot be empty.", "ADMINNAME"},
        {__LINE__, {"ADMINNAME=a\"b"}, quotable, "ADMINNAME"},
        {__LINE__, {"ADMINNAME=a\nNetPassword \"x\""}, quotable, "ADMINNAME"},
        {__LINE__, {"DATADIR=files"}, "Error: %s must be an absolute path (starting with /).", "DATADIR"},
        {__LINE__, {"DATADIR"}, "Error: %s must be an absolute path (starting with /).", "DATADIR"},
        {__LINE__, {"DATADIR={S}/da\\ta"}, quotable, "DATADIR"},
        {__LINE__, {"INSTALLDIR={S}/my \"server\""}, quotable, "INSTALLDIR"},
        {__LINE__, {"DBNAME=db\nODBC_Password=x"}, one_line, "DBNAME"},
        {__LINE__, {"DBUSER=root\r"}, one_line, "DBUSER"},
        {__LINE__, {"DBIP=127.0.0.1\t"}, one_line, "DBIP"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        RunPlan plan = RoadPlan(SampleRoad(b));
        const auto args = Fill(b, row.args);
        // The road's own answer for a key is removed before the bad one is added, otherwise the
        // run would end over a key given twice. Keys are compared up to "="; without one, find
        // returns npos and substr keeps the whole text, so "DATADIR" still removes
        // "DATADIR=/some/path".
        std::erase_if(plan.args, [&](const std::string& a) {
            for (const auto& given : args) {
                if (a.substr(0, a.find('=')) == given.substr(0, given.find('='))) return true;
            }
            return false;
        });
        plan.args.insert(plan.args.begin() + 1, args.begin(), args.end());
        auto r = b.Run(plan);
        EXPECT_EQ(r.status, -1) << r.Describe();
        std::string message = row.message;
        // The message about equal ports has no place to fill and its key is empty. Without this
        // test find would return npos and replace would throw.
        if (!row.key.empty()) message.replace(message.find("%s"), 2, row.key);
        ExpectEndsWith(r, Frame(message));
        ExpectNothingWritten(b);
    }
}

TEST_F(Mistakes, BadValuesAreAskedAgainInAnAttendedRun) {
    // Each row leaves one question open and answers it twice. For HTTPPORT the setup offers 8080,
    // gets 99999, refuses it, offers 8080 again and gets 9090, which must then stand in
    // vexal.conf.
    struct Row {
        int line;
        std::string key, prompt, dflt;
        std::string bad, good;  // typed
        std::string message;    // the frame after the bad answer
        std::string file, want; // a line of a written file with the good answer
    } rows[] = {
        {__LINE__, "HTTPPORT", "Enter the base HTTP console port", "8080", "99999", "9090",
         "Error: HTTPPORT must be a port number from 1 to 65535.", "conf", "HTTPServerPort 9090"},
        {__LINE__, "HTTPSPORT", "Enter the HTTPS console port", "443", "8080", "8443",
         "Error: HTTPSPORT must differ from HTTPPORT.", "conf", "HTTPSServerPort 8443"},
        {__LINE__, "ADMINNAME", "Enter the web console administrator name", "admin", "the \"boss\"", "boss",
         "Error: ADMINNAME cannot contain \", \\ or a control character.", "conf", "HTTPAdminName \"boss\""},
        {__LINE__, "DATADIR", "Data directory", "{T}/files", "data", "{S}/data",
         "Error: DATADIR must be an absolute path (starting with /).", "conf", "DataDir \"{S}/data\""},
        {__LINE__, "DBPORT", "Enter the IP port of the database server", "1527", "abc", "1600",
         "Error: DBPORT must be a port number from 1 to 65535.", "ini",
         "ODBC_Source=derby://127.0.0.1:1600/kavriondb;create=true"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line) + ": " + row.key);
        Sandbox b;
        RunPlan plan;
        for (const auto& a : AllAnswered(b)) {
            if (!a.starts_with(row.key + "=")) plan.args.push_back(a);
        }
        // The input holds exactly two lines. Should the setup ask anything else, it would reach
        // the end of the input and stop with an error, so status 0 also shows that no other
        // question was asked.
        plan.input = Fill(b, row.bad + "\n" + row.good + "\n");
        auto r = b.Run(plan);
        ASSERT_EQ(r.status, 0) << r.Describe();
        const std::string ask = Ask(row.prompt, Fill(b, row.dflt), false);
        // Question, refusal and question must follow each other with nothing between them. The
        // second question repeats the original default, so the refused answer has not become the
        // new one.
        EXPECT_NE(r.out.find(ask + Frame(row.message) + ask), std::string::npos) << r.Describe();
        const std::string text = row.file == "conf" ? Conf(b) : Ini(b);
        const std::string want = Fill(b, row.want);
        // The line is looked up by the text before its first blank, such as "HTTPServerPort". The
        // ODBC_Source line has no blank, so find returns npos and the whole wanted line serves as
        // the search text.
        EXPECT_EQ(LineStarting(text, want.substr(0, want.find(' '))), want) << text;
    }
}

TEST_F(Mistakes, EndOfInputAtAQuestionEndsTheRunWithNothingWritten) {
    const Language tr;
    const std::string eof = Frame("Error: end of input before the answer; the setup stops here.");
    // A row uses either the dialogue or the piped input. In the first piped row the lines answer
    // the language, the confirmation, the installation directory by its default, the data
    // directory and the HTTP port; the question after the port then finds no more input.
    struct Row {
        int line;
        std::vector<std::string> args;   // "all but KEY": every question but KEY answered
        std::string input;               // on pipes, when there is no dialogue
        std::vector<Exchange> dialogue;  // on a terminal
    } rows[] = {
        // Ctrl-D at the third question (LANG, INSTALLDIR, DATADIR).
        {__LINE__, {}, "",
         {{"\n-->> [1] ", "\n"},
          {tr("Do you want to continue (y/n) ?"), "y\n"},
          {Ask(tr("Enter the path to the Kavrion home folder"), "{T}", false), "\n"},
          {Ask(tr("Data directory"), "{T}/files", false), "\x04"}}},
        // Ctrl-D at a password: not an empty password.
        {__LINE__, {"all but DBPASS"}, "",
         {{Ask(tr("Enter the password to access the database"), "", false), "\x04", true}}},
        // An answer file piped in that ends early.
        {__LINE__, {}, "1\ny\n\n{T}/files\n8080\n", {}},
        {__LINE__, {"LANG=1", "INSTALLDIR={T}", "DERBYHOME={D}"}, "\n\n\n\nadmin\n", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        RunPlan plan;
        plan.args = Fill(b, row.args);
        // The marker "all but " is eight characters long, so substr(8) yields the key, here
        // DBPASS. The marker itself must not reach the command line, hence the clear before the
        // real arguments are added.
        if (!row.args.empty() && row.args[0].starts_with("all but ")) {
            plan.args.clear();
            for (const auto& a : AllAnswered(b)) {
                if (!a.starts_with(row.args[0].substr(8) + "=")) plan.args.push_back(a);
            }
        }
        plan.input = Fill(b, row.input);
        // These plans are not made by RoadPlan, so the Red Hat look of /etc is set up here. It
        // gives the places that ExpectNothingWritten inspects a chance to be written to.
        plan.etc_files = {"redhat-release"};
        plan.etc_dirs = RedHatEtcDirs();
        // The exchange is copied because its expected text is filled in with the directories of
        // this row's sandbox, which the table cannot know.
        for (auto e : row.dialogue) {
            e.expect = Fill(b, e.expect);
            plan.dialogue.push_back(e);
        }
        plan.terminal = !plan.dialogue.empty();
        plan.deadline_ms = 30000;
        auto r = b.Run(plan);
        EXPECT_EQ(r.status, -1) << r.Describe();
        ExpectEndsWith(r, eof);
        ExpectNothingWritten(b);
    }
}

TEST_F(Mistakes, ScriptsComeFromTheInstallationDirectoryWhereverTheSetupIsStarted) {
    // The working directory holds scripts of its own, which must not be used.
    const std::string elsewhere = box->Path("elsewhere");
    fs::create_directories(elsewhere + "/scripts/linux/redhat");
    // The decoys have the same relative paths and names as the real scripts. A lookup relative to
    // the working directory would succeed and install them, so the comparison below catches it,
    // where an empty directory would just produce an error.
    for (const char* name : {"vexal", "vxagent", "dbgw"}) {
        WriteFile(elsewhere + "/scripts/linux/redhat/" + name, "#!/bin/sh\necho wrong script\n", 0755);
    }
    RunPlan plan = RoadPlan(SampleRoad(*box));
    plan.cwd = elsewhere;
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.err, "");
    for (const char* name : {"vexal", "vxagent", "dbgw"}) {
        // The two fallback texts differ so that a script missing on both sides does not compare as
        // equal.
        EXPECT_EQ(ReadFile(box->Etc(std::string("rc.d/init.d/") + name)).value_or("(not installed)"),
                  ReadFile(box->tree() + "/scripts/linux/redhat/" + name).value_or("(no source)"));
    }
    // The log also fixes the start order: dbgw, vexal, vxagent, the same order as the links
    // S90dbgw, S91vexal and S92vxagent.
    EXPECT_EQ(ReadFile(box->tree() + "/services.log").value_or("(nothing started)"),
              "redhat dbgw start\nredhat vexal start\nredhat vxagent start\n");
}

TEST_F(Mistakes, AFailedScriptStepOrServiceStartEndsWithMinusFour) {
    const std::string created = "Startup scripts (vexal, dbgw, vxagent) have been created in /etc/rc.d/init.d";
    // Each row sets one of the first three strings to cause one failure. A missing script or a
    // file in place of a link must be noticed before the scripts count as created, so nothing
    // starts. A service that fails to start comes later: the scripts stay, and dbgw and vxagent
    // are still started.
    struct Row {
        int line;
        std::string missing;      // a script removed from the tree
        std::string failing;      // a script of the tree that cannot start its service
        std::string in_the_way;   // a file under /etc where a link belongs
        std::string message;      // the frame
        bool created;             // the scripts were installed
        std::string started;      // services.log
    } rows[] = {
        {__LINE__, "vxagent", "", "",
         "Error: the start-up script {T}/scripts/linux/redhat/vxagent cannot be read: No such file or directory.",
         false, "(nothing started)"},
        {__LINE__, "", "", "rc.d/rc5.d/S90dbgw",
         "Error: /etc/rc.d/rc5.d/S90dbgw is not a link to /etc/rc.d/init.d/dbgw; nothing has been changed.",
         false, "(nothing started)"},
        {__LINE__, "", "vexal", "", "Error: the service vexal did not start (status 3).", true,
         "redhat dbgw start\nredhat vxagent start\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        const std::string scripts = b.tree() + "/scripts/linux/redhat/";
        if (!row.missing.empty()) fs::remove(scripts + row.missing);
        if (!row.failing.empty()) {
            // The replacement ends with status 3, the number the message must quote. It writes
            // nothing to services.log, which is why vexal is absent from the expected log.
            WriteFile(scripts + row.failing, "#!/bin/sh\necho \"" + row.failing + ": cannot start\" >&2\nexit 3\n", 0755);
        }
        RunPlan plan = RoadPlan(SampleRoad(b));
        // An ordinary file is put where the setup would make its link. The message names the path
        // under /etc as the setup sees it, not the sandbox's own path.
        if (!row.in_the_way.empty()) plan.etc_files.push_back(row.in_the_way);
        auto r = b.Run(plan);
        EXPECT_EQ(r.status, -4) << r.Describe();
        const std::string frame = Frame(Fill(b, row.message));
        EXPECT_NE(r.out.find(frame), std::string::npos) << "wanted" << frame << r.Describe();
        // Both sides are booleans, so the row checks presence and absence alike: the report of
        // created scripts and the offer to start services must appear together or not at all.
        EXPECT_EQ(r.out.find(created) != std::string::npos, row.created) << r.out;
        EXPECT_EQ(r.out.find("Do you want to start OS deployment services now") != std::string::npos,
                  row.created) << r.out;
        // Unlike a refused value, these failures do not cut the run short. It goes on to its
        // farewell, so the frame is searched for anywhere in the output above instead of at its
        // end.
        EXPECT_TRUE(r.out.ends_with("\nGoodbye!\n\n")) << r.out;
        EXPECT_EQ(ReadFile(b.tree() + "/services.log").value_or("(nothing started)"), row.started);
    }
}

// The value of each variable after /bin/sh sources the file.
std::string Sourced(const std::string& file) {
    // env -i empties the environment, so the printed values can come from the file alone. The file
    // is passed as $0, and printf repeats its "%s|" for each of the four variables, giving
    // "a|b|c|d|". Errors of the shell join the output and spoil the comparison. The path stands in
    // single quotes and so must not hold one.
    const std::string command = "env -i /bin/sh -c '. \"$0\" && printf \"%s|\" \"$VEXAL_DIR\" "
                                "\"$JAVA_BIN\" \"$DBGW_CLASSPATH\" \"$JDBC_DRIVER\"' '" + file + "' 2>&1";
    std::string out;
    if (FILE* shell = popen(command.c_str(), "r")) {
        // The variable c is an int because EOF has to stay distinct from every byte value.
        for (int c; (c = fgetc(shell)) != EOF;) out += char(c);
        pclose(shell);
    }
    return out;
}

TEST_F(Mistakes, StartupVariablesWithABlankCanBeSourced) {
    const std::string dir = box->Path("my server");
    // The server tree is copied to a directory with a blank in its name, and both the road and the
    // working directory then point to the copy.
    fs::copy(box->tree(), dir, fs::copy_options::recursive);
    Road road = SampleRoad(*box);
    road.installdir = dir;
    RunPlan plan = RoadPlan(road);
    plan.cwd = dir;
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.err, "");
    const std::string vars = box->Etc("sysconfig/kavrionvars");
    // The single quotes are what keeps the value whole. Unquoted, the shell would take the text
    // after the blank in "my server" as a command and the variable would stay unset.
    EXPECT_EQ(LineStarting(ReadFile(vars).value_or(""), "DBGW_CLASSPATH="),
              "DBGW_CLASSPATH='" + road.derbyhome + "/lib/derbyclient.jar:" + dir + "/dbgw.jar'");
    EXPECT_EQ(Sourced(vars), dir + "|" + WhichJava() + "|" + road.derbyhome + "/lib/derbyclient.jar:" +
                                 dir + "/dbgw.jar|org.apache.derby.jdbc.ClientDriver|");
    // The stand-in scripts source the file too, and found the server's directory.
    EXPECT_EQ(ReadFile(dir + "/services.log").value_or("(nothing started)"),
              "redhat dbgw start\nredhat vexal start\nredhat vxagent start\n");
}

TEST_F(Mistakes, RunsOverAnInstallationKeepTheOldFilesOnceAndPrintNoRawError) {
    Road road = SampleRoad(*box);
    const std::string conf = road.installdir + "/vexal.conf";
    const std::string ini = road.installdir + "/files/global/qen/qenb.ini";
    const std::string vars = box->Etc("sysconfig/kavrionvars");
    std::vector<std::string> passwords = {"first1", "second2", "third3"};
    std::vector<std::string> confs;
    // Three runs go over the same tree with a different password each time, so that the vexal.conf
    // of one run can be told from that of another.
    for (const auto& password : passwords) {
        SCOPED_TRACE(password);
        road.adminpass = password;
        auto r = box->Run(RoadPlan(road));
        ASSERT_EQ(r.status, 0) << r.Describe();
        EXPECT_EQ(r.err, "") << "raw errors of the commands";
        for (const auto& path : {conf, ini, vars}) {
            const std::string said = "\nThe previous file has been kept as " +
                                     (path == vars ? std::string("/etc/sysconfig/kavrionvars") : path) +
                                     ".bak.\n";
            // confs is still empty during the first run, when there is no earlier file to keep, so
            // the notice must be absent then and present in the two later runs. The push_back has
            // to stay after this check.
            EXPECT_EQ(r.out.find(said) != std::string::npos, !confs.empty()) << said << r.out;
        }
        confs.push_back(ReadFile(conf).value_or("(none)"));
    }
    // The copies hold the second run's files, which the third replaced.
    EXPECT_EQ(ReadFile(conf + ".bak").value_or("(none)"), confs[1]);
    EXPECT_EQ(ReadFile(ini + ".bak").value_or("(none)"), RoadQenIni(road));
    // The expected text is built from road, which still holds the third password. It is set back
    // to the second because the kept copy belongs to the second run.
    road.adminpass = passwords[1];
    EXPECT_EQ(ReadFile(vars + ".bak").value_or("(none)"), RoadKavrionvars(road));
    for (const auto& path : {conf, ini, vars}) {
        struct stat s {};
        // The mask leaves just the permission bits, which must give the owner alone read and write
        // access. If stat fails, the && stops before s is read.
        EXPECT_TRUE(stat((path + ".bak").c_str(), &s) == 0 && (s.st_mode & 0777) == 0600) << path;
    }
    // Exact sets show that repeated runs add no second backup beside the first and no extra links.
    EXPECT_EQ(Entries(box->Etc("sysconfig")), (std::set<std::string>{"kavrionvars", "kavrionvars.bak"}));
    EXPECT_EQ(Entries(box->Etc("rc.d/rc3.d")), (std::set<std::string>{"S90dbgw", "S91vexal", "S92vxagent"}));
    // read_symlink returns the stored target without following it. The target is the path as the
    // setup sees it, without the sandbox's directory in front.
    EXPECT_EQ(fs::read_symlink(box->Etc("rc.d/rc5.d/S91vexal")), "/etc/rc.d/init.d/vexal");
}

} // namespace
