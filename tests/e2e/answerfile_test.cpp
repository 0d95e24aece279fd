// answerfile_test.cpp -- qensetup with --answers, --save-answers and --version:
// runs from a file, refusals before anything is asked, record and replay.
#include <unistd.h>

#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "road.h"
#include "sandbox.h"
#include "version.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

// Runs the qensetup program in a sandbox and checks its exit status, its output and the files it
// leaves, for runs that take answers from a file or save them to one. A test writes an answer file
// or typed input, puts the command line into a RunPlan, passes it to Run and compares the result
// with texts and files built for the same answers. The table tests make a new Sandbox per row
// because a run changes the server tree; the others use the fixture's box. The record and replay
// test uses that box twice and needs FreshTree between its two runs.
class AnswerFile : public SandboxTest {};

// The road's answers as the lines of an answer file.
std::string RoadLines(const Road& road) {
    return "INSTALLDIR=" + road.installdir + "\nADMINPASS=" + road.adminpass +
           "\nDERBYHOME=" + road.derbyhome + "\n";
}

// A missing file becomes the text "(none)", so it fails as a readable mismatch instead of as
// access to an empty optional. The EXPECT form lets the three files be compared even when the
// first one differs.
void ExpectRoadFiles(const Sandbox& b, const Road& road) {
    EXPECT_EQ(ReadFile(road.installdir + "/vexal.conf").value_or("(none)"), RoadVexalConf(road));
    EXPECT_EQ(ReadFile(road.installdir + "/files/global/qen/qenb.ini").value_or("(none)"),
              RoadQenIni(road));
    EXPECT_EQ(ReadFile(b.Etc("sysconfig/kavrionvars")).value_or("(none)"), RoadKavrionvars(road));
}

TEST_F(AnswerFile, AFileAloneRunsTheWholeInstallation) {
    // Rows differ in where ALWAYSCONTINUE and the password come from, in the spelling of the
    // option (one argument with "=" or two) and in the line ends. The result wanted is the same
    // for each row, so a new row must describe the same installation.
    struct Row {
        int line;
        std::string text;              // {R}: the road's answers
        std::vector<std::string> args; // {F}: the answer file
        unsigned mode = 0600;
    } rows[] = {
        {__LINE__, "# unattended road\nALWAYSCONTINUE\n{R}", {"--answers", "{F}"}},
        {__LINE__, "{R}", {"--answers={F}", "ALWAYSCONTINUE"}},
        {__LINE__, "\r\n  # comment\r\nALWAYSCONTINUE\r\n{R}", {"--answers", "{F}"}},
        // Without a password the file need not be private.
        {__LINE__, "ALWAYSCONTINUE\nINSTALLDIR={T}\nDERBYHOME={D}", {"--answers", "{F}", "ADMINPASS=s3cret"},
         0644},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        Road road = SampleRoad(b);
        const std::string file = b.Path("answers");
        std::string text = row.text;
        // The road's lines go in before the line ends are converted, because RoadLines writes
        // plain "\n" and the CRLF row needs "\r\n" throughout.
        if (size_t at = text.find("{R}"); at != std::string::npos) text.replace(at, 3, RoadLines(road));
        if (text.find("\r\n") != std::string::npos) {
            // Puts "\r" before each "\n" that lacks one. With "a\nb" the "\n" is at 1; after the
            // insertion it is at 2, and adding 2 to at gives 3, just past it. Without that step
            // the search would find the same "\n" again. The test for 0 keeps text[at - 1] inside
            // the string.
            for (size_t at = 0; (at = text.find('\n', at)) != std::string::npos; at += 2) {
                if (at == 0 || text[at - 1] != '\r') text.insert(at, "\r");
            }
        }
        ASSERT_TRUE(WriteFile(file, Fill(b, text), row.mode));
        RunPlan plan = RoadPlan(road);
        // The plan of the road brings its own arguments; they are dropped so that the answers can
        // come only from the row. The rest of the plan stays in force.
        plan.args.clear();
        for (std::string a : row.args) {
            if (size_t at = a.find("{F}"); at != std::string::npos) a.replace(at, 3, file);
            plan.args.push_back(Fill(b, a));
        }
        auto r = b.Run(plan);
        ASSERT_EQ(r.status, 0) << r.Describe();
        EXPECT_EQ(r.err, "");
        // The transcript is that of the road itself: taking the answers from a file must not add
        // or change anything in this part of the output.
        EXPECT_EQ(SplitScreen(r.out).rest, RoadTranscript(road));
        ExpectRoadFiles(b, road);
    }
}

