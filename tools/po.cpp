// po.cpp -- reading gettext PO files; format directives and UTF-8 to packed text.
#include "i18ntools.h"

#include <cctype>
#include <fstream>
#include <sstream>

#include "output/output.h"

namespace {

// Parses PO text into entries and supplies two text helpers for strings: a list of printf-like
// directives and a conversion from UTF-8 to packed text. ReadPo loads a file and hands its bytes
// to ParsePo, which walks them line by line and lets ReadQuoted append unescaped text to the field
// last named by a keyword. An entry is stored once a blank line, a comment, a new keyword or the
// end of input closes it. Failures come back as -1 with a message in *error, and parse messages
// begin with name and line.
std::string Where(const std::string& name, int line) {
    return name + ":" + std::to_string(line) + ": ";
}

// Unescapes the C-style quoted string at the start of rest into *out.
// Returns an empty text on success, else what is wrong.
std::string ReadQuoted(std::string_view rest, std::string* out) {
    // Text is appended to *out without clearing it, which is how continuation lines join up. After
    // a failure *out keeps the part already read.
    size_t i = 0;
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
        ++i;
    if (i == rest.size() || rest[i] != '"') return "a quoted string was expected";
    ++i;
    for (;;) {
        if (i == rest.size()) return "the string is not closed";
        char c = rest[i++];
        if (c == '"') break;
        if (c != '\\') {
            out->push_back(c);
            continue;
        }
        // A backslash as the last character leaves nothing to escape, so this check must come
        // before the next read.
        if (i == rest.size()) return "the string is not closed";
        char e = rest[i++];
        switch (e) {
        case 'n':
            out->push_back('\n');
            break;
        case 't':
            out->push_back('\t');
            break;
        case 'r':
            out->push_back('\r');
            break;
        case 'a':
            out->push_back('\a');
            break;
        case 'b':
            out->push_back('\b');
            break;
        case 'f':
            out->push_back('\f');
            break;
        case 'v':
            out->push_back('\v');
            break;
        case '\\':
        case '"':
        case '\'':
        case '?':
            out->push_back(e);
            break;
        case 'x': {
            unsigned value = 0;
            int digits = 0;
            // Takes as many hex digits as follow, not just two: \x42 gives 66, "B", while \x42C is
            // one value, above 0xFF and refused.
            while (i < rest.size() && isxdigit(uint8_t(rest[i]))) {
                char h = rest[i++];
                // Setting bit 0x20 lowers a letter, so "B" and "b" both give 11.
                value =
                    value * 16 + unsigned(isdigit(uint8_t(h)) ? h - '0' : (h | 0x20) - 'a' + 10);
                ++digits;
            }
            if (digits == 0 || value > 0xFF) return "bad \\x escape";
            out->push_back(char(value));
            break;
        }
        default:
            if (e < '0' || e > '7') return std::string("unknown escape \\") + e;
            unsigned value = unsigned(e - '0');
            // The first octal digit is already in value, so at most two more are taken. \101 runs
            // 1, 8, 65, which is "A"; \777 would be 511 and is refused below.
            for (int n = 1; n < 3 && i < rest.size() && rest[i] >= '0' && rest[i] <= '7'; ++n)
                value = value * 8 + unsigned(rest[i++] - '0');
            if (value > 0xFF) return "bad octal escape";
            out->push_back(char(value));
        }
    }
    while (i < rest.size() && (rest[i] == ' ' || rest[i] == '\t'))
        ++i;
    if (i != rest.size()) return "text after the closing quote";
    return {};
}

// Compares whole comma-separated items with blanks trimmed, so " c-format, fuzzy" holds "fuzzy"
// but "fuzzyish" does not.
bool HasFlag(std::string_view flags, std::string_view wanted) {
    size_t start = 0;
    while (start <= flags.size()) {
        size_t comma = flags.find(',', start);
        if (comma == std::string_view::npos) comma = flags.size();
        std::string_view flag = flags.substr(start, comma - start);
        while (!flag.empty() && (flag.front() == ' ' || flag.front() == '\t'))
            flag.remove_prefix(1);
        while (!flag.empty() && (flag.back() == ' ' || flag.back() == '\t'))
            flag.remove_suffix(1);
        if (flag == wanted) return true;
        // After the last item comma equals flags.size(), so start moves one past the size and ends
        // the loop.
        start = comma + 1;
    }
    return false;
}

} // namespace

