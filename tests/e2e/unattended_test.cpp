// unattended_test.cpp -- qensetup run from a script (ALWAYSCONTINUE): transcripts, files, refusals.
#include <sys/stat.h>

#include <algorithm>
#include <filesystem>
#include <functional>
#include <regex>
#include <set>
#include <string>
#include <vector>

#include "road.h"
#include "sandbox.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

class Unattended : public SandboxTest {};

unsigned Mode(const std::string& path) {
    struct stat s {};
    return stat(path.c_str(), &s) == 0 ? s.st_mode & 07777 : 0;
}

TEST_F(Unattended, OverviewRoadPrintsTheExactTranscript) {
    Road road = SampleRoad(*box);
    auto r = box->Run(RoadPlan(road));
    ASSERT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(r.err, "");

    Screen screen = SplitScreen(r.out);
    ASSERT_EQ(screen.banner.size(), 5u) << r.out;
    EXPECT_EQ(screen.banner[0], "Kavrion setup v.5.1.1.0 (054.82)");
    EXPECT_TRUE(std::regex_search(screen.banner[4], std::regex(" [0-9]{4}\\.$")))
        << "the legal notice ends with the build year: " << screen.banner[4];
    EXPECT_EQ(screen.menu, MenuLines());
    EXPECT_EQ(screen.rest, RoadTranscript(road));
}

TEST_F(Unattended, OverviewRoadWritesTheExactFilesAndStartsTheServer) {
    Road road = SampleRoad(*box);
    auto r = box->Run(RoadPlan(road));
    ASSERT_EQ(r.status, 0) << r.Describe();

    const std::string conf = road.installdir + "/vexal.conf";
    const std::string ini = road.installdir + "/files/global/qen/qenb.ini";
    const std::string vars = box->Etc("sysconfig/kavrionvars");
    EXPECT_EQ(ReadFile(conf).value_or("(none)"), RoadVexalConf(road));
    EXPECT_EQ(ReadFile(ini).value_or("(none)"), RoadQenIni(road));
    EXPECT_EQ(ReadFile(vars).value_or("(none)"), RoadKavrionvars(road));
    for (const auto& path : {conf, ini, vars}) {
        EXPECT_EQ(Mode(path), 0600u) << path << " holds a password digest or the database password";
    }
    EXPECT_FALSE(fs::exists(box->Etc("kavrionvars"))) << "only /etc/sysconfig gets the variables";
    // Nothing but the files themselves is left beside them.
    EXPECT_EQ(Entries(road.installdir + "/files/global/qen"), std::set<std::string>{"qenb.ini"});
    EXPECT_EQ(Entries(box->Etc("sysconfig")), std::set<std::string>{"kavrionvars"});
    EXPECT_EQ(Entries(road.installdir),
              (std::set<std::string>{"dbgw.jar", "files", "scripts", "server.db", "services.log",
                                     "vexal", "vexal.conf", "vexal.log"}));

    EXPECT_EQ(ReadFile(road.installdir + "/vexal.log").value_or("(none)"),
              "[-c] [" + conf + "] [-d] [-v] [3] [-exit]\n");
    EXPECT_EQ(ReadFile(road.installdir + "/services.log").value_or("(none)"),
              "redhat dbgw start\nredhat vexal start\nredhat vxagent start\n");
}

TEST_F(Unattended, EveryLanguageSpeaksAndWritesItsOwnTexts) {
    for (const char* code : {"en", "es", "fr", "de", "it", "ptBR", "ko", "ja", "zhCN", "zhTW"}) {
        SCOPED_TRACE(code);
        Sandbox b;
        Road road = SampleRoad(b);
        road.lang = code;
        auto r = b.Run(RoadPlan(road));
        ASSERT_EQ(r.status, 0) << r.Describe();
        EXPECT_EQ(SplitScreen(r.out).rest, RoadTranscript(road));
        EXPECT_EQ(ReadFile(road.installdir + "/vexal.conf").value_or("(none)"), RoadVexalConf(road));
        if (road.lang != "en") {
            EXPECT_NE(RoadVexalConf(road), RoadVexalConf(SampleRoad(b))) << "no translated role names";
        }
    }
}

