// input.cpp -- console input: terminal modes, the key reader and the line
// editor with its history and completion.
//
// Sections: terminal modes and signals; keys; line editing.
#include <signal.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cerrno>
#include <cstdio>
#include <cstring>

#include "heap/heap.h"
#include "output/output.h"

char** history = nullptr;
uint32_t histlen = 0;

// ---------------------------------------------------------------------------
// Terminal modes and signals

namespace {

// Signals that end the process by default: the terminal is put back first.
constexpr std::array<int, 4> kEnding = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
constexpr size_t kStop = kEnding.size(); // slot of SIGTSTP in `previous`

termios kept;   // the terminal's own settings
termios active; // the settings of the mode
volatile sig_atomic_t entered = 0;
struct sigaction previous[kEnding.size() + 1];
bool guarded[kEnding.size() + 1];

size_t SlotOf(int sig) {
    for (size_t i = 0; i < kEnding.size(); i++)
        if (kEnding[i] == sig) return i;
    return kStop;
}

// Runs in the signal handler: only async-signal-safe calls.
void OnSignal(int sig, siginfo_t* info, void* context) {
    const int saved = errno;
    tcsetattr(STDIN_FILENO, TCSANOW, &kept);
    const size_t slot = SlotOf(sig);
    const struct sigaction& old = previous[slot];
    if (sig == SIGTSTP || (!(old.sa_flags & SA_SIGINFO) && old.sa_handler == SIG_DFL)) {
        // The default action: ending (or stopping) the process, as the same
        // signal again once it is unblocked.
        sigaction(sig, &old, nullptr);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        raise(sig);
        sigprocmask(SIG_UNBLOCK, &one, nullptr);
        // Only a stop comes back here, when the process is continued.
        struct sigaction again {};
        again.sa_sigaction = OnSignal;
        again.sa_flags = SA_SIGINFO | SA_RESTART;
        sigaction(sig, &again, nullptr);
    } else if (old.sa_flags & SA_SIGINFO) {
        old.sa_sigaction(sig, info, context);
    } else {
        old.sa_handler(sig);
    }
    if (entered) tcsetattr(STDIN_FILENO, TCSANOW, &active);
    errno = saved;
}

void Guard() {
    struct sigaction mine {};
    mine.sa_sigaction = OnSignal;
    mine.sa_flags = SA_SIGINFO | SA_RESTART;
    sigemptyset(&mine.sa_mask);
    for (int sig : kEnding) sigaddset(&mine.sa_mask, sig);
    for (size_t i = 0; i <= kStop; i++) {
        const int sig = i < kStop ? kEnding[i] : SIGTSTP;
        sigaction(sig, nullptr, &previous[i]);
        // An ignored signal stays ignored: it cannot leave the terminal changed.
        guarded[i] = previous[i].sa_handler != SIG_IGN || (previous[i].sa_flags & SA_SIGINFO);
        if (guarded[i]) sigaction(sig, &mine, nullptr);
    }
}

void Unguard() {
    for (size_t i = 0; i <= kStop; i++) {
        if (guarded[i]) sigaction(i < kStop ? kEnding[i] : SIGTSTP, &previous[i], nullptr);
        guarded[i] = false;
    }
}

} // namespace

int EnterInputMode(InputMode mode) {
    if (entered) return -1;
    termios settings;
    if (tcgetattr(STDIN_FILENO, &settings) != 0) return -1;
    kept = settings;
    if (mode == InputMode::Raw) {
        settings.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        settings.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | ISIG | IEXTEN);
        settings.c_cflag &= ~tcflag_t(CSIZE | PARENB);
        settings.c_cflag |= CS8;
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
    } else {
        settings.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
    }
    active = settings;
    entered = 1;
    Guard();
    if (tcsetattr(STDIN_FILENO, TCSANOW, &active) != 0) {
        entered = 0;
        Unguard();
        return -1;
    }
    return 0;
}

void LeaveInputMode() {
    if (!entered) return;
    tcsetattr(STDIN_FILENO, TCSAFLUSH, &kept);
    entered = 0;
    Unguard();
}

// ---------------------------------------------------------------------------
// Keys

namespace {

// One byte of standard input, or EOF. A signal whose handler returned does
// not end the input.
int ReadByte() {
    for (;;) {
        const int c = getchar();
        if (c != EOF || !ferror(stdin) || errno != EINTR) return c;
        clearerr(stdin);
    }
}

// The escape sequences ESC "[" x: the code of x and whether one more byte
// (the "~" of the sequence) is dropped.
struct Sequence {
    char third;
    uint8_t code;
    bool tilde;
};
constexpr Sequence kSequences[] = {
    {'A', 16, false}, {'B', 14, false}, {'C', 6, false}, {'D', 2, false},
    {'2', 1, true},   {'5', 5, true},   {'4', 4, true},
    // Delete, Home and End as most terminals send them.
    {'3', 4, true},   {'1', 1, true},   {'H', 1, false}, {'F', 5, false},
};

} // namespace

