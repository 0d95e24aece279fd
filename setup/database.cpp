// database.cpp -- the command runner and the Java and database dialogue.
#include <poll.h>
#include <sys/wait.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "config.h"
#include "i18n/i18n.h"
#include "os/os.h"
#include "output/output.h"
#include "setup.h"

// ---- Command runner ----

// Reads what the pipe holds now into out (keeping it NUL-terminated within
// size) and drops what does not fit. Returns the number of bytes read.
static uint64_t DrainPipe(uint32_t handle, char* out, uint32_t size, uint32_t* used) {
    // Counts dropped bytes too, so that execcmd can tell a silent pipe from one whose output no
    // longer fits.
    uint64_t total = 0;
    for (;;) {
        char spill[4096];
        int64_t n;
        // The test of size comes first because size - 1 would wrap around for 0. One byte is kept
        // for the NUL: with size 1024 and 1000 bytes used, at most 23 more are read, and after
        // that everything goes to spill.
        if (size > 0 && *used < size - 1) {
            n = ospread(handle, out + *used, size - 1 - *used);
            if (n > 0) {
                *used += uint32_t(n);
                out[*used] = '\0';
            }
        } else {
            // Reading on after out is full keeps the pipe from filling up, which would block the
            // child in its write and keep it from ending.
            n = ospread(handle, spill, sizeof spill);
        }
        if (n <= 0) return total;
        total += uint64_t(n);
    }
}

// Runs command and returns its exit code, or -1 when it could not be started or was ended by a
// signal. The loop alternates between asking for the child's state and emptying its pipe, so a
// command may print more than out can hold; the surplus is lost without an error.
int execcmd(const char* command, char* out, uint32_t size) {
    uint32_t output = 0;
    uint32_t used = 0;
    if (size > 0) out[0] = '\0';
    fflush(stdout); // the child must not inherit, nor overtake, our pending output
    int32_t pid = ospopen(command, nullptr, &output, 3);
    if (pid < 0) return -1;

    int result = -1;
    bool hangup = false;
    for (;;) {
        int32_t running = 0;
        int32_t code = -1;
        ospstatus(pid, &running, &code);
        if (!running) {
            result = code; // -1 when a signal ended the child
            break;
        }
        if (hangup) {
            // Output is over: sleep until the child ends, leaving it for ospstatus to collect.
            siginfo_t info;
            // If waitid fails for another reason than an interruption, it returns at once; the
            // pause of 10 ms keeps the loop from spinning.
            if (waitid(P_PID, id_t(pid), &info, WEXITED | WNOWAIT) != 0 && errno != EINTR) {
                poll(nullptr, 0, 10);
            }
            continue;
        }
        // The handle is one higher than the file descriptor that poll needs.
        pollfd watch = {int(output) - 1, POLLIN, 0};
        // The wait is limited to 100 ms because the child can end while a process it started still
        // holds the pipe open; then no hangup comes, and only ospstatus shows the end.
        if (poll(&watch, 1, 100) > 0) {
            uint64_t got = DrainPipe(output, out, size, &used);
            // A hangup can be reported while bytes are still in the pipe, so it counts only once a
            // drain has found nothing.
            if (got == 0 && (watch.revents & (POLLHUP | POLLERR | POLLNVAL))) hangup = true;
        }
    }
    // The child may have printed between the last drain and its end, so the rest is fetched before
    // the handle is closed.
    DrainPipe(output, out, size, &used);
    ospclose(pid, 0, output, 0);
    return result;
}

// ---- Java ----