// Replaces the entries of *po. On failure, entries finished before the bad line stay in it, so
// callers must go by the return value.
int ParsePo(std::string_view text, const std::string& name, PoFile* po, std::string* error) {
    po->name = name;
    po->entries.clear();
    PoEntry entry;
    bool haveId = false, haveStr = false, started = false, nextFuzzy = false;
    std::string* field = nullptr; // the string that continuation lines extend
    std::string ignored;          // msgstr[1] and later
    int line = 0;

    // Closes the current entry. With none started it succeeds and changes nothing, so repeated
    // blank lines are harmless and a fuzzy flag read earlier keeps waiting for its entry.
    auto finish = [&]() -> bool {
        if (!started) return true;
        if (!haveStr) {
            *error = Where(name, entry.idLine ? entry.idLine : line) + "entry without msgstr";
            return false;
        }
        entry.fuzzy = nextFuzzy;
        po->entries.push_back(std::move(entry));
        entry = PoEntry{};
        haveId = haveStr = started = nextFuzzy = false;
        // field points into entry, which has just been reset; clearing it stops a stray
        // continuation line from filling the next entry.
        field = nullptr;
        return true;
    };

    size_t pos = 0;
    while (pos < text.size()) {
        size_t end = text.find('\n', pos);
        if (end == std::string_view::npos) end = text.size();
        std::string_view l = text.substr(pos, end - pos);
        pos = end + 1;
        ++line;
        // Drops the carriage return of a CRLF file, which ReadQuoted would otherwise report as
        // text after the closing quote.
        if (!l.empty() && l.back() == '\r') l.remove_suffix(1);
        while (!l.empty() && (l.front() == ' ' || l.front() == '\t'))
            l.remove_prefix(1);

        // A blank line ends an entry, so one between msgid and msgstr is an error.
        if (l.empty()) {
            if (!finish()) return -1;
            continue;
        }
        if (l[0] == '#') {
            // Comments lead the next entry; obsolete "#~" entries are dropped.
            if (haveStr && !finish()) return -1;
            // A quoted line after a comment is refused until a keyword names a field again.
            field = nullptr;
            if (l.size() > 1 && l[1] == ',' && HasFlag(l.substr(2), "fuzzy")) nextFuzzy = true;
            continue;
        }
        if (l[0] == '"') {
            if (field == nullptr) {
                *error = Where(name, line) + "string without a keyword";
                return -1;
            }
            std::string what = ReadQuoted(l, field);
            if (!what.empty()) {
                *error = Where(name, line) + what;
                return -1;
            }
            continue;
        }

        // The quote is a delimiter too, so msgid"a" splits like msgid "a". With no delimiter rest
        // is empty and ReadQuoted reports the missing string.
        size_t space = l.find_first_of(" \t\"");
        std::string_view keyword = l.substr(0, space);
        std::string_view rest =
            space == std::string_view::npos ? std::string_view() : l.substr(space);
        if (keyword == "msgctxt" || keyword == "msgid") {
            // A new msgctxt or msgid closes an entry that has its msgstr, so no blank line is
            // needed between entries. Without a msgstr, haveId stays set and the next test refuses
            // a second msgid.
            if (haveStr && !finish()) return -1;
            if (haveId || (keyword == "msgctxt" && entry.hasContext)) {
                *error = Where(name, line) + std::string(keyword) + " out of place";
                return -1;
            }
            started = true;
            if (keyword == "msgctxt") {
                entry.hasContext = true;
                field = &entry.context;
            } else {
                haveId = true;
                entry.idLine = line;
                field = &entry.msgid;
            }
        } else if (keyword == "msgid_plural") {
            if (!haveId || haveStr || entry.plural) {
                *error = Where(name, line) + "msgid_plural out of place";
                return -1;
            }
            entry.plural = true;
            field = &entry.msgidPlural;
        } else if (keyword == "msgstr" || keyword.starts_with("msgstr[")) {
            bool indexed = keyword != "msgstr";
            // The two forms must match the entry: msgstr[0] needs an earlier msgid_plural, and
            // plain msgstr must not have one.
            if (!haveId || indexed != entry.plural) {
                *error = Where(name, line) + std::string(keyword) + " out of place";
                return -1;
            }
            if (!indexed || keyword == "msgstr[0]") {
                if (haveStr) {
                    *error = Where(name, line) + "second msgstr";
                    return -1;
                }
                entry.strLine = line;
                field = &entry.msgstr;
            } else {
                // Other plural forms are still parsed, so bad quoting in them is reported, but
                // their text goes no further.
                ignored.clear();
                field = &ignored;
            }
            haveStr = true;
        } else {
            *error = Where(name, line) + "unknown keyword " + std::string(keyword);
            return -1;
        }
        std::string what = ReadQuoted(rest, field);
        if (!what.empty()) {
            *error = Where(name, line) + what;
            return -1;
        }
    }
    // The last entry may end at the end of the text without a blank line.
    return finish() ? 0 : -1;
}

