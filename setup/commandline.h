// commandline.h -- the setup's command line: its options, the answer file it
// names, and the record of the answers a run used for --save-answers.
//
// Contract:
// - An argument that begins with "-" is an option: --help, -h, --version,
//   --answers FILE and --save-answers FILE (also written --answers=FILE and
//   --save-answers=FILE). Every other argument is an answer (KEY=VALUE) or
//   ALWAYSCONTINUE and goes to TakeArguments as before.
// - The entries of the answer file come after the arguments of the command
//   line, so that an answer given on the command line wins.
// - A bad command line or answer file ends the run with -1 before anything
//   is asked or written; the message names the file and line. A key given
//   twice on the command line, or twice in the file, is refused (the
//   command line may still override the file).
// - Once taken, the passwords of the arguments (ADMINPASS=, DBPASS=, also
//   inside an option's value) are overwritten in argv, and never shown.
// - The record keeps the last answer of each question, copied when it was
//   given; a password is recorded without its value.
#pragma once

#include <cstdint>
#include <sys/types.h>

enum class OptionFault : uint8_t {
    None,
    Unknown, // begins with "-" but is none of the options
    NoFile,  // --answers or --save-answers without a file name
    Twice,   // an option given more than once
};

struct CommandLine {
    bool version = false;
    const char* answers = nullptr; // --answers FILE
    const char* save = nullptr;    // --save-answers FILE
    OptionFault fault = OptionFault::None;
    const char* culprit = nullptr; // the argument at fault
    int count = 0;                 // pointers written to rest
};

// Sorts argv[0..argc-1] into options and the rest: rest (argc entries)
// receives argv[0] and every argument that is not an option or an option's
// file name, in order. Stops at the first fault.
CommandLine ParseCommandLine(int argc, char** argv, char** rest);

// The first line of the usage text: the options and the arguments.
extern const char kUsageLine[];

// Handles the options (--version prints the program name, release and
// build and ends with 0), reads the answer file, and stores the arguments
// with the file's entries after them (TakeArguments). A refusal is printed,
// in the language of a LANG answer when there is one, and ends the run
// with -1.
void TakeCommandLine(int argc, char** argv);

// When the answer to key came from the answer file, prints in the error
// frame that the answer of its file and line was refused and returns true;
// else prints nothing and returns false.
bool SayAnswerFileOf(const char* key);

// Why an answer file that holds a password is refused, from the owner and
// mode of the file and the user running the setup: null when it may be
// read, else the English text of the refusal (look it up with i18n).
const char* ExposedAnswerFile(uid_t owner, mode_t mode, uid_t user);

// ---- The record of a run (--save-answers) ----

// Records value as the answer to key (a key of the setup; others are
// ignored), replacing an earlier one.
void RecordAnswer(const char* key, const char* value);

// Drops the answer to key: it was refused and is asked again, or another
// choice replaces it.
void ForgetAnswer(const char* key);

// Clears the whole record.
void ForgetAllAnswers();

// The record as an answer file in out (size bytes). Returns its length, or
// -1 when it does not fit or an answer holds a line break (*key then names
// it; may be null).
int64_t FormatRecordedAnswers(char* out, uint32_t size, const char** key);

// With --save-answers, writes the record to its file (mode 0600, whole or
// not at all) and says so; when it cannot, prints why and ends the run with
// -3. Without the option it does nothing.
void SaveAnswers();
