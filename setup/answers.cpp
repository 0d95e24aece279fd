// answers.cpp -- the setup's answer mechanism: arguments, questions, the
// yes-letter, the error frame, the checks of answers and the language code
// matching.
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string_view>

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
    for (int i = 1; i < argc; i++)
        MaskSecret(argv[i]);
}

void MaskSecret(char* text) {
    if (!strstr(text, "ADMINPASS") && !strstr(text, "DBPASS")) return;
    char* value = strchr(text, '=');
    if (!value) return;
    for (char* p = value + 1; *p; p++)
        *p = '*';
}

// 1 when argument is key alone or key followed by "=".
static bool IsArgumentFor(const char* argument, const char* key) {
    size_t n = strlen(key);
    return strncmp(argument, key, n) == 0 && (argument[n] == '\0' || argument[n] == '=');
}

int ArgumentIndex(const char* key) {
    for (int i = 1; i < argnum; i++)
        if (IsArgumentFor(args[i], key)) return i;
    return 0;
}

// The first argument for key, or null.
static const char* FindArgument(const char* key) {
    const int i = ArgumentIndex(key);
    return i ? args[i] : nullptr;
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

// A character as compared without regard to case: ASCII and Latin-1 letters.
static uint16_t Folded(uint16_t ch) {
    if ((ch >= 'A' && ch <= 'Z') || (ch >= 0xC0 && ch <= 0xDE && ch != 0xD7)) return ch + 32;
    return ch;
}

// Calls take(start, end) for each word of the packed list, words separated
// by "/"; stops when take returns true, and returns whether one did.
template <class F> static bool EachWord(const char* list, F take) {
    const char* start = list;
    for (const char* p = list;;) {
        uint16_t ch = 0;
        const char* next = UniUnpack(p, &ch);
        if (ch == '/' || ch == 0) {
            if (p > start && take(start, p)) return true;
            if (ch == 0) return false;
            start = next;
        }
        p = next;
    }
}

// True when the packed answer is one of the words of list, case aside.
static bool IsWordOf(const char* answer, const char* list) {
    return EachWord(list, [answer](const char* word, const char* end) {
        const char* a = answer;
        uint16_t ca = 0, cw = 0;
        while (word < end) {
            a = UniUnpack(a, &ca);
            word = UniUnpack(word, &cw);
            if (ca == 0 || Folded(ca) != Folded(cw)) return false;
        }
        UniUnpack(a, &ca);
        return ca == 0;
    });
}

int ArgumentYesNo(const char* value, const char* yesLetter, const char* noLetterOf) {
    if (value[0] == '\0' || value[0] == '1') return 1;
    char answer[3 * kAnswerMax + 1];
    if (ToPacked(value, answer, sizeof answer) != 0) return -1;
    // The translated words come from the dictionary as packed text.
    char words[kLogMax + 1];
    SLogf(words, "y/yes/%s/%s", yesLetter, i18n("yes"));
    if (IsWordOf(answer, words)) return 1;
    SLogf(words, "n/no/0/%s/%s", noLetterOf, i18n("no"));
    if (IsWordOf(answer, words)) return 0;
    return -1;
}

// The words that mean yes (or no) as the refusals show them, packed: the
// letter of the language, its own words, then the English ones (rest).
static void AcceptedWords(const char* letter, const char* englishLetter, const char* englishWord,
                          const char* translated, const char* rest, char* out) {
    out[0] = '\0';
    size_t at = 0;
    auto add = [&](const char* word, size_t n) {
        if (at + n + 3 > kLogMax) return;
        at += size_t(snprintf(out + at, kLogMax + 1 - at, "%s%.*s", at ? ", " : "", int(n), word));
    };
    auto same = [](const char* word, size_t n, const char* other) {
        return n == strlen(other) && strncasecmp(word, other, n) == 0;
    };
    if (strcasecmp(letter, englishLetter) != 0) add(letter, strlen(letter));
    EachWord(translated, [&](const char* word, const char* end) {
        const size_t n = size_t(end - word);
        if (!same(word, n, englishWord) && !same(word, n, letter)) add(word, n);
        return false;
    });
    add(rest, strlen(rest));
}

void YesNoWords(char* yesWords, char* noWords) {
    AcceptedWords(yes, "y", "yes", i18n("yes"), "y, yes, 1", yesWords);
    AcceptedWords(noLetter, "n", "no", i18n("no"), "n, no, 0", noWords);
}

// Prints why the yes/no answer to key was refused: what it accepts.
static void SayYesNo(const char* key) {
    static char yesWords[kLogMax + 1], noWords[kLogMax + 1];
    YesNoWords(yesWords, noWords);
    ErrorFramef(i18n("Error: %s accepts %s for yes and %s for no."), key, yesWords, noWords);
}

// Ends the run after a yes/no argument for key that means neither: the error
// frame says what the key accepts.
[[noreturn]] static void RefuseYesNo(const char* key) {
    SayYesNo(key);
    SayAnswerFileOf(key);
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

int ReadWholeLine(FILE* in, char** line, size_t* capacity) {
    ssize_t n = getline(line, capacity, in);
    if (n < 0) return -1;
    if (n > 0 && (*line)[n - 1] == '\n') (*line)[--n] = '\0';
    return int(n > INT32_MAX ? INT32_MAX : n);
}

// Reads one line from standard input, whatever its length (a last line
// without its line end included), and takes it as the answer when it has
// at most limit bytes. Returns its length, or -1 when standard input had ended.
static int ReadLine(char* answer, uint32_t size, const char* deflt, uint32_t limit) {
    char* line = nullptr;
    size_t capacity = 0;
    const int n = ReadWholeLine(stdin, &line, &capacity);
    if (n >= 0 && uint32_t(n) <= limit) TakeTypedLine(line, answer, size, deflt);
    free(line);
    return n;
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
    const int n = ReadWholeLine(in, &line, &capacity);
    if (quiet) {
        fputc('\n', out); // the newline that was not echoed
        tcsetattr(fileno(in), TCSAFLUSH, &saved);
    }
    memset(answer, 0, size);
    if (n >= 0) {
        CopyText(answer, size, line);
        *cut = uint32_t(n) > size - 1;
    }
    if (line) {
        memset(line, 0, capacity);
        free(line);
    }
    if (tty) fclose(tty);
    return n < 0 ? -1 : 0;
}

// The longest answer to key that a buffer of size bytes takes.
static uint32_t AnswerLimit(const char* key, uint32_t size) {
    const SetupKey* entry = FindSetupKey(key);
    const uint32_t limit = entry ? LimitOf(*entry) : kKeyLimit;
    return limit < size - 1 ? limit : size - 1;
}

void RefuseLongAnswer(const char* key, size_t length, uint32_t limit) {
    char has[24], most[24];
    snprintf(has, sizeof has, "%zu", length);
    snprintf(most, sizeof most, "%u", limit);
    ErrorFramef(i18n("Error: the answer to %s is %s bytes long; it can be at most %s."), key, has,
                most);
}

int getparameter(const char* key, char* answer, uint32_t size, int hidden, const char* prompt,
                 const char* deflt, int yesno) {
    const uint32_t limit = AnswerLimit(key, size);
    for (;;) {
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
        size_t length = 0;  // of a visible answer as given, before it is taken
        if (getargs(key, answer, size)) {
            const char* value = strchr(FindArgument(key), '=');
            length = value ? strlen(value + 1) : 0;
            if (yesno && answer[0] == '\0') CopyText(answer, size, yes);
            if (hidden) {
                cut = length > size - 1;
                printf("********\n");
            } else if (length > limit) {
                printf("\n");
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
            // The editor takes no more than the answer's limit and rings the
            // bell at it, so what the screen shows is what is taken.
            char line[kAnswerMax] = {};
            const uint32_t room = uint32_t(std::min(sizeof line, size_t(limit) + 1));
            if (ReadEditedLine(key, deflt, line, room) < 0) EndOfInput();
            length = strlen(line);
            if (length <= limit) TakeTypedLine(line, answer, size, deflt);
        } else {
            fflush(stdout);
            const int n = ReadLine(answer, size, deflt, limit);
            if (n < 0) EndOfInput();
            length = size_t(n);
        }
        if (!hidden && length > limit) {
            RefuseLongAnswer(key, length, limit);
            RetryOrExit(key);
            continue;
        }

        // Typed, piped or given, a yes/no answer is read the same way.
        const int meaning = yesno ? ArgumentYesNo(answer, yes, noLetter) : 0;
        if (meaning < 0) {
            SayYesNo(key);
            RetryOrExit(key);
            continue;
        }
        // For --save-answers: a yes/no answer as the letter it was read as,
        // so that a replay makes the same choice.
        RecordAnswer(key, !yesno ? answer : meaning ? yes : noLetter);
        if (hidden && cut) return -1;
        return meaning;
    }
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
    const bool fromFile = SayAnswerFileOf(key);
    if (unattended) exit(kExitRefused);
    char given[kAnswerMax];
    if (getargs(key, given, sizeof given)) {
        if (!fromFile) ErrorFrame(i18n("Error: the answer given on the command line was refused."));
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

// The menu number of a language code compared without regard to case, or 0.
static int CodeNumber(std::string_view code) {
    for (int i = 0; i < kLanguageCount; i++) {
        if (strlen(langcodes[i]) == code.size() &&
            strncasecmp(langcodes[i], code.data(), code.size()) == 0) {
            return i + 1;
        }
    }
    return 0;
}

static bool IsLetter(char c) {
    return (c >= 'a' && c <= 'z') || (c >= 'A' && c <= 'Z');
}

int ChooseLanguage(const char* answer) {
    const std::string_view text(answer);
    if (text.empty()) return 1;
    if (text.find_first_not_of("0123456789") == std::string_view::npos) {
        const int number = text.size() <= 2 ? atoi(answer) : 0;
        return number >= 1 && number <= kLanguageCount ? number : 0;
    }
    if (const int number = CodeNumber(text)) return number;
    // A locale name: language, then "_COUNTRY" (or "-COUNTRY"), ".charset"
    // and "@modifier", each optional; pt and zh need their country.
    if (text.size() < 2 || !IsLetter(text[0]) || !IsLetter(text[1])) return 0;
    std::string_view rest = text.substr(2);
    std::string_view country;
    if (!rest.empty() && (rest[0] == '_' || rest[0] == '-')) {
        size_t n = 1;
        while (n < rest.size() && IsLetter(rest[n])) n++;
        country = rest.substr(1, n - 1);
        rest.remove_prefix(n);
        if (country.empty()) return 0;
    }
    if (!rest.empty() && rest[0] != '.' && rest[0] != '@') return 0;
    // A language of the menu with a code of its own takes any country.
    if (const int number = CodeNumber(text.substr(0, 2))) return number;
    char joined[8];
    if (country.size() != 2) return 0;
    snprintf(joined, sizeof joined, "%.2s%.2s", text.data(), country.data());
    return CodeNumber(joined);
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
