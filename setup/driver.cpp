// driver.cpp -- the setup driver: the phases of a run from the banner to the
// exit status, the language menu and the usage text.
#define OPENSSL_SUPPRESS_DEPRECATED
#include <openssl/crypto.h>
#include <openssl/md5.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive.h"
#include "commandline.h"
#include "config.h"
#include "places.h"
#include "i18n/i18n.h"
#include "keys.h"
#include "os/os.h"
#include "output/output.h"
#include "services.h"
#include "setup.h"
#include "text/text.h"

// Follows kUsageLine.
static constexpr const char* kUsageHead =
    "\n"
    "Configures and initialises the Kavrion OS deployment server. Run it as root.\n"
    "It writes vexal.conf in INSTALLDIR, qenb.ini below DATADIR and kavrionvars in\n"
    "/etc/sysconfig (or /etc), and installs the services that run the scripts of\n"
    "INSTALLDIR/scripts, as systemd units or as start-up scripts. Without\n"
    "arguments it asks for confirmation first; every question can be answered on\n"
    "the command line by KEY=VALUE.\n"
    "\n"
    "  ALWAYSCONTINUE       unattended: take defaults without asking; a refused\n"
    "                       answer ends the run instead of asking again\n"
    "\n"
    "Options:\n"
    "  --answers FILE       read KEY=VALUE lines from FILE as if they were arguments\n"
    "                       after the others (the command line wins); \"#\" starts a\n"
    "                       comment; a line ALWAYSCONTINUE makes the run unattended.\n"
    "                       A file that holds ADMINPASS or DBPASS must be private to\n"
    "                       the user running the setup (chmod 600)\n"
    "  --save-answers FILE  once the configuration files are written, write the\n"
    "                       run's answers to FILE (mode 600) as an answer file,\n"
    "                       passwords commented out\n"
    "  --version            print the program name, release and build\n"
    "  --help, -h           print this text\n"
    "\n"
    "Keys are exact and case-sensitive: an argument that is not one of the keys\n"
    "below (INSTALDIR, httpport) is refused before anything is asked, and so is\n"
    "a key given twice. A value longer than its limit is refused, never cut.\n"
    "Yes/no values: y, yes, 1 or the language's yes-letter or word for yes (ja,\n"
    "oui) mean yes; n, no, 0 or its no-letter or word for no mean no; an empty\n"
    "value means yes.\n"
    "\n"
    "Parameters and their defaults: (the number is the longest value in bytes)\n";

// Printed after the table of keys. It ends with the heading for the exit statuses, which
// PrintUsage then lists from kRunEndings, so nothing may be added after that heading.
static constexpr const char* kUsageTail =
    "\n"
    "Language codes: en es fr de it ptBR ko ja zhCN zhTW; a locale name such as\n"
    "de_DE.UTF-8 or pt_BR chooses its language.\n"
    "\n"
    "Database: DERBYHOME selects Derby and wins over MYSQLCONNECTORJAR; USEDERBY=y\n"
    "and USEMYSQL=y choose them with their defaults. With none of them, an\n"
    "unattended run needs CLASSPATH, JDBCDRIVER and JDBCURL.\n"
    "\n"
    "Exit status:\n";

// One line of the exit statuses: the status as the shell shows it, its
// meaning with continuation lines indented, and the value passed to exit()
// when it differs.
static void PrintEnding(const RunEnding& ending) {
    // Two blanks, a column of four and one more blank make seven columns, the same width as the
    // blanks put after each line break below, so continuation lines align with the first.
    printf("  %-4d ", ShellStatus(ending));
    for (const char* c = ending.meaning; *c; c++) {
        putchar(*c);
        if (*c == '\n') printf("       ");
    }
    // For example exit(-1) reaches the shell as 255, so the line starts with 255 and ends with
    // (-1). An ending by signal has no exit value to show.
    if (ending.signal == 0 && ending.status != ShellStatus(ending)) printf(" (%d)", ending.status);
    putchar('\n');
}

