// lineedit.cpp -- reads lines with the console line editor and prints them,
// to try the editor at a terminal.
//
//   lineedit [--size N] [--modes MODES] [--complete WORD,...] [--distinct] [--pid] [--catch-term]
//   lineedit --keys
//
// Each line is read after the prompt "> " into a buffer of N bytes (default
// 256) and printed as 'line "TEXT"', bytes outside ' '..'~' as \xHH; at the
// end of input what came is printed as 'end "TEXT"' and the program ends
// with 0. MODES gives each line's mode by its letter, "v" visible and "p"
// password; lines beyond it are visible. --complete offers the words that
// begin with the word before the cursor (the text after its last blank).
// --distinct keeps no empty line and no repeat of the line before in the
// history. --pid prints 'pid N' first.
// --catch-term gives SIGTERM a handler that prints 'caught' and returns.
// --keys prints each key code read with the terminal in raw mode, as
// 'key N', until "q" or the end of input; after "p" it waits a tenth of a
// second and prints what iskeypressed says, as 'pending N'. The locale's
// character set decides whether characters or bytes are edited.
#include <signal.h>
#include <unistd.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <string>
#include <vector>

#include "os/os.h"
#include "output/output.h"

namespace {

std::vector<std::string> words;

void CompleteWord(const char* line, uint32_t cursor, CompleteList* list) {
    uint32_t start = cursor;
    while (start > 0 && line[start - 1] != ' ') start--;
    list->start = start;
    for (const std::string& w : words) {
        if (w.compare(0, cursor - start, line + start, cursor - start) == 0) CompleteAdd(list, w.c_str());
    }
}

void Print(const char* what, const char* text) {
    printf("%s \"", what);
    for (const char* p = text; *p; p++) {
        const auto b = uint8_t(*p);
        if (b >= ' ' && b <= '~') {
            putchar(b);
        } else {
            printf("\\x%02X", b);
        }
    }
    printf("\"\n");
    fflush(stdout);
}

void Caught(int) {
    (void)!write(STDOUT_FILENO, "caught\n", 7);
}

int Keys() {
    EnterInputMode(InputMode::Raw);
    for (int key; (key = getkey()) != kKeyEnd && key != 'q';) {
        printf("key %d\n", key);
        if (key == 'p') {
            usleep(100000);
            printf("pending %d\n", iskeypressed());
        }
        fflush(stdout);
    }
    LeaveInputMode();
    return 0;
}

} // namespace

int main(int argc, char** argv) {
    DetectEncodingFromUnix();
    uint32_t size = 256;
    std::string modes;
    EditOptions options;
    for (int i = 1; i < argc; i++) {
        const std::string a = argv[i];
        const bool more = i + 1 < argc;
        if (a == "--keys") {
            return Keys();
        } else if (a == "--size" && more) {
            size = uint32_t(strtoul(argv[++i], nullptr, 10));
        } else if (a == "--modes" && more) {
            modes = argv[++i];
        } else if (a == "--complete" && more) {
            const std::string list = argv[++i];
            for (size_t at = 0; at <= list.size();) {
                size_t comma = std::min(list.find(',', at), list.size());
                words.push_back(list.substr(at, comma - at));
                at = comma + 1;
            }
            options.complete = CompleteWord;
        } else if (a == "--distinct") {
            options.distinct = true;
        } else if (a == "--catch-term") {
            signal(SIGTERM, Caught);
        } else if (a == "--pid") {
            printf("pid %d\n", int(getpid()));
        } else {
            fprintf(stderr, "usage: lineedit [--size N] [--modes MODES] [--complete WORD,...] "
                            "[--distinct] [--pid] [--catch-term] | --keys\n");
            return 2;
        }
    }
    options.prompt = "> ";
    std::vector<char> buffer(size ? size : 1);
    for (size_t n = 0;; n++) {
        passwd = n < modes.size() && modes[n] == 'p';
        printf("> ");
        const int ended = getstr(buffer.data(), size, &options);
        if (ended < 0) {
            Print("end", buffer.data());
            return 0;
        }
        Print("line", buffer.data());
    }
}
