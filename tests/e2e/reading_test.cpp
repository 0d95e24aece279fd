// reading_test.cpp -- every answer read as it was given, typed, piped or from a file: yes/no
// words of each language, lines longer than their field, relative directories, language names,
// the database choice of an unattended run, answer-file lines that look like comments, the
// directories checked before anything is written and the passwords kept out of sight.
#include <filesystem>
#include <set>
#include <string>
#include <vector>

#include "road.h"
#include "sandbox.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

// Single-run tests use the inherited box. Tests with a table make a fresh Sandbox for each row,
// and often for each way of giving the answer, because a finished run leaves files that would
// change the next one.
class Reading : public SandboxTest {};

void ExpectNothingWritten(const Sandbox& b) {
    // The exact set covers the tree alone. Answer files and saved records are made through Path,
    // outside the tree, so they do not disturb the comparison.
    EXPECT_EQ(Entries(b.tree()), (std::set<std::string>{"dbgw.jar", "scripts", "vexal"}));
    EXPECT_FALSE(fs::exists(b.Etc("sysconfig/kavrionvars")));
    EXPECT_FALSE(fs::exists(b.Etc("kavrionvars")));
}

void ExpectEndsWith(const RunResult& r, const std::string& tail) {
    EXPECT_TRUE(r.out.ends_with(tail)) << "wanted the output to end with" << tail << r.Describe();
}

// The text may stand anywhere in the output but must be unbroken. Callers join question, refusal
// and question into one string to prove that nothing was printed between them.
void ExpectShows(const RunResult& r, const std::string& text) {
    EXPECT_NE(r.out.find(text), std::string::npos) << "wanted" << text << r.Describe();
}

// Every question of a Derby installation answered on the command line but
// those named in but, attended (no ALWAYSCONTINUE).
std::vector<std::string> AllBut(const Sandbox& b, const std::set<std::string>& but,
                                const std::string& lang = "1") {
    // With these answers the scripts are created but not started, so a test can look for an
    // installed script without any service being run. The language is given as its menu number.
    const std::vector<std::string> all = {
        "LANG=" + lang,   "INSTALLDIR=" + b.tree(), "DATADIR=" + b.tree() + "/files",
        "HTTPPORT=8080",  "USESSL=y",               "HTTPSPORT=443",
        "ADMINNAME=admin", "ADMINPASS=pw",          "JAVABIN=" + WhichJava(),
        "DERBYHOME=" + ExamplesDir() + "/derby-home", "DBIP=127.0.0.1",
        "DBPORT=1527",    "DBNAME=kavriondb",       "DBUSER=root",
        "DBPASS=",        "CREATESCRIPTS=y",        "STARTSERVICES=n"};
    std::vector<std::string> out;
    for (const auto& a : all) {
        // Keys are compared whole, up to the "=", and a name in but that matches no key has no
        // effect.
        if (!but.count(a.substr(0, a.find('=')))) out.push_back(a);
    }
    return out;
}

// The plan is taken by value and handed back changed. The /etc files, /etc directories and
// deadline are overwritten, so a test that wants its own must set them after this call.
RunPlan RedHat(RunPlan plan) {
    plan.etc_files = {"redhat-release"};
    plan.etc_dirs = RedHatEtcDirs();
    plan.deadline_ms = 30000;
    return plan;
}

std::string Conf(const Sandbox& b) { return ReadFile(b.tree() + "/vexal.conf").value_or("(none)"); }

// format with its "%s" replaced by texts in order.
std::string Say(std::string format, const std::vector<std::string>& texts) {
    // The search goes on behind each inserted text, so a "%s" inside an answer is not filled by
    // the next one. For example "%s or %s" with "a" and "b" gives "a or b". Surplus texts are
    // ignored, and surplus places stay as they are.
    size_t at = 0;
    for (const auto& t : texts) {
        at = format.find("%s", at);
        if (at == std::string::npos) break;
        format.replace(at, 2, t);
        at += t.size();
    }
    return format;
}

// The three files of an installation.
std::vector<std::string> Files(const Sandbox& b) {
    // The order is relied on by index: 0 is vexal.conf, 1 is qenb.ini and 2 is kavrionvars. A
    // missing file becomes "(none)", so two lists can be compared without special cases.
    return {Conf(b), ReadFile(b.tree() + "/files/global/qen/qenb.ini").value_or("(none)"),
            ReadFile(b.Etc("sysconfig/kavrionvars")).value_or("(none)")};
}