struct Branch {
    int line;
    std::vector<std::string> args; // after ALWAYSCONTINUE, INSTALLDIR and ADMINPASS
    std::string url, classpath, driver, user, password;
};

TEST_F(Unattended, DatabaseBranchesFillTheGatewaySettings) {
    const Branch rows[] = {
        {__LINE__, {"DERBYHOME={D}"}, "derby://127.0.0.1:1527/kavriondb;create=true",
         "{D}/lib/derbyclient.jar:{T}/dbgw.jar", "org.apache.derby.jdbc.ClientDriver", "root", ""},
        {__LINE__, {"DERBYHOME={D}", "DBIP=10.0.0.7", "DBPORT=1600", "DBNAME=deploy", "DBUSER=kav",
                    "DBPASS=fifteen-chars15"},
         "derby://10.0.0.7:1600/deploy;create=true", "{D}/lib/derbyclient.jar:{T}/dbgw.jar",
         "org.apache.derby.jdbc.ClientDriver", "kav", "fifteen-chars15"},
        {__LINE__, {"MYSQLCONNECTORJAR={T}/mysql.jar"},
         "mysql://127.0.0.1:3306/kavriondb?useUnicode=true&characterEncoding=UTF-8",
         "{T}/mysql.jar:{T}/dbgw.jar", "com.mysql.jdbc.Driver", "root", ""},
        {__LINE__, {"MYSQLCONNECTORJAR={T}/mysql.jar", "DBIP=db.lan", "DBPORT=3307", "DBNAME=deploy",
                    "DBPASS=p=q"},
         "mysql://db.lan:3307/deploy?useUnicode=true&characterEncoding=UTF-8",
         "{T}/mysql.jar:{T}/dbgw.jar", "com.mysql.jdbc.Driver", "root", "p=q"},
        {__LINE__, {"CLASSPATH=/opt/db/a.jar:/opt/db/b.jar", "JDBCDRIVER=com.example.Driver",
                    "JDBCURL=example://db:50000/deploy", "DBUSER=db2inst1", "DBPASS=x"},
         "example://db:50000/deploy", "/opt/db/a.jar:/opt/db/b.jar:{T}/dbgw.jar",
         "com.example.Driver", "db2inst1", "x"},
        // Derby wins when both are given.
        {__LINE__, {"MYSQLCONNECTORJAR={T}/mysql.jar", "DERBYHOME={D}"},
         "derby://127.0.0.1:1527/kavriondb;create=true", "{D}/lib/derbyclient.jar:{T}/dbgw.jar",
         "org.apache.derby.jdbc.ClientDriver", "root", ""},
    };
    for (const auto& row : rows) {
        Sandbox b;
        WriteFile(b.tree() + "/mysql.jar", "");
        RunPlan plan;
        plan.args = {"ALWAYSCONTINUE", "INSTALLDIR=" + b.tree(), "ADMINPASS=pw"};
        for (const auto& a : Fill(b, row.args)) plan.args.push_back(a);
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        auto r = b.Run(plan);
        ASSERT_EQ(r.status, 0) << r.Describe();
        std::string ini = ReadFile(b.tree() + "/files/global/qen/qenb.ini").value_or("(none)");
        std::string vars = ReadFile(b.Etc("kavrionvars")).value_or("(none)");
        EXPECT_EQ(LineStarting(ini, "ODBC_Source="), "ODBC_Source=" + row.url);
        EXPECT_EQ(LineStarting(ini, "ODBC_Username="), "ODBC_Username=" + row.user);
        EXPECT_EQ(LineStarting(ini, "ODBC_Password="), "ODBC_Password=" + Scramble(row.password));
        EXPECT_EQ(LineStarting(vars, "DBGW_CLASSPATH="), "DBGW_CLASSPATH=" + Fill(b, row.classpath));
        EXPECT_EQ(LineStarting(vars, "JDBC_DRIVER="), "JDBC_DRIVER=" + row.driver);
    }
}

