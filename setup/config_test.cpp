// config_test.cpp -- tests of the configuration file writers, the directory
// tree creation and the scrambled database password.
#include <dirent.h>
#include <gtest/gtest.h>
#include <signal.h>
#include <sys/resource.h>
#include <sys/stat.h>

#include <algorithm>
#include <cstdlib>
#include <string>
#include <vector>

#include "config.h"
#include "os/os.h"
#include "setup.h"
#include "test_support.h"

using setup_test::CapturedStdout;
using setup_test::ReadFile;
using setup_test::TempDir;
using setup_test::WriteFile;

namespace {

// The names in a directory, "." and ".." left out.
std::vector<std::string> Names(const std::string& dir) {
    // The names come in whatever order readdir gives, so a test that expects several sorts them
    // first. A directory that cannot be opened gives an empty list, just like an empty directory.
    std::vector<std::string> names;
    if (DIR* d = opendir(dir.c_str())) {
        while (dirent* e = readdir(d)) {
            std::string name = e->d_name;
            if (name != "." && name != "..") names.push_back(name);
        }
        closedir(d);
    }
    return names;
}

// The structure starts zeroed, so a path that cannot be examined gives 0, which fails a comparison
// with 0600.
mode_t Permissions(const std::string& path) {
    struct stat st = {};
    stat(path.c_str(), &st);
    return st.st_mode & 0777;
}

// Limits the size of files this process writes while alive, so that a write
// fails part way as on a full disk.
struct FileSizeLimit {
    // The limits found at construction, put back by the destructor. The object has to live in a
    // block that ends before longer files are written again.
    rlimit saved = {};
    explicit FileSizeLimit(rlim_t bytes) {
        // With the default action a write past the limit would kill the test process. With SIGXFSZ
        // ignored the write fails with EFBIG instead, so the code under test sees an ordinary
        // error.
        signal(SIGXFSZ, SIG_IGN);
        getrlimit(RLIMIT_FSIZE, &saved);
        rlimit limit = saved;
        // Only the soft limit is lowered: an unprivileged process could not raise a lowered hard
        // limit again, and the destructor could not restore it.
        limit.rlim_cur = bytes;
        setrlimit(RLIMIT_FSIZE, &limit);
    }
    ~FileSizeLimit() {
        setrlimit(RLIMIT_FSIZE, &saved);
        signal(SIGXFSZ, SIG_DFL);
    }
};

// Gives each test its own TempDir, since googletest builds a new fixture object for every test; no
// test sees files written by another.
class ConfigTest : public testing::Test {
  protected:
    void SetUp() override {
        setenv("LC_ALL", "C.UTF-8", 1);
        // EncodingType belongs to the whole process and 0 is taken as not yet detected, so a value
        // found by an earlier test is kept.
        if (EncodingType == 0) DetectEncodingFromUnix();
    }
    TempDir dir;
};

// ---- CryptStr ----

// Recovers the password as the database gateway does.
std::string Uncrypt(const std::string& hex) {
    // Byte i stands in hex digits 2i and 2i+1: byte 3, for example, is read from positions 6 and
    // 7.
    auto byte = [&](size_t i) { return uint8_t(std::stoul(hex.substr(2 * i, 2), nullptr, 16)); };
    // The loop below stops at this length and also at entry 15, because the length byte can hold
    // more than 15 while only 15 characters are stored.
    size_t length = byte(0) ^ cryptkey[0];
    std::string password;
    for (size_t i = 1; i <= length && i < 16; i++)
        password += char(byte(i) ^ cryptkey[i]);
    return password;
}

// Each row goes through CryptStr and back through Uncrypt. The longest row has exactly 15
// characters, the most that survives whole, and the last row has bytes above 0x7F, which would go
// wrong if char were sign-extended into the hex digits.
TEST(CryptStr, ScramblesLengthAndFifteenBytes) {
    struct Row {
        int line;
        std::string password;
    } rows[] = {{__LINE__, ""},
                {__LINE__, "a"},
                {__LINE__, "secret"},
                {__LINE__, "fifteen-bytes!!"},
                {__LINE__, std::string("\xff\x80 hi", 5)}};
    for (const Row& r : rows) {
        char out[40];
        // The filler makes the strlen check meaningful: it gives 32 only when CryptStr itself has
        // put the NUL at out[32].
        memset(out, '#', sizeof out);
        CryptStr(out, r.password.c_str());
        ASSERT_EQ(strlen(out), 32u) << "line " << r.line;
        EXPECT_EQ(strspn(out, "0123456789ABCDEF"), 32u) << "line " << r.line << ": " << out;
        EXPECT_EQ(Uncrypt(out), r.password) << "line " << r.line << ": " << out;
    }
    // This buffer has the smallest size CryptStr allows: 32 digits and the NUL.
    char empty[33];
    CryptStr(empty, "");
    char wanted[33] = {};
    // XOR with zero changes nothing, so a zero length followed by zero padding has to come out as
    // the key itself. Each snprintf writes two digits and a NUL that the next one overwrites; the
    // last starts at offset 30 and ends at byte 32, the end of the buffer.
    for (size_t i = 0; i < 16; i++)
        snprintf(wanted + 2 * i, 3, "%02X", unsigned(cryptkey[i]));
    EXPECT_STREQ(empty, wanted);

    char a[33], b[33];
    // Both passwords have 17 characters and share the first 15, "0123456789abcde"; they differ
    // only in the last two.
    CryptStr(a, "0123456789abcdefX");
    CryptStr(b, "0123456789abcdeYZ");
    EXPECT_STREQ(a, b) << "only 15 bytes and the length are kept";
}

// ---- oscreatetree ----

TEST_F(ConfigTest, CreateTreeMakesParentsAndAcceptsWhatExists) {
    // This regular file serves two rows: as the path itself it counts as something standing there
    // and gives 0, while "file/x" needs it as a parent directory and gives -1.
    WriteFile(dir / "file", "x");
    struct Row {
        int line;
        std::string path;
        int result;
        std::string made; // a directory that exists afterwards, or ""
        // clang-format off
    } rows[] = {
        {__LINE__, dir / "a/b/c///", 0, dir / "a/b/c"},
        {__LINE__, dir / "a//d", 0, dir / "a/d"},
        {__LINE__, dir / "file", 0, ""},
        {__LINE__, dir / "file/x", -1, ""},
        {__LINE__, "", 0, ""},
    };
    // clang-format on
    for (const Row& r : rows) {
        // The rows share one directory and run in order, so in the second one "a" already exists
        // and only "d" has to be made.
        EXPECT_EQ(oscreatetree(r.path.c_str()), r.result)
            << "line " << r.line << ", path " << r.path;
        if (!r.made.empty()) {
            EXPECT_EQ(osisdir(r.made.c_str()), 1) << "line " << r.line;
        }
    }
    EXPECT_EQ(oscreatetree(nullptr), -1);
}

// ---- vexal.conf ----

int WriteConf(const std::string& installdir, const std::string& datadir, int ssl,
              const char* adminname = "admin") {
    return CreateVexalConf(installdir.c_str(), datadir.c_str(), ssl, "8080", ssl ? "443" : "",
                           adminname, "5EBE2294ECD0E0F08EAB7690D2A6EE69", "en");
}

TEST_F(ConfigTest, VexalConfHoldsAllLinesWithSsl) {
    ASSERT_EQ(WriteConf(dir.path, dir / "files", 1), 0);
    // The whole text is compared, so a changed order or a lost line shows up here. The data
    // directory differs from the install directory, which is why DataDir is an active line and not
    // a commented one.
    EXPECT_EQ(ReadFile(dir / "vexal.conf"),
              "BaseDir \"" + dir.path +
                  "\"\n"
                  "DataDir \"" +
                  dir.path +
                  "/files\"\n"
                  "NetPassword \"5EBE2294ECD0E0F08EAB7690D2A6EE69\"\n"
                  "#Interfaces ipaddr1 ipaddr2\n"
                  "#DisableSSL\n"
                  "HTTPAdminName \"admin\"\n"
                  "HTTPServerPort 8080\n"
                  "HTTPSServerPort 443\n"
                  "LangID \"en\"\n"
                  "DefaultGroup \"Default\"\n"
                  "DefaultStartPage \"net://global/qen/bootcode.pak\"\n"
                  "HTTPRoles Administrators {\n"
                  "    Members \"Administrators\"\n"
                  "    AllowPages \"*\"\n"
                  "    AllowGroups \"*\"\n"
                  "}\n"
                  "HTTPRoles Operators {\n"
                  "    Members \"Operators\"\n"
                  "    AllowPages \"*\"\n"
                  "    AllowGroups \"*\"\n"
                  "}\n"
                  "Tunnels ODBC {\n"
                  "    RemoteHost \"localhost\"\n"
                  "    RemotePort 2020\n"
                  "}\n");
    EXPECT_EQ(Permissions(dir / "vexal.conf"), 0600u);
}

TEST_F(ConfigTest, VexalConfLinesThatDependOnTheAnswers) {
    std::string upper = dir.path;
    for (char& c : upper)
        c = char(toupper(c));
    struct Row {
        int line;
        std::string datadir;
        int ssl;
        std::vector<std::string> present;
        std::vector<std::string> absent;
        // clang-format off
    } rows[] = {
        {__LINE__, dir.path, 1, {"\n#DataDir \"" + dir.path + "\"\n"}, {"\nDataDir"}},
        // Paths are case-sensitive: another case is another directory.
        {__LINE__, upper, 1, {"\nDataDir \"" + upper + "\"\n"}, {"#DataDir"}},
        {__LINE__, "", 1, {"\n#DataDir \"\"\n"}, {"\nDataDir"}},
        {__LINE__, "/srv/data", 1, {"\nDataDir \"/srv/data\"\n"}, {"#DataDir"}},
        {__LINE__, "/srv/data", 0, {"\nDisableSSL\n"}, {"#DisableSSL", "HTTPSServerPort"}},
    };
    // clang-format on
    for (const Row& r : rows) {
        ASSERT_EQ(WriteConf(dir.path, r.datadir, r.ssl), 0) << "line " << r.line;
        std::string text = ReadFile(dir / "vexal.conf");
        // The leading newline in the searched texts separates active from commented-out lines:
        // "\nDataDir" does not match inside "\n#DataDir".
        for (const std::string& s : r.present)
            EXPECT_NE(text.find(s), std::string::npos)
                << "line " << r.line << ": " << s << " missing in\n"
                << text;
        for (const std::string& s : r.absent)
            EXPECT_EQ(text.find(s), std::string::npos)
                << "line " << r.line << ": " << s << " present in\n"
                << text;
    }
}

TEST_F(ConfigTest, VexalConfReplacesTheOldFileAndKeepsOneCopyOfIt) {
    // The old file is given the wider mode 0644, so that finding 0600 on the copy proves the mode
    // is not taken over from the original.
    WriteFile(dir / "vexal.conf", "old settings that must go\n", 0644);
    std::string shown;
    {
        CapturedStdout output;
        ASSERT_EQ(WriteConf(dir.path, dir / "files", 1), 0);
        shown = output.Text();
    }
    std::string text = ReadFile(dir / "vexal.conf");
    // With position 0, rfind can match only at the very start, so this checks that the text begins
    // with BaseDir.
    EXPECT_EQ(text.rfind("BaseDir", 0), 0u) << text;
    EXPECT_EQ(text.find("old settings"), std::string::npos);
    EXPECT_EQ(ReadFile(dir / "vexal.conf.bak"), "old settings that must go\n");
    EXPECT_EQ(Permissions(dir / "vexal.conf.bak"), 0600u);
    // The slash binds tighter than the plus, so the full stop and the newline are joined on as
    // part of the name: the text ends in the path of the copy followed by ".\n".
    EXPECT_EQ(shown, "The previous file has been kept as " + dir / "vexal.conf.bak.\n");

    // The next write replaces the copy with the version it replaces.
    {
        CapturedStdout output;
        // SSL is off this time, so the new text differs from the first one, and a copy made from
        // the wrong version would be noticed.
        ASSERT_EQ(WriteConf(dir.path, dir / "files", 0), 0);
    }
    EXPECT_EQ(ReadFile(dir / "vexal.conf.bak"), text);
    auto names = Names(dir.path);
    std::sort(names.begin(), names.end());
    // The exact list also shows that no temporary file stays behind.
    EXPECT_EQ(names, (std::vector<std::string>{"vexal.conf", "vexal.conf.bak"}));
}

TEST_F(ConfigTest, APreviousFileThatCannotBeKeptIsNotReplaced) {
    WriteFile(dir / "vexal.conf", "old conf\n", 0600);
    mkdir((dir / "vexal.conf.bak").c_str(), 0755); // the copy cannot take this name
    // A file cannot be renamed over a directory, so the copy fails, and the replacement has to be
    // given up before the old file is touched.
    EXPECT_EQ(WriteConf(dir.path, dir / "files", 1), -1);
    EXPECT_EQ(ReadFile(dir / "vexal.conf"), "old conf\n");
    auto names = Names(dir.path);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"vexal.conf", "vexal.conf.bak"}));
}

