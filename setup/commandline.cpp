// commandline.cpp -- the setup's options, the answer file they name, and the
// record of a run's answers for --save-answers.
//
// Sections: Options; Refusals; Reading the answer file; Taking the command
// line; The record.
#include "commandline.h"

#include <fcntl.h>
#include <sys/stat.h>
#include <unistd.h>

#include <cerrno>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "answerfile.h"
#include "archive.h"
#include "config.h"
#include "heap/heap.h"
#include "i18n/i18n.h"
#include "keys.h"
#include "os/os.h"
#include "output/output.h"
#include "setup.h"

// ============================== Options ==============================

const char kUsageLine[] =
    "Usage: qensetup [--answers FILE] [--save-answers FILE] [ALWAYSCONTINUE] [KEY=VALUE]...\n";

static const char* saveTo = nullptr;    // --save-answers FILE, native
static const char* answerFile = nullptr; // --answers FILE, native
static uint32_t* fileLines = nullptr;    // per argument: its line in the answer file, 0 if none

// Takes the option named name with its file name (the rest after "=", or the
// next argument) into *file. False when arg is not that option.
static bool TakeFileOption(const char* name, int argc, char** argv, int* i, const char** file,
                           CommandLine* line) {
    const char* arg = argv[*i];
    const size_t n = strlen(name);
    if (strncmp(arg, name, n) != 0 || (arg[n] != '\0' && arg[n] != '=')) return false;
    const char* given = nullptr;
    if (arg[n] == '=') {
        given = arg + n + 1;
    } else if (*i + 1 < argc && argv[*i + 1][0] != '-') {
        given = argv[++*i];
    }
    if (*file) {
        line->fault = OptionFault::Twice;
    } else if (!given || given[0] == '\0') {
        line->fault = OptionFault::NoFile;
    } else {
        *file = given;
        return true;
    }
    line->culprit = arg;
    return true;
}

CommandLine ParseCommandLine(int argc, char** argv, char** rest) {
    CommandLine line;
    for (int i = 0; i < argc && line.fault == OptionFault::None; i++) {
        const char* arg = argv[i];
        if (i == 0 || arg[0] != '-') {
            rest[line.count++] = argv[i];
        } else if (strcmp(arg, "--help") == 0 || strcmp(arg, "-h") == 0) {
            continue; // SetupMain has printed the usage and ended before this
        } else if (strcmp(arg, "--version") == 0) {
            line.version = true;
        } else if (!TakeFileOption("--answers", argc, argv, &i, &line.answers, &line) &&
                   !TakeFileOption("--save-answers", argc, argv, &i, &line.save, &line)) {
            line.fault = OptionFault::Unknown;
            line.culprit = arg;
        }
    }
    return line;
}

// ============================== Refusals ==============================

static char reason[kLogMax + 1]; // the reason of a refusal, formatted
static char message[kLogMax + 1];

// Native text as packed text for a message: control characters, which could
// drive the terminal, become "?", and a long text is cut.
static void Shown(std::string_view native, char* out, uint32_t size) {
    char safe[256];
    const size_t n = native.size() < sizeof safe - 1 ? native.size() : sizeof safe - 1;
    for (size_t i = 0; i < n; i++) {
        const unsigned char c = static_cast<unsigned char>(native[i]);
        safe[i] = c < 0x20 || c == 0x7F ? '?' : char(c);
    }
    safe[n] = '\0';
    MaskSecret(safe);
    if (ToPacked(safe, out, size) != 0) snprintf(out, size, "?");
}

// Speaks the language of the LANG answer among the arguments taken so far,
// for a refusal shown before the language is asked.
static void SpeakLanguageOfArguments() {
    initLanguages();
    char lang[64];
    if (getargs("LANG", lang, sizeof lang)) {
        const int number = ChooseLanguage(lang);
        CurrLangID = LangIdOf(langcodes[number > 0 ? number - 1 : 0]);
    }
}

// Prints format (an English key, translated here) with up to three packed
// texts in the error frame.
static void Complain(const char* format, const char* a, const char* b = "", const char* c = "") {
    SLogf(message, i18n(format), a, b, c);
    ErrorFrame(message);
}