// The keys and the exit statuses come from the tables kSetupKeys and kRunEndings, so a new entry
// there appears in the help without a change here. Only the fixed text around them is kept in this
// file.
void PrintUsage() {
    fputs(kUsageLine, stdout);
    fputs(kUsageHead, stdout);
    for (const SetupKey& key : kSetupKeys) {
        char entry[64];
        // The texts of a key carry their length, so they are printed with an explicit precision
        // instead of relying on a terminator.
        snprintf(entry, sizeof entry, "%.*s=%.*s", int(key.name.size()), key.name.data(),
                 int(key.shown.size()), key.shown.data());
        const unsigned limit = LimitOf(key);
        const int n = int(key.help.size());
        // An entry of up to 20 characters shares its line with limit and help. From 21 on it gets
        // a line of its own, and an empty 20-wide column on the next line keeps the limits
        // aligned.
        if (strlen(entry) > 20) {
            printf("  %s\n  %-20s %4u  %.*s\n", entry, "", limit, n, key.help.data());
        } else {
            printf("  %-20s %4u  %.*s\n", entry, limit, n, key.help.data());
        }
    }
    fputs(kUsageTail, stdout);
    for (const RunEnding& ending : kRunEndings) PrintEnding(ending);
}

// Looks at every argument before any of them is interpreted, so --help wins wherever it stands,
// even after an option that expects a file name.
static bool WantsHelp(int argc, char** argv) {
    for (int i = 1; i < argc; i++) {
        if (strcmp(argv[i], "--help") == 0 || strcmp(argv[i], "-h") == 0) return true;
    }
    return false;
}

// Gives PrintBanner a plain function to print with. The "%s" keeps a percent sign in the text from
// being read as a format.
static int PrintText(const char* text) {
    return printf("%s", text);
}

// Sets the code kept in answers and the language used by i18n together, so that the two do not
// drift apart. number counts from 1 and is not checked here; callers pass a loop value up to
// kLanguageCount or a positive result of ChooseLanguage.
static void SetLanguage(int number) {
    snprintf(answers.lang, sizeof answers.lang, "%s", langcodes[number - 1]);
    CurrLangID = LangIdOf(answers.lang);
}

// Speaks the language of a LANG argument, for a refusal shown before the
// language is asked; English without one.
static void SpeakArgumentLanguage() {
    char lang[sizeof answers.lang];
    // A LANG that ChooseLanguage does not accept is passed over silently, because another refusal
    // is about to be shown; LanguagePhase is where a wrong LANG is reported.
    if (getargs("LANG", lang, sizeof lang) && ChooseLanguage(lang) > 0) SetLanguage(ChooseLanguage(lang));
}

// Ends the run with 1 unless it runs as root, before anything is asked.
static void RootPhase() {
    // getuid gives the real user, so a program started by another user with only its effective
    // user set to root is still refused.
    if (getuid() == 0) return;
    SpeakArgumentLanguage();
    setupErrLog2(i18n("You must be root to launch the setup of the product: "), "Kavrion");
    exit(kExitNotRoot);
}

// Ends the run when an argument names no setup key, before anything is
// asked; the message is in the language of a LANG argument when there is one.
static void RefuseUnknownArguments() {
    int bad = FindUnknownArgument();
    // 0 means that every argument is known; other values are an index into args.
    if (bad == 0) return;
    SpeakArgumentLanguage();
    // Only the part before "=" is shown: the value may be a mistyped password.
    char name[kAnswerMax];
    char shown[kPackedMax];
    // strcspn stops at the first "=", so INSTALDIR=/opt is shown as INSTALDIR. An argument without
    // "=" is shown whole.
    snprintf(name, sizeof name, "%.*s", int(strcspn(args[bad], "=")), args[bad]);
    ToPacked(name, shown, sizeof shown);
    ErrorFramef(i18n("Error: unknown argument %s (keys are exact and case-sensitive; see "
                     "qensetup --help)."),
                shown);
    exit(kExitRefused);
}