int iskeypressed() {
#ifdef __GLIBC__
    // Bytes that stdio has read ahead are pending too, though not on the descriptor.
    if (stdin->_IO_read_ptr < stdin->_IO_read_end) return 1;
#endif
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(STDIN_FILENO, &ready);
    timeval now = {0, 0};
    return select(STDIN_FILENO + 1, &ready, nullptr, nullptr, &now) > 0 ? 1 : 0;
}

int getkey() {
    int c = ReadByte();
    if (c == EOF) return kKeyEnd;
    if (c == 27) {
        c = ReadByte();
        if (c == EOF) return kKeyEnd;
        if (c != '[') return c;
        c = ReadByte();
        if (c == EOF) return kKeyEnd;
        for (const Sequence& s : kSequences) {
            if (c != s.third) continue;
            if (s.tilde) ReadByte();
            return s.code;
        }
        return '[';
    }
    if (c == 10) return 13;
    if (c == 127) return 8;
    return c;
}

// ---------------------------------------------------------------------------
// Line editing

void CompleteAdd(CompleteList* list, const char* match) {
    const size_t n = strlen(match);
    if (list->count == 0) {
        list->common = uint32_t(std::min(n, size_t(kCompleteText - 1)));
    } else {
        uint32_t same = 0;
        while (same < list->common && list->names[same] == match[same]) same++;
        list->common = same;
    }
    list->count++;
    if (list->kept < kCompleteKept && list->used + n + 1 <= kCompleteText) {
        memcpy(list->names + list->used, match, n + 1);
        list->used += uint32_t(n + 1);
        list->kept++;
    } else if (list->kept == 0) {
        memcpy(list->names, match, kCompleteText - 1);
        list->names[kCompleteText - 1] = '\0';
        list->used = kCompleteText;
        list->kept = 1;
    }
}

namespace {

constexpr int kTab = 9;

struct Line {
    char* text;
    uint32_t size; // bytes of text, the NUL included
    uint32_t length;
    uint32_t cursor;
};

void Back(uint32_t n) {
    while (n--) putch(8);
}

void Show(const char* p, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) putch(uint8_t(p[i]));
}

void Blanks(uint32_t n) {
    while (n--) putch(' ');
}

// Redraws the line from its start after its text changed, the screen's
// cursor standing at column shownCursor and oldLength bytes shown.
void Repaint(const Line& l, uint32_t shownCursor, uint32_t oldLength) {
    Back(shownCursor);
    Show(l.text, l.length);
    const uint32_t wipe = oldLength > l.length ? oldLength - l.length : 0;
    Blanks(wipe);
    Back(l.length + wipe - l.cursor);
}

// Redraws from the start of the line, with the screen's cursor at the line's.
void Redraw(const Line& l) {
    Back(l.cursor);
    Show(l.text, l.length);
    putch(' '); // a character left over from a deletion
    Back(l.length + 1 - l.cursor);
}

void Insert(Line& l, int key) {
    if (l.length >= l.size - 1) return;
    memmove(l.text + l.cursor + 1, l.text + l.cursor, l.length - l.cursor);
    putch(key);
    l.text[l.cursor++] = char(key);
    l.length++;
    if (l.cursor < l.length) Redraw(l);
}

void DeleteBefore(Line& l) {
    if (l.cursor == 0) return;
    memmove(l.text + l.cursor - 1, l.text + l.cursor, l.length - l.cursor);
    l.cursor--;
    l.length--;
    putch(8);
    if (l.cursor < l.length) {
        Redraw(l);
    } else {
        putch(' ');
        putch(8);
    }
}

void DeleteUnder(Line& l) {
    if (l.cursor == l.length) return;
    putch(uint8_t(l.text[l.cursor++]));
    DeleteBefore(l);
}

// Wipes the line and shows history entry `at` in its place (none at histlen).
void Recall(Line& l, uint32_t at) {
    Show(l.text + l.cursor, l.length - l.cursor);
    for (uint32_t i = 0; i < l.length; i++) {
        putch(8);
        putch(' ');
        putch(8);
    }
    l.length = l.cursor = 0;
    if (at < histlen) {
        l.length = uint32_t(std::min(strlen(history[at]), size_t(l.size - 1)));
        memcpy(l.text, history[at], l.length);
        Show(l.text, l.length);
        l.cursor = l.length;
    }
}