[[noreturn]] static void RefuseOption(const CommandLine& line) {
    SpeakLanguageOfArguments();
    char culprit[kPackedMax];
    Shown(line.culprit, culprit, sizeof culprit);
    switch (line.fault) {
    case OptionFault::NoFile:
        Complain(i18n_noop("The option %s needs a file name."), culprit);
        break;
    case OptionFault::Twice:
        Complain(i18n_noop("The option %s is given more than once."), culprit);
        break;
    default:
        Complain(i18n_noop("Unknown option: %s"), culprit);
        break;
    }
    fputs(kUsageLine, stdout);
    exit(kExitRefused);
}

// Refuses the answer file named native, at line (0: the whole file), for
// the reason why (an English key, translated here) with its text detail.
[[noreturn]] static void RefuseFile(const char* native, uint32_t line, const char* why,
                                    const char* detail = "", const char* detail2 = "") {
    SpeakLanguageOfArguments();
    char file[kPackedMax];
    Shown(native, file, sizeof file);
    SLogf(reason, i18n(why), detail, detail2);
    if (line == 0) {
        Complain(i18n_noop("Answer file %s: %s"), file, reason);
    } else {
        char number[16];
        snprintf(number, sizeof number, "%u", line);
        Complain(i18n_noop("Answer file %s, line %s: %s"), file, number, reason);
    }
    exit(kExitRefused);
}

// ============================== Reading the answer file ==============================

const char* ExposedAnswerFile(uid_t owner, mode_t mode, uid_t user) {
    if (owner != user) {
        return i18n_noop("it holds a password and belongs to another user: it must belong to "
                         "the user running the setup and be private (chmod 600)");
    }
    if (mode & 066) {
        return i18n_noop("it holds a password that group or others can read or write: make it "
                         "private with chmod 600");
    }
    return nullptr;
}

// The bytes of an answer file (one more than the largest file, so that a
// larger one shows), read into a heap block.
struct FileBytes {
    char* data = nullptr;
    uint32_t length = 0;
    struct stat status = {};
    FileBytes() : data(static_cast<char*>(VxMalloc(kAnswerFileMax + 1, Here(tag::Setup)))) {}
    FileBytes(const FileBytes&) = delete;
    FileBytes& operator=(const FileBytes&) = delete;
    ~FileBytes() {
        memset(data, 0, kAnswerFileMax + 1); // it may hold passwords
        VxFree(data, Here(tag::Setup));
    }
};

// Reads the file named native into bytes. 0, or -1 with errno set.
static int ReadWhole(const char* native, FileBytes* bytes) {
    char path[kPackedMax];
    if (ToPacked(native, path, sizeof path) != 0) {
        errno = ENAMETOOLONG;
        return -1;
    }
    const uint32_t handle = osopen(path, O_RDONLY | O_CLOEXEC, 0);
    if (!handle) return -1;
    int result = fstat(int(handle) - 1, &bytes->status);
    while (result == 0 && bytes->length < kAnswerFileMax + 1) {
        const int64_t n = osread(handle, bytes->data + bytes->length,
                                 kAnswerFileMax + 1 - bytes->length);
        if (n < 0) result = -1;
        if (n <= 0) break;
        bytes->length += uint32_t(n);
    }
    const int saved = errno;
    osclose(handle);
    errno = saved;
    return result;
}

// The reason why ReadAnswerFile refused a file (an English key).
static const char* FaultText(AnswerFault fault) {
    switch (fault) {
    case AnswerFault::TooLarge:
        return i18n_noop("it is larger than 64 KiB");
    case AnswerFault::NulByte:
        return i18n_noop("the line holds a NUL byte");
    case AnswerFault::NoEquals:
        return i18n_noop("a line must be KEY=VALUE, a comment (#) or ALWAYSCONTINUE");
    case AnswerFault::UnknownKey:
        return i18n_noop("\"%s\" is not a key of the setup (qensetup --help lists them)");
    case AnswerFault::TrailingBlank:
        return i18n_noop("the value of %s ends in a blank or a tab; values are taken literally, "
                         "so remove it (comments go on lines of their own)");
    case AnswerFault::InlineComment:
        return i18n_noop("the value of %s holds \" #\"; values are taken literally, so put the "
                         "comment on a line of its own");
    case AnswerFault::Twice:
        return i18n_noop("%s is given a second time (first on line %s)");
    case AnswerFault::SwitchValue:
        return i18n_noop("ALWAYSCONTINUE takes no value");
    case AnswerFault::None:
        break;
    }
    return "";
}

// ============================== Taking the command line ==============================

