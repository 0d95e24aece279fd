// database_test.cpp -- tests of the command runner and of the Java and
// database dialogue.
#include <gtest/gtest.h>
#include <sys/resource.h>
#include <unistd.h>

#include <chrono>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "config.h"
#include "setup.h"
#include "test_support.h"

using setup_test::Arguments;
using setup_test::CapturedStdout;
using setup_test::FedStdin;
using setup_test::TempDir;
using setup_test::WriteFile;

namespace {

// ---- execcmd ----

TEST(ExecCmd, CapturesBothOutputsAndTheExitCode) {
    // Each row gives execcmd a buffer of size bytes, and the expected text shows what fits. With
    // size 5, "abcdefghij" comes back as "abcd", since the last byte holds the terminator. The
    // 300000-byte row must still return 0: if the runner stopped reading once its 15 characters
    // were stored, tr would fail on the closed pipe. A command killed by a signal counts as -1,
    // and 127 is the shell's own status for an unknown command.
    struct Row {
        int line;
        const char* command;
        uint32_t size;
        int result;
        std::string output;
        bool exact; // else output is only a part of what is captured
        // clang-format off
    } rows[] = {
        {__LINE__, "echo hi", 64, 0, "hi\n", true},
        {__LINE__, "echo out; echo err >&2; exit 3", 64, 3, "out\nerr\n", true},
        {__LINE__, "kill -9 $$", 64, -1, "", true},
        {__LINE__, "no-such-command-of-qensetup", 256, 127, "not found", false},
        {__LINE__, "printf abcdefghij", 5, 0, "abcd", true},
        {__LINE__, "head -c 300000 /dev/zero | tr '\\0' x", 16, 0, std::string(15, 'x'), true},
    };
    // clang-format on
    for (const Row& r : rows) {
        // The '#' filling makes a missing terminator visible: the silent kill row expects an empty
        // string, so execcmd has to write the terminator even when there is no output.
        std::vector<char> out(r.size, '#');
        int result = execcmd(r.command, out.data(), r.size);
        EXPECT_EQ(result, r.result) << "line " << r.line << ", command " << r.command;
        std::string got = out.data();
        if (r.exact) {
            EXPECT_EQ(got, r.output) << "line " << r.line << ", command " << r.command;
        } else {
            // The shell words its "not found" message differently from system to system, so only
            // that part is looked for.
            EXPECT_NE(got.find(r.output), std::string::npos) << "line " << r.line << ": " << got;
        }
    }
}

// Adds user and system time of the test process. RUSAGE_SELF leaves out child processes, so the
// work of the shell and its commands does not count, only what the runner itself burns. One second
// and 250000 microseconds give 1.25.
double CpuSeconds() {
    rusage usage = {};
    getrusage(RUSAGE_SELF, &usage);
    return double(usage.ru_utime.tv_sec + usage.ru_stime.tv_sec) +
           double(usage.ru_utime.tv_usec + usage.ru_stime.tv_usec) / 1e6;
}

TEST(ExecCmd, WaitsWithoutSpinningAndEndsWithTheChild) {
    struct Row {
        int line;
        const char* command;
        int result;
        const char* output;
        // minWall proves that the runner waited for the command, maxWall that it did not wait too
        // long. In the last row the background sleep holds the pipe for 5 seconds, so a limit of 3
        // fails a runner that waits for the end of the output instead of the end of the command.
        double minWall, maxWall;
        // clang-format off
    } rows[] = {
        {__LINE__, "sleep 0.4; echo done", 0, "done\n", 0.4, 2.0},
        // Output closed early: the runner still waits for the end without spinning.
        {__LINE__, "exec >/dev/null 2>&1; sleep 0.3; exit 4", 4, "", 0.3, 2.0},
        // A background process keeps the pipe open; the command itself has ended.
        {__LINE__, "(sleep 5 &); echo quick", 0, "quick\n", 0.0, 3.0},
    };
    // clang-format on
    for (const Row& r : rows) {
        char out[64];
        // CPU time is read before the clock starts and again after it stops, so its span covers
        // the whole call.
        double cpu = CpuSeconds();
        auto start = std::chrono::steady_clock::now();
        int result = execcmd(r.command, out, sizeof out);
        double wall =
            std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
        cpu = CpuSeconds() - cpu;
        EXPECT_EQ(result, r.result) << "line " << r.line;
        EXPECT_STREQ(out, r.output) << "line " << r.line;
        EXPECT_GE(wall, r.minWall) << "line " << r.line;
        EXPECT_LT(wall, r.maxWall) << "line " << r.line;
        // The limit grows with the waiting time: after 0.4 seconds it is 0.09, whereas a polling
        // loop without pauses would use close to 0.4.
        EXPECT_LT(cpu, 0.05 + wall / 10) << "line " << r.line << ": CPU seconds while waiting";
    }
}

// ---- Java ----

class JavaTest : public testing::Test {
  protected:
    // answers is shared by the whole program, so it is cleared before each test. The directory
    // name holds a blank and an apostrophe, which splits or unbalances a shell command that quotes
    // the path carelessly.
    void SetUp() override {
        answers = {};
        std::string bin = dir / "my jdk's";
        mkdir(bin.c_str(), 0755);
        java = bin + "/java";
        WriteFile(java, "#!/bin/sh\necho 'java version \"17\"' >&2\n", 0755);
        gcj = dir / "gcj-java";
        // The first line looks like that of an ordinary Java; only the second names libgcj.
        WriteFile(gcj,
                  "#!/bin/sh\necho 'java version \"1.4.2\"'\necho 'gij (GNU libgcj) version 4.1'\n",
                  0755);
    }
    TempDir dir;
    std::string java, gcj;
};

TEST_F(JavaTest, AcceptsAJavaInADirectoryWithBlanksAndQuotes) {
    Arguments given({"ALWAYSCONTINUE", "JAVABIN=" + java}, 1);
    CapturedStdout output;
    JavaPhase();
    EXPECT_EQ(answers.javabin, java);
}

TEST_F(JavaTest, DefaultsToTheJavaOnThePath) {
    // The value is copied into a string because the pointer from getenv may no longer hold it once
    // setenv has replaced PATH.
    std::string savedPath = getenv("PATH") ? getenv("PATH") : "";
    // The test directory comes first so that its java is found before an installed one; the system
    // directories stay for the ordinary commands.
    setenv("PATH", (dir.path + "/my jdk's:/usr/bin:/bin").c_str(), 1);
    Arguments given({"ALWAYSCONTINUE"}, 1);
    CapturedStdout output;
    JavaPhase();
    std::string shown = output.Text();
    setenv("PATH", savedPath.c_str(), 1);
    EXPECT_EQ(answers.javabin, java);
    // The whole output is compared: an unattended run still shows the question with its default in
    // brackets, and nothing after it.
    EXPECT_EQ(shown, "Enter the full path of your JVM (java) executable\n-->> [" + java + "] ");
}

TEST_F(JavaTest, RefusesGcjAndWhatCannotRun) {
    // The third row appends a shell command to a valid path. The answer must be taken as one file
    // name, which does not exist. An empty JAVABIN is refused too, without falling back to the
    // java on the path.
    struct Row {
        int line;
        std::string javabin;
        const char* message;
        // clang-format off
    } rows[] = {
        {__LINE__, gcj, "This product cannot use GCJ, please provide another version of Java."},
        {__LINE__, dir / "none", "Cannot execute the specified java executable."},
        {__LINE__, java + "; touch " + dir / "pwned", "Cannot execute the specified java executable."},
        {__LINE__, "", "Cannot execute the specified java executable."},
    };
    // clang-format on
    for (const Row& r : rows) {
        Arguments given({"ALWAYSCONTINUE", "JAVABIN=" + r.javabin}, 1);
        // EXPECT_EXIT runs the block in a child process and matches the message against stderr
        // only, hence the dup2 that sends stdout there. Should JavaPhase return, exit(0) makes the
        // row fail, as 255 is expected.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                JavaPhase();
                exit(0);
            },
            testing::ExitedWithCode(255), r.message)
            << "line " << r.line;
    }
    // The child shares the file system with the test, so a file made by the appended touch would
    // be found here.
    EXPECT_NE(access((dir / "pwned").c_str(), F_OK), 0) << "an answer ran a command";
}