// Replaces the word [start, cursor) with the first n bytes of text, as far
// as the line has room, and redraws.
void ReplaceWord(Line& l, uint32_t start, const char* text, uint32_t n) {
    const uint32_t shown = l.cursor, oldLength = l.length;
    const uint32_t tail = l.length - l.cursor;
    n = std::min(n, l.size - 1 - start - tail);
    memmove(l.text + start + n, l.text + l.cursor, tail);
    memcpy(l.text + start, text, n);
    l.cursor = start + n;
    l.length = l.cursor + tail;
    Repaint(l, shown, oldLength);
}

// Lists the matches below the line, sorted, then shows the prompt and the line again.
void List(const Line& l, const CompleteList& list, const char* prompt) {
    std::array<const char*, kCompleteKept> names;
    const char* p = list.names;
    for (uint32_t i = 0; i < list.kept; i++, p += strlen(p) + 1) names[i] = p;
    std::sort(names.begin(), names.begin() + list.kept,
              [](const char* a, const char* b) { return strcmp(a, b) < 0; });
    Show(l.text + l.cursor, l.length - l.cursor);
    putch('\n');
    for (uint32_t i = 0; i < list.kept; i++) {
        if (i) Blanks(2);
        Show(names[i], uint32_t(strlen(names[i])));
    }
    if (list.count > list.kept) Show("  ...", 5);
    putch('\n');
    if (prompt) ConsoleOut(prompt);
    Show(l.text, l.length);
    Back(l.length - l.cursor);
    fflush(stdout); // the prompt, when the line is empty
}

// Tab: a single match replaces the word; several complete their common start,
// and when that adds nothing a second Tab lists them.
void Complete(Line& l, const EditOptions& o, bool again) {
    CompleteList list;
    list.start = l.cursor;
    list.count = list.common = list.used = list.kept = 0;
    l.text[l.length] = '\0';
    o.complete(l.text, l.cursor, &list);
    if (list.count == 0 || list.start > l.cursor) return;
    const uint32_t word = l.cursor - list.start;
    if (list.count == 1) {
        ReplaceWord(l, list.start, list.names, uint32_t(strlen(list.names)));
    } else if (list.common > word) {
        ReplaceWord(l, list.start, list.names, list.common);
    } else if (again) {
        List(l, list, o.prompt);
    }
}

// The key that interrupts the terminal in its own settings, or -1.
int InterruptKey() {
    if (!entered || !(kept.c_lflag & ISIG) || kept.c_cc[VINTR] == _POSIX_VDISABLE) return -1;
    return kept.c_cc[VINTR];
}

} // namespace

int getstr(char* buffer, uint32_t size, const EditOptions* options) {
    if (size == 0) return -1;
    static const EditOptions none;
    const EditOptions& o = options ? *options : none;
    const bool raw = EnterInputMode(InputMode::Raw) == 0;
    // What was printed before the call (the prompt) shows once keys are read
    // raw, so that nothing typed at it is echoed by the terminal as well.
    fflush(stdout);

    if (!history) {
        history = static_cast<char**>(VxMalloc(kHistoryMax * sizeof(char*), Here(tag::Input)));
    }
    if (histlen == kHistoryMax) {
        VxFree(history[0], Here(tag::Input));
        memmove(history, history + 1, (kHistoryMax - 1) * sizeof(char*));
        histlen = kHistoryMax - 1;
    }

    Line l = {buffer, size, 0, 0};
    uint32_t at = histlen;
    const int interrupt = o.interrupt ? InterruptKey() : -1;
    int key = 0, last = 0;
    for (;;) {
        last = key;
        key = getkey();
        if (key == 4 && o.endKey && l.length == 0) key = kKeyEnd;
        if (key == 13 || key == kKeyEnd) break;
        if (key == interrupt) {
            // The handler of Guard puts the terminal back before SIGINT ends the process.
            raise(SIGINT);
            continue; // SIGINT is ignored: so is the key
        }
        switch (key) {
        case 1:
            Back(l.cursor);
            l.cursor = 0;
            break;
        case 2:
            if (l.cursor > 0) {
                putch(8);
                l.cursor--;
            }
            break;
        case 4:
            DeleteUnder(l);
            break;
        case 5:
            Show(l.text + l.cursor, l.length - l.cursor);
            l.cursor = l.length;
            break;
        case 6:
            if (l.cursor < l.length) putch(uint8_t(l.text[l.cursor++]));
            break;
        case 8:
            DeleteBefore(l);
            break;
        case 14:
            if (at < histlen) Recall(l, ++at);
            break;
        case 16:
            if (at > 0 && !passwd) Recall(l, --at);
            break;
        case kTab:
            if (o.complete && !passwd) Complete(l, o, last == kTab);
            break;
        default:
            if (key >= 32) Insert(l, key);
            break;
        }
    }

    buffer[l.length] = '\0';
    putch('\n');
    if (!passwd) history[histlen++] = VxStrDup(buffer, Here(tag::Input));
    if (raw) LeaveInputMode();
    return key == kKeyEnd ? -1 : 0;
}