struct Refusal {
    int line;
    std::vector<std::string> args;
    std::string message; // the error frame that ends the output
    int status;
    std::vector<std::string> env = {};
    int uid = 0;
    std::function<void(const Sandbox&)> prepare = nullptr;
};

TEST_F(Unattended, RefusedAnswersEndTheRunBeforeAnythingIsWritten) {
    const std::string need_db = "Error: no database chosen: give DERBYHOME (or USEDERBY=y) for Derby, MYSQLCONNECTORJAR (or "
                                "USEMYSQL=y) for MySQL, or CLASSPATH, JDBCDRIVER and JDBCURL for another JDBC database.";
    const Refusal rows[] = {
        {__LINE__, {"ALWAYSCONTINUE", "INSTALLDIR={T}", "DERBYHOME={D}"},
         "Error: You must provide a web console administrator password (ADMINPASS)", -1},
        {__LINE__, {"ALWAYSCONTINUE", "INSTALLDIR={S}/nowhere", "ADMINPASS=pw", "DERBYHOME={D}"},
         "Can not find the `vexal` executable in the specified directory", -1},
        {__LINE__, {"ALWAYSCONTINUE", "INSTALLDIR={S}/other", "ADMINPASS=pw", "DERBYHOME={D}"},
         "Can not find the `vexal` executable in the specified directory", -1, {}, 0,
         [](const Sandbox& b) { fs::create_directories(b.Path("other/vexal")); }},
        {__LINE__, {"ALWAYSCONTINUE", "INSTALLDIR={T}", "ADMINPASS=pw", "JAVABIN={S}/nojava", "DERBYHOME={D}"},
         "Cannot execute the specified java executable.", -1},
        {__LINE__, {"ALWAYSCONTINUE", "INSTALLDIR={T}", "ADMINPASS=pw", "JAVABIN={E}/fake-java/java", "DERBYHOME={D}"},
         "This product cannot use GCJ, please provide another version of Java.", -1},
        // "which java" finds nothing: no default, and " -version" cannot run.
        {__LINE__, {"ALWAYSCONTINUE", "INSTALLDIR={T}", "ADMINPASS=pw", "DERBYHOME={D}"},
         "Cannot execute the specified java executable.", -1, {"PATH={S}/bin"}, 0,
         [](const Sandbox& b) {
             fs::create_directories(b.Path("bin"));
             fs::create_symlink("/usr/bin/which", b.Path("bin/which"));
         }},
        {__LINE__, {"ALWAYSCONTINUE", "INSTALLDIR={T}", "ADMINPASS=pw"}, need_db, -1},
        {__LINE__, {"ALWAYSCONTINUE", "INSTALLDIR={T}", "ADMINPASS=pw", "CLASSPATH=/a.jar", "JDBCDRIVER=x.Driver"},
         need_db, -1},
        {__LINE__, {"ALWAYSCONTINUE", "INSTALLDIR={T}", "ADMINPASS=pw", "MYSQLCONNECTORJAR={S}/none.jar"},
         "Error: Invalid path to jar file", -1},
        {__LINE__, {"ALWAYSCONTINUE", "INSTALLDIR={T}", "ADMINPASS=pw", "MYSQLCONNECTORJAR={T}/scripts"},
         "Error: Invalid path to jar file", -1},
        {__LINE__, {"ALWAYSCONTINUE", "INSTALLDIR={T}", "ADMINPASS=pw", "MYSQLCONNECTORJAR"},
         "Error: Invalid path to jar file", -1},
        {__LINE__, {"ALWAYSCONTINUE", "INSTALLDIR={T}", "ADMINPASS=pw", "DERBYHOME={T}"},
         "Cannot find lib/derbyclient.jar in the specified directory.", -1},
        // The scrambled form keeps 15 bytes: a longer password could never log in.
        {__LINE__, {"ALWAYSCONTINUE", "INSTALLDIR={T}", "ADMINPASS=pw", "DERBYHOME={D}", "DBPASS=0123456789abcdef"},
         "Error: the database password cannot be longer than 15 characters.", -1},
        // A cut administrator password would be stored as one that can never log in.
        {__LINE__, {"ALWAYSCONTINUE", "INSTALLDIR={T}", "ADMINPASS=01234567890123456789012345678901", "DERBYHOME={D}"},
         "Error: the administrator password cannot be longer than 31 characters.", -1},
        {__LINE__, {"ALWAYSCONTINUE", "INSTALLDIR={T}", "ADMINPASS=pw", "DERBYHOME={D}"},
         "You must be root to launch the setup of the product: Kavrion", 1, {}, 65534},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        if (row.prepare) row.prepare(b);
        RunPlan plan;
        plan.args = Fill(b, row.args);
        plan.env = Fill(b, row.env);
        plan.uid = row.uid;
        plan.etc_files = {"redhat-release"};
        plan.etc_dirs = RedHatEtcDirs();
        auto r = b.Run(plan);
        EXPECT_EQ(r.status, row.status) << r.Describe();
        const std::string frame = Frame(row.message);
        EXPECT_TRUE(r.out.size() >= frame.size() && r.out.ends_with(frame))
            << "wanted the output to end with" << frame << r.Describe();
        EXPECT_EQ(r.err, "");
        EXPECT_FALSE(fs::exists(b.tree() + "/vexal.conf"));
        EXPECT_FALSE(fs::exists(b.tree() + "/vexal.log"));
        EXPECT_FALSE(fs::exists(b.Etc("sysconfig/kavrionvars")));
    }
}

