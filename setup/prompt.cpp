// prompt.cpp -- typed answers at a terminal: visible ones through the line
// editor (this run's earlier answers as history, file names completed on the
// questions that take a path, Ctrl-C ends the run), hidden ones without echo
// but with the keyboard's signals on.
#include <dirent.h>
#include <sys/stat.h>

#include <cstdio>
#include <cstring>
#include <string_view>

#include "output/output.h"
#include "setup.h"

namespace {

// Adds the entries of the directory named by the word [start, cursor) up to
// its last "/" (the working directory without one) whose names begin with
// the rest of the word; a directory gets "/". Names with a leading "." only
// for a word that has one.
void CompleteFileName(const char* line, uint32_t start, uint32_t cursor, CompleteList* list) {
    const std::string_view word(line + start, cursor - start);
    const size_t slash = word.rfind('/');
    const std::string_view name = slash == std::string_view::npos ? word : word.substr(slash + 1);
    char dir[kAnswerMax + 2] = ".";
    if (slash != std::string_view::npos) {
        const size_t n = slash == 0 ? 1 : slash; // the root keeps its "/"
        if (n >= sizeof dir) return;
        memcpy(dir, word.data(), n);
        dir[n] = '\0';
    }
    list->start = cursor - uint32_t(name.size());
    DIR* stream = opendir(dir);
    if (!stream) return;
    while (const dirent* entry = readdir(stream)) {
        const std::string_view found = entry->d_name;
        if (!found.starts_with(name) || found == "." || found == "..") continue;
        if (found[0] == '.' && !name.starts_with('.')) continue;
        char path[sizeof dir + NAME_MAX + 2];
        char match[NAME_MAX + 2];
        struct stat record;
        snprintf(path, sizeof path, "%s/%s", dir, entry->d_name);
        const bool isDir = stat(path, &record) == 0 && S_ISDIR(record.st_mode);
        snprintf(match, sizeof match, "%s%s", entry->d_name, isDir ? "/" : "");
        CompleteAdd(list, match);
    }
    closedir(stream);
}

} // namespace

void CompletePath(const char* line, uint32_t cursor, CompleteList* list) {
    CompleteFileName(line, 0, cursor, list);
}

void CompleteLastEntry(const char* line, uint32_t cursor, CompleteList* list) {
    if (strchr(line + cursor, ':')) return;
    uint32_t start = cursor;
    while (start > 0 && line[start - 1] != ':') start--;
    CompleteFileName(line, start, cursor, list);
}

namespace {

struct PathQuestion {
    const char* key;
    CompleteFn complete;
    bool directory; // a trailing "/" of the answer goes
};
constexpr PathQuestion kPathQuestions[] = {
    {"INSTALLDIR", CompletePath, true},      {"DATADIR", CompletePath, true},
    {"JAVABIN", CompletePath, false},        {"DERBYHOME", CompletePath, true},
    {"CLASSPATH", CompleteLastEntry, false}, {"MYSQLCONNECTORJAR", CompletePath, false},
};

} // namespace

void TrimDirectory(char* path) {
    size_t n = strlen(path);
    while (n > 1 && path[n - 1] == '/') path[--n] = '\0';
}

int ReadEditedLine(const char* key, const char* deflt, char* line, uint32_t size) {
    EditOptions options;
    options.endKey = true;   // as the terminal's own end-of-input key at a prompt
    options.distinct = true; // Up steps through different answers
    const PathQuestion* path = nullptr;
    for (const PathQuestion& q : kPathQuestions) {
        if (strcmp(q.key, key) == 0) path = &q;
    }
    if (path) options.complete = path->complete;
    // The answer marker of getparameter, drawn again below a completion listing.
    char prompt[kLogMax + 1] = "-->> ";
    if (deflt && deflt[0] != '\0') {
        char shown[kPackedMax];
        ToPacked(deflt, shown, sizeof shown);
        SLogf(prompt, "-->> [%s] ", shown);
    }
    options.prompt = prompt;
    const int ended = getstr(line, size, &options);
    if (path && path->directory) TrimDirectory(line);
    return ended;
}

// The keys are read one by one, as by the line editor, so that a stop
// (Ctrl-Z) neither loses what was typed nor leaves it to the shell: after
// the continue the answer marker is drawn again and typing goes on.
int ReadHiddenLine(char* answer, uint32_t size) {
    const bool raw = EnterInputMode(InputMode::Raw) == 0;
    fflush(stdout);
    memset(answer, 0, size);
    const bool utf8 = InputIsUtf8() != 0;
    size_t length = 0; // bytes typed; those beyond size - 1 are counted, not kept
    int key;
    while ((key = getkey()) != 13 && key != kKeyEnd) {
        if (key == 4 && length == 0) {
            key = kKeyEnd; // Ctrl-D on an empty line, as the terminal's own end of input
            break;
        }
        if (key == 8 && length > 0) {
            // Backspace takes the whole character before it.
            bool inside;
            do {
                length--;
                inside = length < size && utf8 && (uint8_t(answer[length]) & 0xC0) == 0x80;
                if (length < size) answer[length] = '\0';
            } while (inside && length > 0);
        } else if (key == 21) {
            memset(answer, 0, size);
            length = 0;
        } else if (key == 12 || key == kKeyRedraw) {
            printf("\r-->> ");
            fflush(stdout);
        } else if (key >= 32 && key <= 255) {
            if (length + 1 < size) answer[length] = char(key);
            length++;
        }
    }
    if (raw) LeaveInputMode();
    // The line end typed was not echoed.
    putchar('\n');
    fflush(stdout);
    // The end of input after a typed password ends its line, as Enter would.
    if (key == kKeyEnd && length == 0) return -1;
    return length + 1 > size ? 1 : 0;
}