// ---- Database ----

class DatabaseTest : public testing::Test {
  protected:
    // installdir is set by hand because InstallDirPhase does not run here and the expected class
    // paths end in its dbgw.jar. Only derby gets lib/derbyclient.jar, which lets install.path
    // serve elsewhere as a directory without Derby. The jars are empty: the phase has to accept
    // them by their presence alone.
    void SetUp() override {
        answers = {};
        snprintf(answers.installdir, sizeof answers.installdir, "%s", install.path.c_str());
        mkdir((derby / "lib").c_str(), 0755);
        WriteFile(derby / "lib/derbyclient.jar", "");
        WriteFile(install / "mysql.jar", "");
    }
    // Comparing with this result requires that CryptStr gives the same text each time for the same
    // password. The buffer takes 32 characters and the terminator.
    std::string Crypt(const char* password) {
        char out[33];
        CryptStr(out, password);
        return out;
    }
    TempDir install, derby;
};

TEST_F(DatabaseTest, UnattendedChoiceFillsTheConnection) {
    // The / binds tighter than the +, so this is a colon followed by the full path, ready to
    // append to a class path.
    std::string dbgw = ":" + install / "dbgw.jar";
    // The first and third rows pin the defaults, including port 1527 for Derby and 3306 for MySQL.
    // The second names both databases and expects Derby to win. The last uses a password of
    // exactly 15 bytes, the longest accepted. derbyArg is 1 where DERBYHOME came as an argument.
    struct Row {
        int line;
        std::vector<std::string> argv;
        std::string driver, url, classpath, user, password;
        int derbyArg;
        // clang-format off
    } rows[] = {
        {__LINE__, {"DERBYHOME=" + derby.path},
         "org.apache.derby.jdbc.ClientDriver", "derby://127.0.0.1:1527/kavriondb;create=true",
         derby / "lib/derbyclient.jar" + dbgw, "root", "", 1},
        {__LINE__, {"DERBYHOME=" + derby.path, "MYSQLCONNECTORJAR=" + install / "mysql.jar", "DBIP=10.0.0.5",
                    "DBPORT=1600", "DBNAME=db", "DBUSER=app", "DBPASS=pw"},
         "org.apache.derby.jdbc.ClientDriver", "derby://10.0.0.5:1600/db;create=true",
         derby / "lib/derbyclient.jar" + dbgw, "app", "pw", 1},
        {__LINE__, {"MYSQLCONNECTORJAR=" + install / "mysql.jar"},
         "com.mysql.jdbc.Driver", "mysql://127.0.0.1:3306/kavriondb?useUnicode=true&characterEncoding=UTF-8",
         install / "mysql.jar" + dbgw, "root", "", 0},
        {__LINE__, {"CLASSPATH=/a.jar", "JDBCDRIVER=x.Driver", "JDBCURL=db2://h:1/d", "DBPASS=fifteen-bytes!!"},
         "x.Driver", "db2://h:1/d", "/a.jar" + dbgw, "root", "fifteen-bytes!!", 0},
    };
    // clang-format on
    for (const Row& r : rows) {
        std::vector<std::string> argv = r.argv;
        argv.insert(argv.begin(), "ALWAYSCONTINUE");
        Arguments given(argv, 1);
        CapturedStdout output;
        DatabasePhase();
        std::string shown = output.Text();
        EXPECT_EQ(answers.jdbcdriver, r.driver) << "line " << r.line;
        EXPECT_EQ(answers.jdbcurl, r.url) << "line " << r.line;
        EXPECT_EQ(answers.classpath, r.classpath) << "line " << r.line;
        EXPECT_EQ(answers.dbuser, r.user) << "line " << r.line;
        EXPECT_EQ(answers.dbcrypt, Crypt(r.password.c_str())) << "line " << r.line;
        EXPECT_EQ(answers.derbyArg, r.derbyArg) << "line " << r.line;
        // With the database fixed by arguments, not even the text of the choice questions may
        // appear.
        EXPECT_EQ(shown.find("Do you want to use"), std::string::npos)
            << "line " << r.line << shown;
    }
}

