// po_test.cpp -- tests of PO reading, format directives and UTF-8 to packed text.
#include <gtest/gtest.h>
#include <iconv.h>

#include <string>
#include <vector>

#include "i18ntools.h"
#include "output/output.h"

namespace {

// Checks the PO parser, the directive list and the packed text conversion on small inputs held in
// the source. Most tests walk a table whose rows carry their own source line, so a failure names
// the row at fault. The conversion is compared with a second path, PackedByIconv, which decodes
// through iconv but shares UniPack with the code under test; the comparison therefore checks the
// decoding, not the packing.
TEST(ParsePo, ReadsEntriesFlagsAndEscapes) {
    const char* text = "# comment\n"
                       "msgid \"\"\n"
                       "msgstr \"\"\n"
                       "\"Content-Type: text/plain; charset=UTF-8\\n\"\n"
                       "\n"
                       "#. extracted comment\n"
                       "#: setup/driver.cpp\n"
                       "#, c-format, fuzzy\n"
                       "msgid \"%s not found\\n\"\n"
                       "msgstr \"%s introuvable\\n\"\n"
                       "\n"
                       "msgid \"\"\n"
                       "\"Two \"\n"
                       "\"lines\\t\\\"q\\\" \\\\ \\101\\x42\"\r\n"
                       "msgstr \"Deux\"\r\n"
                       "#~ msgid \"Old\"\n"
                       "#~ msgstr \"Vieux\"\n"
                       "msgctxt \"menu\"\n"
                       "msgid \"File\"\n"
                       "msgid_plural \"Files\"\n"
                       "msgstr[0] \"Fichier\"\n"
                       "msgstr[1] \"Fichiers\"\n";
    PoFile po;
    std::string error;
    // ASSERT stops the test here, since the checks below index entries that a failed parse would
    // not have filled.
    ASSERT_EQ(ParsePo(text, "t.po", &po, &error), 0) << error;
    // Header, "not found", "Two lines" and "File" make four; the "#~" lines add none, though they
    // do close the entry before them.
    ASSERT_EQ(po.entries.size(), 4u);
    EXPECT_EQ(po.entries[0].msgid, "");
    EXPECT_EQ(po.entries[0].msgstr, "Content-Type: text/plain; charset=UTF-8\n");
    EXPECT_FALSE(po.entries[0].fuzzy);

    EXPECT_EQ(po.entries[1].msgid, "%s not found\n");
    EXPECT_EQ(po.entries[1].msgstr, "%s introuvable\n");
    EXPECT_TRUE(po.entries[1].fuzzy);
    // Lines count from 1 and include comments and blanks, so this is the msgid keyword's own line.
    EXPECT_EQ(po.entries[1].idLine, 9);
    EXPECT_EQ(po.entries[1].strLine, 10);

    // Two continuation lines join an empty msgid; \101 and \x42 become "AB", and the CR before the
    // newline is dropped.
    EXPECT_EQ(po.entries[2].msgid, "Two lines\t\"q\" \\ AB");
    EXPECT_EQ(po.entries[2].msgstr, "Deux");
    EXPECT_FALSE(po.entries[2].fuzzy); // the flag belonged to the entry before

    EXPECT_TRUE(po.entries[3].hasContext);
    EXPECT_EQ(po.entries[3].context, "menu");
    EXPECT_TRUE(po.entries[3].plural);
    EXPECT_EQ(po.entries[3].msgidPlural, "Files");
    // Only msgstr[0] is kept; "Fichiers" from msgstr[1] is discarded.
    EXPECT_EQ(po.entries[3].msgstr, "Fichier");
}

TEST(ParsePo, RefusesBrokenFilesNamingTheLine) {
    struct Row {
        int line;
        const char* text;
        const char* error; // the start of the message wanted
    } rows[] = {
        {__LINE__, "msgid \"a\"\n\nmsgid \"b\"\nmsgstr \"c\"\n", "t.po:1: entry without msgstr"},
        {__LINE__, "msgid \"a\"\nmsgid \"b\"\nmsgstr \"\"\n", "t.po:2: msgid out of place"},
        {__LINE__, "msgid \"a\nmsgstr \"\"\n", "t.po:1: the string is not closed"},
        {__LINE__, "msgid \"a\"\nmsgstr \"b\" x\n", "t.po:2: text after the closing quote"},
        {__LINE__, "msgid \"a\"\nmsgstr \"\\q\"\n", "t.po:2: unknown escape \\q"},
        {__LINE__, "\"a\"\n", "t.po:1: string without a keyword"},
        {__LINE__, "msgid \"a\"\nmsgtxt \"b\"\n", "t.po:2: unknown keyword msgtxt"},
        {__LINE__, "msgid \"a\"\nmsgstr[0] \"b\"\n", "t.po:2: msgstr[0] out of place"},
        {__LINE__, "msgid \"a\"\nmsgstr \"b\"\nmsgstr \"c\"\n", "t.po:3: second msgstr"},
        {__LINE__, "msgstr \"b\"\n", "t.po:1: msgstr out of place"},
    };
    for (const Row& r : rows) {
        PoFile po;
        std::string error;
        EXPECT_EQ(ParsePo(r.text, "t.po", &po, &error), -1) << "row at line " << r.line;
        // rfind with position 0 can match only at the start, so this is a prefix test: 0 when the
        // message begins as wanted, npos otherwise.
        EXPECT_EQ(error.rfind(r.error, 0), 0u)
            << "row at line " << r.line << ": got '" << error << "', wanted '" << r.error << "'";
    }
}

// Rows cover dropped flags and widths, both spellings of the 64-bit prefix, and text that ends
// inside a directive. "%ll" wants a bare "%" because the prefix is given up when no conversion
// character follows.
TEST(FormatDirectives, FollowTheEngineSyntax) {
    using List = std::vector<std::string>;
    struct Row {
        int line;
        const char* text;
        List want;
    } rows[] = {
        {__LINE__, "plain text~with a tilde", {}},
        {__LINE__, "%2d) %s\n", {"%d", "%s"}},
        {__LINE__, "%-08lld|%I64u|%llx", {"%lld", "%llu", "%llx"}},
        {__LINE__, "100%% done", {"%%"}},
        {__LINE__, "%ld", {"%l"}},  // a single "l" is the conversion character
        {__LINE__, "%I6d", {"%I"}}, // "I" without "64" likewise
        {__LINE__, "50%", {"%"}},   // no conversion character at the end
        {__LINE__, "%ll", {"%"}},
        {__LINE__, "%H at %c%~", {"%H", "%c", "%~"}},
    };
    for (const Row& r : rows) {
        EXPECT_EQ(FormatDirectives(r.text), r.want)
            << "row at line " << r.line << ": '" << r.text << "'";
    }
}

// Packed text of UTF-8 through the C library's own decoder, as the reference.
std::string PackedByIconv(const std::string& utf8) {
    // Naming the byte order keeps the result the same on any host and matches the low-byte-first
    // assembly below.
    iconv_t cd = iconv_open("UCS-2LE", "UTF-8");
    // Two output bytes per input byte is enough: one-byte characters double, two-byte ones keep
    // their size and three-byte ones shrink.
    std::string ucs2(utf8.size() * 2, '\0');
    char* in = const_cast<char*>(utf8.data());
    char* out = ucs2.data();
    size_t inLeft = utf8.size(), outLeft = ucs2.size();
    // iconv advances the pointers and lowers the counts, so afterwards outLeft is the unused room,
    // which the resize below cuts off.
    iconv(cd, &in, &inLeft, &out, &outLeft);
    iconv_close(cd);
    ucs2.resize(ucs2.size() - outLeft);
    std::string packed;
    for (size_t i = 0; i + 1 < ucs2.size(); i += 2) {
        char bytes[3];
        // Going through uint8_t avoids sign extension: bytes AC 20 give 0x20AC.
        uint16_t ch = uint16_t(uint8_t(ucs2[i]) | uint8_t(ucs2[i + 1]) << 8);
        packed.append(bytes, size_t(UniPack(bytes, ch) - bytes));
    }
    return packed;
}

// The samples mix one-, two- and three-byte sequences, including U+0085, U+0100 and U+FFFF, the
// highest character accepted.
TEST(Utf8ToPacked, AgreesWithIconv) {
    for (const char* text :
         {"plain ASCII\n", "Français, Español, Português", "tab\there", "\xC2\x85 next line",
          "日本語", "한국어", "繁體中文 简体中文", "\xE2\x82\xAC \xEF\xBF\xBF \xC4\x80"}) {
        std::string packed, error;
        EXPECT_EQ(Utf8ToPacked(text, &packed, &error), 0) << text << ": " << error;
        EXPECT_EQ(packed, PackedByIconv(text)) << text;
    }
}

// Each row reaches a refusal by way of a lead byte, the length, a continuation byte or the decoded
// value. For example, ED A0 80 is well formed but decodes to 0xD800, a surrogate.
TEST(Utf8ToPacked, RefusesWhatPackedTextCannotHold) {
    struct Row {
        int line;
        const char* bytes;
    } rows[] = {
        {__LINE__, "ok \xC3"},          // truncated
        {__LINE__, "\x80"},             // stray continuation byte
        {__LINE__, "\xC0\x80"},         // overlong zero
        {__LINE__, "\xE0\x80\xAF"},     // overlong "/"
        {__LINE__, "\xED\xA0\x80"},     // surrogate
        {__LINE__, "\xF0\x9F\x98\x80"}, // above U+FFFF
        {__LINE__, "\xC3\x28"},         // bad continuation
    };
    for (const Row& r : rows) {
        std::string packed, error;
        EXPECT_EQ(Utf8ToPacked(r.bytes, &packed, &error), -1) << "row at line " << r.line;
        // Only the common start of the message is checked, so rewording the reason does not break
        // the test.
        EXPECT_EQ(error.rfind("byte ", 0), 0u) << "row at line " << r.line << ": " << error;
    }
    std::string packed, error;
    // The explicit length keeps the NUL inside the string; a plain literal would end after "a" and
    // be accepted.
    EXPECT_EQ(Utf8ToPacked(std::string("a\0b", 3), &packed, &error), -1);
}

} // namespace