void JavaPhase() {
    char* javabin = answers.javabin;
    memset(javabin, 0, sizeof answers.javabin);
    int found = execcmd("which java", javabin, sizeof answers.javabin);
    // The text is checked as well as the exit code, so that a message in place of a path is not
    // taken for one.
    if (found == 0 && !strstr(javabin, "no java in") && !strstr(javabin, "not found")) {
        // Keeps the first line only, without its newline, since the path is used as the default
        // answer.
        char* end = strchr(javabin, '\n');
        if (end) *end = '\0';
    } else {
        javabin[0] = '\0';
    }

    char onPath[kAnswerMax]; // the java on the path, the default until it is refused
    snprintf(onPath, sizeof onPath, "%s", javabin);
    for (;;) {
        getparameter("JAVABIN", javabin, kAnswerMax, 0,
                     i18n("Enter the full path of your JVM (java) executable"), javabin, 0);
        // Leaves four bytes for each character of the answer, the length of a single quote written
        // as '\'' for the shell, and a few for the enclosing quotes and the NUL.
        char quoted[4 * kAnswerMax + 8];
        char command[sizeof quoted + 16];
        char packed[3 * sizeof command + 1];
        char version[1024];
        // Quoting makes the answer a single word for the shell, so a path with spaces still names
        // one program.
        ShellQuote(javabin, quoted, sizeof quoted);
        snprintf(command, sizeof command, "%s -version", quoted);
        ToPacked(command, packed, sizeof packed);
        const bool runs = execcmd(packed, version, sizeof version) == 0;
        // A java is accepted only when it runs with exit code 0 and its output does not mention
        // gcj; this is the only way out of the loop other than ending the program.
        if (runs && !strstr(version, "gcj")) return;
        if (!runs) {
            ErrorFrame(i18n("Cannot execute the specified java executable."));
        } else {
            ErrorFrame(
                i18n("This product cannot use GCJ, please provide another version of Java."));
        }
        RetryOrExit("JAVABIN");
        // A refused java is not offered again: Enter would only repeat the refusal.
        if (strcmp(onPath, javabin) == 0) onPath[0] = 0;
        // The next round offers the java from the path again, or nothing when that one was
        // refused, but not the answer just rejected.
        snprintf(javabin, kAnswerMax, "%s", onPath);
    }
}

// ---- Database ----

enum class DbBranch { Derby, MySql, Generic };

// The database the product suggests when none of the others is chosen: its
// driver jars in the default instance owner's home, its driver and URL form.
static constexpr const char* kVendorClassPath =
    "/home/db2inst1/sqllib/java/db2jcc.jar:/home/db2inst1/sqllib/java/db2jcc_license_cu.jar";
static constexpr const char* kVendorDriver = "com.ibm.db2.jcc.DB2Driver";
static constexpr const char* kVendorUrl = "db2://127.0.0.1:60000/%s";

// Whether the yes/no question key is put: always in an attended run; in an
// unattended one only when an argument answers it.
static bool Asked(const char* key) {
    // Only the presence of the argument counts here; its value is dropped, and getparameter
    // handles the answer itself.
    char scratch[kAnswerMax];
    return !unattended || getargs(key, scratch, sizeof scratch);
}

// Derby comes before MySQL, and an argument naming the Derby folder settles the choice without a
// question. MYSQLCONNECTORJAR counts only after Derby has been declined or, in an unattended run,
// not been answered: an attended run with that argument is still asked about Derby first.
static DbBranch ChooseBranch() {
    char scratch[kAnswerMax];
    answers.derbyArg = getargs("DERBYHOME", scratch, sizeof scratch);
    int mysqlArg = getargs("MYSQLCONNECTORJAR", scratch, sizeof scratch);
    if (answers.derbyArg) return DbBranch::Derby;
    if (Asked("USEDERBY") &&
        getparameter("USEDERBY", answers.yesno, kAnswerMax, 0,
                     i18n("Do you want to use a DERBY database, as recommended (y/n) ?"), yes, 1)) {
        return DbBranch::Derby;
    }
    if (mysqlArg) return DbBranch::MySql;
    if (Asked("USEMYSQL") &&
        getparameter("USEMYSQL", answers.yesno, kAnswerMax, 0,
                     i18n("Do you want to use a MYSQL database (y/n) ?"), yes, 1)) {
        return DbBranch::MySql;
    }
    return DbBranch::Generic;
}