TEST_F(DatabaseTest, RefusalsEndTheRun) {
    struct Row {
        int line;
        std::vector<std::string> argv;
        // 1 runs the row unattended, 0 interactively.
        int mode;
        const char* message;
    };
    // The message is used as a regular expression, so its parentheses are escaped; otherwise they
    // would form groups and not match the printed ones.
    const char* kNoDatabase =
        "Error: no database chosen: give DERBYHOME \\(or USEDERBY=y\\) for Derby, "
        "MYSQLCONNECTORJAR \\(or USEMYSQL=y\\) for MySQL, or CLASSPATH, JDBCDRIVER and JDBCURL "
        "for another JDBC database.";
    // clang-format off
    const Row rows[] = {
        {__LINE__, {"ALWAYSCONTINUE"}, 1, kNoDatabase},
        {__LINE__, {"ALWAYSCONTINUE", "CLASSPATH=/a.jar", "JDBCURL=u"}, 1, kNoDatabase},
        {__LINE__, {"ALWAYSCONTINUE", "USEDERBY=n", "USEMYSQL=0"}, 1, kNoDatabase},
        // USEDERBY and USEMYSQL choose as the questions would.
        {__LINE__, {"ALWAYSCONTINUE", "USEDERBY=y"}, 1,
         "Cannot find lib/derbyclient.jar in the specified directory."},
        {__LINE__, {"ALWAYSCONTINUE", "DERBYHOME=" + install.path}, 1,
         "Cannot find lib/derbyclient.jar in the specified directory."},
        {__LINE__, {"ALWAYSCONTINUE", "MYSQLCONNECTORJAR=" + install.path}, 1, "Error: Invalid path to jar file"},
        {__LINE__, {"ALWAYSCONTINUE", "DERBYHOME=" + derby.path, "DBPASS=0123456789abcdef"}, 1,
         "Error: the database password cannot be longer than 15 characters."},
        // Interactively, a retry that would get the same argument again stops too.
        {__LINE__, {"DERBYHOME=" + install.path}, 0,
         "Cannot find lib/derbyclient.jar in the specified directory.(.|\n)*"
         "Error: the answer given on the command line was refused."},
        {__LINE__, {"DERBYHOME=" + derby.path, "DBPASS=0123456789abcdef"}, 0,
         "cannot be longer than 15 characters.(.|\n)*the answer given on the command line was refused."},
    };
    // clang-format on
    for (const Row& r : rows) {
        Arguments given(r.argv, r.mode);
        // Blank lines take the default of each question, so an interactive row gets past the
        // questions and stops only at the refusal.
        FedStdin input("\n\n\n\n\n\n");
        // DERBY_HOME is set inside the child, which leaves the environment of the test process
        // alone. It makes the default directory of the USEDERBY=y row one without the Derby jar.
        EXPECT_EXIT(
            {
                dup2(2, 1);
                setenv("DERBY_HOME", install.path.c_str(), 1); // no lib/derbyclient.jar
                DatabasePhase();
                exit(0);
            },
            testing::ExitedWithCode(255), r.message)
            << "line " << r.line;
    }
}

