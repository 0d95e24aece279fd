// output.h -- packed text, the format engine, the console sink and the banner.
//
// Packed text is a NUL-terminated byte string of 16-bit characters: 0x0A,
// 0x0D, 0x20-0x7F and 0xA0-0xFF stand for themselves; other characters take
// two or three bytes (see UniPack). No form but the terminator holds a zero.
//
// The format engine takes its arguments as a typed list (FmtArg), packed by a
// variadic template at the call. Formats are data (translations come from
// dictionaries), so the engine never reads past the list: a directive with no
// argument left, or with an argument of the wrong kind (a number for "%s", a
// text for "%d"), produces the empty text. Well-matched calls follow the
// engine's conversion rules: 32-bit directives take the low 32 bits of the
// argument, the size mark ("ll", "I64") takes all 64.
#pragma once

#include <cstddef>
#include <cstdint>
#include <span>
#include <type_traits>

#include "version.h"

// ---- Packed text ----

// Writes the 1-3 byte form of ch (no NUL); returns the byte after it.
char* UniPack(char* dest, uint16_t ch);
// Reads one character into *ch; returns the byte after it. The end of the
// text, or a sequence cut by it, gives 0 and a result on the terminator.
const char* UniUnpack(const char* src, uint16_t* ch);
int UniBytes(uint16_t ch); // bytes UniPack writes for ch: 1, 2 or 3

// ---- Typed argument list ----

struct FmtArg {
    enum class Kind : uint8_t { Int, UInt, Ptr };
    Kind kind;
    union {
        int64_t i;       // Int: any signed integer, sign-extended
        uint64_t u;      // UInt: any unsigned integer, zero-extended
        const void* p;   // Ptr: texts and other addresses
    };
};
using FmtArgs = std::span<const FmtArg>;

template <class T> constexpr FmtArg MakeFmtArg(const T& v) {
    using U = std::remove_cv_t<T>;
    FmtArg a{};
    if constexpr (std::is_enum_v<U>) {
        a.kind = FmtArg::Kind::Int;
        a.i = static_cast<int64_t>(v);
    } else if constexpr (std::is_integral_v<U> && std::is_signed_v<U>) {
        a.kind = FmtArg::Kind::Int;
        a.i = v;
    } else if constexpr (std::is_integral_v<U>) {
        a.kind = FmtArg::Kind::UInt;
        a.u = v;
    } else if constexpr (std::is_array_v<U> || std::is_pointer_v<std::decay_t<U>>) {
        a.kind = FmtArg::Kind::Ptr;
        a.p = static_cast<const void*>(v);
    } else if constexpr (std::is_null_pointer_v<U>) {
        a.kind = FmtArg::Kind::Ptr;
        a.p = nullptr;
    } else {
        static_assert(sizeof(U) == 0, "Logf takes integers, enums and pointers only");
    }
    return a;
}

// ---- Format engine ----

inline constexpr size_t kLogMax = 16384; // output bytes, the NUL not counted

// Formats into dest (at least kLogMax + 1 bytes); dest always ends with NUL.
// A null format gives the empty text.
void vslogf(char* dest, const char* format, FmtArgs args);

template <class... A> void SLogf(char* dest, const char* format, const A&... a) {
    if constexpr (sizeof...(A) == 0) {
        vslogf(dest, format, {});
    } else {
        const FmtArg list[] = {MakeFmtArg(a)...};
        vslogf(dest, format, FmtArgs(list, sizeof...(A)));
    }
}

extern char logbuff[kLogMax + 1];

// Formats into logbuff and hands it to ConsoleOut; returns the sink's result.
int32_t VLogf(const char* format, FmtArgs args);

template <class... A> int32_t Logf(const char* format, const A&... a) {
    if constexpr (sizeof...(A) == 0) {
        return VLogf(format, {});
    } else {
        const FmtArg list[] = {MakeFmtArg(a)...};
        return VLogf(format, FmtArgs(list, sizeof...(A)));
    }
}

// ---- Console ----

extern int32_t (*ConsoleOut)(const char* text); // the sink; initially DefaultConsoleOut
int32_t DefaultConsoleOut(const char* text);    // UTF-8 to stdout, "<br>" as a line feed
int32_t ConsoleOutHdl(const char* text);        // text in a heap block, kept by the caller

extern int32_t passwd; // non-zero: putch echoes visible characters as "*"
int putch(int ch);     // writes and flushes; returns the flush result

// Converts packed text to UTF-8 in out (at least 3 * strlen(text) + 1 bytes);
// returns the number of bytes written before the terminating NUL.
size_t UniToUtf8(const char* text, char* out);

// ---- Console input ----
//
// Keys come from standard input through stdio (getchar), so that the editor
// and other readers of stdin share one buffer. While a mode is entered the
// terminal's own settings are kept and come back when it is left, and before
// the process is ended by SIGINT, SIGTERM, SIGHUP or SIGQUIT meanwhile (a
// handler of the program's own runs after they are back, and the mode is
// then entered again); a stop (SIGTSTP) shows the kept settings until the
// process continues. One mode, and one editor, at a time.

