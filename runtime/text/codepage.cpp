// codepage.cpp -- the interface and file-system code pages, loadable code-page
// tables, and the constant character tables (ISO 8859-1 classes, case and
// folding, Unicode uppercase).
//
// Sections: Code page 850; Code pages (ui and fs twins); ISO 8859-1 tables;
// Unicode uppercase table.

#include <algorithm>
#include <cstring>
#include <span>

#include "heap/heap.h"
#include "text/text.h"

namespace {

// ================================= Code page 850 =================================

// Characters of the bytes 0x80-0xFF of code page 850 (DOS Latin-1).
constexpr std::array<uint16_t, 128> kCp850 = {
    0x00C7, 0x00FC, 0x00E9, 0x00E2, 0x00E4, 0x00E0, 0x00E5, 0x00E7, // 80
    0x00EA, 0x00EB, 0x00E8, 0x00EF, 0x00EE, 0x00EC, 0x00C4, 0x00C5, // 88
    0x00C9, 0x00E6, 0x00C6, 0x00F4, 0x00F6, 0x00F2, 0x00FB, 0x00F9, // 90
    0x00FF, 0x00D6, 0x00DC, 0x00F8, 0x00A3, 0x00D8, 0x00D7, 0x0192, // 98
    0x00E1, 0x00ED, 0x00F3, 0x00FA, 0x00F1, 0x00D1, 0x00AA, 0x00BA, // A0
    0x00BF, 0x00AE, 0x00AC, 0x00BD, 0x00BC, 0x00A1, 0x00AB, 0x00BB, // A8
    0x2591, 0x2592, 0x2593, 0x2502, 0x2524, 0x00C1, 0x00C2, 0x00C0, // B0
    0x00A9, 0x2563, 0x2551, 0x2557, 0x255D, 0x00A2, 0x00A5, 0x2510, // B8
    0x2514, 0x2534, 0x252C, 0x251C, 0x2500, 0x253C, 0x00E3, 0x00C3, // C0
    0x255A, 0x2554, 0x2569, 0x2566, 0x2560, 0x2550, 0x256C, 0x00A4, // C8
    0x00F0, 0x00D0, 0x00CA, 0x00CB, 0x00C8, 0x0131, 0x00CD, 0x00CE, // D0
    0x00CF, 0x2518, 0x250C, 0x2588, 0x2584, 0x00A6, 0x00CC, 0x2580, // D8
    0x00D3, 0x00DF, 0x00D4, 0x00D2, 0x00F5, 0x00D5, 0x00B5, 0x00FE, // E0
    0x00DE, 0x00DA, 0x00DB, 0x00D9, 0x00FD, 0x00DD, 0x00AF, 0x00B4, // E8
    0x00AD, 0x00B1, 0x2017, 0x00BE, 0x00B6, 0x00A7, 0x00F7, 0x00B8, // F0
    0x00B0, 0x00A8, 0x00B7, 0x00B9, 0x00B3, 0x00B2, 0x25A0, 0x00A0, // F8
};

// ========================= Code pages (ui and fs twins) =========================

constexpr uint16_t kNoChar = 0x5F;       // "_": the mark of a character without a code
constexpr uint32_t kTrailSpan = 192;     // trail bytes 0x40-0xFF
constexpr uint32_t kTrailFirst = 0x40;
constexpr uint32_t kPageEntries = 256;   // one inverse page: the low byte of a character

struct CodePage {
    std::array<uint16_t, 128> single; // entry of each byte 0x80-0xFF
    uint16_t* trail;                  // trailCount subtables of 192 entries; heap
    uint32_t trailCount;
    // Inverse page number (from 1) per high byte; null until the first load.
    // 16-bit entries: a table may need a page for all 256 high bytes.
    uint16_t* inverseIndex;
    uint16_t* inversePages; // pages of 256 codes; heap
};

CodePage uiPage = {kCp850, nullptr, 0, nullptr, nullptr};
CodePage fsPage = {kCp850, nullptr, 0, nullptr, nullptr};

// Sets the inverse entry of ch to code, adding a zeroed page for a new high byte.
void SetInverse(GrowBuff* pages, uint16_t* index, uint16_t ch, uint16_t code) {
    uint32_t hi = ch >> 8;
    if (index[hi] == 0) {
        index[hi] = uint16_t(pages->length / (kPageEntries * 2) + 1);
        GrowBuffAppendFill(pages, 0, kPageEntries * 2);
    }
    uint32_t at = ((index[hi] - 1u) * kPageEntries + (ch & 0xFF)) * 2;
    std::memcpy(pages->data + at, &code, 2);
}

int LoadCodePage(CodePage* cp, const uint16_t* table) {
    if (table == nullptr) return -1;
    // The length first: a block too short for the single-byte entries must
    // not be read as if it held them.
    const uint32_t length = VxBlockLength(table, Here(tag::CodePage));
    if (length < 256) return -1;
    uint32_t leads = 0;
    for (uint32_t i = 0; i < 128; ++i)
        if (table[i] < 128) ++leads;
    if (length != 256 + 384 * leads) return -1;
    for (uint32_t i = 0; i < 128; ++i)
        if (table[i] < 128 && (table[i] == 0 || table[i] > leads)) return -1;

    std::copy_n(table, 128, cp->single.begin());
    if (cp->trail != nullptr) VxFree(cp->trail, Here(tag::CodePage));
    cp->trail = nullptr;
    cp->trailCount = leads;
    if (leads > 0) {
        cp->trail = static_cast<uint16_t*>(VxMalloc(384 * leads, Here(tag::CodePage)));
        std::copy_n(table + 128, kTrailSpan * leads, cp->trail);
    }
    if (cp->inverseIndex == nullptr)
        cp->inverseIndex = static_cast<uint16_t*>(VxMalloc(256 * 2, Here(tag::CodePage)));
    std::fill_n(cp->inverseIndex, 256, uint16_t(0));

    GrowBuff pages;
    VxGrowBuffInit(&pages, kPageEntries * 2, Here(tag::CodePage));
    // Ascending codes: when a character has several codes the highest wins.
    for (uint32_t b = 0x80; b <= 0xFF; ++b) {
        uint16_t entry = cp->single[b - 0x80];
        if (entry >= 128) {
            SetInverse(&pages, cp->inverseIndex, entry, uint16_t(b));
            continue;
        }
        const uint16_t* sub = cp->trail + (entry - 1u) * kTrailSpan;
        for (uint32_t t = kTrailFirst; t <= 0xFF; ++t)
            if (sub[t - kTrailFirst] != 0)
                SetInverse(&pages, cp->inverseIndex, sub[t - kTrailFirst], uint16_t(b << 8 | t));
    }
    if (cp->inversePages != nullptr) VxFree(cp->inversePages, Here(tag::CodePage));
    cp->inversePages = static_cast<uint16_t*>(VxMalloc(pages.length, Here(tag::CodePage)));
    std::memcpy(cp->inversePages, pages.data, pages.length);
    GrowBuffFree(&pages);
    return 0;
}

uint16_t CharToCode(const CodePage& cp, uint16_t ch) {
    if (ch < 128) return ch;
    if (cp.inverseIndex == nullptr) {
        for (uint32_t i = 0; i < 128; ++i)
            if (cp.single[i] == ch) return uint16_t(0x80 + i);
        return kNoChar;
    }
    uint16_t page = cp.inverseIndex[ch >> 8];
    if (page == 0) return kNoChar;
    uint16_t code = cp.inversePages[(page - 1u) * kPageEntries + (ch & 0xFF)];
    return code == 0 ? kNoChar : code;
}

uint16_t ByteToChar(const CodePage& cp, uint8_t byte) {
    return byte < 0x80 ? byte : cp.single[byte - 0x80];
}

int CodeLength(const CodePage& cp, uint8_t byte) {
    return byte >= 0x80 && cp.single[byte - 0x80] < 128 ? 2 : 1;
}

uint16_t PairToChar(const CodePage& cp, uint8_t lead, uint8_t trail) {
    if (lead < 0x80 || trail < kTrailFirst) return kNoChar;
    uint16_t k = cp.single[lead - 0x80];
    if (k >= 128) return kNoChar;
    // An empty entry is no character; 0 would end the text it lands in.
    uint16_t ch = cp.trail[(k - 1u) * kTrailSpan + (trail - kTrailFirst)];
    return ch == 0 ? kNoChar : ch;
}

uint16_t CodeToChar(const CodePage& cp, uint16_t code) {
    if (code < 0x80) return code;
    if (code <= 0xFF) {
        // A lone lead byte is not a character.
        uint16_t entry = cp.single[code - 0x80];
        return entry >= 128 ? entry : kNoChar;
    }
    return PairToChar(cp, uint8_t(code >> 8), uint8_t(code & 0xFF));
}

// =============================== ISO 8859-1 tables ===============================

using Table256 = std::array<uint8_t, 256>;

constexpr void SetRange(Table256& t, int first, int last, uint8_t flags) {
    for (int c = first; c <= last; ++c) t[c] |= flags;
}

constexpr Table256 MakeIsoCtype() {
    Table256 t{};
    SetRange(t, 0x09, 0x0D, kCtypeSpace);
    SetRange(t, 0x20, 0x20, kCtypeSpace);
    SetRange(t, '0', '9', kCtypeDigit | kCtypeHex);
    SetRange(t, 'A', 'F', kCtypeHex);
    SetRange(t, 'a', 'f', kCtypeHex);
    SetRange(t, 'A', 'Z', kCtypeUpper);
    SetRange(t, 0xC0, 0xDE, kCtypeUpper);
    SetRange(t, 'a', 'z', kCtypeLower);
    SetRange(t, 0xDF, 0xFF, kCtypeLower);
    SetRange(t, 0x00, 0x1F, kCtypeControl);
    SetRange(t, 0x7F, 0x7F, kCtypeControl);
    SetRange(t, 0x21, 0x2F, kCtypePunct);
    SetRange(t, 0x3A, 0x40, kCtypePunct);
    SetRange(t, 0x5B, 0x60, kCtypePunct);
    SetRange(t, 0x7B, 0x7E, kCtypePunct);
    SetRange(t, 0xA0, 0xBF, kCtypePunct);
    t[0xD7] = kCtypePunct; // multiplication sign
    t[0xF7] = kCtypePunct; // division sign
    // The C1 controls classify like the C0 controls 0x80 below them.
    for (int c = 0x80; c <= 0x9F; ++c) t[c] = t[c - 0x80];
    return t;
}

constexpr bool IsIsoUpperLetter(int c) {
    return (c >= 'A' && c <= 'Z') || (c >= 0xC0 && c <= 0xDE && c != 0xD7);
}

constexpr Table256 MakeIsoLower() {
    Table256 t{};
    for (int c = 0; c < 256; ++c) t[c] = uint8_t(IsIsoUpperLetter(c) ? c + 0x20 : c);
    return t;
}

constexpr Table256 MakeIsoUpper() {
    Table256 t{};
    for (int c = 0; c < 256; ++c) t[c] = uint8_t(c >= 0x20 && IsIsoUpperLetter(c - 0x20) ? c - 0x20 : c);
    return t;
}

struct Fold {
    uint8_t first, last;
    char to;
};

// Latin-1 letters and signs folded to ASCII; everything else outside
// 0x20-0x7E becomes a blank.
constexpr std::array<Fold, 28> kAsciiFolds = {{
    {0xC0, 0xC5, 'A'}, {0xC6, 0xC6, 'E'}, {0xC7, 0xC7, 'C'}, {0xC8, 0xCB, 'E'},
    {0xCC, 0xCF, 'I'}, {0xD0, 0xD0, 'E'}, {0xD1, 0xD1, 'N'}, {0xD2, 0xD6, 'O'},
    {0xD7, 0xD7, 'x'}, {0xD8, 0xD8, 'O'}, {0xD9, 0xDC, 'U'}, {0xDD, 0xDD, 'Y'},
    {0xDE, 0xDE, ' '}, {0xDF, 0xDF, 's'}, {0xE0, 0xE5, 'a'}, {0xE6, 0xE6, 'a'},
    {0xE7, 0xE7, 'c'}, {0xE8, 0xEB, 'e'}, {0xEC, 0xEF, 'i'}, {0xF0, 0xF0, 'o'},
    {0xF1, 0xF1, 'n'}, {0xF2, 0xF6, 'o'}, {0xF7, 0xF7, '%'}, {0xF8, 0xF8, 'o'},
    {0xF9, 0xFC, 'u'}, {0xFD, 0xFD, 'y'}, {0xFE, 0xFE, ' '}, {0xFF, 0xFF, 'y'},
}};

constexpr Table256 MakeIsoAscii() {
    Table256 t{};
    for (int c = 0; c < 256; ++c) t[c] = uint8_t(c >= 0x20 && c <= 0x7E ? c : ' ');
    for (const Fold& f : kAsciiFolds)
        for (int c = f.first; c <= f.last; ++c) t[c] = uint8_t(f.to);
    return t;
}

// ============================ Unicode uppercase table ============================

// One row of pairs: the characters first, first + step, ... up to last have
// the uppercase upperOfFirst + (c - first).
struct UpperRow {
    uint16_t first, last, upperOfFirst, step;
};

constexpr UpperRow Minus(uint16_t first, uint16_t last, uint16_t delta) {
    return {first, last, uint16_t(first - delta), 1};
}
constexpr UpperRow Plus(uint16_t first, uint16_t last, uint16_t delta) {
    return {first, last, uint16_t(first + delta), 1};
}
// Alternating lower/upper pairs: each odd code's uppercase is the code before it.
constexpr UpperRow Alternate(uint16_t first, uint16_t last) { return {first, last, uint16_t(first - 1), 2}; }
constexpr UpperRow To(uint16_t first, uint16_t last, uint16_t upperOfFirst) {
    return {first, last, upperOfFirst, 1};
}

constexpr UpperRow kUpperRows[] = {
    Minus(0x0061, 0x007A, 0x20), Minus(0x00E0, 0x00F6, 0x20), Minus(0x00F8, 0x00FE, 0x20),
    Minus(0x03B1, 0x03C1, 0x20), Minus(0x03C3, 0x03CB, 0x20), Minus(0x0430, 0x044F, 0x20),
    Minus(0xFF41, 0xFF5A, 0x20),

    Alternate(0x0101, 0x012F), Alternate(0x0133, 0x0137), Alternate(0x013A, 0x0148),
    Alternate(0x014B, 0x0177), Alternate(0x017A, 0x017E), Alternate(0x0183, 0x0185),
    Alternate(0x01A1, 0x01A5), Alternate(0x01B4, 0x01B6), Alternate(0x01CE, 0x01DC),
    Alternate(0x01DF, 0x01EF), Alternate(0x01FB, 0x0217), Alternate(0x03E3, 0x03EF),
    Alternate(0x0461, 0x0481), Alternate(0x0491, 0x04BF), Alternate(0x04C2, 0x04C4),
    Alternate(0x04D1, 0x04EB), Alternate(0x04EF, 0x04F5), Alternate(0x1E01, 0x1E95),
    Alternate(0x1EA1, 0x1EF9),
    Minus(0x0188, 0x0188, 1), Minus(0x018C, 0x018C, 1), Minus(0x0192, 0x0192, 1),
    Minus(0x0199, 0x0199, 1), Minus(0x01A8, 0x01A8, 1), Minus(0x01AD, 0x01AD, 1),
    Minus(0x01B0, 0x01B0, 1), Minus(0x01B9, 0x01B9, 1), Minus(0x01BD, 0x01BD, 1),
    Minus(0x01F5, 0x01F5, 1), Minus(0x04C8, 0x04C8, 1), Minus(0x04CC, 0x04CC, 1),
    Minus(0x04F9, 0x04F9, 1),

    Minus(0x0451, 0x045C, 0x50), Minus(0x045E, 0x045F, 0x50),
    Minus(0x0561, 0x0586, 0x30),
    Minus(0x2170, 0x217F, 0x10),
    Minus(0x24D0, 0x24E9, 0x1A),

    Plus(0x1F00, 0x1F07, 8), Plus(0x1F10, 0x1F15, 8), Plus(0x1F20, 0x1F27, 8),
    Plus(0x1F30, 0x1F37, 8), Plus(0x1F40, 0x1F45, 8), Plus(0x1F60, 0x1F67, 8),
    Plus(0x1FB0, 0x1FB1, 8), Plus(0x1FD0, 0x1FD1, 8), Plus(0x1FE0, 0x1FE1, 8),
    Plus(0x1F51, 0x1F51, 8), Plus(0x1F53, 0x1F53, 8), Plus(0x1F55, 0x1F55, 8),
    Plus(0x1F57, 0x1F57, 8),

    To(0x1F70, 0x1F71, 0x1FBA), To(0x1F72, 0x1F75, 0x1FC8), To(0x1F76, 0x1F77, 0x1FDA),
    To(0x1F78, 0x1F79, 0x1FF8), To(0x1F7A, 0x1F7B, 0x1FEA), To(0x1F7C, 0x1F7D, 0x1FFA),

    To(0x03AC, 0x03AC, 0x0386), To(0x03AD, 0x03AF, 0x0388), To(0x03C2, 0x03C2, 0x03A3),
    To(0x03CC, 0x03CC, 0x038C), To(0x03CD, 0x03CE, 0x038E),

    To(0x00FF, 0x00FF, 0x0178), To(0x01C6, 0x01C6, 0x01C4), To(0x01C9, 0x01C9, 0x01C7),
    To(0x01CC, 0x01CC, 0x01CA), To(0x01DD, 0x01DD, 0x018E), To(0x01F3, 0x01F3, 0x01F1),

    To(0x0253, 0x0253, 0x0181), To(0x0254, 0x0254, 0x0186), To(0x0256, 0x0256, 0x0189),
    To(0x0257, 0x0257, 0x018A), To(0x0259, 0x0259, 0x018F), To(0x025B, 0x025B, 0x0190),
    To(0x0260, 0x0260, 0x0193), To(0x0263, 0x0263, 0x0194), To(0x0268, 0x0268, 0x0197),
    To(0x0269, 0x0269, 0x0196), To(0x026F, 0x026F, 0x019C), To(0x0272, 0x0272, 0x019D),
    To(0x0275, 0x0275, 0x019F), To(0x0283, 0x0283, 0x01A9), To(0x0288, 0x0288, 0x01AE),
    To(0x028A, 0x028A, 0x01B1), To(0x028B, 0x028B, 0x01B2), To(0x0292, 0x0292, 0x01B7),

    To(0x1FE5, 0x1FE5, 0x1FEC),
};

// A page for every high byte that some row touches, numbered in ascending order.
constexpr std::array<int8_t, 256> MakeUpperIndex() {
    std::array<bool, 256> used{};
    for (const UpperRow& r : kUpperRows)
        for (uint32_t c = r.first; c <= r.last; c += r.step) used[c >> 8] = true;
    std::array<int8_t, 256> idx{};
    int next = 0;
    for (int hi = 0; hi < 256; ++hi) idx[hi] = int8_t(used[hi] ? next++ : -1);
    return idx;
}

constexpr std::array<int8_t, 256> kUpperIndex = MakeUpperIndex();

constexpr int CountUpperPages() {
    int n = 0;
    for (int8_t i : kUpperIndex) n += i >= 0;
    return n;
}
static_assert(CountUpperPages() == kUpperPages, "the rows must touch exactly the declared pages");

constexpr std::array<std::array<uint16_t, 256>, kUpperPages> MakeUpperTables() {
    std::array<std::array<uint16_t, 256>, kUpperPages> pages{};
    for (int hi = 0; hi < 256; ++hi)
        if (kUpperIndex[hi] >= 0)
            for (int lo = 0; lo < 256; ++lo) pages[kUpperIndex[hi]][lo] = uint16_t(hi << 8 | lo);
    for (const UpperRow& r : kUpperRows)
        for (uint32_t c = r.first; c <= r.last; c += r.step)
            pages[kUpperIndex[c >> 8]][c & 0xFF] = uint16_t(r.upperOfFirst + (c - r.first));
    return pages;
}

} // namespace