TEST_F(Unattended, UseSslArgumentsTakeTheYesLetterOfTheLanguageToo) {
    struct Row {
        int line;
        std::string lang, arg;
        bool ssl;
    } rows[] = {
        {__LINE__, "en", "USESSL=1", true},  {__LINE__, "en", "USESSL=Y", true},
        {__LINE__, "en", "USESSL=y", true},  {__LINE__, "en", "USESSL", true},
        {__LINE__, "en", "USESSL=", true},   {__LINE__, "en", "USESSL=yes", true},
        {__LINE__, "en", "USESSL=0", false}, {__LINE__, "en", "USESSL=n", false},
        {__LINE__, "fr", "USESSL=o", true},  {__LINE__, "fr", "USESSL=O", true},
        {__LINE__, "fr", "USESSL=1", true},  {__LINE__, "fr", "USESSL=y", true},
        {__LINE__, "fr", "USESSL", true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line) + ": " + row.lang + " " + row.arg);
        Sandbox b;
        RunPlan plan;
        plan.args = {"ALWAYSCONTINUE", "LANG=" + row.lang, "INSTALLDIR=" + b.tree(), "ADMINPASS=pw",
                     "DERBYHOME=" + ExamplesDir() + "/derby-home", row.arg};
        auto r = b.Run(plan);
        ASSERT_EQ(r.status, 0) << r.Describe();
        const std::string conf = ReadFile(b.tree() + "/vexal.conf").value_or("");
        const std::string https_prompt = Ask(Language(row.lang)("Enter the HTTPS console port"), "443");
        EXPECT_EQ(LineStarting(conf, "HTTPSServerPort"), row.ssl ? "HTTPSServerPort 443" : "(none)");
        EXPECT_EQ(LineStarting(conf, "#DisableSSL") != "(none)", row.ssl);
        EXPECT_EQ(LineStarting(conf, "DisableSSL") != "(none)", !row.ssl);
        EXPECT_EQ(r.out.find(https_prompt) != std::string::npos, row.ssl) << r.out;
    }
}

