// answers.cpp -- the setup's answer mechanism: arguments, questions, the
// yes-letter, the error frame, the checks of answers and the language code
// matching.
#include <termios.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive.h"
#include "commandline.h"
#include "heap/heap.h"
#include "i18n/i18n.h"
#include "keys.h"
#include "os/os.h"
#include "output/output.h"
#include "setup.h"
#include "text/text.h"

int32_t argnum = 0;
char** args = nullptr;
int32_t unattended = 0;
char yes[3] = {};
char noLetter[3] = {};
Answers answers = {};

// Copies src into dst of size bytes, cutting it to size-1 bytes.
static void CopyText(char* dst, uint32_t size, const char* src) {
    if (size == 0) return;
    size_t n = strlen(src);
    if (n > size - 1) n = size - 1;
    memmove(dst, src, n);
    dst[n] = '\0';
}

// ---- Arguments ----

void TakeArguments(int argc, char** argv) {
    argnum = argc;
    args = static_cast<char**>(VxCalloc(uint32_t(argc + 1), sizeof(char*), Here(tag::Setup)));
    for (int i = 0; i < argc; i++) {
        args[i] = VxStrDup(argv[i], Here(tag::Setup));
    }
    // The passwords now live only in the private copies.
    for (int i = 1; i < argc; i++) {
        if (!strstr(argv[i], "ADMINPASS") && !strstr(argv[i], "DBPASS")) continue;
        char* value = strchr(argv[i], '=');
        if (!value) continue;
        for (char* p = value + 1; *p; p++)
            *p = '*';
    }
}

// 1 when argument is key alone or key followed by "=".
static bool IsArgumentFor(const char* argument, const char* key) {
    size_t n = strlen(key);
    return strncmp(argument, key, n) == 0 && (argument[n] == '\0' || argument[n] == '=');
}

// The first argument for key, or null.
static const char* FindArgument(const char* key) {
    for (int i = 1; i < argnum; i++)
        if (IsArgumentFor(args[i], key)) return args[i];
    return nullptr;
}

int FindUnknownArgument() {
    for (int i = 1; i < argnum; i++) {
        const char* argument = args[i];
        if (argument[0] == '-' || argument == kAlwaysContinue) continue;
        const char* end = strchr(argument, '=');
        size_t length = end ? size_t(end - argument) : strlen(argument);
        if (!FindSetupKey(std::string_view(argument, length))) return i;
    }
    return 0;
}

int getargs(const char* key, char* out, uint32_t size) {
    const char* argument = FindArgument(key);
    if (!argument) return 0;
    memset(out, 0, size);
    const char* value = strchr(argument, '=');
    if (value) CopyText(out, size, value + 1);
    return 1;
}

// ---- Questions ----

int IsYesAnswer(const char* answer, const char* yesLetter) {
    if (answer[0] == '1') return 1;
    return strcasecmp(answer, yesLetter) == 0 ? 1 : 0;
}

int ArgumentYesNo(const char* value, const char* yesLetter, const char* noLetterOf) {
    if (value[0] == '\0' || value[0] == '1') return 1;
    for (const char* word : {"y", "yes", yesLetter})
        if (strcasecmp(value, word) == 0) return 1;
    for (const char* word : {"n", "no", "0", noLetterOf})
        if (strcasecmp(value, word) == 0) return 0;
    return -1;
}

// Ends the run after a yes/no argument for key that means neither: the error
// frame says what the key accepts.
[[noreturn]] static void RefuseYesNo(const char* key) {
    auto words = [](const char* letter, const char* same, const char* rest, char* out) {
        char native[32];
        if (strcasecmp(letter, same) == 0) {
            snprintf(native, sizeof native, "%s", rest);
        } else {
            snprintf(native, sizeof native, "%s, %s", letter, rest);
        }
        ToPacked(native, out, 3 * sizeof native + 1);
    };
    char yesWords[3 * 32 + 1], noWords[3 * 32 + 1];
    words(yes, "y", "y, yes, 1", yesWords);
    words(noLetter, "n", "n, no, 0", noWords);
    ErrorFramef(i18n("Error: %s accepts %s for yes and %s for no."), key, yesWords, noWords);
    exit(kExitRefused);
}

void CheckYesNoArguments() {
    for (const SetupKey& key : kSetupKeys) {
        if (key.kind != KeyKind::YesNo) continue;
        char name[32];
        char value[kAnswerMax];
        snprintf(name, sizeof name, "%.*s", int(key.name.size()), key.name.data());
        if (getargs(name, value, sizeof value) && ArgumentYesNo(value, yes, noLetter) < 0) {
            RefuseYesNo(name);
        }
    }
}

// Ends an attended run whose standard input ended before an answer.
[[noreturn]] static void EndOfInput() {
    ErrorFrame(i18n("Error: end of input before the answer; the setup stops here."));
    exit(kExitRefused);
}

