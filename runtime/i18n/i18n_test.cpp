// i18n_test.cpp -- tests of the dictionary key, installation and lookup.
#include "i18n/i18n.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <array>
#include <cstring>
#include <functional>
#include <string>
#include <utility>
#include <vector>

#include "heap/heap.h"
#include "i18ntools.h"
#include "output/errors.h"
#include "thread/thread.h"

namespace {

using Pairs = std::vector<std::pair<std::string, std::string>>;

// A dictionary image for code made by the dictionary compiler from (msgid, msgstr) pairs.
std::vector<uint8_t> Dict(const char* code, const Pairs& pairs) {
    PoFile po;
    po.name = "test.po";
    int line = 1;
    for (const auto& [id, str] : pairs) {
        PoEntry e;
        e.msgid = id;
        e.msgstr = str;
        e.idLine = line++;
        e.strLine = line++;
        po.entries.push_back(e);
    }
    std::vector<uint8_t> image;
    std::vector<std::string> errors;
    EXPECT_EQ(CompileDictionary(po, code, "Test", &image, &errors), 0)
        << (errors.empty() ? "" : errors[0]);
    return image;
}

// The image in a new heap block, as InstallLanguage takes it.
void* HeapCopy(const std::vector<uint8_t>& image) {
    void* block = VxMalloc(uint32_t(image.size()), Here(tag::Test));
    memcpy(block, image.data(), image.size());
    return block;
}

std::string Md5Hex(const std::string& bytes) {
    uint8_t digest[16];
    unsigned length = 0;
    EVP_Digest(bytes.data(), bytes.size(), digest, &length, EVP_md5(), nullptr);
    char hex[33];
    for (int i = 0; i < 16; ++i)
        snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

std::string KeyHex(const char* text) {
    uint8_t digest[16];
    I18nKey(text, digest);
    char hex[33];
    for (int i = 0; i < 16; ++i)
        snprintf(hex + 2 * i, 3, "%02x", digest[i]);
    return hex;
}

class I18nTest : public ::testing::Test {
  protected:
    void TearDown() override {
        while (dictlist != nullptr)
            UninstallLanguage(dictlist->langid);
        CurrLangID = 0;
    }
    void Install(const char* code, const Pairs& pairs) {
        ASSERT_EQ(InstallLanguage(HeapCopy(Dict(code, pairs))), 0);
    }
    // Every copying lookup of text, checked against want, the copies released.
    void ExpectCopies(const char* text, const char* want) {
        char* dup = VxI18nDup(text, Here(tag::Test));
        EXPECT_STREQ(dup, want) << "VxI18nDup of '" << text << "'";
        EXPECT_NE(dup, text);
        VxFree(dup, Here(tag::Test));
        std::string based = std::string("xx") + text;
        char* ofs = VxHdlI18nDupOfs(2, based.c_str(), Here(tag::Test));
        EXPECT_STREQ(ofs, want) << "VxHdlI18nDupOfs of '" << text << "'";
        VxFree(ofs, Here(tag::Test));
    }
};

// The key is MD5 over the text with its source tag (if any) replaced by "[ERR-ID]".
TEST(I18nKey, SourceTagRule) {
    struct Row {
        int line;
        const char* text;
        std::string keyed; // the bytes the key must be the MD5 of
    } rows[] = {
        {__LINE__, "", ""},
        {__LINE__, "Yes", "Yes"},
        {__LINE__, "Disk full [ABC:17]", "Disk full [ERR-ID]"},
        {__LINE__, "Disk full [XYZ:9]", "Disk full [ERR-ID]"},
        {__LINE__, "[ABC:] at start", "[ERR-ID] at start"},
        {__LINE__, "[AB:17] x", "[AB:17] x"},                           // two characters before ":"
        {__LINE__, "[ABCD:1] x", "[ABCD:1] x"},                         // four
        {__LINE__, "[ABC:1234567890123] y", "[ERR-ID] y"},              // 19 bytes
        {__LINE__, "[ABC:12345678901234] y", "[ABC:12345678901234] y"}, // 20 bytes
        {__LINE__, "[x] [ABC:1]", "[x] [ERR-ID]"},                      // the second group
        {__LINE__, "[ABC:1] [DEF:2]", "[ERR-ID] [DEF:2]"},              // only the first
        {__LINE__, "[[ABC:1]", "[[ERR-ID]"},                            // "[" inside a group
        {__LINE__, "open [ABC:1", "open [ABC:1"},                       // no "]"
        {__LINE__, "] [ABC:1]", "] [ERR-ID]"},
        {__LINE__, "[ABC:1]\n", "[ERR-ID]\n"},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << r.line << ": '" << r.text << "'");
        EXPECT_EQ(KeyHex(r.text), Md5Hex(r.keyed)) << "wanted the MD5 of '" << r.keyed << "'";
    }
}

TEST(I18nKey, LanguageIds) {
    EXPECT_EQ(LangIdOf("de"), 0x6564u);
    EXPECT_EQ(LangIdOf("ptBR"), 0x52427470u);
    EXPECT_EQ(LangIdOf(""), 0u);
    EXPECT_EQ(LangIdOf("zhTWx"), LangIdOf("zhTW"));
}

// With no language, an English or uninstalled language, or no dictionary,
// every lookup gives the text (i18n the same pointer, the others a copy).
TEST_F(I18nTest, UntranslatedGivesTheText) {
    struct Row {
        int line;
        const char* current; // the current language, null for 0
        bool installFrench;
    } rows[] = {
        {__LINE__, nullptr, true},
        {__LINE__, "fr", false},
        {__LINE__, "en", true},
        {__LINE__, "de", true},
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << r.line);
        if (r.installFrench) Install("fr", {{"Yes", "Oui"}});
        CurrLangID = r.current != nullptr ? LangIdOf(r.current) : 0;
        const char* text = "Yes";
        EXPECT_EQ(i18n(text), text);
        ExpectCopies(text, "Yes");
        TearDown();
    }
}

