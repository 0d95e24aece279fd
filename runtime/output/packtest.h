// packtest.h -- helpers shared by tests that build packed text and show bytes.
#pragma once

#include <cstdio>
#include <string>
#include <string_view>

#include "output/output.h"

// Packed text of a wide string.
inline std::string Packed(std::u16string_view w) {
    std::string s;
    for (char16_t c : w) {
        char buf[4];
        s.append(buf, size_t(UniPack(buf, uint16_t(c)) - buf));
    }
    return s;
}

// The bytes as upper-case hex pairs separated by blanks, for failure messages.
inline std::string Hex(std::string_view bytes) {
    std::string s;
    char b[4];
    for (unsigned char c : bytes) {
        snprintf(b, sizeof b, "%02X ", c);
        s += b;
    }
    if (!s.empty()) s.pop_back();
    return s;
}