TEST_F(Unattended, LanguageAnswersChooseByCodeOrNumber) {
    struct Row {
        int line;
        std::string arg, code; // code "": refused
    } rows[] = {
        {__LINE__, "LANG=3", "fr"},     {__LINE__, "LANG=fr", "fr"},    {__LINE__, "LANG=fR", "fr"},
        {__LINE__, "LANG=r", ""},       {__LINE__, "LANG=FR", "fr"},    {__LINE__, "LANG=Fr", "fr"},
        {__LINE__, "LANG=pt", ""},      {__LINE__, "LANG=ptbr", "ptBR"}, {__LINE__, "LANG=br", ""},
        {__LINE__, "LANG=zh", ""},      {__LINE__, "LANG=zhtw", "zhTW"}, {__LINE__, "LANG=tw", ""},
        {__LINE__, "LANG=s", ""},       {__LINE__, "LANG=o", ""},       {__LINE__, "LANG=a", ""},
        {__LINE__, "LANG=german", ""},  {__LINE__, "LANG=0", ""},       {__LINE__, "LANG=11", ""},
        {__LINE__, "LANG=-2", ""},      {__LINE__, "LANG=", "en"},      {__LINE__, "LANG", "en"},
        {__LINE__, "LANG= 2", ""},      {__LINE__, "LANG=2abc", ""},    {__LINE__, "LANG=10", "zhTW"},
        // Matched exactly: an argument that merely holds "LANG" does not answer it.
        {__LINE__, "ADMINNAME=4LANG", "en"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line) + ": " + row.arg);
        Sandbox b;
        RunPlan plan;
        plan.args = {"ALWAYSCONTINUE", row.arg, "INSTALLDIR=" + b.tree(), "ADMINPASS=pw",
                     "DERBYHOME=" + ExamplesDir() + "/derby-home"};
        auto r = b.Run(plan);
        if (row.code.empty()) {
            EXPECT_EQ(r.status, -1) << r.Describe();
            EXPECT_FALSE(std::filesystem::exists(b.tree() + "/vexal.conf"));
            continue;
        }
        ASSERT_EQ(r.status, 0) << r.Describe();
        const std::string conf = ReadFile(b.tree() + "/vexal.conf").value_or("");
        EXPECT_EQ(LineStarting(conf, "LangID"), "LangID \"" + row.code + "\"");
    }
}

TEST_F(Unattended, ArgumentsAnswerEveryQuestionWhoseKeyTheyHold) {
    struct Row {
        int line;
        std::vector<std::string> args;
        std::vector<std::string> lines; // lines of vexal.conf
        int status = 0;
        std::string frame = "";         // an error frame that ends the output
    } rows[] = {
        // HTTPSPORT=... does not hold "HTTPPORT".
        {__LINE__, {"HTTPSPORT=8443"}, {"HTTPServerPort 8080", "HTTPSServerPort 8443"}},
        {__LINE__, {"HTTPPORT=9000", "HTTPPORT=9001"}, {}, -1,
         "Error: HTTPPORT is given twice on the command line: HTTPPORT=9000 and HTTPPORT=9001."},
        {__LINE__, {"ADMINNAME=4LANG"}, {"HTTPAdminName \"4LANG\""}},
        {__LINE__, {"DATADIR={S}/data"}, {"DataDir \"{S}/data\""}},
        {__LINE__, {"DATADIR={T}"}, {"#DataDir \"{T}\""}},
        // Without "=" the answer is empty, not the default, and refused.
        {__LINE__, {"DATADIR"}, {}, -1, "Error: DATADIR must be an absolute path (starting with /)."},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        RunPlan plan;
        plan.args = {"ALWAYSCONTINUE", "INSTALLDIR=" + b.tree(), "ADMINPASS=pw",
                     "DERBYHOME=" + ExamplesDir() + "/derby-home"};
        for (const auto& a : Fill(b, row.args)) plan.args.push_back(a);
        auto r = b.Run(plan);
        ASSERT_EQ(r.status, row.status) << r.Describe();
        const std::string conf = ReadFile(b.tree() + "/vexal.conf").value_or("");
        for (const auto& line : Fill(b, row.lines)) {
            EXPECT_EQ(LineStarting(conf, line), line) << conf;
        }
        if (!row.frame.empty()) {
            EXPECT_TRUE(r.out.ends_with(Frame(row.frame))) << r.Describe();
        }
    }
}