// Removes what a run wrote, so that the next one starts from a fresh server tree.
void FreshTree(const Sandbox& b) {
    // The tree is replaced whole, which also removes backups and data files. Files beside the tree
    // remain, among them the saved answers that the next run is to read.
    fs::remove_all(b.tree());
    fs::copy(ExamplesDir() + "/server", b.tree(), fs::copy_options::recursive);
    fs::remove(b.Etc("sysconfig/kavrionvars"));
    for (const char* dir : {"rc.d/init.d", "rc.d/rc3.d", "rc.d/rc5.d"}) {
        // The directories themselves stay and just their contents go. fs::remove deletes a link
        // and not what it points to, which matters because the links name paths under the real
        // /etc.
        for (const auto& name : Entries(b.Etc(dir))) fs::remove(b.Etc(dir) + "/" + name);
    }
}

// ---- Yes and no ----

TEST_F(Reading, YesNoWordsOfEachLanguageTypedPipedAndFiledAndReplayed) {
    // The number selects the language on the command line, while lang builds the expected prompts
    // and letters in the test. The two must name the same language in each row.
    struct Row {
        int line;
        std::string lang, number, word; // typed to USESSL and CREATESCRIPTS
        bool yes;
    } rows[] = {
        {__LINE__, "de", "4", "ja", true},         {__LINE__, "de", "4", "Nein", false},
        {__LINE__, "fr", "3", "OUI", true},        {__LINE__, "fr", "3", "non", false},
        {__LINE__, "ja", "8", "\xe3\x81\xaf\xe3\x81\x84", true},
        {__LINE__, "ja", "8", "\xe3\x81\x84\xe3\x81\x84\xe3\x81\x88", false},
        {__LINE__, "es", "2", "S\xc3\x8d", true},  {__LINE__, "es", "2", "si", true},
        {__LINE__, "es", "2", "no", false},
    };
    // Inside this test Road means the way an answer is given, and it hides the type of the same
    // name that mistakes_test.cpp uses for SampleRoad's result.
    enum Road { kTyped, kPiped, kFiled };
    for (const auto& row : rows) {
        const Language tr(row.lang);
        for (Road road : {kTyped, kPiped, kFiled}) {
            SCOPED_TRACE("row of line " + std::to_string(row.line) + ", road " + std::to_string(road));
            Sandbox b;
            RunPlan plan = RedHat({});
            // Two questions are left open, and each of the three ways below must supply an answer
            // to both. The command line must not hold these keys as well.
            plan.args = AllBut(b, {"USESSL", "CREATESCRIPTS"}, row.number);
            const std::string saved = b.Path("saved");
            if (road == kTyped) {
                plan.terminal = true;
                plan.dialogue = {
                    {Ask(tr("Do you want to use SSL to access the Web interface (y/n) ?"), tr.yes(), false),
                     row.word + "\n"},
                    {Ask(tr("Do you want to create startup scripts (y/n) ?"), tr.yes(), false), row.word + "\n"}};
            } else if (road == kPiped) {
                // The piped way also saves a record, which the second half of the loop checks and
                // replays.
                plan.input = row.word + "\n" + row.word + "\n";
                plan.args.push_back("--save-answers=" + saved);
            } else {
                ASSERT_TRUE(WriteFile(b.Path("answers"),
                                      "USESSL=" + row.word + "\nCREATESCRIPTS=" + row.word + "\n"));
                plan.args.push_back("--answers=" + b.Path("answers"));
            }
            auto r = b.Run(plan);
            ASSERT_EQ(r.status, 0) << r.Describe();
            // HTTPSPORT=443 is given on the command line in all rows, yet its line must be absent
            // when SSL is declined.
            EXPECT_EQ(LineStarting(Conf(b), "HTTPSServerPort"), row.yes ? "HTTPSServerPort 443" : "(none)");
            EXPECT_EQ(fs::exists(b.Etc("rc.d/init.d/vexal")), row.yes);
            if (road != kPiped) continue;

            // The record holds the letters understood and replays to the same files.
            const std::string recorded = ReadFile(saved).value_or("(none)");
            // The record does not keep the word as typed. A German "ja" is saved as "j" and "Nein"
            // as "n", so the replay depends on the short forms being accepted too.
            const std::string letter = row.yes ? tr.yes() : "n";
            // The line break in front of the key makes sure that it starts its line; an entry
            // commented out with "#" would not match.
            EXPECT_NE(recorded.find("\nUSESSL=" + letter + "\n"), std::string::npos) << recorded;
            EXPECT_NE(recorded.find("\nCREATESCRIPTS=" + letter + "\n"), std::string::npos) << recorded;
            // The files are read before FreshTree deletes them. They are what the replay has to
            // reproduce.
            const auto files = Files(b);
            std::string replay = recorded;
            // The record leaves the administrator's password out as a commented line, so it is put
            // back by hand. The 11 is the length of "#ADMINPASS=", and the value "pw" is the one
            // given in the first run.
            replay.replace(replay.find("#ADMINPASS="), 11, "ADMINPASS=pw");
            ASSERT_TRUE(WriteFile(saved, replay, 0600));
            // Without a fresh tree, a replay that wrote nothing would still find the first run's
            // files and pass the comparison.
            FreshTree(b);
            RunPlan again = RedHat({});
            // The file name stands here as an argument of its own, whereas the filed way above
            // joins it to the option with "=". Both forms are thereby exercised.
            again.args = {"--answers", saved, "ALWAYSCONTINUE"};
            r = b.Run(again);
            ASSERT_EQ(r.status, 0) << r.Describe();
            EXPECT_EQ(Files(b), files);
        }
    }
}