// A typed line becomes the answer; an empty one leaves the default.
static void TakeTypedLine(const char* line, char* answer, uint32_t size, const char* deflt) {
    if (line[0] != '\0') {
        CopyText(answer, size, line);
    } else if (answer != deflt) {
        memset(answer, 0, size);
        CopyText(answer, size, deflt);
    }
}

// Reads one typed answer with fgets into answer; the last character read
// (normally the newline) is dropped, and the rest of an over-long line stays
// for the next question. Returns 0, or -1 when standard input had ended.
static int ReadLine(char* answer, uint32_t size, const char* deflt) {
    char line[1024] = {};
    uint32_t count = size - 1 < sizeof line - 1 ? size - 1 : uint32_t(sizeof line - 1);
    if (count > 0 && !fgets(line, int(count), stdin)) return -1;
    size_t n = strlen(line);
    if (n > 0) line[n - 1] = '\0';
    TakeTypedLine(line, answer, size, deflt);
    return 0;
}

// Reads a password as getpass does, from the terminal when there is one
// (else from standard input) with echo and keyboard signals off, into answer
// (cut to size-1 bytes; *cut tells). Returns 0, or -1 at the end of input.
static int ReadHidden(char* answer, uint32_t size, int* cut) {
    FILE* tty = fopen("/dev/tty", "w+ce");
    FILE* in = tty ? tty : stdin;
    FILE* out = tty ? tty : stderr;
    termios saved = {};
    bool quiet = false;
    if (tcgetattr(fileno(in), &saved) == 0) {
        termios silent = saved;
        silent.c_lflag &= tcflag_t(~(ECHO | ISIG));
        quiet = tcsetattr(fileno(in), TCSAFLUSH, &silent) == 0;
    }
    char* line = nullptr;
    size_t capacity = 0;
    ssize_t n = getline(&line, &capacity, in);
    if (n > 0 && line[n - 1] == '\n') {
        line[--n] = '\0';
        if (quiet) fputc('\n', out); // the newline that was not echoed
    }
    if (quiet) tcsetattr(fileno(in), TCSAFLUSH, &saved);
    memset(answer, 0, size);
    if (n >= 0) {
        CopyText(answer, size, line);
        *cut = size_t(n) > size - 1;
    }
    if (line) {
        memset(line, 0, capacity);
        free(line);
    }
    if (tty) fclose(tty);
    return n < 0 ? -1 : 0;
}

int getparameter(const char* key, char* answer, uint32_t size, int hidden, const char* prompt,
                 const char* deflt, int yesno) {
    const char* lead = unattended ? "" : "\n";
    const char* sep = prompt[0] ? "\n" : "";
    if (deflt[0] == '\0') {
        Logf("%s%s%s-->> ", lead, prompt, sep);
    } else {
        char shown[kPackedMax];
        ToPacked(deflt, shown, sizeof shown);
        Logf("%s%s%s-->> [%s] ", lead, prompt, sep, shown);
    }

    int cut = 0;        // a hidden answer longer than its buffer
    bool given = false; // answered by an argument (or the answer file)
    if (getargs(key, answer, size)) {
        given = true;
        if (yesno && answer[0] == '\0') CopyText(answer, size, yes);
        if (hidden) {
            const char* value = strchr(FindArgument(key), '=');
            cut = value && strlen(value + 1) > size - 1;
            printf("********\n");
        } else {
            printf("%s\n", answer);
        }
    } else if (unattended) {
        if (answer != deflt) {
            memset(answer, 0, size);
            CopyText(answer, size, deflt);
            printf("\n");
        }
    } else if (hidden && isatty(STDIN_FILENO)) {
        cut = ReadHiddenLine(answer, size);
        if (cut < 0) EndOfInput();
    } else if (hidden) {
        fflush(stdout);
        if (ReadHidden(answer, size, &cut) < 0) EndOfInput();
    } else if (isatty(STDIN_FILENO)) {
        char line[kAnswerMax] = {};
        const uint32_t fits = size < sizeof line ? size : uint32_t(sizeof line);
        if (ReadEditedLine(key, deflt, line, fits) < 0) EndOfInput();
        TakeTypedLine(line, answer, size, deflt);
    } else {
        fflush(stdout);
        if (ReadLine(answer, size, deflt) < 0) EndOfInput();
    }

    // A yes/no argument means the same in every language; a typed answer
    // is read with the letters of the chosen one.
    const int meaning = !yesno  ? 0
                        : given ? ArgumentYesNo(answer, yes, noLetter)
                                : IsYesAnswer(answer, yes);
    if (meaning < 0) RefuseYesNo(key);
    RecordAnswer(key, answer); // for --save-answers
    if (hidden && cut) return -1;
    return meaning;
}

void setupErrLog2(const char* text1, const char* text2) {
    char joined[1024];
    snprintf(joined, sizeof joined, "%s%s", text1, text2);
    Logf("\n**** %s ****\n", joined);
}