TEST_F(Unattended, HelpPrintsUsageAndDoesNothingElse) {
    const std::vector<std::string> rows[] = {{"--help"}, {"-h"}, {"ALWAYSCONTINUE", "ADMINPASS=pw", "--help"}};
    for (const auto& args : rows) {
        SCOPED_TRACE(args.back());
        Sandbox b;
        RunPlan plan;
        plan.args = args;
        plan.input = "y\n";
        plan.etc_files = {"redhat-release"};
        plan.etc_dirs = RedHatEtcDirs();
        auto r = b.Run(plan);
        EXPECT_EQ(r.status, 0) << r.Describe();
        for (const char* word : {"ALWAYSCONTINUE", "INSTALLDIR", "ADMINPASS", "DBPASS", "STARTSERVICES", "254",
                                 "252", "exact and case-sensitive", "DERBYHOME selects Derby and wins"}) {
            EXPECT_NE(r.out.find(word), std::string::npos) << "usage without " << word << r.Describe();
        }
        EXPECT_EQ(r.out.find("-->>"), std::string::npos) << "help asked a question" << r.Describe();
        EXPECT_EQ(Entries(b.tree()), (std::set<std::string>{"dbgw.jar", "scripts", "vexal"}));
        EXPECT_TRUE(Entries(b.Etc("")).count("sysconfig") && Entries(b.Etc("sysconfig")).empty());
    }
}

TEST_F(Unattended, PasswordArgumentsAreHiddenFromTheProcessList) {
    RunPlan plan = RoadPlan(SampleRoad(*box));
    plan.args = {"ALWAYSCONTINUE", "INSTALLDIR=" + box->tree(), "ADMINPASS=s3cret",
                 "DERBYHOME=" + ExamplesDir() + "/derby-home", "DBPASS=dbsecret"};
    plan.env = {"VEXAL_STANDIN=show-setup"};
    auto r = box->Run(plan);
    ASSERT_EQ(r.status, 0) << r.Describe();
    const std::string shown = ReadFile(box->tree() + "/setup.cmdline").value_or("(not recorded)");
    EXPECT_NE(shown.find("ADMINPASS="), std::string::npos) << shown;
    EXPECT_EQ(shown.find("s3cret"), std::string::npos) << shown;
    EXPECT_EQ(shown.find("dbsecret"), std::string::npos) << shown;
    // The masked arguments were read before they were masked.
    const std::string conf = ReadFile(box->tree() + "/vexal.conf").value_or("");
    const std::string ini = ReadFile(box->tree() + "/files/global/qen/qenb.ini").value_or("");
    EXPECT_EQ(LineStarting(conf, "NetPassword"), "NetPassword \"" + Md5Hex("s3cret") + "\"");
    EXPECT_EQ(LineStarting(ini, "ODBC_Password="), "ODBC_Password=" + Scramble("dbsecret"));
}

TEST_F(Unattended, AnswersInShellCommandsAreQuoted) {
    // A server directory whose name a shell would split or run.
    for (const std::string name : {"it's my server", "srv $(touch injected) `touch injected`"}) {
        SCOPED_TRACE(name);
        Sandbox b;
        const std::string dir = b.Path(name);
        fs::copy(b.tree(), dir, fs::copy_options::recursive);
        RunPlan plan;
        plan.cwd = dir;
        plan.args = {"ALWAYSCONTINUE", "INSTALLDIR=" + dir, "ADMINPASS=pw",
                     "DERBYHOME=" + ExamplesDir() + "/derby-home"};
        auto r = b.Run(plan);
        EXPECT_EQ(r.status, 0) << r.Describe();
        EXPECT_EQ(ReadFile(dir + "/vexal.log").value_or("(none)"),
                  "[-c] [" + dir + "/vexal.conf] [-d] [-v] [3] [-exit]\n");
        EXPECT_FALSE(fs::exists(dir + "/injected"));
    }

    // A java path with a blank works; one with a command in it is refused.
    fs::create_directories(box->Path("ja va"));
    fs::create_symlink(WhichJava(), box->Path("ja va/java"));
    RunPlan plan;
    plan.args = {"ALWAYSCONTINUE", "INSTALLDIR=" + box->tree(), "ADMINPASS=pw",
                 "DERBYHOME=" + ExamplesDir() + "/derby-home", "JAVABIN=" + box->Path("ja va/java")};
    auto r = box->Run(plan);
    EXPECT_EQ(r.status, 0) << r.Describe();
    EXPECT_EQ(LineStarting(ReadFile(box->Etc("kavrionvars")).value_or(""), "JAVA_BIN="),
              "JAVA_BIN='" + box->Path("ja va/java") + "'");

    plan.args.back() = "JAVABIN=" + WhichJava() + "; touch " + box->Path("injected") + ";";
    r = box->Run(plan);
    EXPECT_EQ(r.status, -1) << r.Describe();
    EXPECT_TRUE(r.out.ends_with(Frame("Cannot execute the specified java executable."))) << r.Describe();
    EXPECT_FALSE(fs::exists(box->Path("injected")));
}