// A run killed while writing leaves NAME.tmp; the next one replaces it.
TEST_F(ConfigTest, TheLeftoversOfAKilledRunAreReplaced) {
    // The new file and the copy each have a temporary name of their own, so a leftover of both is
    // planted; neither may block the new run.
    WriteFile(dir / "vexal.conf", "old conf\n", 0600);
    WriteFile(dir / "vexal.conf.tmp", "half a new con", 0600);
    WriteFile(dir / "vexal.conf.bak.tmp", "half a co", 0600);
    {
        CapturedStdout output;
        ASSERT_EQ(WriteConf(dir.path, dir / "files", 1), 0);
    }
    EXPECT_EQ(ReadFile(dir / "vexal.conf.bak"), "old conf\n");
    EXPECT_EQ(ReadFile(dir / "vexal.conf").rfind("BaseDir", 0), 0u);
    auto names = Names(dir.path);
    std::sort(names.begin(), names.end());
    EXPECT_EQ(names, (std::vector<std::string>{"vexal.conf", "vexal.conf.bak"}));
}

// Only a missing file is absent: any other failure to look at it fails the write.
TEST_F(ConfigTest, AProbeThatFailsOtherwiseThanMissingFailsTheWrite) {
    // The previous vexal.conf cannot be examined (a link to itself): it is not
    // taken for absent and replaced without its copy.
    symlink("vexal.conf", (dir / "vexal.conf").c_str());
    // Following the link fails with ELOOP, not with the ENOENT of a missing file.
    EXPECT_EQ(WriteConf(dir.path, dir / "files", 1), -1);
    // readdir lists the link itself without following it, so this shows both that it is still
    // there and that nothing was added.
    EXPECT_EQ(Names(dir.path), std::vector<std::string>{"vexal.conf"});

    // The first place's directory is a file, not a missing directory: the
    // variables do not go to the second place.
    WriteFile(dir / "sysconfig", "", 0600);
    std::string first = dir / "sysconfig/kavrionvars";
    std::string second = dir / "kavrionvars";
    // The failure here is ENOTDIR. A missing directory gives ENOENT and does lead on to the second
    // place, as StartupVarsGoToTheFirstPlaceThatCanBeCreated checks.
    EXPECT_EQ(CreateStartupVars(std::vector<const char*>{first.c_str(), second.c_str()}, "/b",
                                "D", "j", "c", "d"),
              -1);
    EXPECT_FALSE(access(second.c_str(), F_OK) == 0);
}