TEST_F(Reading, PipedAnswersThatAreNeitherYesNorNoAreAskedAgain) {
    const Language de("de");
    const std::string ssl = Ask(de("Do you want to use SSL to access the Web interface (y/n) ?"), "j", false);
    RunPlan plan = RedHat({});
    // No DERBYHOME is given, and the input answers the Derby questions with empty lines, so the
    // directory has to come from the environment.
    plan.env = {"DERBY_HOME=" + ExamplesDir() + "/derby-home"};
    // Language, confirmation (asked again), directories and port; SSL (asked
    // again); administrator; Java, Derby and its four answers; the database
    // password twice; scripts; services, on a last line without its end.
    plan.input = "4\njein\nJA\n\n\n\n" "vielleicht\nnein\n" "\npw\npw\n" "\n\n\n\n\n\n\n" "\n\n"
                 "j\n" "n";
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    const std::string yes_words = "j, ja, y, yes, 1", no_words = "nein, n, no, 0";
    const std::string confirm = de("Do you want to continue (y/n) ?");
    // The confirmation has no key of its own, so its refusal is worded without one, while the
    // refusal for SSL names USESSL. Both list the German words before the English ones.
    ExpectShows(r, confirm + Frame(Say(de("Error: please answer %s for yes or %s for no."), {yes_words, no_words})) +
                       confirm + "\n");
    ExpectShows(r, ssl + Frame(Say(de("Error: %s accepts %s for yes and %s for no."),
                                   {"USESSL", yes_words, no_words})) + ssl);
    // The "nein" given at the second attempt must count: declining SSL leaves the bare word
    // DisableSSL on a line of vexal.conf.
    EXPECT_EQ(LineStarting(Conf(*box), "DisableSSL"), "DisableSSL");
    EXPECT_TRUE(fs::exists(box->Etc("rc.d/init.d/vexal")));
    EXPECT_FALSE(fs::exists(box->tree() + "/services.log")) << "\"n\" without a line end was read as empty";
}

// ---- Lines read whole ----