// Checks that the directory of the file named native can take it. 0, or -1
// with errno set.
static int CanSaveIn(const char* native) {
    const char* slash = strrchr(native, '/');
    if (!slash) return access(".", W_OK | X_OK);
    if (slash == native) return access("/", W_OK | X_OK);
    char dir[kAnswerMax];
    if (size_t(slash - native) >= sizeof dir) {
        errno = ENAMETOOLONG;
        return -1;
    }
    memcpy(dir, native, size_t(slash - native));
    dir[slash - native] = '\0';
    return access(dir, W_OK | X_OK);
}

// Refuses to save the answers in the file named native for the reason why
// (an English key, translated here) and ends the run with status.
[[noreturn]] static void RefuseSave(const char* native, const char* why, const char* detail,
                                    int status) {
    char file[kPackedMax];
    Shown(native, file, sizeof file);
    SLogf(reason, i18n(why), detail);
    Complain(i18n_noop("Cannot save the answers in %s: %s"), file, reason);
    exit(status);
}

// Ends the run when an argument of the command line (args[1..count-1]) is
// ALWAYSCONTINUE with a value or gives a key that an earlier one gave.
static void RefuseRepeatedArguments(int count) {
    for (int i = 1; i < count; i++) {
        const std::string_view arg = args[i];
        const std::string_view name = arg.substr(0, arg.find('='));
        if (name == kAlwaysContinue && name.size() < arg.size()) {
            SpeakLanguageOfArguments();
            ErrorFrame(i18n("Error: ALWAYSCONTINUE takes no value."));
            exit(kExitRefused);
        }
        if (!FindSetupKey(name)) continue; // refused as unknown later
        for (int j = 1; j < i; j++) {
            const std::string_view earlier = args[j];
            if (earlier.substr(0, earlier.find('=')) != name) continue;
            SpeakLanguageOfArguments();
            char key[64], first[kPackedMax], second[kPackedMax];
            Shown(name, key, sizeof key);
            Shown(earlier, first, sizeof first);
            Shown(arg, second, sizeof second);
            Complain(i18n_noop("Error: %s is given twice on the command line: %s and %s."), key,
                     first, second);
            exit(kExitRefused);
        }
    }
}

// Hides the passwords of every argument, option values included, from the
// process list once the arguments have been taken.
static void MaskArguments(int argc, char** argv) {
    for (int i = 1; i < argc; i++)
        MaskSecret(argv[i]);
}

bool SayAnswerFileOf(const char* key) {
    const int i = ArgumentIndex(key);
    if (i == 0 || !fileLines || fileLines[i] == 0) return false;
    char file[kPackedMax], number[16];
    Shown(answerFile, file, sizeof file);
    snprintf(number, sizeof number, "%u", fileLines[i]);
    Complain(i18n_noop("Answer file %s, line %s: the answer to %s was refused."), file, number, key);
    return true;
}