// Shows every language name in its own language, then asks LANG.
static void LanguagePhase() {
    // Comes before the menu, so that a misspelt key ends the run without any question having been
    // shown.
    RefuseUnknownArguments();
    for (int i = 1; i <= kLanguageCount; i++) {
        // i18n translates into the current language, so switching to each language before printing
        // is what makes its name appear in that language. The loop leaves the last language set,
        // hence the reset after it.
        SetLanguage(i);
        Logf("%2d) %s\n", i, i18n(langnames[i - 1]));
    }
    // Until a language is chosen, the menu's own messages are in English.
    CurrLangID = LangIdOf(langcodes[0]);
    for (;;) {
        getparameter("LANG", answers.lang, sizeof answers.lang, 0, "", "1", 0);
        // A number, a code and a locale name all become the same menu number here; anything not
        // above 0 is refused.
        const int number = ChooseLanguage(answers.lang);
        if (number > 0) {
            // Replaces what was typed by the code from the table, so an answer of 1 becomes
            // langcodes[0] and vexal.conf is later written with a code, not a menu number.
            SetLanguage(number);
            return;
        }
        ErrorFrame(i18n("Error: LANG takes a number from 1 to 10, a language code (en es fr de it "
                        "ptBR ko ja zhCN zhTW) or a locale name such as de_DE.UTF-8."));
        // Returns only when asking again makes sense. An unattended run, or one whose refused
        // answer came from the command line, ends here; otherwise the loop would get the same
        // answer for ever.
        RetryOrExit("LANG");
    }
}

// Reads the answer to the confirmation into line (size bytes, longer lines
// cut: no answer that long means yes). Returns -1 at the end of input.
static int ReadConfirmation(char* line, uint32_t size) {
    // On a terminal the line editor reads the answer. Otherwise stdout is flushed first, since the
    // question has no line break and could stay in the buffer while the program waits for input.
    if (isatty(STDIN_FILENO)) return ReadEditedLine("", "", line, size);
    fflush(stdout);
    char* whole = nullptr;
    size_t capacity = 0;
    // The whole line is read into allocated memory before it is cut to size, so the rest of an
    // overlong line is not taken as the answer to the next question.
    const int n = ReadWholeLine(stdin, &whole, &capacity);
    if (n >= 0) snprintf(line, size, "%s", whole);
    free(whole);
    return n < 0 ? -1 : 0;
}

static void ConfirmPhase() {
    const char* question = i18n("Do you want to continue (y/n) ?");
    // The letters come from the translated question, so this must follow LanguagePhase. It stands
    // before the early return because the later yes/no questions and CheckYesNoArguments need the
    // letters even when no confirmation is asked.
    DeriveYesLetter(question, yes);
    DeriveNoLetter(question, noLetter);
    // Only a run started without arguments is asked to confirm.
    if (argnum >= 2) return;
    for (;;) {
        Logf("%s", question);
        char line[kAnswerMax] = {};
        const bool ended = ReadConfirmation(line, sizeof line) < 0;
        // The end of input and an empty line are settled here as no, before ArgumentYesNo sees
        // them: as an argument an empty value means yes, and pressing Enter must not start the
        // setup. 1 is yes and 0 is no; anything else gets the error and the question again.
        const int meaning = ended || line[0] == '\0' ? 0 : ArgumentYesNo(line, yes, noLetter);
        if (meaning == 1) return;
        if (meaning == 0) {
            Logf("%s\n", i18n("Goodbye!"));
            exit(kExitDone);
        }
        static char yesWords[kLogMax + 1], noWords[kLogMax + 1];
        YesNoWords(yesWords, noWords);
        ErrorFramef(i18n("Error: please answer %s for yes or %s for no."), yesWords, noWords);
    }
}