TEST_F(Unattended, LongAndNonAsciiAnswersStayWithinTheirBuffers) {
    struct Row {
        int line;
        std::string arg;
        std::string file, line_start, want; // a line of a written file, when the run gets that far
        std::vector<int> statuses;          // the statuses that may end the run
    } rows[] = {
        // Refused, never cut.
        {__LINE__, "ADMINNAME=" + std::string(100, 'n'), "", "", "", {-1}},
        {__LINE__, "HTTPPORT=" + std::string(100, '8'), "", "", "", {-1}},
        {__LINE__, "DBUSER=" + std::string(100, 'u'), "", "", "", {-1}},
        {__LINE__, "DBUSER=" + std::string(62, 'u'), "ini", "ODBC_Username=", "ODBC_Username=" + std::string(62, 'u'), {0}},
        {__LINE__, "ADMINNAME=Administrateur général", "conf", "HTTPAdminName",
         "HTTPAdminName \"Administrateur général\"", {0}},
        {__LINE__, "DBNAME=base_données", "ini", "ODBC_Source=",
         "ODBC_Source=derby://127.0.0.1:1527/base_données;create=true", {0}},
        {__LINE__, "ADMINPASS=" + std::string(40, 'p'), "", "", "", {0, -1}},
        {__LINE__, "INSTALLDIR=/" + std::string(1500, 'i'), "", "", "", {-1}},
        {__LINE__, "JAVABIN=/" + std::string(1500, 'j'), "", "", "", {-1}},
        {__LINE__, "DATADIR={S}/" + std::string(1020, 'd'), "", "", "", {-1, -3}},
        {__LINE__, "DERBYHOME={S}/" + std::string(1020, 'h'), "", "", "", {-1}},
        {__LINE__, "JDBCURL=" + std::string(1500, 'x'), "", "", "", {0, -1}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        RunPlan plan;
        // The row's argument replaces the one of the same key.
        plan.args = {"ALWAYSCONTINUE", Fill(b, row.arg), "INSTALLDIR=" + b.tree(), "ADMINPASS=pw",
                     "DERBYHOME=" + ExamplesDir() + "/derby-home"};
        const std::string key = row.arg.substr(0, row.arg.find('=') + 1);
        for (size_t i = 2; i < plan.args.size(); i++) {
            if (plan.args[i].starts_with(key)) plan.args.erase(plan.args.begin() + long(i));
        }
        auto r = b.Run(plan);
        EXPECT_NE(std::find(row.statuses.begin(), row.statuses.end(), r.status), row.statuses.end())
            << r.Describe();
        EXPECT_EQ(r.signal, 0) << r.Describe();
        EXPECT_EQ(r.err, "") << r.Describe();
        if (row.file.empty()) continue;
        const std::string text =
            ReadFile(row.file == "conf" ? b.tree() + "/vexal.conf" : b.tree() + "/files/global/qen/qenb.ini")
                .value_or("(none)");
        EXPECT_EQ(LineStarting(text, row.line_start), row.want);
    }
}

} // namespace