void TakeCommandLine(int argc, char** argv) {
    // The arguments that are not options, then the entries of the file.
    char** rest = static_cast<char**>(VxCalloc(uint32_t(argc + 1), sizeof(char*), Here(tag::Setup)));
    const CommandLine line = ParseCommandLine(argc, argv, rest);
    if (line.fault != OptionFault::None) {
        TakeArguments(line.count, rest);
        RefuseOption(line);
    }
    if (line.version) {
        printf("qensetup %s (build %s)\n", RELEASE, BUILD);
        exit(kExitDone);
    }
    if (line.save && CanSaveIn(line.save) != 0) {
        TakeArguments(line.count, rest);
        SpeakLanguageOfArguments();
        RefuseSave(line.save, "%s", osstrerror(nullptr), kExitRefused);
    }
    saveTo = line.save ? VxStrDup(line.save, Here(tag::Setup)) : nullptr;
    if (!line.answers) {
        TakeArguments(line.count, rest);
        VxFree(rest, Here(tag::Setup));
        RefuseRepeatedArguments(line.count);
        MaskArguments(argc, argv);
        return;
    }

    FileBytes bytes;
    if (ReadWhole(line.answers, &bytes) != 0) {
        const char* error = osstrerror(nullptr);
        TakeArguments(line.count, rest);
        RefuseFile(line.answers, 0, "%s", error);
    }
    const std::string_view text(bytes.data, bytes.length);
    const AnswerScan counted = ReadAnswerFile(text, {});
    const uint32_t total = uint32_t(line.count) + counted.entries;
    char** all = static_cast<char**>(VxCalloc(total + 1, sizeof(char*), Here(tag::Setup)));
    AnswerEntry* entries =
        static_cast<AnswerEntry*>(VxCalloc(counted.entries + 1, sizeof(AnswerEntry), Here(tag::Setup)));
    const AnswerScan scan = ReadAnswerFile(text, {entries, counted.entries});
    memcpy(all, rest, sizeof(char*) * size_t(line.count));
    answerFile = VxStrDup(line.answers, Here(tag::Setup));
    fileLines = static_cast<uint32_t*>(VxCalloc(total + 1, sizeof(uint32_t), Here(tag::Setup)));
    // Each entry ends where its line did: there it becomes a text of its own.
    for (uint32_t i = 0; i < scan.entries; i++) {
        char* start = const_cast<char*>(entries[i].text.data());
        start[entries[i].text.size()] = '\0';
        all[line.count + int(i)] = start;
        fileLines[line.count + int(i)] = entries[i].line;
    }
    TakeArguments(int(total), all);
    VxFree(entries, Here(tag::Setup));
    VxFree(all, Here(tag::Setup));
    VxFree(rest, Here(tag::Setup));

    if (scan.fault != AnswerFault::None) {
        char word[kPackedMax];
        char first[16];
        Shown(scan.word, word, sizeof word);
        snprintf(first, sizeof first, "%u", scan.first);
        RefuseFile(line.answers, scan.line, FaultText(scan.fault), word, first);
    }
    const char* exposed = scan.secret ? ExposedAnswerFile(bytes.status.st_uid,
                                                          bytes.status.st_mode, getuid())
                                      : nullptr;
    if (exposed) RefuseFile(line.answers, 0, exposed);
    RefuseRepeatedArguments(line.count);
    MaskArguments(argc, argv);
}

// ============================== The record ==============================

static char recorded[kSetupKeys.size()][kAnswerMax];
static bool answered[kSetupKeys.size()];

// The place of key in kSetupKeys, or -1.
static int KeyIndex(const char* key) {
    const SetupKey* entry = FindSetupKey(key);
    return entry ? int(entry - kSetupKeys.data()) : -1;
}

void RecordAnswer(const char* key, const char* value) {
    const int i = KeyIndex(key);
    if (i < 0) return;
    answered[i] = true;
    // A password is never kept, not even here.
    if (kSetupKeys[size_t(i)].kind == KeyKind::Secret) value = "";
    snprintf(recorded[i], sizeof recorded[i], "%s", value);
}

void ForgetAnswer(const char* key) {
    const int i = KeyIndex(key);
    if (i < 0) return;
    answered[i] = false;
    memset(recorded[i], 0, sizeof recorded[i]);
}

void ForgetAllAnswers() {
    memset(answered, 0, sizeof answered);
    memset(recorded, 0, sizeof recorded);
}

int64_t FormatRecordedAnswers(char* out, uint32_t size, const char** key) {
    RecordedAnswer list[kSetupKeys.size()];
    size_t count = 0;
    for (size_t i = 0; i < kSetupKeys.size(); i++) {
        if (answered[i]) list[count++] = {&kSetupKeys[i], recorded[i]};
    }
    const SetupKey* refused = nullptr;
    const int64_t length = WriteAnswerFile({list, count}, {out, size}, &refused);
    if (key) *key = refused ? refused->name.data() : nullptr;
    return length;
}

void SaveAnswers() {
    if (!saveTo) return;
    char* text = static_cast<char*>(VxMalloc(kAnswerFileMax, Here(tag::Setup)));
    const char* key = nullptr;
    const int64_t length = FormatRecordedAnswers(text, kAnswerFileMax, &key);
    char path[kPackedMax];
    if (length < 0 && key) {
        RefuseSave(saveTo,
                   i18n_noop("the answer to %s cannot be read back from an answer file (a line "
                             "break, a blank at its end or a blank before \"#\")"),
                   key, kExitFilesFailed);
    }
    if (length < 0 || ToPacked(saveTo, path, sizeof path) != 0 ||
        WriteWholeFile(path, text, uint32_t(length)) != 0) {
        RefuseSave(saveTo, "%s", osstrerror(nullptr), kExitFilesFailed);
    }
    VxFree(text, Here(tag::Setup));
    Logf(i18n("\nThe answers of this run have been saved in %s (without the passwords).\n"),
         path);
}