TEST_F(Reading, AnswersLongerThanTheirFieldAreRefusedNeverCutNorCarried) {
    // The limit is the longest answer still accepted, in bytes. Each row tries one byte more: for
    // HTTPPORT a line of 16 letters must be refused with "is 16 bytes long; it can be at most 15".
    struct Row {
        int line;
        std::string key;
        size_t limit;
        std::string prompt, dflt, good;
        std::string file, want; // a line of vexal.conf ("conf") or qenb.ini ("ini") with the good answer
    } rows[] = {
        {__LINE__, "LANG", 63, "", "1", "1", "conf", "LangID \"en\""},
        {__LINE__, "INSTALLDIR", 1023, "Enter the path to the Kavrion home folder", "{T}", "{T}", "conf",
         "BaseDir \"{T}\""},
        {__LINE__, "DATADIR", 1023, "Data directory", "{T}/files", "{S}/data", "conf", "DataDir \"{S}/data\""},
        {__LINE__, "HTTPPORT", 15, "Enter the base HTTP console port", "8080", "9090", "conf",
         "HTTPServerPort 9090"},
        {__LINE__, "HTTPSPORT", 15, "Enter the HTTPS console port", "443", "8443", "conf",
         "HTTPSServerPort 8443"},
        {__LINE__, "ADMINNAME", 31, "Enter the web console administrator name", "admin", "boss", "conf",
         "HTTPAdminName \"boss\""},
        {__LINE__, "DBIP", 255, "Enter the IP address of the database server", "127.0.0.1", "10.1.1.1", "ini",
         "ODBC_Source=derby://10.1.1.1:1527/kavriondb;create=true"},
        {__LINE__, "DBPORT", 255, "Enter the IP port of the database server", "1527", "1600", "ini",
         "ODBC_Source=derby://127.0.0.1:1600/kavriondb;create=true"},
        {__LINE__, "DBNAME", 255, "Enter the name of the database to use", "kavriondb", "deploy", "ini",
         "ODBC_Source=derby://127.0.0.1:1527/deploy;create=true"},
        {__LINE__, "DBUSER", 62, "Enter the user name to access the database", "root", "kav", "ini",
         "ODBC_Username=kav"},
    };
    enum Road { kPiped, kTyped, kArgument, kFiled };
    for (const auto& row : rows) {
        // A typed line is tried on one field; the others are piped, given and filed.
        for (Road road : {kPiped, kArgument, kFiled, kTyped}) {
            // The typed way expects the cut name to be stored as the answer, and the checks for it
            // look at HTTPAdminName, so it fits the ADMINNAME row alone.
            if (road == kTyped && row.key != "ADMINNAME") continue;
            SCOPED_TRACE("row of line " + std::to_string(row.line) + ", road " + std::to_string(road));
            Sandbox b;
            RunPlan plan = RedHat({});
            plan.args = AllBut(b, {row.key});
            // The letter a would be no valid port either, so for the port rows the refusal also
            // shows that the length is checked before the content.
            const std::string long_line(row.limit + 1, 'a'), good = Fill(b, row.good);
            // For LANG the prompt is empty and the default is 1, which yields the question that
            // follows the language menu.
            const std::string ask = Ask(row.prompt, Fill(b, row.dflt), false);
            const std::string refusal = Frame("Error: the answer to " + row.key + " is " +
                                              std::to_string(row.limit + 1) + " bytes long; it can be at most " +
                                              std::to_string(row.limit) + ".");
            if (road == kPiped) {
                // The good answer follows directly on the long line. If the part beyond the limit
                // were left in the input, it would be read as the next answer in its place.
                plan.input = long_line + "\n" + good + "\n";
            } else if (road == kTyped) {
                // At a terminal the editor stops at the limit and rings the
                // bell for each key beyond it: what the screen shows is taken.
                plan.terminal = true;
                // One key goes beyond the limit of 31, so after the question the screen shows 31
                // letters and a bell.
                plan.dialogue = {{ask, long_line + "\n"}};
            } else if (road == kArgument) {
                plan.args.push_back("ALWAYSCONTINUE");
                plan.args.push_back(row.key + "=" + long_line);
            } else {
                ASSERT_TRUE(WriteFile(b.Path("answers"), "ALWAYSCONTINUE\n" + row.key + "=" + long_line + "\n"));
                plan.args.push_back("--answers=" + b.Path("answers"));
            }
            auto r = b.Run(plan);
            // Nobody can be asked again about a value from an argument or a file in these
            // unattended runs, so the refusal ends them. For a file, a second frame says where the
            // value stood.
            if (road == kArgument || road == kFiled) {
                EXPECT_EQ(r.status, -1) << r.Describe();
                std::string tail = refusal;
                if (road == kFiled) {
                    tail += Frame("Answer file " + b.Path("answers") + ", line 2: the answer to " + row.key +
                                  " was refused.");
                }
                ExpectEndsWith(r, tail);
                ExpectNothingWritten(b);
                continue;
            }
            ASSERT_EQ(r.status, 0) << r.Describe();
            if (road == kTyped) {
                const std::string kept(row.limit, 'a');
                ExpectShows(r, ask + kept + "\a");
                EXPECT_EQ(r.out.find(refusal), std::string::npos) << r.Describe();
                EXPECT_EQ(LineStarting(Conf(b), "HTTPAdminName"), "HTTPAdminName \"" + kept + "\"");
                continue;
            }
            // The refusal must be followed at once by the same question with the same default,
            // with no sign of the rejected text.
            ExpectShows(r, refusal + ask);
            const std::string text = row.file == "conf" ? Conf(b) : Files(b)[1];
            const std::string want = Fill(b, row.want);
            // The search text runs up to and including the first blank or "=", so "HTTPServerPort
            // " and "ODBC_Source=" each match their own setting and not a longer name with the
            // same beginning.
            EXPECT_EQ(LineStarting(text, want.substr(0, want.find_first_of(" =") + 1)), want) << text;
        }
    }
}

// ---- Directories ----