TEST_F(AnswerFile, TheCommandLineWinsOverTheFile) {
    // Both positions of the option are tried, since precedence must depend on the source of an
    // answer and not on the order of the arguments.
    for (bool file_first : {false, true}) {
        SCOPED_TRACE(file_first ? "--answers first" : "--answers last");
        Sandbox b;
        const Road road = SampleRoad(b);
        const std::string file = b.Path("answers");
        ASSERT_TRUE(WriteFile(file,
                              "ALWAYSCONTINUE\n" + RoadLines(road) +
                                  "HTTPPORT=8000\nADMINNAME=from-file\n",
                              0600));
        RunPlan plan = RoadPlan(road);
        plan.args = {"HTTPPORT=9000", "ADMINPASS=cli-pw"};
        // HTTPPORT is given in both places and must come out as 9000, not 8000. ADMINNAME is in
        // the file alone and must still be used, which shows that the file is merged key by key
        // and not ignored.
        plan.args.insert(file_first ? plan.args.begin() : plan.args.end(), "--answers=" + file);
        auto r = b.Run(plan);
        ASSERT_EQ(r.status, 0) << r.Describe();
        const std::string conf = ReadFile(road.installdir + "/vexal.conf").value_or("");
        EXPECT_EQ(LineStarting(conf, "HTTPServerPort"), "HTTPServerPort 9000");
        EXPECT_EQ(LineStarting(conf, "HTTPAdminName"), "HTTPAdminName \"from-file\"");
        // The configuration holds the MD5 digest of the password, so the digest of "cli-pw" tells
        // which of the two passwords was taken.
        EXPECT_EQ(LineStarting(conf, "NetPassword"), "NetPassword \"" + Md5Hex("cli-pw") + "\"");
    }
}

// format translated into lang, its "%s" replaced by texts in order.
std::string Say(const std::string& lang, const std::string& format, const std::vector<std::string>& texts) {
    std::string out = Language(lang)(format);
    size_t at = 0;
    for (const auto& t : texts) {
        at = out.find("%s", at);
        if (at == std::string::npos) break;
        out.replace(at, 2, t);
        // Continues after the inserted text, so a "%s" inside a path or reason is not taken for
        // the next placeholder. A format with fewer placeholders than texts ends the loop early,
        // which lets a reason without "%s" be passed with an empty detail.
        at += t.size();
    }
    return out;
}

// One refused run and the message wanted for it. The members with defaults come last so that a row
// can leave them out; a row that sets lang must therefore spell out detail, mode and owner too.
struct Refusal {
    int line;
    std::vector<std::string> args; // {F}: the answer file
    std::string text;               // of the file; "(none)": no file, "(dir)": a directory
    enum Kind { kFile, kOption, kSave } kind;
    std::string at;                 // kFile: the line refused, "" for the whole file
    std::string reason;             // the English key of the reason
    std::string detail = "";        // its "%s"
    unsigned mode = 0600;
    int owner = 0;
    std::string lang = "en";
};