TEST_F(ConfigTest, AShortWriteKeepsTheOldFiles) {
    WriteFile(dir / "vexal.conf", "old conf\n", 0600);
    // A complete file is written before the limit applies, so that the second call has something
    // to keep. The temporary vector and strings live until the end of the full expression, long
    // enough for the span and pointers passed.
    ASSERT_EQ(CreateStartupVars(std::vector<const char*>{(dir / "kavrionvars").c_str()},
                                dir.path.c_str(), "D", "/usr/bin/java", "/cp", "Driver"),
              0);
    std::string vars = ReadFile(dir / "kavrionvars");
    int conf, startup;
    {
        // Both new texts are longer than 100 bytes, vexal.conf by its fixed lines and kavrionvars
        // by the 200 letters of the java path, so the files can be opened but not completed.
        FileSizeLimit limit(100);
        conf = WriteConf(dir.path, dir / "files", 1);
        startup = CreateStartupVars(std::vector<const char*>{(dir / "kavrionvars").c_str()},
                                    dir.path.c_str(), "D", std::string(200, 'j').c_str(), "/cp",
                                    "Driver");
    }
    // The results are checked after the block, so that the limit no longer applies to what the
    // test framework writes.
    EXPECT_EQ(conf, -1);
    EXPECT_EQ(startup, -1);
    EXPECT_EQ(ReadFile(dir / "vexal.conf"), "old conf\n");
    EXPECT_EQ(ReadFile(dir / "kavrionvars"), vars);
    auto names = Names(dir.path);
    std::sort(names.begin(), names.end());
    // No .bak is expected for either file: a write that fails leaves no copy behind.
    EXPECT_EQ(names, (std::vector<std::string>{"kavrionvars", "vexal.conf"}));
}

