// setup.h -- the setup driver: its state, the answer mechanism, the phases.
//
// Contract:
// - One process, one thread. The driver walks its phases from SetupMain to
//   exit(); every refused answer is reported in the error frame
//   "\n**** %s ****\n" and ends the run with -1 in unattended mode (or when
//   an interactive retry could only receive the same answer again). An
//   attended run whose standard input ends at a question ends with -1.
// - Command-line arguments are ALWAYSCONTINUE, options ("-..."), or KEY and
//   KEY=VALUE of a key of keys.h, looked up exactly.
// - Answers are native text: the bytes as typed or given on the command
//   line. They go unchanged into shell commands (quoted with ShellQuote) and
//   into the password digest and CryptStr; on their way to the console, the
//   files and the OS layer they are converted to packed text (ToPacked).
// - Every answer buffer is written within its size, always NUL-terminated.
//   An answer is never cut: one longer than its key's limit (keys.h) is
//   refused, whether typed, piped, given or read from an answer file.
// - Nothing here allocates except the private copies of the arguments,
//   which live until exit.
#pragma once

#include <csignal>
#include <cstdint>
#include <cstdio>

#include "output/output.h"

// ---- Sizes ----

inline constexpr uint32_t kAnswerMax = 1024;                // the largest answer buffer
inline constexpr uint32_t kFormedMax = 2 * kAnswerMax + 64; // values formed from two answers
inline constexpr uint32_t kPackedMax = 3 * kFormedMax + 1;  // packed form of any of them

// ---- Exit statuses ----

inline constexpr int kExitDone = 0;
inline constexpr int kExitNotRoot = 1;
inline constexpr int kExitRefused = -1;
inline constexpr int kExitInitFailed = -2;
inline constexpr int kExitFilesFailed = -3;
inline constexpr int kExitServicesFailed = -4; // a start-up script step or a service start failed

// Every way a run ends, as --help lists it: an exit status of the driver, or
// a signal that ends the process (the terminal is put back first when it
// comes at a prompt). Every exit() of the setup passes one of the kExit
// values above, and each of them has its line here.
struct RunEnding {
    int status;          // the value passed to exit(); unused for a signal
    int signal;          // the signal that ends the run, or 0
    const char* meaning; // --help: when; "\n" continues on the next line
};
inline constexpr RunEnding kRunEndings[] = {
    {kExitDone, 0, "done, or the confirmation was declined"},
    {kExitNotRoot, 0, "not run as root"},
    {kExitRefused, 0,
     "an answer was refused, input ended at a question, a directory the\nfiles go to is unusable, or vexal.conf could not be written"},
    {kExitInitFailed, 0, "the server initialisation failed"},
    {kExitFilesFailed, 0, "qenb.ini, kavrionvars or the --save-answers file could not be written"},
    {kExitServicesFailed, 0, "a start-up script step or a service start failed"},
    {0, SIGHUP, "hang-up: the terminal went away"},
    {0, SIGINT, "Ctrl-C"},
    {0, SIGQUIT, "Ctrl-\\ at a prompt"},
    {0, SIGTERM, "kill (SIGTERM)"},
};

// The status a shell shows for ending: 0-255, 128 + the signal for a signal.
constexpr int ShellStatus(const RunEnding& ending) {
    return ending.signal != 0 ? 128 + ending.signal : ending.status & 0xFF;
}

// ---- Driver state ----

extern int32_t argnum;     // argument count given to the program
extern char** args;        // private copies of the arguments; args[0] is never searched
extern int32_t unattended; // 1 when an argument is ALWAYSCONTINUE
extern char yes[3];        // the yes-letter and a NUL; empty until derived
extern char noLetter[3];   // the no-letter and a NUL; empty until derived

// The answers of one run and what the phases derive from them.
struct Answers {
    char lang[64];
    char cwd[kAnswerMax];
    char installdir[kAnswerMax];
    char datadir[kAnswerMax];
    char httpport[16];
    char usessl[32];
    char httpsport[16];
    char adminname[32];
    char adminpass[32];
    char digest[64]; // MD5 of the administrator password, 32 hex digits
    char javabin[kAnswerMax];
    char yesno[kAnswerMax]; // USEDERBY, USEMYSQL, CREATESCRIPTS, STARTSERVICES
    char derbyhome[kAnswerMax];
    char classpath[kFormedMax]; // the driver jars, then ":" INSTALLDIR "/dbgw.jar"
    char jdbcdriver[kAnswerMax];
    char jdbcurl[kFormedMax];
    char dbip[256];
    char dbport[kAnswerMax];
    char dbname[256];
    char dbuser[64];
    char dbpass[32];
    char dbcrypt[256];      // CryptStr of the database password
    int32_t ssl;            // 1 when USESSL was answered yes
    int32_t derbyArg;       // 1 when DERBYHOME was given on the command line
    int32_t scriptsCreated; // 1 when a script layout was installed
};
extern Answers answers;