TEST_F(Reading, ARelativeInstallDirIsMadeAbsoluteAndPathsAreCaseSensitive) {
    // "tree" and "./tree/" must both come out as the same absolute path, without the dot or the
    // final slash. When the data directory equals the installation directory, its line is written
    // commented out; a path that differs just in letter case counts as different and stays active.
    struct Row {
        int line;
        std::string installdir, datadir; // datadir "": not given
        std::string said;                // the absolute directory reported, "" for none
        std::string base, data;          // the lines of vexal.conf
    } rows[] = {
        {__LINE__, "tree", "", "{S}/tree", "BaseDir \"{S}/tree\"", "DataDir \"{S}/tree/files\""},
        {__LINE__, "./tree/", "{S}/data", "{S}/tree", "BaseDir \"{S}/tree\"", "DataDir \"{S}/data\""},
        // Another letter case is another directory.
        {__LINE__, "{S}/tree", "{S}/TREE", "", "BaseDir \"{S}/tree\"", "DataDir \"{S}/TREE\""},
        {__LINE__, "{S}/tree", "{S}/tree", "", "BaseDir \"{S}/tree\"", "#DataDir \"{S}/tree\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        RunPlan plan = RedHat({});
        // The sandbox's root is the working directory, so the relative name "tree" means the same
        // place as b.tree().
        plan.cwd = b.root();
        plan.args = {"ALWAYSCONTINUE", "INSTALLDIR=" + Fill(b, row.installdir), "ADMINPASS=pw", "DERBYHOME={D}"};
        // Leaving DATADIR out makes the setup derive it, and the expected value shows that it is
        // built from the absolute directory and not from the relative one given.
        if (!row.datadir.empty()) plan.args.push_back("DATADIR=" + row.datadir);
        plan.args = Fill(b, plan.args);
        auto r = b.Run(plan);
        ASSERT_EQ(r.status, 0) << r.Describe();
        const std::string said = "The installation directory, given relative to the working directory, is ";
        // The notice must be missing when the directory was already absolute, so its presence is
        // compared with the row and not simply expected.
        EXPECT_EQ(r.out.find(said) != std::string::npos, !row.said.empty()) << r.out;
        if (!row.said.empty()) ExpectShows(r, said + Fill(b, row.said) + ".\n");
        const std::string conf = Conf(b);
        EXPECT_EQ(LineStarting(conf, "BaseDir"), Fill(b, row.base));
        EXPECT_EQ(LineStarting(conf, row.data.substr(0, row.data.find(' '))), Fill(b, row.data));
        // The variables file needs the absolute path as well, since a relative one would mean a
        // different place for each directory it is sourced from.
        EXPECT_EQ(LineStarting(Files(b)[2], "VEXAL_DIR="), "VEXAL_DIR=\"" + b.tree() + "\"");
    }
}

TEST_F(Reading, ADirectoryThatCannotTakeItsFileEndsTheRunBeforeAnythingIsWritten) {
    // The directory shown is the one qenb.ini would go into, global/qen below the data directory.
    // In the first row {T}/vexal is a file, so no directory can be made beneath it; in the second,
    // /usr cannot be written to by the run.
    struct Row {
        int line;
        std::string datadir, shown, reason;
    } rows[] = {
        {__LINE__, "{T}/vexal/data", "{T}/vexal/data/global/qen", "Not a directory"},
        {__LINE__, "/usr/kavrion-data", "/usr/kavrion-data/global/qen", "Read-only file system"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        RunPlan plan = RoadPlan(SampleRoad(b));
        plan.args.push_back(Fill(b, "DATADIR=" + row.datadir));
        auto r = b.Run(plan);
        EXPECT_EQ(r.status, -1) << r.Describe();
        ExpectEndsWith(r, Frame("Error: the directory " + Fill(b, row.shown) + " cannot be created or written: " +
                                row.reason));
        ExpectNothingWritten(b);
        // This path is not inside the sandbox's directory, so ExpectNothingWritten would not
        // notice it and the real /usr is looked at.
        EXPECT_FALSE(fs::exists("/usr/kavrion-data"));
    }
}

// ---- Languages ----

TEST_F(Reading, LanguagesAreChosenByNumberCodeOrLocaleAndAnythingElseIsRefused) {
    const std::string refused = Frame(
        "Error: LANG takes a number from 1 to 10, a language code (en es fr de it ptBR ko ja zhCN zhTW) or a "
        "locale name such as de_DE.UTF-8.");
    // Letter case is ignored for codes, and a locale is reduced to its language, with the country
    // kept where the code needs it: pt_BR becomes ptBR. Partial matches are refused: "4x" is not
    // read as 4, and "pt" alone names none of the codes.
    struct Row {
        int line;
        std::string value; // given as LANG=
        std::string code;  // written as LangID; "" when refused
    } rows[] = {
        {__LINE__, "DE", "de"},          {__LINE__, "de_DE.UTF-8", "de"}, {__LINE__, "pt_BR", "ptBR"},
        {__LINE__, "zh_TW.UTF-8", "zhTW"}, {__LINE__, "10", "zhTW"},
        {__LINE__, "t", ""},   {__LINE__, "j", ""},  {__LINE__, "4x", ""}, {__LINE__, "German", ""},
        {__LINE__, "0", ""},   {__LINE__, "11", ""}, {__LINE__, "pt", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line) + ": " + row.value);
        Sandbox b;
        RunPlan plan = RoadPlan(SampleRoad(b));
        plan.args.push_back("LANG=" + row.value);
        auto r = b.Run(plan);
        if (row.code.empty()) {
            EXPECT_EQ(r.status, -1) << r.Describe();
            ExpectEndsWith(r, refused);
            ExpectNothingWritten(b);
        } else {
            ASSERT_EQ(r.status, 0) << r.Describe();
            EXPECT_EQ(LineStarting(Conf(b), "LangID"), "LangID \"" + row.code + "\"");
        }
    }

    // At the menu a refused answer is asked again, and the menu's errors are English.
    Sandbox b;
    RunPlan plan = RedHat({});
    // Two refused answers are followed by the end of the input, so the menu's question must appear
    // three times, the last time with the end-of-input error behind it.
    plan.input = "t\n4x\n";
    auto r = b.Run(plan);
    EXPECT_EQ(r.status, -1) << r.Describe();
    const std::string menu = Ask("", "1", false);
    ExpectShows(r, menu + refused + menu + refused + menu +
                       Frame("Error: end of input before the answer; the setup stops here."));
    // The same sandbox is used again. This time the input ends after the language was chosen, and
    // the run is expected to end with status 0, unlike the end of input at the menu, which gives
    // -1.
    plan.input = "t\nfr_FR.UTF-8\n";
    r = b.Run(plan);
    EXPECT_EQ(r.status, 0) << r.Describe();
    // The first text after the accepted answer is already in French, although the refusal just
    // before it was in English.
    ExpectShows(r, menu + refused + menu + "\n" +
                       Language("fr")("This program will configure and initialize the OS deployment server."));
}

// ---- Database choice ----

TEST_F(Reading, UseDerbyAndUseMySqlChooseTheDatabaseOfAnUnattendedRun) {
    // Both databases are at hand in all rows, through DERBY_HOME and the mysql.jar in the tree.
    // The answers alone decide, and the last row shows that finding a database does not count as
    // choosing it.
    struct Row {
        int line;
        std::vector<std::string> args;
        std::string source; // the ODBC_Source line, "" when the run is refused
    } rows[] = {
        {__LINE__, {"USEDERBY=y"}, "ODBC_Source=derby://127.0.0.1:1527/kavriondb;create=true"},
        {__LINE__, {"USEDERBY=n", "USEMYSQL=y"},
         "ODBC_Source=mysql://127.0.0.1:3306/kavriondb?useUnicode=true&characterEncoding=UTF-8"},
        {__LINE__, {"USEDERBY=n", "USEMYSQL=n"}, ""},
        {__LINE__, {}, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        ASSERT_TRUE(WriteFile(b.tree() + "/mysql.jar", "jar"));
        RunPlan plan = RedHat({});
        plan.env = {"DERBY_HOME=" + ExamplesDir() + "/derby-home"};
        plan.args = {"ALWAYSCONTINUE", "INSTALLDIR=" + b.tree(), "ADMINPASS=pw", "CREATESCRIPTS=n"};
        plan.args.insert(plan.args.end(), row.args.begin(), row.args.end());
        auto r = b.Run(plan);
        if (row.source.empty()) {
            EXPECT_EQ(r.status, -1) << r.Describe();
            ExpectEndsWith(r, Frame("Error: no database chosen: give DERBYHOME (or USEDERBY=y) for Derby, "
                                    "MYSQLCONNECTORJAR (or USEMYSQL=y) for MySQL, or CLASSPATH, JDBCDRIVER and "
                                    "JDBCURL for another JDBC database."));
            // ExpectNothingWritten cannot be used here, because the mysql.jar added to the tree
            // would not fit its set of names.
            EXPECT_FALSE(fs::exists(b.tree() + "/vexal.conf"));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.Describe();
        EXPECT_EQ(LineStarting(Files(b)[1], "ODBC_Source="), row.source);
    }
}

// ---- Answer files and the command line ----

TEST_F(Reading, AnswersThatLookLikeCommentsOrComeTwiceAreRefusedWhereTheyStand) {
    const std::string road = "ALWAYSCONTINUE\nINSTALLDIR={T}\nDERBYHOME={D}\n";
    // A value is neither trimmed nor cut at " #", since a password may contain either; the run
    // stops and says where the doubtful line is. The last row puts a password where a file name
    // belongs, and the message must mask it all the same.
    struct Row {
        int line;
        std::string text;              // of the answer file, "" for none
        std::vector<std::string> args; // {F}: the file
        std::string tail;              // the last frame(s), {F} for the file
    } rows[] = {
        {__LINE__, road + "ADMINPASS=x   # the web password\n", {"--answers", "{F}"},
         Frame("Answer file {F}, line 4: the value of ADMINPASS holds \" #\"; values are taken literally, so put "
               "the comment on a line of its own")},
        {__LINE__, road + "ADMINPASS=pw\nDBUSER=kavrion  # account\n", {"--answers", "{F}"},
         Frame("Answer file {F}, line 5: the value of DBUSER holds \" #\"; values are taken literally, so put "
               "the comment on a line of its own")},
        {__LINE__, road + "ADMINPASS=pw\nHTTPPORT=9090 \n", {"--answers", "{F}"},
         Frame("Answer file {F}, line 5: the value of HTTPPORT ends in a blank or a tab; values are taken "
               "literally, so remove it (comments go on lines of their own)")},
        {__LINE__, road + "HTTPPORT=9090\nADMINPASS=pw\nHTTPPORT=9091\n", {"--answers", "{F}"},
         Frame("Answer file {F}, line 6: HTTPPORT is given a second time (first on line 4)")},
        {__LINE__, "ALWAYSCONTINUE=no\n", {"--answers", "{F}"},
         Frame("Answer file {F}, line 1: ALWAYSCONTINUE takes no value")},
        // A value of the file refused by its check names its file and line,
        // unattended or not.
        {__LINE__, road + "ADMINPASS=pw\nHTTPPORT=abc\n", {"--answers", "{F}"},
         Frame("Error: HTTPPORT must be a port number from 1 to 65535.") +
             Frame("Answer file {F}, line 5: the answer to HTTPPORT was refused.")},
        {__LINE__, "LANG=1\nINSTALLDIR={T}\nDATADIR={T}/files\nHTTPPORT=abc\n", {"--answers", "{F}"},
         Frame("Error: HTTPPORT must be a port number from 1 to 65535.") +
             Frame("Answer file {F}, line 4: the answer to HTTPPORT was refused.")},
        {__LINE__, road + "ADMINPASS=pw\nUSESSL=maybe\n", {"--answers", "{F}"},
         Frame("Error: USESSL accepts y, yes, 1 for yes and n, no, 0 for no.") +
             Frame("Answer file {F}, line 5: the answer to USESSL was refused.")},
        // The command line: one answer per key, the switch alone, no password shown.
        {__LINE__, "", {"ALWAYSCONTINUE", "HTTPPORT=1", "ADMINPASS=pw", "HTTPPORT=2"},
         Frame("Error: HTTPPORT is given twice on the command line: HTTPPORT=1 and HTTPPORT=2.")},
        {__LINE__, "", {"DBPASS=hunter2", "ALWAYSCONTINUE", "DBPASS=hunter3"},
         Frame("Error: DBPASS is given twice on the command line: DBPASS=******* and DBPASS=*******.")},
        {__LINE__, "", {"ALWAYSCONTINUE=no", "INSTALLDIR={T}"}, Frame("Error: ALWAYSCONTINUE takes no value.")},
        {__LINE__, "", {"--answers", "ADMINPASS=hunter2"},
         Frame("Answer file ADMINPASS=*******: No such file or directory")},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        const std::string file = b.Path("answers");
        auto fill = [&](std::string text) {
            // {F} is replaced here because Fill is called for the sandbox's own marks. The loop
            // ends once no {F} is left, which requires that the file's path does not contain one.
            for (size_t at; (at = text.find("{F}")) != std::string::npos;) text.replace(at, 3, file);
            return Fill(b, text);
        };
        // Rows without text get no file at all, as they test the command line or a file that does
        // not exist.
        if (!row.text.empty()) {
            ASSERT_TRUE(WriteFile(file, fill(row.text), 0600));
        }
        RunPlan plan = RedHat({});
        for (const auto& a : row.args) plan.args.push_back(fill(a));
        auto r = b.Run(plan);
        EXPECT_EQ(r.status, -1) << r.Describe();
        ExpectEndsWith(r, fill(row.tail));
        // The common beginning covers both hunter2 and hunter3, so neither of the two repeated
        // passwords can slip through.
        EXPECT_EQ(r.out.find("hunter"), std::string::npos) << r.out;
        ExpectNothingWritten(b);
    }

    // A byte-order mark at the start of a file is no part of its first key.
    Sandbox b;
    // If the mark were taken as part of ALWAYSCONTINUE, the first line would hold an unknown key
    // and the run would not end with status 0.
    ASSERT_TRUE(WriteFile(b.Path("answers"), Fill(b, "\xEF\xBB\xBF" + road + "ADMINPASS=pw\n"), 0600));
    RunPlan plan = RedHat({});
    plan.args = {"--answers", b.Path("answers")};
    auto r = b.Run(plan);
    EXPECT_EQ(r.status, 0) << r.Describe();
}

TEST_F(Reading, PasswordsAreHiddenFromTheProcessListWhereverTheyStand) {
    // A java that notes the command lines of its parent and grandparent,
    // one of which is the setup's.
    const std::string java = box->Path("java"), seen = box->Path("seen");
    // Field 4 of /proc/PID/stat is the parent's process number, which leads from the script's
    // parent to its grandparent. The arguments in cmdline are separated by zero bytes, turned into
    // blanks here. Both levels are noted because a shell may stand between the setup and java. The
    // version line at the end lets the setup accept the script as a Java.
    ASSERT_TRUE(WriteFile(java,
                          "#!/bin/sh\n"
                          "up=$(cut -d' ' -f4 /proc/$PPID/stat)\n"
                          "tr '\\0' ' ' < /proc/$PPID/cmdline > " + seen + "\n"
                          "tr '\\0' ' ' < /proc/$up/cmdline >> " + seen + "\n"
                          "echo 'java version \"1.8.0\"'\n",
                          0755));
    ASSERT_TRUE(WriteFile(box->Path("answers"), Fill(*box, "ALWAYSCONTINUE\nINSTALLDIR={T}\nDERBYHOME={D}\n")));
    RunPlan plan = RedHat({});
    // The name of the saved file looks like a password answer on purpose. It has to be masked in
    // the process list, yet the file must still be created under its full name.
    plan.args = {"--answers",        box->Path("answers"), "--save-answers", box->Path("saved-DBPASS=hunter2"),
                 "ADMINPASS=s3cret", "JAVABIN=" + java,    "DBPASS=dbsecret"};
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    const std::string cmdline = ReadFile(seen).value_or("(none)");
    // This check comes first because it proves that the setup's command line was really captured.
    // With an empty or wrong text, the searches for the secrets below would succeed without
    // showing anything.
    EXPECT_NE(cmdline.find("ADMINPASS=*"), std::string::npos) << cmdline;
    for (const char* secret : {"s3cret", "dbsecret", "hunter2"}) {
        EXPECT_EQ(cmdline.find(secret), std::string::npos) << cmdline;
    }
    // The stored hash is that of the real password, so masking the argument has not changed the
    // value the setup works with.
    EXPECT_EQ(LineStarting(Conf(*box), "NetPassword"), "NetPassword \"" + Md5Hex("s3cret") + "\"");
    EXPECT_TRUE(fs::exists(box->Path("saved-DBPASS=hunter2")));
}

// ---- Java and the record of a run ----

TEST_F(Reading, ARefusedJavaIsNotOfferedAgain) {
    const std::string gcj = ExamplesDir() + "/fake-java/java";
    const std::string prompt = "Enter the full path of your JVM (java) executable";
    const std::string refusal = Frame("This product cannot use GCJ, please provide another version of Java.");
    // In the first row the GCJ java is found on the path and offered, Enter takes it, and after
    // the refusal the default is empty. In the second row it is typed by hand, so the default from
    // the path is still good and is offered both times.
    struct Row {
        int line;
        std::string path;  // PATH of the run
        std::string typed; // the first answer
        std::string first, again; // the defaults offered
    } rows[] = {
        // The java on the path is refused: Enter may not repeat it.
        {__LINE__, ExamplesDir() + "/fake-java:/usr/bin:/bin", "", gcj, ""},
        // A refused answer gives way to the java on the path.
        {__LINE__, "/usr/bin:/bin", gcj, WhichJava(), WhichJava()},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        RunPlan plan = RedHat({});
        plan.args = AllBut(b, {"JAVABIN"});
        plan.env = {"PATH=" + row.path};
        // An empty typed value makes the first line blank, which is the same as pressing Enter on
        // the default. The second line names a Java that is accepted, so the run can finish.
        plan.input = row.typed + "\n" + WhichJava() + "\n";
        auto r = b.Run(plan);
        ASSERT_EQ(r.status, 0) << r.Describe();
        ExpectShows(r, Ask(prompt, row.first, false) + refusal + Ask(prompt, row.again, false));
        EXPECT_EQ(LineStarting(Files(b)[2], "JAVA_BIN="), "JAVA_BIN=" + WhichJava());
    }
}

TEST_F(Reading, AnswersAreSavedWhenAServiceFailedToStart) {
    // The script fails with status 3 when the setup starts it, after the files have been written,
    // which leads to the final status -4.
    WriteFile(box->tree() + "/scripts/linux/redhat/vexal", "#!/bin/sh\nexit 3\n", 0755);
    RunPlan plan = RoadPlan(SampleRoad(*box));
    plan.args.push_back("--save-answers=" + box->Path("saved"));
    auto r = box->Run(plan);
    EXPECT_EQ(r.status, -4) << r.Describe();
    // The record must exist in spite of the failure status, so that the answers need not be given
    // again once the service has been put right.
    EXPECT_EQ(LineStarting(ReadFile(box->Path("saved")).value_or(""), "INSTALLDIR="), "INSTALLDIR=" + box->tree());
}

} // namespace
