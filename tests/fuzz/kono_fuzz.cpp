// kono_fuzz.cpp -- libFuzzer target: pronounceable words.
//
// The whole input, as a text in a block of exactly its size, is decoded: the
// end stays inside it, and a word of the encoder's form must be the encoder's
// word of the value read. The first five bytes also give a value
// and a width (1 to 4), whose word must decode to the value's low bits.
#include <cstdint>
#include <cstdlib>
#include <cstring>
#include <string_view>

#include "text/text.h"

namespace {

void Check(bool ok) {
    if (!ok) abort();
}

// Digit of the letter after first in a word, through a two-letter word.
int32_t SecondDigit(char first, char second) {
    const char pair[3] = {first, second, 0};
    const int32_t v = Dekonoize(pair, nullptr, nullptr);
    return first == 'j' ? v + 16 : v & 15;
}

// True when the encoder writes word (lower case, every letter valid) at
// width 4: 4 to 8 letters, no leading zero digit beyond 4 letters, no "j"
// followed by the digit 15 beyond 4 letters (the shorter word stands for the
// value), and no 8-letter word that leads with 15 without "j".
bool EncoderWrites(std::string_view word) {
    if (word.size() < 4 || word.size() > 8) return false;
    if (word.size() == 4) return true;
    if (word[0] == 'j') return SecondDigit(word[0], word[1]) != 15;
    const char first[2] = {word[0], 0};
    const int32_t lead = Dekonoize(first, nullptr, nullptr);
    return lead != 0 && !(word.size() == 8 && lead == 15);
}

// Decodes text and checks the end and, for a word the encoder writes, that
// the value read is the one whose word it is.
void DecodeArbitrary(const char* text, size_t length) {
    const char* end = nullptr;
    const char* error = "unset";
    const int32_t value = Dekonoize(text, &end, &error);
    Check(end >= text && end <= text + length);
    if (error) {
        Check(value == 0 || strcmp(error, "invalid letter") == 0);
        return;
    }
    // The word is the run of letters just before the end.
    const char* start = end;
    while (start > text && (iso_ctype[uint8_t(start[-1])] & (kCtypeUpper | kCtypeLower))) --start;
    char lower[16];
    const size_t n = size_t(end - start);
    if (n >= sizeof lower) return;
    for (size_t i = 0; i < n; ++i) lower[i] = char(iso_lower[uint8_t(start[i])]);
    lower[n] = 0;
    if (!EncoderWrites(std::string_view(lower, n))) return;
    char word[9];
    Konoize(value, word, 4);
    Check(strcmp(word, lower) == 0);
}

void EncodeAndDecode(const uint8_t* data) {
    int32_t value;
    memcpy(&value, data, 4);
    const int32_t width = 1 + data[4] % 4;
    char word[10];
    memset(word, '#', sizeof word);
    Konoize(value, word, width);
    Check(word[9] == '#');
    const size_t n = strlen(word);
    Check(n <= size_t(2 * width) && n >= size_t(width == 1 ? 2 : 4));
    const char* end = nullptr;
    const char* error = "unset";
    const uint32_t got = uint32_t(Dekonoize(word, &end, &error));
    const uint32_t mask = width == 4 ? UINT32_MAX : (1u << (8 * width)) - 1;
    Check(error == nullptr && end == word + n && (got & mask) == (uint32_t(value) & mask));
}

} // namespace

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    auto* text = static_cast<char*>(malloc(size + 1));
    memcpy(text, data, size);
    text[size] = 0;
    DecodeArbitrary(text, strlen(text));
    free(text);
    if (size >= 5) EncodeAndDecode(data);
    return 0;
}