enum class InputMode {
    Raw,    // byte by byte: no echo, no input translation, 8 bits; keyboard signals stay on
    Hidden, // lines as usual, keyboard signals on, no echo (passwords)
};
// Switches the terminal of standard input into mode. 0, or -1 when standard
// input is not a terminal or a mode is already entered (nothing changes).
int EnterInputMode(InputMode mode);
// Puts the kept settings back, discarding input the terminal holds that was
// not yet read, and the program's own signal actions. Nothing without a mode.
void LeaveInputMode();

// 1 when the character-type locale of the process is UTF-8 (the native
// encoding, once the OS layer has set the locale): the editor then edits
// characters, not bytes.
int InputIsUtf8();

// Key codes beyond the bytes.
inline constexpr int kKeyEnd = -1;        // end of input, or a read error
inline constexpr int kKeyNone = 256;      // a key or control sequence that does nothing
inline constexpr int kKeyWordLeft = 257;  // Ctrl-Left, Alt-Left, Alt-B
inline constexpr int kKeyWordRight = 258; // Ctrl-Right, Alt-Right, Alt-F
inline constexpr int kKeyRedraw = 259;    // the process was continued or the window changed size

// 1 when a key can be read without waiting (bytes already in stdin's buffer
// or pending on descriptor 0), else 0. Never waits.
int iskeypressed();

// Waits for one key and returns its code: a byte (0-255), or the code of a
// control sequence, read whole up to its final byte: ESC "[" A/B/C/D
// (arrows) 16/14/6/2; Home ("[1~", "[7~", "[H", ESC "O" "H") and Insert
// ("[2~") 1; End ("[4~", "[8~", "[F", ESC "O" "F") and Page Up ("[5~") 5;
// Delete ("[3~") 4; Ctrl or Alt with Left/Right, ESC "b"/"f" kKeyWordLeft
// and kKeyWordRight; ESC and Backspace 23 (as Ctrl-W); any other sequence
// (function keys, Page Down, "[Z") kKeyNone, as ESC before another ESC
// (whose sequence follows). ESC and another byte give that byte; ESC
// alone, with no byte within 50 ms, gives 27. A line feed gives 13, the
// byte 127 gives 8. kKeyRedraw when the process was continued or the window
// resized while in a mode; kKeyEnd at the end of input.
int getkey();

// Completion: the hook finds the matches of the word before the cursor and
// adds them with CompleteAdd; the editor completes their common start and
// lists them (the first kCompleteKept, and "..." for the rest) on a second Tab.
inline constexpr uint32_t kCompleteText = 8192;
inline constexpr uint32_t kCompleteKept = 256;
struct CompleteList {
    uint32_t start;   // the word begins here in the line (set by the hook; at most the cursor)
    uint32_t count;   // matches added
    uint32_t common;  // bytes at the start that all matches share
    uint32_t used;    // bytes of names in use
    uint32_t kept;    // matches kept in names (the first always)
    char names[kCompleteText]; // the kept matches, each with its NUL
};
// Adds one match: the whole text that replaces the word (a directory ends with "/").
void CompleteAdd(CompleteList* list, const char* match);
using CompleteFn = void (*)(const char* line, uint32_t cursor, CompleteList* list);

struct EditOptions {
    CompleteFn complete = nullptr; // Tab completes the word before the cursor; null: Tab is ignored
    const char* prompt = nullptr;  // packed; drawn again before the line (listing, Ctrl-L, continue, resize)
    bool endKey = false;           // Ctrl-D on an empty line ends the input, as its end does
    bool distinct = false;         // an empty line, or one equal to the newest entry, is not kept in history
};

// Earlier lines of getstr, oldest first: heap copies (VxStrDup) that stay
// until they fall out of the window of kHistoryMax lines.
inline constexpr uint32_t kHistoryMax = 100;
extern char** history; // allocated by the first getstr
extern uint32_t histlen;

// Reads one line into buffer (at most size-1 bytes and a NUL; size 0 reads
// nothing, -1) with the line editor, the terminal in raw mode for the call
// (not changed when standard input is no terminal). In a UTF-8 locale it
// edits whole characters and reckons the screen in columns; invalid UTF-8
// is dropped, and a character that does not fit whole rings the bell, as
// any key does once the line is full. Echo goes through putch; with passwd
// set the line shows one "*" per character, Up recalls nothing and the line
// is not kept in history; otherwise every line is (see EditOptions).
// Returns 0 when Enter ended the line, -1 when the end of input did
// (buffer: what came).
int getstr(char* buffer, uint32_t size, const EditOptions* options = nullptr);

// ---- Banner ----

// RELEASE and BUILD come from version.h.

// Calls out three times: the title line and two legal notices; returns the last result.
int PrintBanner(int (*out)(const char* text), const char* name);