TEST_F(I18nTest, TranslatesInTheCurrentLanguageOnly) {
    Install("fr", {{"Yes", "Oui"}, {"No", "Non"}, {"%s created\n", "%s créé\n"}});
    Install("de", {{"Yes", "Ja"}});
    CurrLangID = LangIdOf("fr");
    EXPECT_STREQ(i18n("Yes"), "Oui");
    EXPECT_STREQ(i18n("%s created\n"), "%s cr\xE9\xE9\n"); // packed: é is one byte
    EXPECT_STREQ(i18n("Maybe"), "Maybe");
    ExpectCopies("No", "Non");
    CurrLangID = LangIdOf("de");
    EXPECT_STREQ(i18n("Yes"), "Ja");
    EXPECT_STREQ(i18n("No"), "No"); // the French entry is never used
}

TEST_F(I18nTest, SourceTagsInLookups) {
    Install("fr", {{"Disk full [ERR-ID]", "T [ERR-ID] T"},
                   {"Quota [ERR-ID]", "Quota plein"},
                   {"[ERR-ID] x", "tagged x"},
                   {"[AB:17] x", "whole x"},
                   {"[x] [ERR-ID]", "second [ERR-ID] and [ERR-ID]"}});
    CurrLangID = LangIdOf("fr");
    struct Row {
        int line;
        const char* text;
        const char* found; // what i18n gives
        const char* copy;  // what the copying lookups give
    } rows[] = {
        {__LINE__, "Disk full [ABC:17]", "T [ERR-ID] T", "T [ABC:17] T"},
        {__LINE__, "Disk full [XYZ:9]", "T [ERR-ID] T", "T [XYZ:9] T"},
        {__LINE__, "Quota [ABC:1]", "Quota plein", "Quota plein"},
        {__LINE__, "[AB:17] x", "whole x", "whole x"},
        {__LINE__, "[x] [ABC:1]", "second [ERR-ID] and [ERR-ID]", "second [ABC:1] and [ERR-ID]"},
        {__LINE__, "Disk full [ABC:12345678901234]", "Disk full [ABC:12345678901234]",
         "Disk full [ABC:12345678901234]"}, // a 20-byte group is no tag
    };
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << r.line << ": '" << r.text << "'");
        EXPECT_STREQ(i18n(r.text), r.found);
        ExpectCopies(r.text, r.copy);
    }
}

TEST_F(I18nTest, LaterDictionaryOfALanguageWins) {
    CurrLangID = LangIdOf("fr");
    Install("fr", {{"Yes", "Oui (1)"}, {"No", "Non"}});
    EXPECT_STREQ(i18n("Yes"), "Oui (1)");
    Install("fr", {{"Yes", "Oui (2)"}});
    EXPECT_STREQ(i18n("Yes"), "Oui (2)");
    EXPECT_STREQ(i18n("No"), "Non"); // the earlier one still answers what the later lacks
    EXPECT_EQ(UninstallLanguage(LangIdOf("fr")), 0);
    EXPECT_EQ(dictlist, nullptr);
    EXPECT_STREQ(i18n("Yes"), "Yes");
    Install("fr", {{"Yes", "Oui (3)"}});
    EXPECT_STREQ(i18n("Yes"), "Oui (3)");
}

