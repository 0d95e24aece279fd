// input.cpp -- console input: terminal modes, the key reader and the line
// editor with its history and completion.
//
// Sections: terminal modes and signals; keys; line editing.
#include <langinfo.h>
#include <signal.h>
#include <sys/select.h>
#include <termios.h>
#include <unistd.h>

#include <algorithm>
#include <array>
#include <cctype>
#include <cerrno>
#include <cstdio>
#include <cstring>
#include <cwchar>

#include "heap/heap.h"
#include "output/output.h"

char** history = nullptr;
uint32_t histlen = 0;

// ---------------------------------------------------------------------------
// Terminal modes and signals

namespace {

// Signals that end the process by default: the terminal is put back first.
constexpr std::array<int, 4> kEnding = {SIGINT, SIGTERM, SIGHUP, SIGQUIT};
// Then the stop, the continue and the change of the window's size, which
// leave the process running and ask the editor to draw its line again.
constexpr std::array<int, 7> kGuarded = {SIGINT, SIGTERM, SIGHUP, SIGQUIT, SIGTSTP, SIGCONT, SIGWINCH};

termios kept;   // the terminal's own settings
termios active; // the settings of the mode
volatile sig_atomic_t entered = 0;
volatile sig_atomic_t redrawWanted = 0; // set by a continue or a new window size
struct sigaction previous[kGuarded.size()];
bool guarded[kGuarded.size()];

size_t SlotOf(int sig) {
    size_t i = 0;
    while (i + 1 < kGuarded.size() && kGuarded[i] != sig) i++;
    return i;
}

void OnSignal(int sig, siginfo_t* info, void* context);

bool IsDefault(const struct sigaction& a) {
    return !(a.sa_flags & SA_SIGINFO) && a.sa_handler == SIG_DFL;
}

void Arm(int sig, int flags) {
    struct sigaction mine {};
    mine.sa_sigaction = OnSignal;
    mine.sa_flags = SA_SIGINFO | flags;
    sigemptyset(&mine.sa_mask);
    for (int s : kEnding) sigaddset(&mine.sa_mask, s);
    sigaction(sig, &mine, nullptr);
}

// Runs in the signal handler: only async-signal-safe calls.
void OnSignal(int sig, siginfo_t* info, void* context) {
    const int saved = errno;
    const struct sigaction& old = previous[SlotOf(sig)];
    const bool goesOn = sig == SIGCONT || sig == SIGWINCH;
    if (!goesOn) tcsetattr(STDIN_FILENO, TCSANOW, &kept);
    if (!goesOn && (sig == SIGTSTP || IsDefault(old))) {
        // The default action: ending (or stopping) the process, as the same
        // signal again once it is unblocked.
        sigaction(sig, &old, nullptr);
        sigset_t one;
        sigemptyset(&one);
        sigaddset(&one, sig);
        raise(sig);
        sigprocmask(SIG_UNBLOCK, &one, nullptr);
        // Only a stop comes back here, when the process is continued.
        Arm(sig, 0);
        redrawWanted = entered;
    } else if (old.sa_flags & SA_SIGINFO) {
        old.sa_sigaction(sig, info, context);
    } else if (old.sa_handler != SIG_DFL && old.sa_handler != SIG_IGN) {
        old.sa_handler(sig);
    }
    if (entered) {
        tcsetattr(STDIN_FILENO, TCSANOW, &active);
        if (goesOn) redrawWanted = 1;
    }
    errno = saved;
}

void Guard() {
    for (size_t i = 0; i < kGuarded.size(); i++) {
        const int sig = kGuarded[i];
        sigaction(sig, nullptr, &previous[i]);
        // An ignored signal stays ignored: it cannot leave the terminal changed.
        guarded[i] = previous[i].sa_handler != SIG_IGN || (previous[i].sa_flags & SA_SIGINFO);
        // After a handler of the program's own the key being read is read
        // on; a stop, continue or resize interrupts the read so that the
        // line is drawn again at once.
        if (guarded[i]) Arm(sig, i < kEnding.size() ? SA_RESTART : 0);
    }
}

void Unguard() {
    for (size_t i = 0; i < kGuarded.size(); i++) {
        if (guarded[i]) sigaction(kGuarded[i], &previous[i], nullptr);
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
        // The keyboard's signals stay on: Ctrl-C and Ctrl-Z act on the whole
        // foreground job, as for any other program.
        settings.c_iflag &= ~tcflag_t(IGNBRK | BRKINT | PARMRK | ISTRIP | INLCR | IGNCR | ICRNL | IXON);
        settings.c_lflag &= ~tcflag_t(ICANON | ECHO | ECHONL | IEXTEN);
        settings.c_cflag &= ~tcflag_t(CSIZE | PARENB);
        settings.c_cflag |= CS8;
        settings.c_cc[VMIN] = 1;
        settings.c_cc[VTIME] = 0;
    } else {
        settings.c_lflag &= ~tcflag_t(ECHO | ECHOE | ECHOK | ECHONL);
    }
    active = settings;
    entered = 1;
    redrawWanted = 0;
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
    redrawWanted = 0;
    Unguard();
}

int InputIsUtf8() {
    const char* charset = nl_langinfo(CODESET);
    return charset != nullptr && strncmp(charset, "UTF-8", 5) == 0;
}

// ---------------------------------------------------------------------------
// Keys

namespace {

// A lone ESC is the key itself when no byte follows within this time.
constexpr int kEscapeWaitMs = 50;

// 1 when stdio holds bytes it has read ahead.
bool Buffered() {
#ifdef __GLIBC__
    return stdin->_IO_read_ptr < stdin->_IO_read_end;
#else
    return false;
#endif
}

// Whether a byte (or the end of input) can be read within ms milliseconds.
bool ByteWithin(int ms) {
    if (Buffered()) return true;
    for (;;) {
        fd_set ready;
        FD_ZERO(&ready);
        FD_SET(STDIN_FILENO, &ready);
        timeval wait = {0, ms * 1000};
        const int n = select(STDIN_FILENO + 1, &ready, nullptr, nullptr, &wait);
        if (n >= 0 || errno != EINTR) return n > 0;
    }
}

// One byte of standard input, or EOF. A signal whose handler returned does
// not end the input; at the start of a key, a continue or a new window size
// gives kKeyRedraw.
int ReadByte(bool keyStart = false) {
    for (;;) {
        if (keyStart && redrawWanted) {
            redrawWanted = 0;
            return kKeyRedraw;
        }
        const int c = getchar();
        if (c != EOF || !ferror(stdin) || errno != EINTR) return c;
        clearerr(stdin);
    }
}

// ESC "[" with a number before "~": Home (1, 7), Insert (2), Delete (3),
// End (4, 8), Page Up (5); any other number (Page Down, function keys, the
// marks of a paste) does nothing.
constexpr std::array<uint8_t, 9> kTildeKeys = {0, 1, 1, 4, 5, 5, 0, 1, 5};

// The code of a final byte of ESC "[" or ESC "O": arrows, Home and End.
int FinalKey(int final) {
    switch (final) {
    case 'A': return 16;
    case 'B': return 14;
    case 'C': return 6;
    case 'D': return 2;
    case 'H': return 1;
    case 'F': return 5;
    default: return kKeyNone;
    }
}

// The rest of a control sequence after ESC "[", read whole up to its final byte.
int ControlSequence() {
    int number = -1, modifier = 0, field = 0;
    bool plain = true; // digits and ";" only, no private marks or intermediates
    for (;;) {
        const int c = ReadByte();
        if (c == EOF) return kKeyEnd;
        if (c >= '0' && c <= '9') {
            int& n = field == 0 ? number : modifier;
            if (field < 2) n = std::min((n < 0 ? 0 : n) * 10 + (c - '0'), 1000);
        } else if (c == ';') {
            field++;
        } else if (c >= 0x20 && c <= 0x3F) {
            plain = false;
        } else if (c >= 0x40 && c <= 0x7E) {
            if (!plain) return kKeyNone;
            if (c == '~') {
                return number >= 0 && size_t(number) < kTildeKeys.size() && kTildeKeys[size_t(number)]
                           ? kTildeKeys[size_t(number)]
                           : kKeyNone;
            }
            const int key = FinalKey(c);
            // Ctrl or Alt with Left or Right (modifier 1 + 2 for Alt, + 4 for Ctrl).
            if (modifier > 1 && ((modifier - 1) & 6) && (key == 2 || key == 6))
                return key == 2 ? kKeyWordLeft : kKeyWordRight;
            return key;
        } else {
            // Not part of a sequence: the sequence was cut, the byte is a key of its own.
            ungetc(c, stdin);
            return kKeyNone;
        }
    }
}

int Escape() {
    if (!ByteWithin(kEscapeWaitMs)) return 27;
    const int c = ReadByte();
    if (c == EOF) return kKeyEnd;
    switch (c) {
    case '[':
        return ControlSequence();
    case 'O': {
        const int final = ReadByte();
        if (final == EOF) return kKeyEnd;
        if (final == 'c') return kKeyWordRight; // Ctrl-Right and Ctrl-Left of rxvt
        if (final == 'd') return kKeyWordLeft;
        return FinalKey(final);
    }
    case 'b':
        return kKeyWordLeft;
    case 'f':
        return kKeyWordRight;
    case 127:
        return 23; // Alt-Backspace: the word before the cursor
    case 27:
        // Alt with a key that sends a sequence (rxvt): the sequence is the key.
        ungetc(c, stdin);
        return kKeyNone;
    default:
        return c;
    }
}

} // namespace

int iskeypressed() {
    // Bytes that stdio has read ahead are pending too, though not on the descriptor.
    if (Buffered()) return 1;
    fd_set ready;
    FD_ZERO(&ready);
    FD_SET(STDIN_FILENO, &ready);
    timeval now = {0, 0};
    return select(STDIN_FILENO + 1, &ready, nullptr, nullptr, &now) > 0 ? 1 : 0;
}

int getkey() {
    const int c = ReadByte(true);
    if (c == EOF) return kKeyEnd;
    if (c == 27) return Escape();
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

// The line being edited. In a UTF-8 locale positions still count bytes but
// stand only at the start of a character: moves and deletions take a whole
// character with the combining marks that follow it, and the screen is
// reckoned in columns. In another locale a byte is a character of one column.
struct Line {
    char* text;
    uint32_t size; // bytes of text, the NUL included
    uint32_t length;
    uint32_t cursor;
    bool utf8;
};

// Decodes the UTF-8 character at p (n bytes available): its length, or 0
// when the bytes are not a whole, shortest, valid encoding.
uint32_t Decode(const char* p, uint32_t n, uint32_t* cp) {
    const auto b = uint8_t(p[0]);
    uint32_t need, value, least;
    if (b < 0x80) {
        *cp = b;
        return 1;
    } else if (b >= 0xC2 && b <= 0xDF) {
        need = 2, value = b & 0x1F, least = 0x80;
    } else if (b >= 0xE0 && b <= 0xEF) {
        need = 3, value = b & 0x0F, least = 0x800;
    } else if (b >= 0xF0 && b <= 0xF4) {
        need = 4, value = b & 0x07, least = 0x10000;
    } else {
        return 0;
    }
    if (n < need) return 0;
    for (uint32_t i = 1; i < need; i++) {
        const auto c = uint8_t(p[i]);
        if ((c & 0xC0) != 0x80) return 0;
        value = value << 6 | (c & 0x3F);
    }
    if (value < least || value > 0x10FFFF || (value >= 0xD800 && value <= 0xDFFF)) return 0;
    *cp = value;
    return need;
}

// Columns a character takes on the screen: the C library's wcwidth under the
// process's locale, which is what the terminal and the other programs on it
// reckon with; -1 for a character that is not printable.
int CharWidth(uint32_t cp) {
    return wcwidth(wchar_t(cp));
}

// Bytes of the character at `at` of the line, and its code point.
uint32_t CodeAt(const Line& l, uint32_t at, uint32_t* cp) {
    if (!l.utf8) {
        *cp = uint8_t(l.text[at]);
        return 1;
    }
    const uint32_t n = Decode(l.text + at, l.length - at, cp);
    return n ? n : 1; // stored text is valid; a stray byte counts on its own
}

// Columns of one stored character: a star or a blank in password mode.
uint32_t Columns(const Line& l, uint32_t cp) {
    if (!l.utf8) return 1;
    const int w = CharWidth(cp);
    if (w == 0) return 0;
    return passwd ? 1 : uint32_t(w < 0 ? 1 : w);
}

// The end of the character at `at`, with the combining marks that follow it.
uint32_t NextStop(const Line& l, uint32_t at) {
    uint32_t cp;
    at += CodeAt(l, at, &cp);
    while (l.utf8 && at < l.length) {
        const uint32_t n = CodeAt(l, at, &cp);
        if (CharWidth(cp) != 0) break;
        at += n;
    }
    return at;
}

// The start of the character before `at`.
uint32_t PrevStop(const Line& l, uint32_t at) {
    if (!l.utf8) return at - 1;
    for (;;) {
        do at--;
        while (at > 0 && (uint8_t(l.text[at]) & 0xC0) == 0x80);
        uint32_t cp;
        CodeAt(l, at, &cp);
        if (at == 0 || CharWidth(cp) != 0) return at;
    }
}

uint32_t Width(const Line& l, uint32_t from, uint32_t to) {
    uint32_t columns = 0;
    for (uint32_t cp; from < to; from += CodeAt(l, from, &cp)) {
        CodeAt(l, from, &cp);
        columns += Columns(l, cp);
    }
    return columns;
}

void Back(uint32_t n) {
    while (n--) putch(8);
}

void Blanks(uint32_t n) {
    while (n--) putch(' ');
}

void Bell() {
    putch(7);
}

// Writes the characters [from, to): stars for a password.
void Draw(const Line& l, uint32_t from, uint32_t to) {
    if (!l.utf8) {
        for (uint32_t i = from; i < to; i++) putch(uint8_t(l.text[i]));
        return;
    }
    while (from < to) {
        uint32_t cp;
        const uint32_t n = CodeAt(l, from, &cp);
        if (!passwd) {
            for (uint32_t i = 0; i < n; i++) putch(uint8_t(l.text[from + i]));
        } else if (Columns(l, cp) != 0) {
            putch(cp == ' ' ? ' ' : '*');
        }
        from += n;
    }
}

void Show(const char* p, uint32_t n) {
    for (uint32_t i = 0; i < n; i++) putch(uint8_t(p[i]));
}

// The longest start of text (n bytes) made of whole printable characters
// that fits in room bytes; all of it, up to room, outside UTF-8.
uint32_t Fit(const Line& l, const char* text, uint32_t n, uint32_t room) {
    if (!l.utf8) return std::min(n, room);
    uint32_t at = 0;
    while (at < n) {
        uint32_t cp;
        const uint32_t k = Decode(text + at, n - at, &cp);
        if (k == 0 || at + k > room || cp < 32 || CharWidth(cp) < 0) break;
        at += k;
    }
    return at;
}

// Draws the line again from its start after its text changed, the screen's
// cursor standing shownCursor columns into it and shownWidth columns shown.
void Repaint(const Line& l, uint32_t shownCursor, uint32_t shownWidth) {
    Back(shownCursor);
    Draw(l, 0, l.length);
    const uint32_t width = Width(l, 0, l.length);
    const uint32_t wipe = shownWidth > width ? shownWidth - width : 0;
    Blanks(wipe);
    Back(width + wipe - Width(l, 0, l.cursor));
}

// Redraws from the start of the line, with the screen's cursor at the
// line's, wiping `wipe` columns (at least one) left over after its end.
void Redraw(const Line& l, uint32_t wipe = 1) {
    Back(Width(l, 0, l.cursor));
    Draw(l, 0, l.length);
    wipe = std::max(wipe, 1u);
    Blanks(wipe);
    Back(Width(l, l.cursor, l.length) + wipe);
}

// Draws the prompt and the line anew on the screen's current line, after the
// program was continued, the window changed size or Ctrl-L was typed.
void Refresh(const Line& l, const char* prompt) {
    putch('\r');
    if (prompt) ConsoleOut(prompt);
    Draw(l, 0, l.length);
    fputs("\x1b[K", stdout); // whatever was right of the line before
    Back(Width(l, l.cursor, l.length));
    fflush(stdout);
}

// Inserts n bytes (one character) at the cursor; a character that does not
// fit whole rings the bell.
void Insert(Line& l, const char* bytes, uint32_t n) {
    if (l.length + n > l.size - 1) {
        Bell();
        return;
    }
    memmove(l.text + l.cursor + n, l.text + l.cursor, l.length - l.cursor);
    memcpy(l.text + l.cursor, bytes, n);
    l.length += n;
    Draw(l, l.cursor, l.cursor + n);
    l.cursor += n;
    if (l.cursor < l.length) Redraw(l);
}

void DeleteBefore(Line& l) {
    if (l.cursor == 0) return;
    const uint32_t start = PrevStop(l, l.cursor);
    const uint32_t width = Width(l, start, l.cursor);
    memmove(l.text + start, l.text + l.cursor, l.length - l.cursor);
    l.length -= l.cursor - start;
    l.cursor = start;
    Back(width);
    if (l.cursor < l.length) {
        Redraw(l, width);
    } else {
        Blanks(width);
        Back(width);
    }
}

void DeleteUnder(Line& l) {
    if (l.cursor == l.length) return;
    const uint32_t end = NextStop(l, l.cursor);
    Draw(l, l.cursor, end);
    l.cursor = end;
    DeleteBefore(l);
}

// Removes [from, to) and leaves the cursor at from.
void DeleteRange(Line& l, uint32_t from, uint32_t to) {
    if (from == to) return;
    const uint32_t shownCursor = Width(l, 0, l.cursor), shownWidth = Width(l, 0, l.length);
    memmove(l.text + from, l.text + to, l.length - to);
    l.length -= to - from;
    l.cursor = from;
    Repaint(l, shownCursor, shownWidth);
}

// Letters and digits of every script make words; blanks, "/" and the other
// ASCII marks part them.
bool InWord(const Line& l, uint32_t at) {
    uint32_t cp;
    CodeAt(l, at, &cp);
    return cp >= 0x80 || isalnum(int(cp));
}

uint32_t WordStart(const Line& l) {
    uint32_t at = l.cursor;
    while (at > 0 && !InWord(l, PrevStop(l, at))) at = PrevStop(l, at);
    while (at > 0 && InWord(l, PrevStop(l, at))) at = PrevStop(l, at);
    return at;
}

uint32_t WordEnd(const Line& l) {
    uint32_t at = l.cursor;
    while (at < l.length && !InWord(l, at)) at = NextStop(l, at);
    while (at < l.length && InWord(l, at)) at = NextStop(l, at);
    return at;
}

void MoveTo(Line& l, uint32_t at) {
    if (at < l.cursor) {
        Back(Width(l, at, l.cursor));
    } else {
        Draw(l, l.cursor, at);
    }
    l.cursor = at;
}

// Wipes the line and shows history entry `at` in its place (none at histlen).
void Recall(Line& l, uint32_t at) {
    Draw(l, l.cursor, l.length);
    for (uint32_t i = Width(l, 0, l.length); i > 0; i--) {
        putch(8);
        putch(' ');
        putch(8);
    }
    l.length = l.cursor = 0;
    if (at < histlen) {
        const auto n = uint32_t(std::min(strlen(history[at]), size_t(UINT32_MAX)));
        l.length = Fit(l, history[at], n, l.size - 1);
        memcpy(l.text, history[at], l.length);
        Draw(l, 0, l.length);
        l.cursor = l.length;
    }
}

// Replaces the word [start, cursor) with the first n bytes of text, as far
// as the line has room (whole characters only), and redraws.
void ReplaceWord(Line& l, uint32_t start, const char* text, uint32_t n) {
    const uint32_t shownCursor = Width(l, 0, l.cursor), shownWidth = Width(l, 0, l.length);
    const uint32_t tail = l.length - l.cursor;
    const uint32_t fits = Fit(l, text, n, l.size - 1 - start - tail);
    if (fits < n) Bell();
    memmove(l.text + start + fits, l.text + l.cursor, tail);
    memcpy(l.text + start, text, fits);
    l.cursor = start + fits;
    l.length = l.cursor + tail;
    Repaint(l, shownCursor, shownWidth);
}

// Lists the matches below the line, sorted, then shows the prompt and the line again.
void List(const Line& l, const CompleteList& list, const char* prompt) {
    std::array<const char*, kCompleteKept> names;
    const char* p = list.names;
    for (uint32_t i = 0; i < list.kept; i++, p += strlen(p) + 1) names[i] = p;
    std::sort(names.begin(), names.begin() + list.kept,
              [](const char* a, const char* b) { return strcmp(a, b) < 0; });
    Draw(l, l.cursor, l.length);
    putch('\n');
    for (uint32_t i = 0; i < list.kept; i++) {
        if (i) Blanks(2);
        Show(names[i], uint32_t(strlen(names[i])));
    }
    if (list.count > list.kept) Show("  ...", 5);
    putch('\n');
    if (prompt) ConsoleOut(prompt);
    Draw(l, 0, l.length);
    Back(Width(l, l.cursor, l.length));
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
    // The common start of several matches may end inside a character.
    const uint32_t common = Fit(l, list.names, list.common, list.common);
    if (list.count == 1) {
        ReplaceWord(l, list.start, list.names, uint32_t(strlen(list.names)));
    } else if (common > word) {
        ReplaceWord(l, list.start, list.names, common);
    } else if (again) {
        List(l, list, o.prompt);
    }
}

// Reads the rest of the UTF-8 character whose first byte is lead into
// bytes; returns its length, or 0 when it is not valid (then *next is the
// key that broke it, to be taken on its own, or kKeyNone).
uint32_t ReadCharacter(int lead, char (&bytes)[4], int* next) {
    const auto b = uint8_t(lead);
    const uint32_t need = b >= 0xF0 ? 4 : b >= 0xE0 ? 3 : b >= 0xC0 ? 2 : 1;
    bytes[0] = char(b);
    *next = kKeyNone;
    uint32_t n = 1;
    while (n < need && (b & 0xC0) == 0xC0) {
        const int key = getkey();
        if (key < 0x80 || key > 0xBF) {
            *next = key;
            return 0;
        }
        bytes[n++] = char(key);
    }
    uint32_t cp;
    return n == need && Decode(bytes, n, &cp) == n ? n : 0;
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

    Line l = {buffer, size, 0, 0, InputIsUtf8() != 0};
    uint32_t at = histlen;
    int key = 0, last = 0, pending = kKeyNone;
    for (;;) {
        last = key;
        if (pending != kKeyNone) {
            key = pending;
            pending = kKeyNone;
        } else {
            key = getkey();
        }
        if (key == 4 && o.endKey && l.length == 0) key = kKeyEnd;
        if (key == 13 || key == kKeyEnd) break;
        switch (key) {
        case 1:
            MoveTo(l, 0);
            break;
        case 2:
            if (l.cursor > 0) MoveTo(l, PrevStop(l, l.cursor));
            break;
        case 4:
            DeleteUnder(l);
            break;
        case 5:
            MoveTo(l, l.length);
            break;
        case 6:
            if (l.cursor < l.length) MoveTo(l, NextStop(l, l.cursor));
            break;
        case 8:
            DeleteBefore(l);
            break;
        case 11: // Ctrl-K
            DeleteRange(l, l.cursor, l.length);
            break;
        case 12: // Ctrl-L
        case kKeyRedraw:
            Refresh(l, o.prompt);
            break;
        case 14:
            if (at < histlen) Recall(l, ++at);
            break;
        case 16:
            if (at > 0 && !passwd) Recall(l, --at);
            break;
        case 21: // Ctrl-U
            DeleteRange(l, 0, l.cursor);
            break;
        case 23: // Ctrl-W
            DeleteRange(l, WordStart(l), l.cursor);
            break;
        case kKeyWordLeft:
            MoveTo(l, WordStart(l));
            break;
        case kKeyWordRight:
            MoveTo(l, WordEnd(l));
            break;
        case kTab:
            if (o.complete && !passwd) Complete(l, o, last == kTab);
            break;
        default:
            if (key < 32 || key > 255) break;
            if (l.utf8 && key >= 0x80) {
                char bytes[4];
                const uint32_t n = ReadCharacter(key, bytes, &pending);
                uint32_t cp = 0;
                if (n == 0) break; // invalid: nothing of it is kept
                Decode(bytes, n, &cp);
                if (CharWidth(cp) < 0) {
                    Bell(); // a control character of its own, not text
                } else {
                    Insert(l, bytes, n);
                }
            } else {
                const char byte = char(key);
                Insert(l, &byte, 1);
            }
            break;
        }
    }

    buffer[l.length] = '\0';
    putch('\n');
    const bool repeat = o.distinct && (l.length == 0 || (histlen > 0 && strcmp(history[histlen - 1], buffer) == 0));
    if (!passwd && !repeat) history[histlen++] = VxStrDup(buffer, Here(tag::Input));
    if (raw) LeaveInputMode();
    return key == kKeyEnd ? -1 : 0;
}