// ---- Arguments ----

// Stores the argument count and private copies of the arguments in argnum
// and args, then overwrites the value of every ADMINPASS or DBPASS argument
// in argv with '*' so that the process list does not show it.
void TakeArguments(int argc, char** argv);

// Overwrites with '*' the value (the text after the first "=") of text when
// it names ADMINPASS or DBPASS anywhere, so that it is shown nowhere.
void MaskSecret(char* text);

// The index in args of the argument for key (key alone or followed by "="),
// or 0 when there is none.
int ArgumentIndex(const char* key);

// Looks key up among args[1..argnum-1]: the first argument that is key alone
// or key followed by "=". Found: out is cleared and receives the text after
// the "=" (at most size-1 bytes; empty without "="), result 1. Not found: out
// untouched, 0.
int getargs(const char* key, char* out, uint32_t size);

// The index of the first argument that is neither ALWAYSCONTINUE, an option
// (starting with "-") nor KEY or KEY=VALUE of a setup key; 0 when there is none.
int FindUnknownArgument();

// ---- Questions ----

// Asks one question (prompt: packed, translated, may be empty; deflt: native,
// may be empty or the answer buffer itself) and leaves the answer in
// answer[0..size-1]. A visible answer longer than the key's limit (or than
// size-1) and a yes/no answer that means neither are refused and retried as
// RetryOrExit decides; never cut. Returns 1 for a yes/no question answered
// yes, -1 for a hidden answer that was longer than size-1 bytes (the buffer
// holds it cut), else 0.
int getparameter(const char* key, char* answer, uint32_t size, int hidden, const char* prompt,
                 const char* deflt, int yesno);

// File-name completion for the line editor (see getstr): the matches of the
// name after the last "/" of the path before the cursor, in the directory
// named up to that "/" (the working directory without one); a directory
// gets "/", names with a leading "." come only for a name that has one.
// CompletePath takes the whole line as the path; CompleteLastEntry only the
// last entry of a ":"-separated list, and nothing in an earlier entry.
struct CompleteList;
void CompletePath(const char* line, uint32_t cursor, CompleteList* list);
void CompleteLastEntry(const char* line, uint32_t cursor, CompleteList* list);

// Removes the trailing "/" of a directory's path, keeping "/" itself.
void TrimDirectory(char* path);

// Reads a visible answer typed at a terminal into line (size bytes, at most
// size-1 typed) with the line editor: history of the earlier, different
// answers of the run, file-name completion when key is a question that
// takes a path (deflt, native, shows in the prompt drawn again below a
// listing or after a stop), a directory without its trailing "/" (see
// TrimDirectory); Ctrl-C ends the process by SIGINT after the terminal is
// restored. Returns 0 when Enter ended the line, -1 when the end of input
// (or Ctrl-D on an empty line) did.
int ReadEditedLine(const char* key, const char* deflt, char* line, uint32_t size);

// Reads a hidden answer typed at a terminal, without echo, key by key with
// keyboard signals on (a stop keeps what was typed and draws the answer
// marker again), into answer (cleared; at most size-1 bytes kept). Returns
// -1 when the input ended before anything was typed, 1 when the line typed
// was longer than size-1 bytes, else 0.
int ReadHiddenLine(char* answer, uint32_t size);

// Reads one line from in whatever its length, into *line (grown with
// malloc as getline does), without its line end; a last line without one
// counts. Returns its length, or -1 at the end of input.
int ReadWholeLine(FILE* in, char** line, size_t* capacity);

// Prints in the error frame that the answer to key, length bytes long, is
// longer than limit.
void RefuseLongAnswer(const char* key, size_t length, uint32_t limit);

// Joins text1 and text2 (packed) and prints them in the error frame.
void setupErrLog2(const char* text1, const char* text2);

// Prints text (packed, translated) in the error frame.
void ErrorFrame(const char* text);

// Formats (packed, translated) and prints the result in the error frame.
template <class... A> void ErrorFramef(const char* format, const A&... a) {
    char text[kLogMax + 1];
    SLogf(text, format, a...);
    ErrorFrame(text);
}

// After a refused answer to key, whose error is already printed: returns
// when the question may be asked again; ends the run with -1 in unattended
// mode, when key is answered on the command line (the retry would get the
// same answer) or when standard input has ended.
void RetryOrExit(const char* key);

// Derives the yes-letter from a translated confirmation prompt (packed): the
// low byte of the character after the first "(". Writes it and a NUL into
// out; "y" when the prompt holds no letter after a "(".
void DeriveYesLetter(const char* prompt, char out[3]);