void ErrorFrame(const char* text) {
    Logf("\n**** %s ****\n", text);
}

void RetryOrExit(const char* key) {
    ForgetAnswer(key); // a refused answer is not one the run used
    if (unattended) exit(kExitRefused);
    char given[kAnswerMax];
    if (getargs(key, given, sizeof given)) {
        ErrorFrame(i18n("Error: the answer given on the command line was refused."));
        exit(kExitRefused);
    }
    // Once standard input has ended every retry would read the same nothing.
    if (feof(stdin)) exit(kExitRefused);
}

// The rest of packed text after its first character mark, or null.
static const char* AfterMark(const char* text, uint16_t mark) {
    uint16_t ch = 0;
    do {
        text = UniUnpack(text, &ch);
    } while (ch != 0 && ch != mark);
    return ch == mark ? text : nullptr;
}

// Writes the low byte of the first character of rest (fallback when rest is
// null or empty) and a NUL into out.
static void PutLetter(const char* rest, char fallback, char out[3]) {
    uint16_t ch = 0;
    if (rest) UniUnpack(rest, &ch);
    if (ch == 0) ch = uint8_t(fallback);
    out[0] = char(ch & 0xFF);
    out[1] = '\0';
    out[2] = '\0';
}

void DeriveYesLetter(const char* prompt, char out[3]) {
    PutLetter(AfterMark(prompt, '('), 'y', out);
}

void DeriveNoLetter(const char* prompt, char out[3]) {
    const char* open = AfterMark(prompt, '(');
    PutLetter(open ? AfterMark(open, '/') : nullptr, 'n', out);
}

// ---- Checks of answers ----

// 1 when text holds a control character.
static bool HasControl(const char* text) {
    for (const char* p = text; *p; p++)
        if (uint8_t(*p) < 0x20 || *p == 0x7F) return true;
    return false;
}

int CheckPort(const char* key, const char* value) {
    size_t n = strlen(value);
    if (n > 0 && n <= 5 && strspn(value, "0123456789") == n) {
        unsigned long port = strtoul(value, nullptr, 10);
        if (port >= 1 && port <= 65535) return 0;
    }
    ErrorFramef(i18n("Error: %s must be a port number from 1 to 65535."), key);
    return -1;
}

int CheckQuotable(const char* key, const char* value) {
    if (!strpbrk(value, "\"\\") && !HasControl(value)) return 0;
    ErrorFramef(i18n("Error: %s cannot contain \", \\ or a control character."), key);
    return -1;
}

int CheckOneLine(const char* key, const char* value) {
    if (!HasControl(value)) return 0;
    ErrorFramef(i18n("Error: %s cannot contain a control character such as a line break."), key);
    return -1;
}

void AskChecked(const char* key, char* answer, uint32_t size, const char* prompt, const char* deflt,
                AnswerCheck check) {
    for (;;) {
        getparameter(key, answer, size, 0, prompt, deflt, 0);
        if (check(key, answer) == 0) return;
        RetryOrExit(key);
    }
}

// ---- Language choice ----

int ChooseLanguage(const char* answer) {
    int number = 0;
    if (answer[0] >= 'a' && answer[0] <= 'z') {
        for (int i = 0; i < kLanguageCount && number == 0; i++) {
            if (strcasecmp(answer, langcodes[i]) == 0) number = i + 1;
        }
        for (int i = 0; i < kLanguageCount && number == 0; i++) {
            if (strstr(langcodes[i], answer)) number = i + 1;
        }
    }
    if (number == 0) number = atoi(answer);
    return number >= 1 && number <= kLanguageCount ? number : 1;
}

// ---- Texts ----

int ToPacked(const char* native, char* out, uint32_t size) {
    size_t n = strlen(native);
    if (size == 0) return -1;
    if (n > (size - 1) / 3) {
        out[0] = '\0';
        return -1;
    }
    pathfromunix(native, out);
    return 0;
}

int IsFile(const char* native) {
    char path[kPackedMax];
    OsStat record;
    if (ToPacked(native, path, sizeof path) != 0) return 0;
    if (osstat(path, &record) != 0) return 0;
    return (record.kind & 2) ? 1 : 0;
}

int ShellQuote(const char* text, char* out, uint32_t size) {
    uint32_t at = 0;
    auto put = [&](const char* s) {
        size_t n = strlen(s);
        if (at + n >= size) return false;
        memcpy(out + at, s, n);
        at += uint32_t(n);
        return true;
    };
    bool fits = size > 0 && put("'");
    for (const char* p = text; fits && *p; p++) {
        char one[2] = {*p, '\0'};
        fits = put(*p == '\'' ? "'\\''" : one);
    }
    fits = fits && put("'");
    if (!fits) {
        if (size > 0) out[0] = '\0';
        return -1;
    }
    out[at] = '\0';
    return 0;
}
