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

class Reading : public SandboxTest {};

void ExpectNothingWritten(const Sandbox& b) {
    EXPECT_EQ(Entries(b.tree()), (std::set<std::string>{"dbgw.jar", "scripts", "vexal"}));
    EXPECT_FALSE(fs::exists(b.Etc("sysconfig/kavrionvars")));
    EXPECT_FALSE(fs::exists(b.Etc("kavrionvars")));
}

void ExpectEndsWith(const RunResult& r, const std::string& tail) {
    EXPECT_TRUE(r.out.ends_with(tail)) << "wanted the output to end with" << tail << r.Describe();
}

void ExpectShows(const RunResult& r, const std::string& text) {
    EXPECT_NE(r.out.find(text), std::string::npos) << "wanted" << text << r.Describe();
}

// Every question of a Derby installation answered on the command line but
// those named in but, attended (no ALWAYSCONTINUE).
std::vector<std::string> AllBut(const Sandbox& b, const std::set<std::string>& but,
                                const std::string& lang = "1") {
    const std::vector<std::string> all = {
        "LANG=" + lang,   "INSTALLDIR=" + b.tree(), "DATADIR=" + b.tree() + "/files",
        "HTTPPORT=8080",  "USESSL=y",               "HTTPSPORT=443",
        "ADMINNAME=admin", "ADMINPASS=pw",          "JAVABIN=" + WhichJava(),
        "DERBYHOME=" + ExamplesDir() + "/derby-home", "DBIP=127.0.0.1",
        "DBPORT=1527",    "DBNAME=kavriondb",       "DBUSER=root",
        "DBPASS=",        "CREATESCRIPTS=y",        "STARTSERVICES=n"};
    std::vector<std::string> out;
    for (const auto& a : all) {
        if (!but.count(a.substr(0, a.find('=')))) out.push_back(a);
    }
    return out;
}

RunPlan RedHat(RunPlan plan) {
    plan.etc_files = {"redhat-release"};
    plan.etc_dirs = RedHatEtcDirs();
    plan.deadline_ms = 30000;
    return plan;
}

std::string Conf(const Sandbox& b) { return ReadFile(b.tree() + "/vexal.conf").value_or("(none)"); }

// format with its "%s" replaced by texts in order.
std::string Say(std::string format, const std::vector<std::string>& texts) {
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
    return {Conf(b), ReadFile(b.tree() + "/files/global/qen/qenb.ini").value_or("(none)"),
            ReadFile(b.Etc("sysconfig/kavrionvars")).value_or("(none)")};
}

// Removes what a run wrote, so that the next one starts from a fresh server tree.
void FreshTree(const Sandbox& b) {
    fs::remove_all(b.tree());
    fs::copy(ExamplesDir() + "/server", b.tree(), fs::copy_options::recursive);
    fs::remove(b.Etc("sysconfig/kavrionvars"));
    for (const char* dir : {"rc.d/init.d", "rc.d/rc3.d", "rc.d/rc5.d"}) {
        for (const auto& name : Entries(b.Etc(dir))) fs::remove(b.Etc(dir) + "/" + name);
    }
}

// ---- Yes and no ----

TEST_F(Reading, YesNoWordsOfEachLanguageTypedPipedAndFiledAndReplayed) {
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
    enum Road { kTyped, kPiped, kFiled };
    for (const auto& row : rows) {
        const Language tr(row.lang);
        for (Road road : {kTyped, kPiped, kFiled}) {
            SCOPED_TRACE("row of line " + std::to_string(row.line) + ", road " + std::to_string(road));
            Sandbox b;
            RunPlan plan = RedHat({});
            plan.args = AllBut(b, {"USESSL", "CREATESCRIPTS"}, row.number);
            const std::string saved = b.Path("saved");
            if (road == kTyped) {
                plan.terminal = true;
                plan.dialogue = {
                    {Ask(tr("Do you want to use SSL to access the Web interface (y/n) ?"), tr.yes(), false),
                     row.word + "\n"},
                    {Ask(tr("Do you want to create startup scripts (y/n) ?"), tr.yes(), false), row.word + "\n"}};
            } else if (road == kPiped) {
                plan.input = row.word + "\n" + row.word + "\n";
                plan.args.push_back("--save-answers=" + saved);
            } else {
                ASSERT_TRUE(WriteFile(b.Path("answers"),
                                      "USESSL=" + row.word + "\nCREATESCRIPTS=" + row.word + "\n"));
                plan.args.push_back("--answers=" + b.Path("answers"));
            }
            auto r = b.Run(plan);
            ASSERT_EQ(r.status, 0) << r.Describe();
            EXPECT_EQ(LineStarting(Conf(b), "HTTPSServerPort"), row.yes ? "HTTPSServerPort 443" : "(none)");
            EXPECT_EQ(fs::exists(b.Etc("rc.d/init.d/vexal")), row.yes);
            if (road != kPiped) continue;

            // The record holds the letters understood and replays to the same files.
            const std::string recorded = ReadFile(saved).value_or("(none)");
            const std::string letter = row.yes ? tr.yes() : "n";
            EXPECT_NE(recorded.find("\nUSESSL=" + letter + "\n"), std::string::npos) << recorded;
            EXPECT_NE(recorded.find("\nCREATESCRIPTS=" + letter + "\n"), std::string::npos) << recorded;
            const auto files = Files(b);
            std::string replay = recorded;
            replay.replace(replay.find("#ADMINPASS="), 11, "ADMINPASS=pw");
            ASSERT_TRUE(WriteFile(saved, replay, 0600));
            FreshTree(b);
            RunPlan again = RedHat({});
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
    ExpectShows(r, confirm + Frame(Say(de("Error: please answer %s for yes or %s for no."), {yes_words, no_words})) +
                       confirm + "\n");
    ExpectShows(r, ssl + Frame(Say(de("Error: %s accepts %s for yes and %s for no."),
                                   {"USESSL", yes_words, no_words})) + ssl);
    EXPECT_EQ(LineStarting(Conf(*box), "DisableSSL"), "DisableSSL");
    EXPECT_TRUE(fs::exists(box->Etc("rc.d/init.d/vexal")));
    EXPECT_FALSE(fs::exists(box->tree() + "/services.log")) << "\"n\" without a line end was read as empty";
}

} // namespace