constexpr std::array<uint8_t, 256> iso_ctype = MakeIsoCtype();
constexpr std::array<uint8_t, 256> iso_lower = MakeIsoLower();
constexpr std::array<uint8_t, 256> iso_upper = MakeIsoUpper();
constexpr std::array<uint8_t, 256> iso_ascii = MakeIsoAscii();
constexpr std::array<int8_t, 256> uni_upperidx = kUpperIndex;
constexpr std::array<std::array<uint16_t, 256>, kUpperPages> uni_uppertables = MakeUpperTables();

// ---- Interface code page ----

// Loads a table into the interface code page: 0, or -1 leaving it as it was.
int InitUICodePage(const uint16_t* table) { return LoadCodePage(&uiPage, table); }
// Code of ch in the interface code page, or 0x5F.
uint16_t uni2uicp(uint16_t ch) { return CharToCode(uiPage, ch); }
// Character of a byte; for a lead byte the raw entry (its subtable number).
uint16_t uicp2uni(uint8_t byte) { return ByteToChar(uiPage, byte); }
// 2 for a lead byte, else 1.
int uicplen(uint8_t byte) { return CodeLength(uiPage, byte); }
// Character of a lead and trail byte, or 0x5F.
uint16_t uidcp2uni(uint8_t lead, uint8_t trail) { return PairToChar(uiPage, lead, trail); }
// Character of a single- or double-byte code, or 0x5F.
uint16_t uicp2uni16(uint16_t code) { return CodeToChar(uiPage, code); }

// ---- File-system code page ----

// As InitUICodePage, for the file-system code page.
int InitFSCodePage(const uint16_t* table) { return LoadCodePage(&fsPage, table); }
// Code of ch in the file-system code page, or 0x5F.
uint16_t uni2fscp(uint16_t ch) { return CharToCode(fsPage, ch); }
// Character of a byte; for a lead byte the raw entry (its subtable number).
uint16_t fscp2uni(uint8_t byte) { return ByteToChar(fsPage, byte); }
// 2 for a lead byte, else 1.
int fscplen(uint8_t byte) { return CodeLength(fsPage, byte); }
// Character of a lead and trail byte, or 0x5F.
uint16_t fsdcp2uni(uint8_t lead, uint8_t trail) { return PairToChar(fsPage, lead, trail); }
// Character of a single- or double-byte code, or 0x5F.
uint16_t fscp2uni16(uint16_t code) { return CodeToChar(fsPage, code); }

// The operating system's code page.
int oscodepage() { return 850; }