// Bisection and forward scan over dictionaries of many sizes: every key is
// found and keys not held are not.
TEST_F(I18nTest, FindsEveryEntryWhateverTheCount) {
    for (int count : {1, 2, 3, 4, 5, 6, 7, 8, 9, 16, 17, 100, 513}) {
        SCOPED_TRACE(testing::Message() << count << " entries");
        Pairs pairs;
        for (int i = 0; i < count; ++i)
            pairs.push_back({"Message " + std::to_string(i), "Texte " + std::to_string(i)});
        Install("fr", pairs);
        CurrLangID = LangIdOf("fr");
        int wrong = 0;
        for (int i = 0; i < count && wrong < 3; ++i) {
            std::string id = "Message " + std::to_string(i);
            std::string want = "Texte " + std::to_string(i);
            if (want != i18n(id.c_str())) {
                ADD_FAILURE() << "'" << id << "' gave '" << i18n(id.c_str()) << "'";
                ++wrong;
            }
        }
        for (int i = count; i < count + 50; ++i) {
            std::string id = "Message " + std::to_string(i);
            EXPECT_EQ(i18n(id.c_str()), id.c_str()) << id;
        }
        TearDown();
    }
}

// Two keys whose first four digest bytes are equal (found by search): the
// full comparison must tell them apart, in either order of installation.
TEST_F(I18nTest, KeysSharingTheirFirstWord) {
    uint8_t a[16], b[16];
    I18nKey("Key 23441", a);
    I18nKey("Key 76227", b);
    ASSERT_EQ(I18nKeyWord(a), I18nKeyWord(b));
    Install("fr", {{"Key 23441", "A"}, {"Key 76227", "B"}, {"Other", "O"}});
    Install("de", {{"Key 76227", "B"}});
    CurrLangID = LangIdOf("fr");
    EXPECT_STREQ(i18n("Key 23441"), "A");
    EXPECT_STREQ(i18n("Key 76227"), "B");
    CurrLangID = LangIdOf("de");
    EXPECT_STREQ(i18n("Key 23441"), "Key 23441");
    EXPECT_STREQ(i18n("Key 76227"), "B");
}

// Recent lookups are remembered by the text's bytes: one buffer holds texts
// that differ in a single byte, at every place in turn, each with a
// translation of its own, in short texts and in texts too long to keep.
TEST_F(I18nTest, LookupsAnswerForTheWholeTextInTheBuffer) {
    std::vector<std::string> texts;
    for (size_t length : {size_t(60), size_t(200)}) {
        const std::string base(length, 'm');
        for (size_t at = 0; at < length; at += length < 100 ? 1 : 7) {
            texts.push_back(base);
            texts.back()[at] = 'x';
        }
        texts.push_back(base);
    }
    Pairs pairs;
    for (size_t i = 0; i < texts.size(); ++i)
        pairs.push_back({texts[i], "T" + std::to_string(i)});
    pairs.pop_back(); // the last text stays untranslated
    Install("fr", pairs);
    CurrLangID = LangIdOf("fr");
    std::vector<char> buffer(201);
    for (int pass = 0; pass < 3; ++pass) {
        for (size_t i = 0; i < texts.size(); ++i) {
            memcpy(buffer.data(), texts[i].c_str(), texts[i].size() + 1);
            const char* want = i + 1 < texts.size() ? pairs[i].second.c_str() : buffer.data();
            ASSERT_STREQ(i18n(buffer.data()), want) << "pass " << pass << ", text " << i;
        }
    }
}