TEST_F(AnswerFile, RefusalsComeBeforeAnythingIsAskedOrWritten) {
    const std::string road = "ALWAYSCONTINUE\nINSTALLDIR={T}\nDERBYHOME={D}\n";
    const std::vector<std::string> file = {"--answers", "{F}"};
    const std::string not_a_key = "\"%s\" is not a key of the setup (qensetup --help lists them)";
    const std::string exposed =
        "it holds a password that group or others can read or write: make it private with chmod 600";
    const std::string foreign = "it holds a password and belongs to another user: it must belong to the "
                                "user running the setup and be private (chmod 600)";
    using enum Refusal::Kind;
    // Some rows sit right at a limit: 64 * 1024 + 1 bytes is one more than allowed, 0640 adds just
    // reading by the group and 0602 just writing by others. The NUL row passes the length 13
    // because a plain literal would end at the NUL. LANG applies to the refusal itself, whether it
    // stands in the file ("de") or on the command line (3, French). A trailing --answers without a
    // name is refused even though --version comes before it.
    const Refusal rows[] = {
        {__LINE__, file, road + "HTTPPROT=9090\nADMINPASS=pw\n", kFile, "4", not_a_key, "HTTPPROT"},
        {__LINE__, file, "LANG=de\nhttpport=9090\n", kFile, "2", not_a_key, "httpport", 0600, 0, "de"},
        {__LINE__, file, "# x\nUSESSL\n", kFile, "2", "a line must be KEY=VALUE, a comment (#) or ALWAYSCONTINUE"},
        {__LINE__, file, std::string("LANG=1\n# x\0y\n", 13), kFile, "2", "the line holds a NUL byte"},
        {__LINE__, file, std::string(64 * 1024 + 1, '#'), kFile, "", "it is larger than 64 KiB"},
        {__LINE__, file, "(none)", kFile, "", "%s", "No such file or directory"},
        {__LINE__, file, "(dir)", kFile, "", "%s", "Is a directory"},
        {__LINE__, file, road + "ADMINPASS=pw\n", kFile, "", exposed, "", 0640},
        {__LINE__, file, road + "DBPASS=pw\n", kFile, "", exposed, "", 0602},
        {__LINE__, file, road + "ADMINPASS=pw\n", kFile, "", foreign, "", 0600, 65534},
        {__LINE__, {"LANG=3", "-v"}, "(none)", kOption, "", "Unknown option: %s", "-v", 0600, 0, "fr"},
        {__LINE__, {"--version", "--answers"}, "(none)", kOption, "", "The option %s needs a file name.",
         "--answers"},
        {__LINE__, {"--answers={F}", "--answers", "{F}"}, road, kOption, "",
         "The option %s is given more than once.", "--answers"},
        {__LINE__, {"--save-answers", "{S}/nowhere/answers"}, "(none)", kSave, "", "%s",
         "No such file or directory"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        const std::string path = b.Path("answers");
        if (row.text == "(dir)") {
            fs::create_directories(path);
        } else if (row.text != "(none)") {
            ASSERT_TRUE(WriteFile(path, Fill(b, row.text), row.mode));
            // Giving the file to user 65534 takes root rights, so this test has to run as root.
            // Owner 0 is then the user running the setup, and the row with 65534 is the foreign
            // one.
            ASSERT_EQ(chown(path.c_str(), row.owner, row.owner), 0);
        }
        auto fill = [&](std::string text) {
            for (size_t at; (at = text.find("{F}")) != std::string::npos;) text.replace(at, 3, path);
            return Fill(b, text);
        };
        RunPlan plan;
        for (const auto& a : row.args) plan.args.push_back(fill(a));
        // Input is supplied although none should be read: a setup that wrongly asked something
        // could go on, and the checks for a prompt and for written files below would show it.
        plan.input = "\n\ny\n";
        plan.etc_files = {"redhat-release"};
        plan.etc_dirs = RedHatEtcDirs();
        auto r = b.Run(plan);
        // This is kExitRefused, which a shell would show as 255.
        EXPECT_EQ(r.status, -1) << r.Describe();
        EXPECT_EQ(r.err, "");

        // The reason is translated and filled first, then becomes the last "%s" of the translated
        // message around it.
        const std::string reason = Say(row.lang, row.reason, {row.detail});
        std::string tail;
        if (row.kind == kFile && row.at.empty()) {
            tail = Frame(Say(row.lang, "Answer file %s: %s", {path, reason}));
        } else if (row.kind == kFile) {
            tail = Frame(Say(row.lang, "Answer file %s, line %s: %s", {path, row.at, reason}));
        } else if (row.kind == kSave) {
            tail = Frame(Say(row.lang, "Cannot save the answers in %s: %s", {fill(row.args[1]), reason}));
        } else {
            // A wrong option also brings the first usage line after the frame. It is expected in
            // English even in the French row.
            tail = Frame(reason) +
                   "Usage: qensetup [--answers FILE] [--save-answers FILE] [ALWAYSCONTINUE] [KEY=VALUE]...\n";
        }
        EXPECT_TRUE(r.out.ends_with(tail)) << "wanted the output to end with" << tail << r.Describe();
        EXPECT_EQ(r.out.find("-->>"), std::string::npos) << "a question was asked" << r.Describe();
        // The three names are the untouched server tree; a vexal.conf or any other new entry makes
        // the sets differ.
        EXPECT_EQ(Entries(b.tree()), (std::set<std::string>{"dbgw.jar", "scripts", "vexal"}));
        EXPECT_FALSE(fs::exists(b.Etc("sysconfig/kavrionvars")));
        // The directory named for --save-answers must exist beforehand; the setup refuses the path
        // and does not create it.
        EXPECT_FALSE(fs::exists(b.Path("nowhere")));
    }
}

TEST_F(AnswerFile, VersionAndHelpNameTheProgramAndItsOptions) {
    RunPlan plan;
    plan.args = {"--version"};
    auto r = box->Run(plan);
    EXPECT_EQ(r.status, 0) << r.Describe();
    // The whole output is compared, so --version may print nothing besides this line.
    EXPECT_EQ(r.out, std::string("qensetup ") + RELEASE + " (build " + BUILD + ")\n");

    plan.args = {"--help"};
    r = box->Run(plan);
    EXPECT_EQ(r.status, 0) << r.Describe();
    for (const char* option : {"--answers FILE", "--save-answers FILE", "--version", "chmod 600"}) {
        EXPECT_NE(r.out.find(option), std::string::npos) << "usage without " << option << r.Describe();
    }
    EXPECT_EQ(Entries(box->tree()), (std::set<std::string>{"dbgw.jar", "scripts", "vexal"}));
}

// Removes what a run wrote, so that the next one starts from a fresh server tree.
void FreshTree(const Sandbox& b) {
    fs::remove_all(b.tree());
    fs::copy(ExamplesDir() + "/server", b.tree(), fs::copy_options::recursive);
    fs::remove_all(b.Path("data"));
    fs::remove(b.Etc("sysconfig/kavrionvars"));
    for (const char* dir : {"rc.d/init.d", "rc.d/rc3.d", "rc.d/rc5.d"}) {
        // Entries returns the names as a set, so removing files does not disturb the loop. The
        // directories themselves stay, as the next run installs its scripts into them.
        for (const auto& name : Entries(b.Etc(dir))) fs::remove(b.Etc(dir) + "/" + name);
    }
}

TEST_F(AnswerFile, ARecordedRunReplaysToTheSameFiles) {
    const Language tr("fr");
    const std::string t = box->tree(), data = box->Path("data"), saved = box->Path("saved/answers");
    const std::string d = ExamplesDir() + "/derby-home";
    // The directory is made first because --save-answers refuses a path whose directory is
    // missing. FreshTree does not remove it, so the record survives until the replay.
    fs::create_directories(box->Path("saved"));
    // A French dialogue on standard input, with a refused MySQL jar that
    // sends it back to the database choice, where it takes Derby.
    const std::vector<std::string> typed = {
        "3", "o", "", data, "9090", "n", "chef", "pw", "pw", "", "n", "", box->Path("none.jar"),
        "", "", "", "1600", "deploy", "kav", "dbpw", "dbpw", "", "n"};
    RunPlan plan;
    plan.args = {"--save-answers", saved};
    // Each entry becomes one line, and an empty one accepts the default offered. The order must
    // follow the dialogue: "n" declines Derby, the empty line after it accepts MySQL, and none.jar
    // is refused. The three empty lines that follow then accept Derby, its directory from
    // DERBY_HOME and the address 127.0.0.1.
    for (const auto& line : typed) plan.input += line + "\n";
    plan.env = {"DERBY_HOME=" + d};
    plan.etc_files = {"redhat-release"};
    plan.etc_dirs = RedHatEtcDirs();
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    std::string said = tr("\nThe answers of this run have been saved in %s (without the passwords).\n");
    said.replace(said.find("%s"), 2, saved);
    EXPECT_TRUE(r.out.ends_with(said + "\n" + tr("Goodbye!") + "\n\n")) << r.Describe();

    // The contents are kept in memory because FreshTree deletes these files before the replay is
    // compared with them.
    const std::string conf = ReadFile(t + "/vexal.conf").value_or("(none)");
    const std::string ini = ReadFile(data + "/global/qen/qenb.ini").value_or("(none)");
    const std::string vars = ReadFile(box->Etc("sysconfig/kavrionvars")).value_or("(none)");
    EXPECT_EQ(LineStarting(conf, "HTTPAdminName"), "HTTPAdminName \"chef\"");
    EXPECT_EQ(LineStarting(ini, "ODBC_Password="), "ODBC_Password=" + Scramble("dbpw"));

    // Every answer used, in the order of the dialogue; the passwords only as comments.
    std::string recorded = ReadFile(saved).value_or("(none)");
    EXPECT_EQ(fs::status(saved).permissions(), fs::perms::owner_read | fs::perms::owner_write);
    std::vector<std::string> entries;
    std::set<std::string> comments;
    // A last line without "\n" is still taken: end becomes the size, and at then passes it and
    // ends the loop. An empty line would count as an entry and fail the comparison below.
    for (size_t at = 0, end; at < recorded.size(); at = end + 1) {
        end = recorded.find('\n', at);
        if (end == std::string::npos) end = recorded.size();
        const std::string line = recorded.substr(at, end - at);
        if (line.starts_with("#")) {
            comments.insert(line);
        } else {
            entries.push_back(line);
        }
    }
    // Defaults are recorded as the values used, such as the Java path found. USEDERBY appears
    // once, with the final "o" and not the earlier "n", so a replay goes straight to Derby.
    EXPECT_EQ(entries, (std::vector<std::string>{
                           "LANG=3", "INSTALLDIR=" + t, "DATADIR=" + data, "HTTPPORT=9090", "USESSL=n",
                           "ADMINNAME=chef", "JAVABIN=" + WhichJava(), "USEDERBY=o", "USEMYSQL=o",
                           "DERBYHOME=" + d, "DBIP=127.0.0.1", "DBPORT=1600", "DBNAME=deploy",
                           "DBUSER=kav", "CREATESCRIPTS=o", "STARTSERVICES=n"}))
        << recorded;
    EXPECT_TRUE(comments.count("#ADMINPASS=") && comments.count("#DBPASS=")) << recorded;
    // Both passwords end in "pw", so this one search finds either of them at the end of a line.
    EXPECT_EQ(recorded.find("pw\n"), std::string::npos) << recorded;

    // The passwords written in, replayed unattended on a fresh tree.
    recorded.replace(recorded.find("#ADMINPASS="), 11, "ADMINPASS=pw");
    recorded.replace(recorded.find("#DBPASS="), 8, "DBPASS=dbpw");
    // The file now holds passwords, so it must be private or the replay would refuse it.
    ASSERT_TRUE(WriteFile(saved, recorded, 0600));
    FreshTree(*box);
    plan.args = {"--answers", saved, "ALWAYSCONTINUE"};
    // With no input left, the replay has to find its answers in the file.
    plan.input.clear();
    r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.out.find(said), std::string::npos) << "saved again without --save-answers";
    EXPECT_EQ(ReadFile(t + "/vexal.conf").value_or("(none)"), conf);
    EXPECT_EQ(ReadFile(data + "/global/qen/qenb.ini").value_or("(none)"), ini);
    EXPECT_EQ(ReadFile(box->Etc("sysconfig/kavrionvars")).value_or("(none)"), vars);
}

TEST_F(AnswerFile, AnswersThatCannotBeSavedEndWithMinusThreeAndNoFile) {
    const std::string dir = box->Path("full"), after = box->Path("after");
    RunPlan plan = RoadPlan(SampleRoad(*box));
    plan.args.push_back("--save-answers=" + dir + "/answers");
    // A 64k mount that is already filled makes the write fail for lack of space while its
    // directory exists, unlike the missing directory that is refused at the start.
    ExtraMount full;
    full.path = dir;
    full.size = "64k";
    full.fill = true;
    full.snapshot = after;
    plan.mounts = {full};
    auto r = box->Run(plan);
    EXPECT_EQ(r.status, -3) << r.Describe();
    const std::string frame =
        Frame("Cannot save the answers in " + dir + "/answers: No space left on device");
    EXPECT_TRUE(r.out.ends_with(frame)) << r.Describe();
    // Nothing but the filler may remain, so a file begun before the failure has to be removed
    // again.
    EXPECT_EQ(Entries(after), std::set<std::string>{".filler"}) << "a part of the file was left";
    // The installation itself was carried out: saving the answers fails after vexal.conf is
    // written and does not undo it.
    EXPECT_TRUE(fs::exists(box->tree() + "/vexal.conf"));
}

} // namespace
