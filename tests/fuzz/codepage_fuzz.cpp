// codepage_fuzz.cpp -- libFuzzer target: loadable code-page tables of
// arbitrary bytes.
//
// Input: one byte whose lowest bit picks the interface (0) or the
// file-system (1) code page, then the table's bytes (16-bit entries,
// little-endian), handed over in a heap block as the loaders take it. A
// refused table leaves the code page as it was; a loaded one maps every
// byte and every lead and trail pair to a character whose code maps back
// to that character, and packed texts of its characters are classified.
#include <array>
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string>

#include "fuzz.h"
#include "heap/heap.h"
#include "output/output.h"
#include "text/text.h"

namespace {

struct CodePageCalls {
    int (*load)(const uint16_t*);
    uint16_t (*toCode)(uint16_t);
    uint16_t (*byteToChar)(uint8_t);
    int (*length)(uint8_t);
    uint16_t (*pairToChar)(uint8_t, uint8_t);
    uint16_t (*codeToChar)(uint16_t);
};
constexpr CodePageCalls kUi = {InitUICodePage, uni2uicp, uicp2uni, uicplen, uidcp2uni, uicp2uni16};
constexpr CodePageCalls kFs = {InitFSCodePage, uni2fscp, fscp2uni, fscplen, fsdcp2uni, fscp2uni16};

constexpr uint16_t kNoChar = '_';

// What the code page says of every byte, and the codes of those characters.
std::array<uint16_t, 256> Snapshot(const CodePageCalls& cp) {
    std::array<uint16_t, 256> seen{};
    for (int b = 0x80; b <= 0xFF; ++b) {
        seen[b - 0x80] = cp.byteToChar(uint8_t(b));
        seen[b] = cp.toCode(seen[b - 0x80]);
    }
    return seen;
}

// A character that a code gives maps back to a code of that same character.
void CheckRoundTrip(const CodePageCalls& cp, uint16_t ch) {
    if (ch < 0x80 || ch == kNoChar) return;
    const uint16_t code = cp.toCode(ch);
    Check(code != kNoChar && cp.codeToChar(code) == ch);
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    AbortOnHeapFault();
    if (size < 1) return 0;
    const CodePageCalls& cp = (data[0] & 1) ? kFs : kUi;
    const uint32_t length = uint32_t(size - 1);
    auto* table = static_cast<uint16_t*>(VxMalloc(length, Here(tag::Test)));
    memcpy(table, data + 1, length);

    const auto before = Snapshot(cp);
    if (cp.load(table) != 0) {
        Check(Snapshot(cp) == before);
        VxFree(table, Here(tag::Test));
        return 0;
    }
    VxFree(table, Here(tag::Test)); // the code page keeps copies

    std::u16string chars;
    for (int b = 0; b <= 0xFF; ++b) {
        const int n = cp.length(uint8_t(b));
        Check(n == 1 || (n == 2 && b >= 0x80));
        if (n == 1) {
            const uint16_t ch = cp.byteToChar(uint8_t(b));
            Check(b >= 0x80 || ch == b);
            Check(cp.codeToChar(uint16_t(b)) == ch);
            CheckRoundTrip(cp, ch);
            chars.push_back(ch);
            continue;
        }
        Check(cp.codeToChar(uint16_t(b)) == kNoChar); // a lone lead byte
        for (int t = 0; t <= 0xFF; ++t) {
            const uint16_t ch = cp.pairToChar(uint8_t(b), uint8_t(t));
            Check(ch != 0 && (t >= 0x40 || ch == kNoChar));
            Check(cp.codeToChar(uint16_t(b << 8 | t)) == ch);
            CheckRoundTrip(cp, ch);
            if (t % 16 == 0) chars.push_back(ch);
        }
    }

    // Packed text of the table's characters: the file-system check says
    // whether the code page holds them all.
    std::string packed;
    for (char16_t c : chars) {
        if (c == 0) continue;
        char bytes[4] = {};
        packed.append(bytes, UniPack(bytes, c));
    }
    const int supported = SupportedEncoding(packed.c_str());
    Check(supported >= 0 && supported <= (&cp == &kFs ? 1 : 2));
    return 0;
}
