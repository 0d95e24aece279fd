// dictcompile.cpp -- the dictionary compiler: PO entries to a dictionary image.
#include "i18ntools.h"

#include <algorithm>
#include <cctype>
#include <cstring>

#include "i18n/i18n.h"

namespace {

// An entry that passed the per-entry checks; the image is written only after these are sorted and
// merged.
struct Compiled {
    uint8_t key[16];
    std::string text; // packed translation, no terminator
    int line;         // msgstr line, for messages
};

std::string Where(const PoFile& po, int line) {
    return po.name + ":" + std::to_string(line) + ": ";
}

std::string Joined(const std::vector<std::string>& directives) {
    if (directives.empty()) return "none";
    std::string all;
    for (const std::string& d : directives)
        all += (all.empty() ? "" : " ") + d;
    return all;
}

// The charset named by the header entry's Content-Type, or "" when none is named.
std::string HeaderCharset(const std::string& header) {
    // The search is case-sensitive, and the value runs to white space, a ";" or the end of the
    // text: "charset=utf-8" before a newline yields "UTF-8" after the upper-casing below.
    size_t at = header.find("charset=");
    if (at == std::string::npos) return {};
    at += 8;
    size_t end = at;
    while (end < header.size() && !isspace(uint8_t(header[end])) && header[end] != ';')
        ++end;
    std::string charset = header.substr(at, end - at);
    for (char& c : charset)
        c = char(toupper(uint8_t(c)));
    return charset;
}

// Writes the low byte first whatever the host's order; the vector must already hold at least at +
// 4 bytes.
void Put32(std::vector<uint8_t>* out, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        (*out)[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// Signed order puts a first word of -1 before 0. Keys with equal first words fall back to all 16
// bytes, which brings equal keys together for the merging pass, and then to the line, so that the
// earliest entry in the file is the one kept.
bool KeyLess(const Compiled& a, const Compiled& b) {
    int32_t wa = I18nKeyWord(a.key), wb = I18nKeyWord(b.key);
    if (wa != wb) return wa < wb;
    int order = memcmp(a.key, b.key, 16);
    return order != 0 ? order < 0 : a.line < b.line;
}

} // namespace

int CompileDictionary(const PoFile& po, const std::string& code, const std::string& name,
                      std::vector<uint8_t>* image, std::vector<std::string>* errors) {
    errors->clear();
    image->clear();
    // A bad code is only recorded here, so that one run reports it along with the faults of the
    // entries.
    bool goodCode =
        !code.empty() && code.size() <= 4 &&
        std::all_of(code.begin(), code.end(), [](char c) { return isalnum(uint8_t(c)); });
    if (!goodCode) errors->push_back(po.name + ": bad language code \"" + code + "\"");

    std::vector<Compiled> entries;
    for (const PoEntry& e : po.entries) {
        // Handled before the fuzzy test, so a header marked fuzzy still has its charset checked. A
        // header that names no charset is accepted.
        if (e.msgid.empty() && !e.hasContext) {
            std::string charset = HeaderCharset(e.msgstr);
            if (!charset.empty() && charset != "UTF-8")
                errors->push_back(Where(po, e.strLine) + "charset " + charset + " is not UTF-8");
            continue;
        }
        // Left out before the checks below, so a fault in an unfinished translation does not fail
        // the build.
        if (e.fuzzy || e.msgstr.empty()) continue;
        std::string at = Where(po, e.strLine);
        if (e.hasContext) {
            errors->push_back(at + "msgctxt is not used by the program");
            continue;
        }
        if (e.plural) {
            errors->push_back(at + "plural forms are not used by the program");
            continue;
        }
        // The key is computed over the bytes the program passes: its texts are ASCII.
        if (std::any_of(e.msgid.begin(), e.msgid.end(),
                        [](char c) { return uint8_t(c) >= 0x80 || c == '\0'; })) {
            errors->push_back(Where(po, e.idLine) + "msgid is not plain ASCII");
            continue;
        }
        // A translation is handed to Logf as a format with the key's arguments.
        std::vector<std::string> want = FormatDirectives(e.msgid);
        std::vector<std::string> got = FormatDirectives(e.msgstr);
        // Count, order and kind must all agree: "%s of %d" against "%d de %s" fails, while "%2d"
        // against "%-3d" passes, since both reduce to "%d".
        if (want != got) {
            errors->push_back(at + "format directives differ from the msgid's: msgid has " +
                              Joined(want) + ", msgstr has " + Joined(got));
            continue;
        }
        Compiled c;
        std::string what;
        if (Utf8ToPacked(e.msgstr, &c.text, &what) != 0) {
            errors->push_back(at + "msgstr " + what);
            continue;
        }
        I18nKey(e.msgid.c_str(), c.key);
        c.line = e.strLine;
        entries.push_back(std::move(c));
    }

    // Ascending by the signed first word, as the lookup bisects; one entry per key.
    std::sort(entries.begin(), entries.end(), KeyLess);
    std::vector<Compiled> unique;
    for (Compiled& c : entries) {
        // Comparing with the last kept entry is enough because sorting made equal keys neighbours.
        // A repeat with the same text is dropped without a message.
        if (!unique.empty() && memcmp(unique.back().key, c.key, 16) == 0) {
            if (unique.back().text != c.text)
                errors->push_back(Where(po, c.line) + "same key as the entry at line " +
                                  std::to_string(unique.back().line) +
                                  ", with another translation");
            continue;
        }
        unique.push_back(std::move(c));
    }
    if (!errors->empty()) return -1;

    // With the 32-byte header the tests expect, two entries put the offsets at 32, the keys at 40
    // and the first text at 72.
    const size_t count = unique.size();
    const size_t textsStart = kDictHeaderBytes + kDictEntryBytes * count;
    size_t length = textsStart;
    for (const Compiled& c : unique)
        length += c.text.size() + 1;
    // Text offsets are stored in 32-bit cells, so a longer image could not be addressed.
    if (length > UINT32_MAX) {
        errors->push_back(po.name + ": dictionary larger than 4 GB");
        return -1;
    }
    // The zero fill supplies each text's terminator, the padding after a short name and the header
    // bytes not set below.
    image->assign(length, 0);
    memcpy(image->data(), kDictMagic, sizeof kDictMagic);
    Put32(image, 8, uint32_t(count));
    Put32(image, 16, LangIdOf(code.c_str()));
    // At most six bytes of the name are kept: "Portuguese" is stored as "Portug".
    memcpy(image->data() + 20, name.data(), std::min<size_t>(name.size(), 6));
    size_t offset = textsStart;
    for (size_t i = 0; i < count; ++i) {
        Put32(image, kDictHeaderBytes + 4 * i, uint32_t(offset));
        memcpy(image->data() + kDictHeaderBytes + 4 * count + 16 * i, unique[i].key, 16);
        memcpy(image->data() + offset, unique[i].text.data(), unique[i].text.size());
        offset += unique[i].text.size() + 1;
    }
    return 0;
}