// Makes a relative INSTALLDIR absolute against the working directory, so
// that the files written and the scripts that read them do not depend on
// where they run; "." and empty components are dropped. Says which
// directory it took. 0, or -1 when the result would not fit.
static int AbsoluteInstallDir() {
    // Copies the working directory and appends the answer component by component. With /srv/kit as
    // working directory, "./a//b/" becomes /srv/kit/a/b. A ".." is kept as it stands, so "../a"
    // gives /srv/kit/../a. An absolute answer is left untouched, its empty components included.
    char* dir = answers.installdir;
    if (dir[0] == '/') return 0;
    char joined[kAnswerMax];
    size_t at = size_t(snprintf(joined, sizeof joined, "%s", answers.cwd));
    for (const char* p = dir; *p;) {
        const size_t n = strcspn(p, "/");
        if (!(n == 0 || (n == 1 && p[0] == '.'))) {
            // Leaves room for a slash, the component and the terminator. The test comes before the
            // copy, so joined is not overrun, and on failure answers.installdir still holds the
            // text as given.
            if (at + 1 + n >= sizeof joined) {
                RefuseLongAnswer("INSTALLDIR", at + 1 + strlen(p), kAnswerMax - 1);
                return -1;
            }
            // A working directory of "/" already ends in a slash; without this test "opt" would
            // become "//opt".
            if (at == 0 || joined[at - 1] != '/') joined[at++] = '/';
            memcpy(joined + at, p, n);
            at += n;
            joined[at] = '\0';
        }
        p += n;
        if (*p == '/') p++;
    }
    // The result is built in a separate buffer because p reads from dir until the loop ends.
    snprintf(dir, sizeof answers.installdir, "%s", joined);
    RecordAnswer("INSTALLDIR", dir); // a replay from elsewhere takes the same directory
    char shown[kPackedMax];
    ToPacked(dir, shown, sizeof shown);
    Logf(i18n("The installation directory, given relative to the working directory, is %s.\n"), shown);
    return 0;
}

static void InstallDirPhase() {
    for (;;) {
        getparameter("INSTALLDIR", answers.installdir, sizeof answers.installdir, 0,
                     i18n("Enter the path to the Kavrion home folder"), answers.cwd, 0);
        // The order matters: the quoting check sees the answer as typed, then the path is made
        // absolute, and only then is vexal looked for. The "Can not find" message belongs to the
        // last check alone; a failure of the first two goes straight to RetryOrExit.
        if (CheckQuotable("INSTALLDIR", answers.installdir) == 0 && AbsoluteInstallDir() == 0) {
            char path[kAnswerMax];
            // A path that snprintf had to cut is treated as not found, so that a shortened name is
            // not tested in its place.
            if (snprintf(path, sizeof path, "%s/vexal", answers.installdir) < int(sizeof path) &&
                IsFile(path)) {
                return;
            }
            ErrorFrame(i18n("Can not find the `vexal` executable in the specified directory"));
        }
        RetryOrExit("INSTALLDIR");
    }
}

// DATADIR goes quoted into vexal.conf and is used from other directories.
static int CheckDataDir(const char* key, const char* value) {
    // Unlike INSTALLDIR, a relative directory is refused, not completed. An empty value fails here
    // as well, as it does not start with a slash. Like the other checks handed to AskChecked, this
    // one returns 0 to accept.
    if (value[0] != '/') {
        ErrorFramef(i18n("Error: %s must be an absolute path (starting with /)."), key);
        return -1;
    }
    return CheckQuotable(key, value);
}

// The HTTPS console cannot listen on the HTTP console's port.
static int CheckHttpsPort(const char* key, const char* value) {
    // The port check comes first so that strtoul gets a valid number. The two ports are then
    // compared as numbers, not as text, which requires HTTPPORT to have been answered already.
    if (CheckPort(key, value) != 0) return -1;
    if (strtoul(value, nullptr, 10) == strtoul(answers.httpport, nullptr, 10)) {
        ErrorFrame(i18n("Error: HTTPSPORT must differ from HTTPPORT."));
        return -1;
    }
    return 0;
}

static int CheckAdminName(const char* key, const char* value) {
    // The empty name needs its own refusal because it contains nothing that a check of its
    // characters could object to.
    if (value[0] == '\0') {
        ErrorFramef(i18n("Error: %s cannot be empty."), key);
        return -1;
    }
    return CheckQuotable(key, value);
}