// Asks host, port (with the port question's size) and name of the database;
// they form the URL, one line of qenb.ini.
static void AskServer(const char* port, uint32_t portSize) {
    AskChecked("DBIP", answers.dbip, sizeof answers.dbip,
               i18n("Enter the IP address of the database server"), "127.0.0.1", CheckOneLine);
    AskChecked("DBPORT", answers.dbport, portSize, i18n("Enter the IP port of the database server"),
               port, CheckPort);
    AskChecked("DBNAME", answers.dbname, sizeof answers.dbname,
               i18n("Enter the name of the database to use"), answers.dbname, CheckOneLine);
}

// Each branch returns false when its check failed and the choice starts again.
static bool MySqlBranch() {
    // Set again on each call, so after a wrong path the suggestion is once more the jar in the
    // install directory.
    snprintf(answers.classpath, sizeof answers.classpath, "%s/mysql.jar", answers.installdir);
    getparameter("MYSQLCONNECTORJAR", answers.classpath, kAnswerMax, 0,
                 i18n("Enter the path to MySQL Connector/J 3.1.x jar file (as an absolute path)"),
                 answers.classpath, 0);
    if (!IsFile(answers.classpath)) {
        ErrorFrame(i18n("Error: Invalid path to jar file"));
        RetryOrExit("MYSQLCONNECTORJAR");
        return false;
    }
    snprintf(answers.jdbcdriver, sizeof answers.jdbcdriver, "%s", "com.mysql.jdbc.Driver");
    AskServer("3306", 256);
    snprintf(answers.jdbcurl, sizeof answers.jdbcurl,
             "mysql://%s:%s/%s?useUnicode=true&characterEncoding=UTF-8", answers.dbip,
             answers.dbport, answers.dbname);
    return true;
}

static bool DerbyBranch() {
    const char* home = getenv("DERBY_HOME");
    getparameter("DERBYHOME", answers.derbyhome, kAnswerMax, 0,
                 i18n("Enter the path to the DERBY home folder (as an absolute path)"),
                 home ? home : "/usr/local/derby", 0);
    // The jar path is derived from the folder, so /usr/local/derby gives
    // /usr/local/derby/lib/derbyclient.jar. Checking it also checks the folder, before any server
    // question is put.
    snprintf(answers.classpath, sizeof answers.classpath, "%s/lib/derbyclient.jar",
             answers.derbyhome);
    if (!IsFile(answers.classpath)) {
        ErrorFrame(i18n("Cannot find lib/derbyclient.jar in the specified directory."));
        RetryOrExit("DERBYHOME");
        return false;
    }
    snprintf(answers.jdbcdriver, sizeof answers.jdbcdriver, "%s",
             "org.apache.derby.jdbc.ClientDriver");
    AskServer("1527", kAnswerMax);
    // With create=true Derby creates the database on connecting when it does not exist yet.
    snprintf(answers.jdbcurl, sizeof answers.jdbcurl, "derby://%s:%s/%s;create=true", answers.dbip,
             answers.dbport, answers.dbname);
    return true;
}

