// match_fuzz.cpp -- libFuzzer target: MatchExpr and MatchExprUTF8 with an
// arbitrary text, pattern and flags.
//
// Input: two bytes of flags, then the text up to a zero byte, then the
// pattern (both end at the next zero byte or at the end of the input).
#include <cstdint>
#include <cstdlib>
#include <string>

#include "output/output.h"
#include "text/text.h"

namespace {

void Check(bool ok) {
    if (!ok) std::abort();
}

// Whether packed text ends in a character cut short by the NUL (which ends
// the pattern, but is not the end of the text).
bool EndsCut(const char* s) {
    uint16_t c = 1;
    while (*s != 0) s = UniUnpack(s, &c);
    return c == 0;
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    if (size < 2) return 0;
    const uint16_t flags = uint16_t(data[0] | data[1] << 8);
    const std::string rest(reinterpret_cast<const char*>(data + 2), size - 2);
    const size_t cut = rest.find('\0');
    const std::string text = rest.substr(0, cut);
    const std::string pattern = cut == std::string::npos ? std::string() : rest.substr(cut + 1);

    // A text without wildcards matches itself when only the NUL ends it.
    const bool plain = text.find_first_of("*?") == std::string::npos && (flags & 0xFF) == 0;
    for (int (*match)(const char*, const char*, uint16_t) : {MatchExpr, MatchExprUTF8}) {
        const int r = match(text.c_str(), pattern.c_str(), flags);
        Check(r == 0 || r == 1);
        Check(match(text.c_str(), "*", flags) == 1);
    }
    if (plain && !EndsCut(text.c_str())) Check(MatchExpr(text.c_str(), text.c_str(), flags) == 1);
    if (plain) Check(MatchExprUTF8(text.c_str(), text.c_str(), flags) == 1);
    Check(memisrep(data, data[0], uint32_t(size)) == (std::string(size, char(data[0])) ==
                                                       std::string(reinterpret_cast<const char*>(data), size)));
    return 0;
}
