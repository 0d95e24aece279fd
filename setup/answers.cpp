// answers.cpp -- the setup's answer mechanism: arguments, questions, the
// yes-letter, the error frame and the language code matching.
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "archive.h"
#include "commandline.h"
#include "heap/heap.h"
#include "i18n/i18n.h"
#include "os/os.h"
#include "output/output.h"
#include "setup.h"
#include "text/text.h"

int32_t argnum = 0;
char** args = nullptr;
int32_t unattended = 0;
char yes[3] = {};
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

// The first argument that contains key, or null.
static const char* FindArgument(const char* key) {
    for (int i = 1; i < argnum; i++)
        if (strstr(args[i], key)) return args[i];
    return nullptr;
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
// for the next question.
static void ReadLine(char* answer, uint32_t size, const char* deflt) {
    char line[1024] = {};
    uint32_t count = size - 1 < sizeof line - 1 ? size - 1 : uint32_t(sizeof line - 1);
    if (count > 0 && fgets(line, int(count), stdin)) {
        size_t n = strlen(line);
        if (n > 0) line[n - 1] = '\0';
    }
    TakeTypedLine(line, answer, size, deflt);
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

    int cut = 0; // a hidden answer longer than its buffer
    if (getargs(key, answer, size)) {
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
    } else if (hidden) {
        fflush(stdout);
        const char* typed = getpass("");
        memset(answer, 0, size);
        CopyText(answer, size, typed ? typed : "");
        cut = typed && strlen(typed) > size - 1;
    } else if (isatty(STDIN_FILENO)) {
        char line[kAnswerMax] = {};
        ReadEditedLine(key, deflt, line, size < sizeof line ? size : uint32_t(sizeof line));
        TakeTypedLine(line, answer, size, deflt);
    } else {
        fflush(stdout);
        ReadLine(answer, size, deflt);
    }

    RecordAnswer(key, answer); // for --save-answers
    if (hidden && cut) return -1;
    return yesno ? IsYesAnswer(answer, yes) : 0;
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

void DeriveYesLetter(const char* prompt, char out[3]) {
    const char* p = prompt;
    uint16_t ch = 0;
    do {
        p = UniUnpack(p, &ch);
    } while (ch != 0 && ch != '(');
    if (ch == '(') UniUnpack(p, &ch);
    if (ch == 0) ch = 'y';
    out[0] = char(ch & 0xFF);
    out[1] = '\0';
    out[2] = '\0';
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