static void GenericBranch() {
    char scratch[kAnswerMax];
    // An unattended run gets here also when nothing was chosen at all, so all three settings must
    // be given; otherwise the vendor defaults below would be taken silently.
    if (unattended && !(getargs("CLASSPATH", scratch, sizeof scratch) &&
                        getargs("JDBCDRIVER", scratch, sizeof scratch) &&
                        getargs("JDBCURL", scratch, sizeof scratch))) {
        ErrorFrame(i18n("Error: no database chosen: give DERBYHOME (or USEDERBY=y) for Derby, "
                        "MYSQLCONNECTORJAR (or USEMYSQL=y) for MySQL, or CLASSPATH, JDBCDRIVER "
                        "and JDBCURL for another JDBC database."));
        exit(kExitRefused);
    }
    snprintf(answers.classpath, sizeof answers.classpath, "%s", kVendorClassPath);
    snprintf(answers.jdbcdriver, sizeof answers.jdbcdriver, "%s", kVendorDriver);
    snprintf(answers.jdbcurl, sizeof answers.jdbcurl, kVendorUrl, answers.dbname);
    getparameter(
        "CLASSPATH", answers.classpath, kAnswerMax, 0,
        i18n("Enter the classpath of your database driver files (as with an absolute path)"),
        answers.classpath, 0);
    getparameter("JDBCDRIVER", answers.jdbcdriver, kAnswerMax, 0,
                 i18n("Enter the JDBC driver class"), answers.jdbcdriver, 0);
    AskChecked("JDBCURL", answers.jdbcurl, kAnswerMax,
               i18n("Enter the JDBC URL to connect to your database"), answers.jdbcurl,
               CheckOneLine);
}

// The scrambled form keeps 15 bytes, so a longer password could never log in.
static constexpr size_t kDbPassMax = 15;

static void AskDatabasePassword() {
    char first[256];
    char second[256];
    for (;;) {
        getparameter("DBPASS", answers.dbpass, sizeof answers.dbpass, 1,
                     i18n("Enter the password to access the database"), "", 0);
        // The confirmation is read into the same answers.dbpass, so the first entry has to be
        // saved before it is overwritten.
        snprintf(first, sizeof first, "%s", answers.dbpass);
        // The length is checked before the confirmation, so a password that is too long is not
        // asked for twice. Exactly 15 bytes still pass.
        if (strlen(first) > kDbPassMax) {
            ErrorFrame(i18n("Error: the database password cannot be longer than 15 characters."));
            RetryOrExit("DBPASS");
            continue;
        }
        getparameter("DBPASS", answers.dbpass, sizeof answers.dbpass, 1,
                     i18n("Confirm database password"), "", 0);
        snprintf(second, sizeof second, "%s", answers.dbpass);
        if (strcmp(first, second) != 0) {
            ErrorFrame(i18n("Error: the passwords you have entered do not match."));
            RetryOrExit("DBPASS");
            continue;
        }
        break;
    }
    memset(answers.dbcrypt, 0, sizeof answers.dbcrypt);
    CryptStr(answers.dbcrypt, second);
    memset(first, 0, sizeof first);
    memset(second, 0, sizeof second);
}

// Needs answers.installdir to be set already, because the MySQL suggestion and the gateway jar are
// built from it. The choice is repeated until a branch succeeds; the user name and password are
// asked once, after that.
void DatabasePhase() {
    Logf("\n%s\n", i18n("This software requires a preinstalled third-party database engine."));
    snprintf(answers.dbname, sizeof answers.dbname, "%s", "kavriondb");
    snprintf(answers.dbuser, sizeof answers.dbuser, "%s", "root");
    answers.jdbcdriver[0] = '\0';

    for (bool chosen = false; !chosen;) {
        switch (ChooseBranch()) {
        case DbBranch::Derby:
            chosen = DerbyBranch();
            break;
        case DbBranch::MySql:
            chosen = MySqlBranch();
            break;
        case DbBranch::Generic:
            GenericBranch();
            chosen = true;
            break;
        }
    }

    // Appended only after the loop, because the branches test classpath as the path of a single
    // file. For Derby the result is, for example,
    // /usr/local/derby/lib/derbyclient.jar:/opt/srv/dbgw.jar.
    size_t at = strlen(answers.classpath);
    snprintf(answers.classpath + at, sizeof answers.classpath - at, ":%s/dbgw.jar",
             answers.installdir);
    AskChecked("DBUSER", answers.dbuser, 63, i18n("Enter the user name to access the database"),
               answers.dbuser, CheckOneLine);
    AskDatabasePassword();
}
