// builtin_test.cpp -- decodes every dictionary of the built-in archive and
// compares it with the PO file it was made from.
#include <gtest/gtest.h>

#include <cstring>
#include <map>
#include <string>

#include "archive.h"
#include "heap/heap.h"
#include "i18n/i18n.h"
#include "i18ntools.h"

namespace {

uint32_t Cell(const uint8_t* p) {
    return uint32_t(p[0]) | uint32_t(p[1]) << 8 | uint32_t(p[2]) << 16 | uint32_t(p[3]) << 24;
}

class BuiltinTest : public ::testing::Test {
  protected:
    static void SetUpTestSuite() { initLanguages(); }

    static const BuiltinFile* Entry(const std::string& name) {
        for (const BuiltinFile* f = builtin_files; f->name != nullptr; ++f)
            if (name == f->name) return f;
        return nullptr;
    }
};

// Every translated entry of each PO file is in its dictionary, keyed by the
// msgid, with the msgstr as packed text; the dictionary holds nothing else.
TEST_F(BuiltinTest, EveryDictionaryGivesBackItsPoFile) {
    for (int lang = 1; lang < kLanguageCount; ++lang) {
        const std::string code = langcodes[lang];
        SCOPED_TRACE(code);
        const BuiltinFile* file = Entry(code + ".i18n");
        ASSERT_NE(file, nullptr) << code << ".i18n is not in the archive";
        const uint8_t* image = file->data;
        ASSERT_EQ(memcmp(image, kDictMagic, sizeof kDictMagic), 0);
        EXPECT_EQ(Cell(image + 16), LangIdOf(code.c_str()));
        EXPECT_EQ(std::string(reinterpret_cast<const char*>(image + 20)),
                  std::string(langnames[lang]).substr(0, 6));

        // Decode: key -> translation.
        const uint32_t count = Cell(image + 8);
        std::map<std::string, std::string> decoded;
        for (uint32_t i = 0; i < count; ++i) {
            std::string key(reinterpret_cast<const char*>(image + 32 + 4 * count + 16 * i), 16);
            decoded[key] = reinterpret_cast<const char*>(image + Cell(image + 32 + 4 * i));
        }
        EXPECT_EQ(decoded.size(), count) << "two entries with one key";

        PoFile po;
        std::string error;
        ASSERT_EQ(ReadPo(KAV_PO_DIR "/" + code + ".po", &po, &error), 0) << error;
        CurrLangID = LangIdOf(code.c_str());
        std::map<std::string, std::string> fromPo;
        for (const PoEntry& e : po.entries) {
            if (e.msgid.empty() || e.fuzzy || e.msgstr.empty()) continue;
            uint8_t key[16];
            I18nKey(e.msgid.c_str(), key);
            std::string packed;
            ASSERT_EQ(Utf8ToPacked(e.msgstr, &packed, &error), 0) << po.name << ":" << e.strLine;
            fromPo[std::string(reinterpret_cast<const char*>(key), 16)] = packed;
            EXPECT_EQ(std::string(i18n(e.msgid.c_str())), packed)
                << po.name << ":" << e.strLine << ": msgid \"" << e.msgid << "\"";
        }
        EXPECT_TRUE(decoded == fromPo)
            << decoded.size() << " entries decoded, " << fromPo.size() << " in " << po.name;
    }
    CurrLangID = 0;
}

// Every lookup form gives the same answer for a text the first time (when
// the memo of recent lookups cannot hold it) and the times after, for every
// entry of every dictionary, as the text itself and with a source tag added:
// the answer that the entry's key finds in the image.
TEST_F(BuiltinTest, RepeatedLookupsAgreeWithTheImage) {
    for (int lang = 1; lang < kLanguageCount; ++lang) {
        const std::string code = langcodes[lang];
        SCOPED_TRACE(code);
        const uint8_t* image = Entry(code + ".i18n")->data;
        const uint32_t count = Cell(image + 8);
        std::map<std::string, const char*> byKey;
        for (uint32_t i = 0; i < count; ++i)
            byKey[std::string(reinterpret_cast<const char*>(image + 32 + 4 * count + 16 * i), 16)] =
                reinterpret_cast<const char*>(image + Cell(image + 32 + 4 * i));
        PoFile po;
        std::string error;
        ASSERT_EQ(ReadPo(KAV_PO_DIR "/" + code + ".po", &po, &error), 0) << error;
        CurrLangID = LangIdOf(code.c_str());
        for (const PoEntry& e : po.entries) {
            if (e.msgid.empty()) continue;
            for (const std::string& text : {e.msgid, e.msgid + " [SET:42]", "[SET:42] " + e.msgid}) {
                uint8_t key[16];
                I18nKey(text.c_str(), key);
                const auto found = byKey.find(std::string(reinterpret_cast<const char*>(key), 16));
                const std::string want = found != byKey.end() ? found->second : text;
                for (int time = 1; time <= 3; ++time) {
                    SCOPED_TRACE(testing::Message() << "'" << text << "', lookup " << time);
                    EXPECT_EQ(i18n(text.c_str()), found != byKey.end() ? found->second : text.c_str());
                    char* copy = VxI18nDup(text.c_str(), Here(tag::Test));
                    EXPECT_EQ(copy, want);
                    VxFree(copy, Here(tag::Test));
                }
            }
        }
    }
    CurrLangID = 0;
}

// The language menu shows each language under its own name whatever the
// current language, so every dictionary gives one name for each language.
TEST_F(BuiltinTest, LanguageNamesAgreeAcrossDictionaries) {
    for (int name = 0; name < kLanguageCount; ++name) {
        CurrLangID = LangIdOf(langcodes[name == 0 ? 1 : name]);
        const std::string own = i18n(langnames[name]);
        if (name != 0) {
            EXPECT_NE(own, langnames[name]) << "not translated into its own language";
        }
        for (int lang = 1; lang < kLanguageCount; ++lang) {
            CurrLangID = LangIdOf(langcodes[lang]);
            EXPECT_EQ(std::string(i18n(langnames[name])), own)
                << langnames[name] << " under " << langcodes[lang];
        }
    }
    CurrLangID = LangIdOf("de");
    EXPECT_STREQ(i18n("English"), "English");
    CurrLangID = 0;
}

} // namespace
