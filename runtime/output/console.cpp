// console.cpp -- the console sink, the keystroke echo and the start-up banner.
#include <algorithm>
#include <cstdio>
#include <cstring>
#include <string_view>

#include "heap/heap.h"
#include "output/output.h"


int32_t (*ConsoleOut)(const char* text) = DefaultConsoleOut;
int32_t passwd = 0;

namespace {

// Input bytes converted per buffer fill; a longer text is written in pieces
// so that the sink's buffer stays bounded.
constexpr size_t kSinkPiece = 65536;

// One packed character gives at most three bytes of UTF-8.
void PutUtf8(char*& o, uint16_t c) {
    if (c < 0x80) {
        *o++ = char(c);
    } else if (c < 0x800) {
        *o++ = char(0xC0 + (c >> 6));
        *o++ = char(0x80 + (c & 0x3F));
    } else {
        *o++ = char(0xE0 + (c >> 12));
        *o++ = char(0x80 + ((c >> 6) & 0x3F));
        *o++ = char(0x80 + (c & 0x3F));
    }
}

// The year of a date in the "Jun 29 2009" form: its third word. Words are
// split on runs of blanks, since the form pads a one-digit day with a blank.
constexpr std::string_view YearOf(std::string_view date) {
    size_t at = 0;
    for (int word = 0; word < 2; ++word) {
        at = date.find_first_not_of(' ', at);
        if (at == std::string_view::npos) return {};
        at = date.find(' ', at);
        if (at == std::string_view::npos) return {};
    }
    at = date.find_first_not_of(' ', at);
    if (at == std::string_view::npos) return {};
    return date.substr(at, date.find(' ', at) - at);
}
static_assert(YearOf("Jun 29 2009") == "2009");
static_assert(YearOf("Jun  9 2009") == "2009");
static_assert(YearOf("Jun") == "");

constexpr std::string_view kBuildYear = YearOf(__DATE__);

// Copies text into [o, end) as far as it fits; returns the new end of the copy.
char* Append(char* o, const char* end, std::string_view text) {
    const size_t n = std::min(text.size(), size_t(end - o));
    memcpy(o, text.data(), n);
    return o + n;
}

} // namespace

// Writes the UTF-8 form of text to standard output, "<br>" as a line feed; returns 0.
int32_t DefaultConsoleOut(const char* text) {
    const size_t length = strlen(text);
    const size_t capacity = 3 * std::min(length, kSinkPiece) + 5;
    auto* buffer = static_cast<char*>(VxMalloc(uint32_t(capacity), Here(tag::Output)));
    char* const last = buffer + capacity - 4; // room for one character and the NUL
    char* o = buffer;
    const char* p = text;
    for (;;) {
        if (o >= last) {
            fwrite(buffer, 1, size_t(o - buffer), stdout);
            o = buffer;
        }
        if (p[0] == '<' && p[1] == 'b' && p[2] == 'r' && p[3] == '>') {
            *o++ = '\n';
            p += 4;
            continue;
        }
        uint16_t c;
        p = UniUnpack(p, &c);
        if (c == 0) break;
        PutUtf8(o, c);
    }
    *o = 0;
    fwrite(buffer, 1, size_t(o - buffer), stdout);
    VxFree(buffer, Here(tag::Output));
    return 0;
}

// Passes text (a heap block the caller keeps) to the current sink; returns its result.
int32_t ConsoleOutHdl(const char* text) { return ConsoleOut(text); }

// Writes ch, or "*" for a visible byte while passwd is set, and flushes; returns fflush's result.
int putch(int ch) {
    const auto byte = uint8_t(ch);
    putchar(passwd && byte > 32 ? '*' : byte);
    return fflush(stdout);
}

// Calls out with the title line and the two legal notices; returns the last call's result.
int PrintBanner(int (*out)(const char* text), const char* name) {
    char line[256];
    char* const end = line + sizeof line - 1;
    char* o = line;
    o = Append(o, end, "Kavrion ");
    // The name is cut, not overrun, when it would not fit the line.
    const std::string_view tail[] = {" v.", RELEASE, " (", BUILD, ")\n"};
    size_t tailLength = 0;
    for (std::string_view t : tail) tailLength += t.size();
    o = Append(o, end - tailLength, name ? name : "");
    for (std::string_view t : tail) o = Append(o, end, t);
    *o = 0;
    out(line);

    out("This program is part of the Kavrion deployment server and is\n"
        "licensed, not sold, under the terms of its licence agreement.\n");

    char notice[128];
    o = notice;
    char* const noticeEnd = notice + sizeof notice - 1;
    o = Append(o, noticeEnd, "Copying or distributing it without that licence is prohibited.\n"
                             "Copyright (C) the Kavrion developers, ");
    o = Append(o, noticeEnd, kBuildYear);
    o = Append(o, noticeEnd, ".\n");
    *o = 0;
    return out(notice);
}