TEST_F(ConfigTest, VexalConfKeepsNonAsciiAnswersAsTyped) {
    // The escapes are the UTF-8 bytes of two accented letters. Under the UTF-8 locale set by the
    // fixture the native and the written form are the same, so the bytes must come back unchanged.
    ASSERT_EQ(WriteConf(dir.path, dir / "files", 1, "J\xc3\xa9r\xc3\xb4me"), 0);
    EXPECT_NE(ReadFile(dir / "vexal.conf").find("HTTPAdminName \"J\xc3\xa9r\xc3\xb4me\"\n"),
              std::string::npos);
}

TEST_F(ConfigTest, VexalConfInAMissingDirectoryFails) {
    // Unlike CreateQenIni, which builds its own directory, CreateVexalConf needs the install
    // directory to exist.
    EXPECT_EQ(WriteConf(dir / "missing", dir / "files", 1), -1);
}

// ---- qenb.ini ----

TEST_F(ConfigTest, QenIniIsWrittenBelowTheDataDirectoryAndReported) {
    // Neither "deep" nor "deep/data" exists yet, so every level down to global/qen has to be
    // created.
    std::string data = dir / "deep/data";
    CapturedStdout output;
    int result =
        CreateQenIni("/unused", data.c_str(), "derby://127.0.0.1:1527/kavriondb;create=true",
                     "root", "5A57AE107DA50FDAA549E8B058BC32BA");
    std::string shown = output.Text();
    ASSERT_EQ(result, 0) << shown;
    std::string path = data + "/global/qen/qenb.ini";
    EXPECT_EQ(ReadFile(path), "[Settings]\n"
                              "ODBC_Source=derby://127.0.0.1:1527/kavriondb;create=true\n"
                              "ODBC_Username=root\n"
                              "ODBC_Password=5A57AE107DA50FDAA549E8B058BC32BA\n");
    EXPECT_EQ(Permissions(path), 0600u);
    // The scrambled password goes into the file, but the console gets only the word "hidden".
    EXPECT_EQ(shown, "\nFile " + path +
                         " created successfully.\n"
                         "URL to access database: derby://127.0.0.1:1527/kavriondb;create=true\n"
                         "Username to access the database: root\n"
                         "Password to access the database: hidden\n");
}

