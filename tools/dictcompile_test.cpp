// dictcompile_test.cpp -- tests of the dictionary compiler.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "i18n/i18n.h"
#include "i18ntools.h"

namespace {

// Reads a cell low byte first, matching how the compiler stores it; at + 3 must lie inside the
// image.
uint32_t Cell(const std::vector<uint8_t>& image, size_t at) {
    return uint32_t(image[at]) | uint32_t(image[at + 1]) << 8 | uint32_t(image[at + 2]) << 16 |
           uint32_t(image[at + 3]) << 24;
}

// The name "t.po" is what the wanted messages begin with. EXPECT is used because a fatal assertion
// cannot return from a function that yields a value.
PoFile Parsed(const std::string& text) {
    PoFile po;
    std::string error;
    EXPECT_EQ(ParsePo(text, "t.po", &po, &error), 0) << error;
    return po;
}

const char* kHeader = "msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=UTF-8\\n\"\n\n";

// The image follows the format: header fields, keys sorted by their signed
// first word, each key the I18nKey of its msgid, each offset at its packed
// translation. Fuzzy, untranslated and header entries are left out.
TEST(CompileDictionary, WritesTheFormat) {
    std::string text = kHeader;
    std::vector<std::pair<std::string, std::string>> kept;
    // Forty keys make first words of both signs likely; the last check of the test confirms that
    // they occurred.
    for (int i = 0; i < 40; ++i) {
        std::string id = "Text number " + std::to_string(i);
        std::string str = "Texte numéro " + std::to_string(i);
        text += "msgid \"" + id + "\"\nmsgstr \"" + str + "\"\n\n";
        kept.push_back({id, str});
    }
    // Neither entry goes into kept, so the count check below fails if one of them reaches the
    // image.
    text += "#, fuzzy\nmsgid \"Fuzzy\"\nmsgstr \"Flou\"\n\nmsgid \"Untranslated\"\nmsgstr \"\"\n";
    PoFile po = Parsed(text);
    std::vector<uint8_t> image;
    std::vector<std::string> errors;
    ASSERT_EQ(CompileDictionary(po, "ptBR", "Portuguese", &image, &errors), 0);

    const uint32_t count = Cell(image, 8);
    ASSERT_EQ(count, kept.size());
    EXPECT_EQ(memcmp(image.data(), "VxlI18n\0", 8), 0);
    EXPECT_EQ(Cell(image, 12), 0u);
    // The code's first character is in the low byte: "p" is 0x70, "t" 0x74, "B" 0x42 and "R" 0x52.
    EXPECT_EQ(Cell(image, 16), 0x52427470u);
    // The explicit length of 12 makes the zero bytes part of the comparison, up to the header's
    // end at byte 32.
    EXPECT_EQ(std::string(reinterpret_cast<const char*>(&image[20]), 12),
              std::string("Portug\0\0\0\0\0\0", 12));

    // The keys follow the offset cells: with 40 entries they start at 32 + 160 = 192.
    const size_t digests = 32 + 4 * size_t(count);
    bool negative = false, positive = false;
    for (uint32_t i = 0; i < count; ++i) {
        const uint8_t* key = &image[digests + 16 * i];
        int32_t word = I18nKeyWord(key);
        (word < 0 ? negative : positive) = true;
        if (i > 0) {
            // The previous key lies 16 bytes back. Equal words are allowed, as different keys may
            // share the first one.
            EXPECT_LE(I18nKeyWord(key - 16), word) << "entry " << i << " out of order";
        }
        uint32_t offset = Cell(image, 32 + 4 * size_t(i));
        // Ends the test before a bad offset is used as the start of a string.
        ASSERT_LT(offset, image.size());
        std::string translation(reinterpret_cast<const char*>(&image[offset]));
        bool matched = false;
        // Finds the source text by computing each key again, so the check does not rely on where
        // an entry ended up.
        for (const auto& [id, str] : kept) {
            uint8_t want[16];
            I18nKey(id.c_str(), want);
            if (memcmp(want, key, 16) != 0) continue;
            std::string packed, error;
            ASSERT_EQ(Utf8ToPacked(str, &packed, &error), 0);
            // The wanted text comes from the same conversion the compiler uses, so this proves the
            // right text is at the offset, not that the packing is correct.
            EXPECT_EQ(translation, packed) << id;
            matched = true;
        }
        EXPECT_TRUE(matched) << "entry " << i << " has no msgid";
    }
    // If all first words had one sign, signed and unsigned order would agree and the order check
    // above could not tell them apart.
    EXPECT_TRUE(negative && positive) << "the sample should hold words of both signs";
}

TEST(CompileDictionary, RefusesFaultsNamingFileAndLine) {
    struct Row {
        // Source line of the row, printed on failure to show which one broke.
        int line;
        std::string entries; // after the header, which takes lines 1-3
        const char* error;   // the start of the one message wanted
    } rows[] = {
        {__LINE__, "msgid \"%s of %d\"\nmsgstr \"%d de %s\"\n",
         "t.po:5: format directives differ from the msgid's: msgid has %s %d, msgstr has %d %s"},
        {__LINE__, "msgid \"%s: %u\"\nmsgstr \"%s\"\n", "t.po:5: format directives differ"},
        {__LINE__, "msgid \"100%%\"\nmsgstr \"100 %\"\n", "t.po:5: format directives differ"},
        {__LINE__, "msgid \"%llu\"\nmsgstr \"%u\"\n", "t.po:5: format directives differ"},
        {__LINE__, "msgid \"Done\"\nmsgstr \"Fait %s\"\n",
         "t.po:5: format directives differ from the msgid's: msgid has none, msgstr has %s"},
        {__LINE__, "msgid \"Café\"\nmsgstr \"Café\"\n", "t.po:4: msgid is not plain ASCII"},
        {__LINE__, "msgid \"a\"\nmsgstr \"\\xff\"\n", "t.po:5: msgstr byte 0: not UTF-8"},
        {__LINE__, "msgctxt \"x\"\nmsgid \"a\"\nmsgstr \"b\"\n",
         "t.po:6: msgctxt is not used by the program"},
        {__LINE__, "msgid \"a\"\nmsgid_plural \"as\"\nmsgstr[0] \"b\"\n",
         "t.po:6: plural forms are not used by the program"},
        {__LINE__,
         "msgid \"Disk full [ABC:1]\"\nmsgstr \"Disque plein\"\n\n"
         "msgid \"Disk full [XYZ:2]\"\nmsgstr \"Plus de place\"\n",
         "t.po:8: same key as the entry at line 5, with another translation"},
    };
    for (const Row& r : rows) {
        PoFile po = Parsed(kHeader + r.entries);
        std::vector<uint8_t> image;
        std::vector<std::string> errors;
        EXPECT_EQ(CompileDictionary(po, "fr", "French", &image, &errors), -1)
            << "row at line " << r.line;
        ASSERT_EQ(errors.size(), 1u) << "row at line " << r.line;
        // rfind from position 0 tests for a prefix, so a row may give only the start of its
        // message.
        EXPECT_EQ(errors[0].rfind(r.error, 0), 0u) << "row at line " << r.line << ": got '"
                                                   << errors[0] << "', wanted '" << r.error << "'";
        EXPECT_TRUE(image.empty());
    }
}

// The msgids that differ only in their bracketed part share one key, and here their translations
// agree, so they merge instead of being refused as in the last row above.
TEST(CompileDictionary, AcceptsWhatTheLookupTreatsAlike) {
    // Widths and flags may change; one key given twice with one translation is one entry.
    PoFile po = Parsed(std::string(kHeader) +
                       "msgid \"%2d) %s\"\nmsgstr \"%-3d) %s\"\n\n"
                       "msgid \"Disk full [ABC:1]\"\nmsgstr \"Disque plein [ERR-ID]\"\n\n"
                       "msgid \"Disk full [XYZ:2]\"\nmsgstr \"Disque plein [ERR-ID]\"\n");
    std::vector<uint8_t> image;
    std::vector<std::string> errors;
    ASSERT_EQ(CompileDictionary(po, "fr", "French", &image, &errors), 0)
        << (errors.empty() ? "" : errors[0]);
    // Three entries went in: the directive pair makes one and the two "Disk full" entries make the
    // other.
    EXPECT_EQ(Cell(image, 8), 2u);
}

TEST(CompileDictionary, RefusesOtherCharsetsAndBadCodes) {
    PoFile po = Parsed("msgid \"\"\nmsgstr \"Content-Type: text/plain; charset=ISO-8859-1\\n\"\n");
    std::vector<uint8_t> image;
    std::vector<std::string> errors;
    EXPECT_EQ(CompileDictionary(po, "fr", "French", &image, &errors), -1);
    ASSERT_EQ(errors.size(), 1u);
    EXPECT_EQ(errors[0], "t.po:2: charset ISO-8859-1 is not UTF-8");
    // Five characters is one more than a code may have, and the next call tries the empty code.
    // Both inputs hold only a good header, so the code alone causes the refusal.
    EXPECT_EQ(CompileDictionary(Parsed(kHeader), "frFRx", "French", &image, &errors), -1);
    EXPECT_EQ(CompileDictionary(Parsed(kHeader), "", "French", &image, &errors), -1);
}

} // namespace