TEST_F(DatabaseTest, InteractiveJarErrorReturnsToTheChoice) {
    Arguments given({"DBPASS=secret"}, 0);
    // The lines answer in turn: no to Derby, yes to MySQL, a jar that does not exist, then yes to
    // Derby, its directory, and blanks for the remaining defaults. The password comes from the
    // argument and takes no line.
    FedStdin input("n\ny\n" + install / "missing.jar\n" + "y\n" + derby.path + "\n\n\n\n\n");
    CapturedStdout output;
    DatabasePhase();
    std::string shown = output.Text();
    EXPECT_NE(shown.find("\n**** Error: Invalid path to jar file ****\n"), std::string::npos)
        << shown;
    size_t first = shown.find("Do you want to use a DERBY database");
    // This must be an ASSERT: if nothing was found, first + 1 would wrap to 0 and the second
    // search would start from the beginning.
    ASSERT_NE(first, std::string::npos) << shown;
    EXPECT_NE(shown.find("Do you want to use a DERBY database", first + 1), std::string::npos)
        << shown;
    EXPECT_EQ(answers.jdbcurl, std::string("derby://127.0.0.1:1527/kavriondb;create=true"));
    // Derby was chosen here by answering the questions, not by an argument, so the flag stays 0
    // although the URL is the same as in the unattended case.
    EXPECT_EQ(answers.derbyArg, 0);
    EXPECT_EQ(answers.dbcrypt, Crypt("secret"));
}

} // namespace