TEST_F(ConfigTest, QenIniFailuresNameWhatCouldNotBeCreated) {
    WriteFile(dir / "plainfile", "x");
    setup_test::TempDir other;
    oscreatetree((other / "global").c_str());
    // Here a regular file takes the name of the directory. oscreatetree accepts whatever stands at
    // the path, so the failure surfaces one step later, when qenb.ini is created; in the first row
    // making the directory already fails.
    WriteFile(other / "global/qen", "x");
    struct Row {
        int line;
        std::string datadir;
        std::string shown;
        // clang-format off
    } rows[] = {
        {__LINE__, dir / "plainfile",
         "\n**** Cannot create directory " + dir / "plainfile/global/qen: Not a directory ****\n"},
        {__LINE__, other.path,
         "\n**** Cannot create file " + other / "global/qen/qenb.ini: Not a directory ****\n"},
    };
    // clang-format on
    for (const Row& r : rows) {
        CapturedStdout output;
        int result = CreateQenIni("", r.datadir.c_str(), "url", "user", "pw");
        EXPECT_EQ(result, -1) << "line " << r.line;
        EXPECT_EQ(output.Text(), r.shown) << "line " << r.line;
    }
}

TEST_F(ConfigTest, QenIniShortWriteKeepsTheOldFile) {
    std::string qen = dir / "global/qen";
    oscreatetree(qen.c_str());
    WriteFile(qen + "/qenb.ini", "[Settings]\nold\n");
    std::string longUrl(300, 'u');
    int result;
    std::string shown;
    {
        FileSizeLimit limit(100);
        CapturedStdout output;
        result = CreateQenIni("", dir.path.c_str(), longUrl.c_str(), "root", "X");
        shown = output.Text();
    }
    EXPECT_EQ(result, -1);
    // The reason is the text of EFBIG. It has to survive the removal of the temporary file, which
    // happens after the failed write and could change errno.
    EXPECT_EQ(shown, "\n**** Cannot create file " + qen + "/qenb.ini: File too large ****\n");
    EXPECT_EQ(ReadFile(qen + "/qenb.ini"), "[Settings]\nold\n");
    EXPECT_EQ(Names(qen), std::vector<std::string>{"qenb.ini"});
}