int ReadPo(const std::string& path, PoFile* po, std::string* error) {
    // Binary mode hands the bytes over unchanged; ParsePo deals with the line ends itself.
    std::ifstream in(path, std::ios::binary);
    if (!in) {
        *error = path + ": cannot be read";
        return -1;
    }
    std::ostringstream all;
    all << in.rdbuf();
    return ParsePo(all.str(), path, po, error);
}

// Reduces each directive to its length prefix and conversion character, dropping "-", "0" and
// width, so that "%2d" and "%d" compare equal. Order and repeats are kept.
std::vector<std::string> FormatDirectives(std::string_view text) {
    std::vector<std::string> found;
    size_t i = 0;
    while (i < text.size()) {
        if (text[i++] != '%') continue;
        std::string directive = "%";
        if (i < text.size() && text[i] == '-') ++i;
        if (i < text.size() && text[i] == '0') ++i;
        while (i < text.size() && text[i] >= '0' && text[i] <= '9')
            ++i;
        // i is at most text.size() here, for which substr gives an empty view instead of throwing.
        // "%-08lld" arrives at "lld" and yields "%lld"; "%I64u" yields "%llu".
        if (text.substr(i, 2) == "ll") {
            directive += "ll";
            i += 2;
        } else if (text.substr(i, 3) == "I64") {
            directive += "ll";
            i += 3;
        }
        if (i == text.size()) { // the engine prints "%" and stops
            found.push_back("%");
            break;
        }
        // Consuming the conversion character keeps the second "%" of "%%" from starting another
        // directive.
        directive += text[i++];
        found.push_back(directive);
    }
    return found;
}

// Accepts characters U+0001 to U+FFFF other than surrogates. Errors give the offset of the first
// byte of the sequence, and *packed then holds what came before it.
int Utf8ToPacked(std::string_view utf8, std::string* packed, std::string* error) {
    packed->clear();
    size_t i = 0;
    while (i < utf8.size()) {
        uint8_t b = uint8_t(utf8[i]);
        uint32_t ch;
        size_t n;
        if (b < 0x80) {
            ch = b;
            // Lead bytes 0xC0 and 0xC1 match no branch below, since they could only spell
            // characters that fit in one byte.
            n = 1;
        } else if (b >= 0xC2 && b <= 0xDF) {
            ch = b & 0x1Fu;
            n = 2;
        } else if (b >= 0xE0 && b <= 0xEF) {
            ch = b & 0x0Fu;
            n = 3;
        } else {
            *error = "byte " + std::to_string(i) +
                     (b >= 0xF0 && b <= 0xF4 ? ": a character above U+FFFF" : ": not UTF-8");
            return -1;
        }
        // Must precede the loop, which reads n - 1 bytes beyond the lead byte.
        if (i + n > utf8.size()) {
            *error = "byte " + std::to_string(i) + ": truncated UTF-8 sequence";
            return -1;
        }
        for (size_t k = 1; k < n; ++k) {
            uint8_t t = uint8_t(utf8[i + k]);
            if ((t & 0xC0) != 0x80) {
                *error = "byte " + std::to_string(i) + ": not UTF-8";
                return -1;
            }
            // Each continuation byte adds six bits: E2 82 AC goes 0x2, 0x82, 0x20AC.
            ch = ch << 6 | (t & 0x3Fu);
        }
        // Refuses NUL, three-byte forms of characters that need fewer bytes (E0 80 AF would be
        // 0x2F) and the surrogate range.
        if (ch == 0 || (n == 3 && ch < 0x800) || (ch >= 0xD800 && ch <= 0xDFFF)) {
            *error = "byte " + std::to_string(i) + ": not a valid character";
            return -1;
        }
        char bytes[3];
        char* past = UniPack(bytes, uint16_t(ch));
        packed->append(bytes, size_t(past - bytes));
        i += n;
    }
    return 0;
}
