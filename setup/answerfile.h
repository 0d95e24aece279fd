// answerfile.h -- answer files: KEY=VALUE lines that answer the setup's
// questions as if they were arguments, read and written without a file system.
//
// Contract:
// - A file holds at most kAnswerFileMax bytes of lines ended by "\n" or
//   "\r\n" (the last line may lack its end). A line is blank (spaces and
//   tabs only), a comment (its first non-blank character is "#"),
//   ALWAYSCONTINUE alone, or KEY=VALUE where KEY is exactly one of the
//   setup's keys (keys.h) and VALUE is the rest of the line, taken literally.
//   A byte-order mark at the start of the file is skipped.
// - Since a value is literal, a value that ends in a blank or a tab, or holds
//   a blank or tab followed by "#" (a comment meant to follow it), is
//   refused, as is a key given on two lines and ALWAYSCONTINUE=VALUE.
// - ReadAnswerFile stops at the first line it refuses; nothing is taken
//   from a refused file.
// - WriteAnswerFile writes a file that ReadAnswerFile reads back to the same
//   entries; a password is written as a commented line without its value.
// - Both work on the caller's memory only: they neither allocate nor do I/O.
#pragma once

#include <cstdint>
#include <span>
#include <string_view>

#include "keys.h"

inline constexpr uint32_t kAnswerFileMax = 64 * 1024;

enum class AnswerFault : uint8_t {
    None,
    TooLarge,   // more than kAnswerFileMax bytes
    NulByte,    // a line holds a NUL byte
    NoEquals,   // a line that is not blank, a comment, ALWAYSCONTINUE or KEY=VALUE
    UnknownKey, // the text before the first "=" is not a key of the setup
    TrailingBlank, // a value that ends in a blank or a tab
    InlineComment, // a value that holds " #" or "\t#"
    Twice,         // a key given on an earlier line too
    SwitchValue,   // ALWAYSCONTINUE=VALUE: the switch takes no value
};

// One entry of a file: a view into the bytes read.
struct AnswerEntry {
    std::string_view text; // "KEY=VALUE", or "ALWAYSCONTINUE"; without the line end
    const SetupKey* key;   // null for ALWAYSCONTINUE
    uint32_t line;         // 1 for the first line
};

struct AnswerScan {
    AnswerFault fault = AnswerFault::None;
    uint32_t line = 0;     // the refused line; 0 for TooLarge
    std::string_view word; // UnknownKey, TrailingBlank, InlineComment, Twice: the key as written
    uint32_t first = 0;    // Twice: the line that gave the key first
    uint32_t entries = 0;  // entries found, also those beyond the caller's span
    bool secret = false;   // an entry answers a password key (ADMINPASS, DBPASS)
};

// Reads bytes as an answer file. The first out.size() entries are written to
// out, in the order of the file. On a fault, entries holds those before the
// refused line.
AnswerScan ReadAnswerFile(std::string_view bytes, std::span<AnswerEntry> out);

// One answer to write: a key of the setup and its value (not read for a
// password key).
struct RecordedAnswer {
    const SetupKey* key;
    std::string_view value;
};

// True when value can stand in an answer file and be read back as it is:
// it holds no line break (a "\r" or "\n" would end its line), no NUL byte,
// does not end in a blank or a tab and holds no blank or tab before "#".
bool FitsAnswerFile(std::string_view value);

// Writes the answer file of answers into out: a comment that says how to
// replay it, then one line per answer in the given order. Returns the number
// of bytes written, or -1 when out is too small or a value does not fit an
// answer file (*refused then names its key; may be null).
int64_t WriteAnswerFile(std::span<const RecordedAnswer> answers, std::span<char> out,
                        const SetupKey** refused);