// ---- kavrionvars ----

TEST_F(ConfigTest, StartupVarsGoToTheFirstPlaceThatCanBeCreated) {
    // The directory "sysconfig" does not exist at first, so the second place is used. Once it is
    // made further down, the same list leads to the first.
    std::string first = dir / "sysconfig/kavrionvars";
    std::string second = dir / "kavrionvars";
    std::vector<const char*> places = {first.c_str(), second.c_str()};
    ASSERT_EQ(CreateStartupVars(places, "/opt/srv", "5EBE2294ECD0E0F08EAB7690D2A6EE69",
                                "/usr/bin/java", "/opt/derby/lib/derbyclient.jar:/opt/srv/dbgw.jar",
                                "org.apache.derby.jdbc.ClientDriver"),
              0);
    EXPECT_EQ(ReadFile(second), "# OS Deployment Server startup script common variables\n"
                                "VEXAL_DIR=\"/opt/srv\"\n"
                                "VEXAL_PWD=\"5EBE2294ECD0E0F08EAB7690D2A6EE69\"\n"
                                "JAVA_BIN=/usr/bin/java\n"
                                "DBGW_CLASSPATH=/opt/derby/lib/derbyclient.jar:/opt/srv/dbgw.jar\n"
                                "JDBC_DRIVER=org.apache.derby.jdbc.ClientDriver\n");
    EXPECT_EQ(Permissions(second), 0600u);

    oscreatetree((dir / "sysconfig").c_str());
    ASSERT_EQ(CreateStartupVars(places, "/b", "D", "j", "c", "d"), 0);
    EXPECT_NE(ReadFile(first).find("VEXAL_DIR=\"/b\"\n"), std::string::npos);

    std::string none = dir / "no/where";
    std::vector<const char*> missing = {none.c_str(), none.c_str()};
    EXPECT_EQ(CreateStartupVars(missing, "/b", "D", "j", "c", "d"), -1);
}