// The no-letter of the same prompt: the low byte of the character after the
// first "/" that follows its first "("; "n" when there is none.
void DeriveNoLetter(const char* prompt, char out[3]);

// What a yes/no answer means, typed, piped or given, case aside: 1 for
// empty, "y", "yes", the yes-letter, a word of the translation of "yes"
// (words separated by "/") or anything starting with "1"; 0 for "n", "no",
// "0", the no-letter or a word of the translation of "no"; -1 otherwise.
int ArgumentYesNo(const char* value, const char* yesLetter, const char* noLetterOf);

// The words that mean yes and no in the current language, as refusals list
// them (packed, kLogMax + 1 bytes each).
void YesNoWords(char* yesWords, char* noWords);

// Ends the run with -1, the error frame saying what is accepted, when a
// yes/no key is given an argument that means neither yes nor no.
void CheckYesNoArguments();

// ---- Checks of answers ----
// Each returns 0 for a value it accepts; otherwise it prints in the error
// frame why the value of key is refused and returns -1.

// A TCP port: 1 to 5 decimal digits, 1-65535.
int CheckPort(const char* key, const char* value);
// A value for a quoted field of a file: no '"', '\' or control character.
int CheckQuotable(const char* key, const char* value);
// A value for a line of a file: no control character.
int CheckOneLine(const char* key, const char* value);

using AnswerCheck = int (*)(const char* key, const char* value);

// Asks a text question (as getparameter) until check accepts the answer; a
// refusal is retried as RetryOrExit decides.
void AskChecked(const char* key, char* answer, uint32_t size, const char* prompt, const char* deflt,
                AnswerCheck check);

// ---- Language choice ----

// Turns a LANG answer into a menu number 1-10: empty gives 1; a number
// 1-10; a code compared without regard to case; a locale name whose
// language (and for pt and zh, country) is one of the codes ("de_DE.UTF-8",
// "pt_BR", "zh-tw"). Anything else gives 0.
int ChooseLanguage(const char* answer);

// ---- Texts ----

// Converts native text to packed text in out (size bytes); 0, or -1 with out
// empty when it would not fit (3 bytes per native byte, plus the NUL).
int ToPacked(const char* native, char* out, uint32_t size);

// 1 when the native path names an existing entry that is not a directory.
int IsFile(const char* native);

// Quotes text for /bin/sh in single quotes (' becomes '\''). 0, or -1 with
// out empty when the quoted text would not fit size bytes.
int ShellQuote(const char* text, char* out, uint32_t size);

// ---- Phases (driver.cpp, database.cpp) ----

// Runs the whole setup; never returns (ends with exit and its status).
[[noreturn]] void SetupMain(int argc, char** argv);

// Prints the short usage of --help and -h.
void PrintUsage();

// Runs command (packed) through /bin/sh with its standard output and error
// captured in out (at most size-1 bytes, NUL-terminated; the rest is read
// and dropped). Returns the exit code, or -1 when the command could not be
// started or was ended by a signal.
int execcmd(const char* command, char* out, uint32_t size);

// Finds and checks the Java runtime into answers.javabin.
void JavaPhase();

// Chooses and configures the database into answers (classpath, jdbcdriver,
// jdbcurl, dbuser, dbcrypt, derbyArg).
void DatabasePhase();

// ---- Initialisation and services (services.cpp) ----

// Runs the server once with "-exit" to initialise its data, naming
// installdir/vexal.conf unless installdir/server.db exists. Returns 0 when
// the server ended normally with exit code 0; -1 when server.db could not
// be examined, or the server could not be run, ended with another code or
// was killed by a signal (said in the error frame with the command).
int InitVexalService(const char* installdir);

// The distribution by the first release file found under /etc: 1 Mandrake,
// 6 Fedora, 2 Red Hat, 4 SuSE; -1 when there is none.
int GetLinuxDistribution();
// The same, with the release files looked for below root (packed; "" for /).
int GetLinuxDistributionIn(const char* root);

// Where a distribution keeps its start-up scripts.
struct ScriptLayout {
    const char* source;  // the scripts of the layout, relative to INSTALLDIR
    const char* initdir; // where they are installed
    bool insserv;        // registered with insserv as well
    const char* message; // reported once they are installed
};
extern const ScriptLayout kRedHatLayout; // Red Hat and Fedora
extern const ScriptLayout kSuseLayout;

// The layout of a distribution code, or null when none is known for it.
const ScriptLayout* LayoutOf(int distribution);

// Offers to install the start-up services (run-level scripts or systemd
// units, see services.h) and to start them; sets answers.scriptsCreated once
// installed. Every step is checked and a failure reported in the error
// frame. Returns 0, or kExitServicesFailed when a step of the installation
// (which then changes nothing more) or the start of a service (the others
// are still started) failed.
int InstallServices();