static void DataDirPhase() {
    // The default is built from the directory settled by InstallDirPhase. The 8 extra bytes take
    // "/files" and the terminator after the longest possible path.
    char deflt[kAnswerMax + 8];
    snprintf(deflt, sizeof deflt, "%s/files", answers.installdir);
    Logf("\n%s\n%s\n",
         i18n("This software requires a large amount of disk space to store client images."),
         i18n("Please enter the directory where to store these data."));
    AskChecked("DATADIR", answers.datadir, sizeof answers.datadir, i18n("Data directory"), deflt,
               CheckDataDir);
}

static void ConsolePhase() {
    Logf("\n%s\n%s\n%s\n", i18n("This software can be managed from a web-based console."),
         i18n("You can choose to use a secure link (HTTPS) for the server console."),
         i18n("You can also change the default port used by the console."));
    // HTTPPORT has to be asked before HTTPSPORT, because CheckHttpsPort compares with the stored
    // value.
    AskChecked("HTTPPORT", answers.httpport, sizeof answers.httpport,
               i18n("Enter the base HTTP console port"), "8080", CheckPort);
    // The yes-letter of the current language serves as the default, so an unattended run without
    // USESSL uses HTTPS. After a no, ssl keeps the value it had and HTTPSPORT is not asked.
    if (getparameter("USESSL", answers.usessl, sizeof answers.usessl, 0,
                     i18n("Do you want to use SSL to access the Web interface (y/n) ?"), yes, 1)) {
        answers.ssl = 1;
        AskChecked("HTTPSPORT", answers.httpsport, sizeof answers.httpsport,
                   i18n("Enter the HTTPS console port"), "443", CheckHttpsPort);
    }
}

static void AdministratorPhase() {
    AskChecked("ADMINNAME", answers.adminname, sizeof answers.adminname,
               i18n("Enter the web console administrator name"), "admin", CheckAdminName);
    // Holds the first entry while the confirmation is read into answers.adminpass. Both have the
    // same size, so the whole array can be copied.
    char first[sizeof answers.adminpass];
    for (;;) {
        const int fitted = getparameter("ADMINPASS", answers.adminpass,
                                        sizeof answers.adminpass, 1,
                                        i18n("Enter the web console administrator password"), "", 0);
        // A cut password would be stored as one that can never log in.
        if (fitted < 0) {
            ErrorFrame(i18n(
                "Error: the administrator password cannot be longer than 31 characters."));
            RetryOrExit("ADMINPASS");
            // Each refusal starts again with the first entry, not with the confirmation, so a
            // mistyped first password can be corrected.
            continue;
        }
        if (answers.adminpass[0] == '\0') {
            ErrorFrame(
                i18n("Error: You must provide a web console administrator password (ADMINPASS)"));
            RetryOrExit("ADMINPASS");
            continue;
        }
        memcpy(first, answers.adminpass, sizeof first);
        // The same key is asked a second time, which overwrites the first entry; that is why it
        // was copied just before.
        getparameter("ADMINPASS", answers.adminpass, sizeof answers.adminpass, 1,
                     i18n("Confirm password: "), "", 0);
        if (strcmp(first, answers.adminpass) != 0) {
            ErrorFrame(i18n("Error: the passwords you have entered do not match."));
            RetryOrExit("ADMINPASS");
            continue;
        }
        break;
    }

    uint8_t digest[MD5_DIGEST_LENGTH] = {};
    memset(answers.digest, 0, sizeof answers.digest);
    OPENSSL_init_crypto(OPENSSL_INIT_ADD_ALL_CIPHERS | OPENSSL_INIT_ADD_ALL_DIGESTS, nullptr);
    MD5_CTX context;
    MD5_Init(&context);
    // Only the characters of the password are hashed, without the terminator. hwtoa then puts the
    // 16 bytes as text into answers.digest, which goes into both vexal.conf and kavrionvars.
    MD5_Update(&context, answers.adminpass, strlen(answers.adminpass));
    MD5_Final(digest, &context);
    hwtoa(digest, sizeof digest, answers.digest, 0);
    // Both copies of the password are cleared as soon as the digest exists, since the later phases
    // use only the digest. This must stay after MD5_Update, which reads adminpass.
    memset(first, 0, sizeof first);
    memset(answers.adminpass, 0, sizeof answers.adminpass);
}