// A start-up script sources the file: every value must come back as given.
TEST_F(ConfigTest, StartupVarsCanBeSourcedWhateverTheValues) {
    struct Row {
        int line;
        std::string installdir, javabin, classpath;
        std::string line4; // the JAVA_BIN line as written
        // clang-format off
    } rows[] = {
        {__LINE__, "/opt/srv", "/usr/bin/java", "/a.jar:/opt/srv/dbgw.jar", "JAVA_BIN=/usr/bin/java"},
        {__LINE__, "/opt/my server", "/opt/ja va/java", "/a.jar:/opt/my server/dbgw.jar",
         "JAVA_BIN='/opt/ja va/java'"},
        {__LINE__, "/opt/it's $HOME `id` *", "/j;touch pwned", "~/a.jar:$(touch pwned)",
         "JAVA_BIN='/j;touch pwned'"},
        {__LINE__, "/opt/donn\xc3\xa9" "es", "/opt/j\xc3\xa0/java", "/x.jar\n/y.jar",
         "JAVA_BIN=/opt/j\xc3\xa0/java"},
    };
    // clang-format on
    for (const Row& r : rows) {
        std::string vars = dir / "kavrionvars";
        std::vector<const char*> places = {vars.c_str()};
        {
            // All rows write the same file, so from the second one on a previous file is replaced
            // and reported; the capture holds that message.
            CapturedStdout output;
            ASSERT_EQ(CreateStartupVars(places, r.installdir.c_str(), "D1", r.javabin.c_str(),
                                        r.classpath.c_str(), "org.Driver"),
                      0)
                << "line " << r.line;
        }
        std::string text = ReadFile(vars);
        // The newlines on both sides make this a match of the whole line, so it also shows that
        // plain paths and accented letters stay unquoted.
        EXPECT_NE(text.find("\n" + r.line4 + "\n"), std::string::npos) << "line " << r.line << "\n"
                                                                       << text;
        // The shell works in the temporary directory, so a "touch pwned" that got executed would
        // leave its file there. printf repeats its format for every argument, giving five values
        // each followed by "|", and the double quotes keep spaces and newlines inside one
        // argument.
        std::string command = "cd '" + dir.path + "' && . ./kavrionvars && printf '%s|' " +
                              "\"$VEXAL_DIR\" \"$VEXAL_PWD\" \"$JAVA_BIN\" \"$DBGW_CLASSPATH\" " +
                              "\"$JDBC_DRIVER\"";
        FILE* shell = popen(command.c_str(), "r");
        ASSERT_NE(shell, nullptr);
        std::string got;
        // The output is read to its end before pclose, so the shell is not cut off while it is
        // still printing.
        for (int c; (c = fgetc(shell)) != EOF;)
            got += char(c);
        EXPECT_EQ(pclose(shell), 0) << "line " << r.line;
        EXPECT_EQ(got, r.installdir + "|D1|" + r.javabin + "|" + r.classpath + "|org.Driver|")
            << "line " << r.line << "\n"
            << text;
        EXPECT_NE(access((dir / "pwned").c_str(), F_OK), 0) << "line " << r.line;
    }
}

} // namespace