// Lookups from several threads at once, hits and misses of more texts than
// the memo keeps, all give the right answer.
TEST_F(I18nTest, ThreadsLookingUpAtOnce) {
    constexpr int kEntries = 300;
    Pairs pairs;
    for (int i = 0; i < kEntries; ++i)
        pairs.push_back({"Message " + std::to_string(i), "Texte " + std::to_string(i)});
    Install("fr", pairs);
    CurrLangID = LangIdOf("fr");
    struct Worker {
        uint32_t seed;
        int wrong = 0;
    };
    std::array<Worker, 4> workers{{{1}, {2}, {3}, {4}}};
    std::array<ThreadHandle, 4> handles;
    for (size_t t = 0; t < workers.size(); ++t) {
        ASSERT_EQ(n_CreateThread(
                      &handles[t], "lookups",
                      [](void* arg) -> void* {
                          auto* w = static_cast<Worker*>(arg);
                          uint32_t r = w->seed;
                          char text[32], want[32];
                          for (int round = 0; round < 400000; ++round) {
                              r = r * 1103515245u + 12345u;
                              const int i = int(r >> 16) % (kEntries + kEntries / 3);
                              snprintf(text, sizeof text, "Message %d", i);
                              snprintf(want, sizeof want, i < kEntries ? "Texte %d" : "Message %d", i);
                              w->wrong += strcmp(i18n(text), want) != 0;
                          }
                          return nullptr;
                      },
                      &workers[t], 0),
                  0);
    }
    for (ThreadHandle h : handles)
        n_JoinThread(h);
    for (const Worker& w : workers)
        EXPECT_EQ(w.wrong, 0) << "thread " << w.seed;
}

// Damaged images are refused whole, heap blocks and static images alike:
// nothing is installed and lookups stay in English.
TEST_F(I18nTest, RefusesBadImages) {
    const std::vector<uint8_t> good = Dict("fr", {{"Yes", "Oui"}, {"No", "Non"}});
    const size_t tables = kDictHeaderBytes + kDictEntryBytes * 2; // where the translations start
    using Image = std::vector<uint8_t>;
    auto put32 = [](Image& image, size_t at, uint32_t value) {
        for (int i = 0; i < 4; ++i)
            image[at + size_t(i)] = uint8_t(value >> (8 * i));
    };
    const char* kMagic = "Invalid dictionary file, bad magic";
    const char* kDamaged = "Invalid dictionary file, damaged tables";
    struct Row {
        int line;
        const char* what;
        std::function<void(Image&)> damage;
        const char* irritant;
    } rows[] = {
        {__LINE__, "bad magic", [](Image& m) { m[3] = 'i'; }, kMagic},
        {__LINE__, "shorter than the magic", [](Image& m) { m.resize(5); }, kMagic},
        {__LINE__, "header cut", [](Image& m) { m.resize(kDictHeaderBytes - 1); }, kDamaged},
        {__LINE__, "digest table cut", [&](Image& m) { m.resize(tables - 1); }, kDamaged},
        {__LINE__, "last translation unterminated", [](Image& m) { m.pop_back(); }, kDamaged},
        {__LINE__, "count too large", [&](Image& m) { put32(m, 8, 3); }, kDamaged},
        {__LINE__, "count overflowing", [&](Image& m) { put32(m, 8, 0xFFFFFFFFu); }, kDamaged},
        {__LINE__, "offset past the end",
         [&](Image& m) { put32(m, kDictHeaderBytes + 4, uint32_t(m.size())); }, kDamaged},
        {__LINE__, "offset into the tables",
         [&](Image& m) { put32(m, kDictHeaderBytes, kDictHeaderBytes + 4); }, kDamaged},
    };

    VMThreadID = n_GetThreadId(); // keep irritants on this thread
    for (const Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << r.line << ": " << r.what);
        Image image = good;
        r.damage(image);
        for (bool onHeap : {true, false}) {
            SCOPED_TRACE(onHeap ? "InstallLanguage" : "InstallLanguageStatic");
            uerrno = 0;
            int result = onHeap ? InstallLanguage(HeapCopy(image))
                                : InstallLanguageStatic(image.data(), uint32_t(image.size()));
            EXPECT_EQ(result, -1);
            EXPECT_EQ(uerrno, 69u);
            EXPECT_STREQ(irritant, r.irritant);
            EXPECT_EQ(dictlist, nullptr);
        }
    }
    ClearIrritant();
    VMThreadID = 0;
    CurrLangID = LangIdOf("fr");
    EXPECT_STREQ(i18n("Yes"), "Yes");

    // The good image installs, and installing a static image leaves it untouched.
    std::vector<uint8_t> copy = good;
    EXPECT_EQ(InstallLanguageStatic(copy.data(), uint32_t(copy.size())), 0);
    EXPECT_EQ(copy, good);
    EXPECT_STREQ(i18n("Yes"), "Oui");
    UninstallLanguage(LangIdOf("fr")); // must not hand the vector's bytes to VxFree
}

} // namespace