static void ConfigurePhase() {
    Logf("%s",
         i18n("\nThe installation program will now create the configuration file and initialize "
              "the server.\n"));
    Logf("%s", i18n("Please wait...\n"));
    // Stands before the first file is written, so that a problem with the service directories does
    // not leave a half-made configuration.
    CheckServiceDirectories();
    if (CreateVexalConf(answers.installdir, answers.datadir, answers.ssl, answers.httpport,
                        answers.httpsport, answers.adminname, answers.digest, answers.lang) != 0) {
        ErrorFrame(i18n("A problem occured while creating vexal.conf"));
        exit(kExitRefused);
    }
    // Runs after vexal.conf has been written and before the other two files. A failure here has
    // its own exit status, so a caller can tell it from a refused answer or an unwritten file.
    if (InitVexalService(answers.installdir) != 0) {
        ErrorFrame(i18n("A problem occured while initializing the deployment server"));
        exit(kExitInitFailed);
    }
    Logf("\n%s\n", i18n("OS deployment server initialized successfully."));

    // Here only a negative result is a failure, while the calls around it treat any value other
    // than 0 as one. When this or the next step fails, the files written before it are not
    // removed.
    if (CreateQenIni(answers.installdir, answers.datadir, answers.jdbcurl, answers.dbuser,
                     answers.dbcrypt) < 0) {
        ErrorFrame(i18n("A problem occured while creating qenb.ini"));
        exit(kExitFilesFailed);
    }
    if (CreateStartupVars(kStartupVarsPlaces, answers.installdir, answers.digest, answers.javabin,
                          answers.classpath, answers.jdbcdriver) != 0) {
        ErrorFrame(i18n("Cannot create configuration file kavrionvars"));
        exit(kExitFilesFailed);
    }
}

// Runs the phases in a fixed order and does not return: each path ends in exit. All questions come
// before ConfigurePhase, so a refused answer ends the run before a configuration file has been
// written.
void SetupMain(int argc, char** argv) {
    // Help is handled before the arguments are checked and before RootPhase, so any user can read
    // it, even with a wrong argument beside it.
    if (WantsHelp(argc, argv)) {
        PrintUsage();
        exit(kExitDone);
    }
    DetectEncodingFromUnix();
    TakeCommandLine(argc, argv); // options and the answer file, then TakeArguments

    PrintBanner(PrintText, "setup");
    char scratch[kAnswerMax];
    // Only the presence of the key counts; scratch is merely a place for the value. It has to be
    // set before LanguagePhase, which asks the first question.
    if (getargs("ALWAYSCONTINUE", scratch, sizeof scratch)) unattended = 1;
    // Must come before RootPhase, whose refusal is already translated.
    initLanguages();
    RootPhase();
    LanguagePhase();

    // InstallDirPhase uses this both as the default and as the base for a relative answer. If the
    // directory cannot be determined, the text is empty.
    if (!getcwd(answers.cwd, sizeof answers.cwd)) answers.cwd[0] = '\0';
    Logf("\n%s\n\n", i18n("This program will configure and initialize the OS deployment server."));
    ConfirmPhase();
    // Waits until ConfirmPhase has derived the letters for yes and no in the chosen language, and
    // stands before the long dialogue so that a wrong value shows up early.
    CheckYesNoArguments();
    CheckServiceArguments();

    InstallDirPhase();
    DataDirPhase();
    ConsolePhase();
    AdministratorPhase();
    JavaPhase();
    DatabasePhase();
    // The last check between the dialogue and the writing of files; it needs the answers of the
    // phases above.
    CheckFilePlaces();
    ConfigurePhase();
    // The status is kept instead of ending the run at once, so that the hints, the saved answers
    // and the farewell still follow when a service could not be installed.
    const int status = InstallServices();

    if (!answers.scriptsCreated) PrintManualStartHints();
    SaveAnswers(); // the configuration is complete, also when a service failed
    Logf("\n%s\n\n", i18n("Goodbye!"));
    exit(status);
}
