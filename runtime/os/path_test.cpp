// path_test.cpp -- tests of the native encoding and the packed/native conversions, under both encodings.

#include <gtest/gtest.h>

#include <array>
#include <cstdlib>
#include <cstring>
#include <string>

#include "os/os.h"
#include "os/osint.h"
#include "os/ostest.h"

namespace {

// The encoding is detected once per process, so each locale runs in a child
// of its own: it forgets the inherited detection and sets LC_ALL first.
template <class Check> ChildReport InLocale(const char* locale, Check check) {
    // The body runs after the fork, so the reset of EncodingType and the new LC_ALL stay in the
    // child; the parent and later children keep their own values.
    return InChild([&] {
        EncodingType = 0;
        setenv("LC_ALL", locale, 1);
        return check();
    });
}

constexpr const char* kUtf8 = "C.UTF-8";
constexpr const char* kPlain = "C";

// Shows the texts as hex, since packed and code-page bytes such as 0x10 or 0x82 would not print
// readably.
std::string Mismatch(int line, const std::string& input, const std::string& got,
                     const std::string& want) {
    return "row " + std::to_string(line) + ": input " + Hex(input) + " gave " + Hex(got) +
           ", wanted " + Hex(want) + "\n";
}

// Runs the check in both locales and expects an empty report from each.
template <class Check> void ExpectInBothLocales(Check check) {
    for (const char* locale : {kUtf8, kPlain}) {
        // The check reports through its returned text, because a gtest failure recorded in the
        // child would be lost at _exit. Comparing pointers is enough: locale is one of the two
        // constants in the list.
        const ChildReport report = InLocale(locale, [&] { return check(locale == kUtf8); });
        // The report is written only after the body returns, so a child that crashes leaves an
        // empty text, which looks like success; the wait status tells them apart. If the pipe or
        // the fork failed, status is still -1 and fails here too.
        EXPECT_TRUE(WIFEXITED(report.status) && WEXITSTATUS(report.status) == 0)
            << locale << ": the child ended with status " << report.status;
        EXPECT_EQ(report.text, "") << "in locale " << locale;
    }
}

TEST(Encoding, DetectedFromTheLocaleOnce) {
    struct Row {
        int line;
        const char* locale;
        int result;
        int type;
    };
    const Row rows[] = {
        {__LINE__, kUtf8, 0, 2},
        {__LINE__, kPlain, 1, 1},
        {__LINE__, "POSIX", 1, 1},
    };
    for (const Row& row : rows) {
        const ChildReport report = InLocale(row.locale, [] {
            // A statement of its own: inside one expression EncodingType could be read before the
            // call has set it.
            const int result = DetectEncodingFromUnix();
            return std::to_string(result) + " " + std::to_string(EncodingType);
        });
        EXPECT_EQ(report.text, std::to_string(row.result) + " " + std::to_string(row.type))
            << "row " << row.line << " (" << row.locale << "): result and EncodingType";
    }
    // pathforunix detects by itself; encodepath and pathfromunix do not.
    const ChildReport report = InLocale(kUtf8, [] {
        char native[kNativePathMax];
        std::string seen = std::to_string(EncodingType);
        // Must come before pathforunix. EncodingType is still 0 here, so E9 goes through the code
        // page and gives 82; pathforunix then detects UTF-8, and the same byte gives C3 A9.
        encodepath("\xE9", native);
        seen += " " + std::to_string(EncodingType) + Hex(native);
        pathforunix("\xE9", native);
        return seen + " " + std::to_string(EncodingType) + Hex(native);
    });
    EXPECT_EQ(report.text, "0 0[82] 2[C3 A9]");
}

// Packed input, then its native form in a UTF-8 locale and in a code-page locale.
struct ConversionRow {
    // Filled from __LINE__, so that a failure message points at the row itself.
    int line;
    const char* input;
    const char* utf8;
    const char* codepage; // null: not checked there
};

TEST(Encoding, PackedPathsToNative) {
    // Static, so the lambda can use it without a capture. U+20AC is 8364: 8364 / 4096 = 2 gives
    // E2, (8364 / 64) % 64 = 2 gives 82, and 8364 % 64 = 44 gives AC.
    static const ConversionRow rows[] = {
        {__LINE__, "a\\b", "a/b", "a/b"},
        {__LINE__, "\\\\x\\", "//x/", "//x/"},
        {__LINE__, "", "", ""},
        {__LINE__, "caf\xE9", "caf\xC3\xA9", "caf\x82"},        // U+00E9
        {__LINE__, "\x10\xAC", "\xE2\x82\xAC", "_"},              // U+20AC
        {__LINE__, "\x80\x01", "\xC4\x81", "_"},                  // U+0101
        {__LINE__, "\x9F\x4E\x2D", "\xE4\xB8\xAD", "_"},          // U+4E2D
        {__LINE__, "\x0C\x09", "\t", "\t"},                       // a tab
        {__LINE__, "x\x9F\x4E", "x", "x"},                        // cut by the terminator
    };
    ExpectInBothLocales([](bool utf8) {
        std::string report;
        for (const ConversionRow& row : rows) {
            // Both columns must be filled in this table, as a null is not skipped here and must
            // not be compared with a std::string.
            const char* want = utf8 ? row.utf8 : row.codepage;
            char native[kNativePathMax];
            const int result = pathforunix(row.input, native);
            if (result != 0) report += "row " + std::to_string(row.line) + ": result -1\n";
            if (std::string(native) != want) report += Mismatch(row.line, row.input, native, want);
        }
        return report;
    });
}

TEST(Encoding, CommandTextKeepsBackslashes) {
    static const ConversionRow rows[] = {
        {__LINE__, "printf 'a\\\\b'", "printf 'a\\\\b'", "printf 'a\\\\b'"},
        {__LINE__, "echo \xE9\x10\xAC", "echo \xC3\xA9\xE2\x82\xAC", "echo \x82_"},
    };
    ExpectInBothLocales([](bool utf8) {
        // encodepath does not detect the encoding; without this call the UTF-8 child would convert
        // through the code page.
        DetectEncodingFromUnix();
        std::string report;
        for (const ConversionRow& row : rows) {
            const std::string want = utf8 ? row.utf8 : row.codepage;
            // encodepath is given no size, so the buffer must cover the worst case of 3 bytes per
            // packed byte plus 1: 64 bytes serve inputs of up to 21 packed bytes.
            char native[64];
            const int length = encodepath(row.input, native);
            if (native != want || length != int(want.size())) {
                report += Mismatch(row.line, row.input, native, want);
            }
        }
        return report;
    });
}

TEST(Encoding, NativeTextToPacked) {
    static const ConversionRow rows[] = {
        {__LINE__, "caf\xC3\xA9", "caf\xE9", "caf\x92\x1C\xAE"}, // 0xC3 U+251C, 0xA9 U+00AE
        {__LINE__, "\xA9", "_", "\xAE"},
        {__LINE__, "\x82", "_", "\xE9"},
        {__LINE__, "\xE2\x82\xAC", "\x10\xAC", nullptr},
        {__LINE__, "\xE4\xB8\xAD", "\x9F\x4E\x2D", nullptr},
        {__LINE__, "\xC3", "_", nullptr},
        {__LINE__, "\xC0\x80z", "_z", "\x92\x14\xC7z"}, // an overlong zero does not end the text
        {__LINE__, "\xF0\x9F\x98\x80", "__", nullptr},
        {__LINE__, "a/b\\c", "a/b\\c", "a/b\\c"},
        {__LINE__, "\t", "\x0C\x09", "\x0C\x09"},
        {__LINE__, "", "", ""},
    };
    ExpectInBothLocales([](bool utf8) {
        DetectEncodingFromUnix();
        std::string report;
        for (const ConversionRow& row : rows) {
            const char* want = utf8 ? row.utf8 : row.codepage;
            // Skipped before the comparison below, which builds a std::string from want and must
            // not get null.
            if (want == nullptr) continue;
            char packed[64];
            const int length = pathfromunix(row.input, packed);
            // The length counts packed bytes, not characters: a tab is one native byte but gives
            // 2.
            if (packed != std::string(want) || length != int(strlen(want))) {
                report += Mismatch(row.line, row.input, packed, want);
            }
        }
        return report;
    });
}

TEST(Encoding, EveryCodePageByteSurvivesTheRoundTrip) {
    const ChildReport report = InLocale(kPlain, [] {
        DetectEncodingFromUnix();
        std::string report;
        // Starts at 1 because a zero byte is the terminator and would only give the empty text.
        for (int b = 1; b < 256; ++b) {
            const char native[2] = {char(b), 0};
            char packed[8];
            char back[kNativePathMax];
            pathfromunix(native, packed);
            // pathforunix would not do here: it turns 0x5C into "/", so that byte would not come
            // back. A byte whose table entry was empty would become "_" and show up as a mismatch.
            encodepath(packed, back);
            if (back != std::string(native)) report += Mismatch(__LINE__, native, back, native);
        }
        return report;
    });
    EXPECT_EQ(report.text, "");
}

// A native form that does not fit the path buffer is refused, never cut and
// never written past the buffer.
TEST(Encoding, PathsThatDoNotFitAreRefused) {
    struct Row {
        int line;
        std::string input;
        int utf8;     // result in the UTF-8 locale
        int codepage; // and in the code-page locale
    };
    // The limit counts the terminator: 1535 letters plus NUL fill the 1536 bytes exactly. After
    // 1534 letters, C3 A9 makes 1536, which leaves no room for the NUL, while the single code-page
    // byte makes 1535 and fits.
    static const Row rows[] = {
        {__LINE__, std::string(kNativePathMax - 1, 'a'), 0, 0},
        {__LINE__, std::string(kNativePathMax, 'a'), -1, -1},
        {__LINE__, std::string(kNativePathMax - 2, 'a') + "\xE9", -1, 0}, // C3 A9 does not fit
        {__LINE__, std::string(kNativePathMax * 2, '\\'), -1, -1},
    };
    ExpectInBothLocales([](bool utf8) {
        std::string report;
        for (const Row& row : rows) {
            const int want = utf8 ? row.utf8 : row.codepage;
            // The 16 bytes past the limit are a guard zone, read back as tail to reveal a write
            // beyond kNativePathMax.
            std::array<char, kNativePathMax + 16> native;
            // The fill also makes the first byte non-zero, so an empty text after a refusal must
            // come from the call.
            native.fill('#');
            // Cleared for each row, so that an ENAMETOOLONG left by an earlier refusal cannot pass
            // for this one's.
            errno = 0;
            const int result = pathforunix(row.input.c_str(), native.data());
            const std::string tail(native.begin() + kNativePathMax, native.end());
            const std::string prefix = "row " + std::to_string(row.line) + ": ";
            if (result != want) report += prefix + "result " + std::to_string(result) + "\n";
            if (tail != std::string(16, '#')) report += prefix + "written past the buffer\n";
            if (want == -1 && (errno != ENAMETOOLONG || native[0] != 0)) {
                report += prefix + "errno " + std::to_string(errno) + ", native not emptied\n";
            }
            if (want == 0 && strlen(native.data()) >= kNativePathMax) report += prefix + "length\n";
        }
        return report;
    });
}

// The bounded conversion behind osstrerror stops before a character that
// would not fit, never inside one.
TEST(Encoding, BoundedConversionCutsWholeCharacters) {
    std::string han; // U+4E2D: three native and three packed bytes
    std::string hanPacked;
    // 100 characters make 300 bytes in either form, more than the 256-byte limit used below.
    for (int i = 0; i < 100; ++i) {
        han += "\xE4\xB8\xAD";
        hanPacked += "\x9F\x4E\x2D";
    }
    struct Row {
        int line;
        std::string input;
        size_t size;
        std::string want;
    };
    // A character is taken only if its bytes and the terminator fit. With size 256, 85 characters
    // of 3 bytes fill 255; after 254 letters the next would need 257 plus NUL, so the text stops
    // at 254. With size 4 the second tab would end at 4, leaving no room for the NUL.
    const Row rows[] = {
        {__LINE__, std::string(300, 'a'), 256, std::string(255, 'a')},
        {__LINE__, han, 256, hanPacked.substr(0, 255)},
        {__LINE__, std::string(254, 'a') + han, 256, std::string(254, 'a')},
        {__LINE__, "\t\t", 4, "\x0C\x09"},
        {__LINE__, "abc", 1, ""},
    };
    const ChildReport report = InLocale(kUtf8, [&] {
        // NativeToPacked only reads EncodingType; left at 0, it would take each byte of a UTF-8
        // sequence as a character of its own.
        DetectEncodingFromUnix();
        std::string report;
        for (const Row& row : rows) {
            // Eight extra bytes behind the size passed on must still be "#" afterwards.
            std::string out(row.size + 8, '#');
            const size_t n = NativeToPacked(row.input.c_str(), row.input.size(), out.data(), row.size);
            const std::string got(out.c_str());
            if (got != row.want || n != row.want.size() || out.substr(row.size) != "########") {
                // Only the first 12 input bytes are shown, which keeps the message for the
                // 300-byte rows shorter.
                report += Mismatch(row.line, row.input.substr(0, 12), got, row.want);
            }
        }
        return report;
    });
    EXPECT_EQ(report.text, "");
}

} // namespace
