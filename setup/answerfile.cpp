// answerfile.cpp -- the answer-file reader and writer.
#include "answerfile.h"

#include <cstring>

// An empty line counts as blank too: there is no character to find, so the search returns npos.
static bool IsBlank(std::string_view line) {
    return line.find_first_not_of(" \t") == std::string_view::npos;
}

static bool IsComment(std::string_view line) {
    const size_t at = line.find_first_not_of(" \t");
    return at != std::string_view::npos && line[at] == '#';
}

// True when a value ends in a blank or holds a comment mark after one:
// taken literally, it looks like a mistake.
static bool LooksCommented(std::string_view value) {
    // A "#" right after another character is fine: "a = b#c" passes, while "/srv #1" and "/srv "
    // do not.
    return value.ends_with(' ') || value.ends_with('\t') ||
           value.find(" #") != std::string_view::npos || value.find("\t#") != std::string_view::npos;
}

AnswerScan ReadAnswerFile(std::string_view bytes, std::span<AnswerEntry> out) {
    AnswerScan scan;
    if (bytes.size() > kAnswerFileMax) {
        scan.fault = AnswerFault::TooLarge;
        return scan;
    }
    uint32_t number = 0;
    // Indexed by the key's position in kSetupKeys. Zero can mean "not given yet" because line
    // numbers start at 1.
    uint32_t seen[kSetupKeys.size()] = {}; // the line of each key given so far
    size_t at = bytes.starts_with("\xEF\xBB\xBF") ? 3 : 0;
    while (at < bytes.size()) {
        size_t end = bytes.find('\n', at);
        if (end == std::string_view::npos) end = bytes.size();
        std::string_view line = bytes.substr(at, end - at);
        // After a last line without "\n" this is one past the size, which ends the loop as well. A
        // final "\n" leaves at equal to the size, so no extra empty line is counted.
        at = end + 1;
        number++;
        if (line.ends_with('\r')) line.remove_suffix(1);

        // The order of the tests matters: NUL comes first, so a comment holding one is refused
        // too. Branches that accept a line continue; the others set a fault and fall through to
        // the return below the chain.
        if (line.find('\0') != std::string_view::npos) {
            scan.fault = AnswerFault::NulByte;
        } else if (IsBlank(line) || IsComment(line)) {
            continue;
        } else if (line == kAlwaysContinue) {
            if (scan.entries < out.size()) out[scan.entries] = {line, nullptr, number};
            // Counted even when out is full, so the caller can learn how many slots the file
            // needs. The switch has no slot in seen and may be repeated.
            scan.entries++;
            continue;
        } else if (const size_t equals = line.find('='); equals == std::string_view::npos) {
            scan.fault = AnswerFault::NoEquals;
        } else if (line.substr(0, equals) == kAlwaysContinue) {
            // Tested before the key lookup, which would otherwise report the switch as an unknown
            // key.
            scan.fault = AnswerFault::SwitchValue;
        } else if (const SetupKey* key = FindSetupKey(line.substr(0, equals)); !key) {
            scan.fault = AnswerFault::UnknownKey;
            scan.word = line.substr(0, equals);
        } else if (const std::string_view value = line.substr(equals + 1); LooksCommented(value)) {
            scan.fault = value.ends_with(' ') || value.ends_with('\t') ? AnswerFault::TrailingBlank
                                                                       : AnswerFault::InlineComment;
            scan.word = key->name;
        } else if (uint32_t& first = seen[size_t(key - kSetupKeys.data())]; first != 0) {
            scan.fault = AnswerFault::Twice;
            scan.word = key->name;
            scan.first = first;
        } else {
            // first refers to the key's slot in seen, so this store is what a later line with the
            // same key is checked against.
            first = number;
            if (scan.entries < out.size()) out[scan.entries] = {line, key, number};
            scan.entries++;
            scan.secret = scan.secret || key->kind == KeyKind::Secret;
            continue;
        }
        scan.line = number;
        return scan;
    }
    return scan;
}

bool FitsAnswerFile(std::string_view value) {
    // The explicit length 3 keeps the NUL in the search set; without it the literal would end
    // before the NUL.
    return value.find_first_of(std::string_view("\r\n\0", 3)) == std::string_view::npos &&
           !LooksCommented(value);
}

// The first lines of a written file.
static constexpr std::string_view kHeader =
    "# qensetup answers: KEY=VALUE lines, read with qensetup --answers FILE.\n"
    "# The passwords are not recorded: write them in (without the \"#\") and keep\n"
    "# the file private (chmod 600), then run: qensetup --answers FILE ALWAYSCONTINUE\n";

int64_t WriteAnswerFile(std::span<const RecordedAnswer> answers, std::span<char> out,
                        const SetupKey** refused) {
    size_t length = 0;
    auto put = [&](std::string_view text) {
        // length never exceeds out.size(), so the subtraction cannot wrap.
        if (text.size() > out.size() - length) return false;
        memcpy(out.data() + length, text.data(), text.size());
        length += text.size();
        return true;
    };
    if (!put(kHeader)) return -1;
    for (const RecordedAnswer& answer : answers) {
        const bool secret = answer.key->kind == KeyKind::Secret;
        // A password's value is neither checked nor written, so a line break in it does not stop
        // the file.
        if (!secret && !FitsAnswerFile(answer.value)) {
            if (refused) *refused = answer.key;
            return -1;
        }
        // Pieces are put from left to right until one does not fit. A password gives
        // "#ADMINPASS=", which the reader skips as a comment.
        if (!(put(secret ? "#" : "") && put(answer.key->name) && put("=") &&
              put(secret ? "" : answer.value) && put("\n"))) {
            // *refused is left alone here, so a caller that set it to null can tell a short buffer
            // from an unfit value. out may already hold part of the text.
            return -1;
        }
    }
    return int64_t(length);
}
