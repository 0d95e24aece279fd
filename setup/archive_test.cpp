// archive_test.cpp -- tests of the built-in archive reader and initLanguages.
#include "archive.h"

#include <gtest/gtest.h>

#include <algorithm>
#include <cstring>
#include <string>
#include <vector>

#include "heap/heap.h"
#include "i18n/i18n.h"

namespace {

// With hasData false, Archive still writes the size cell and bytes but stores a zero data offset,
// and ReadArchive then leaves both data and size null.
struct TestFile {
    std::string name;
    std::string data;
    bool hasData = true;
};

// A dictionary image without entries for the language code.
std::string EmptyDictionary(const char* code) {
    // Bytes not written below stay zero, so the image holds just the magic and, at offset 16, the
    // language id.
    std::string image(kDictHeaderBytes, '\0');
    memcpy(image.data(), kDictMagic, sizeof kDictMagic);
    uint32_t id = LangIdOf(code);
    memcpy(image.data() + 16, &id, 4);
    return image;
}

// Low byte first, the order Cell reads. The vector is not grown, so the four bytes at the offset
// must already exist.
void Put32(std::vector<uint8_t>& a, size_t at, uint32_t value) {
    for (int i = 0; i < 4; ++i)
        a[at + size_t(i)] = uint8_t(value >> (8 * i));
}

// An archive of the files: header (count given, or the real one), directory
// and end entry, then per file its size cell, time cell, name and data.
std::vector<uint8_t> Archive(const std::vector<TestFile>& files, int64_t count = -1) {
    // The extra entry stays zero, and its zero name offset is what ends the walk in ReadArchive.
    std::vector<uint8_t> a(16 + 20 * (files.size() + 1), 0);
    Put32(a, 0, 16);
    // A given count changes the header alone; the directory still holds every file and the end
    // entry.
    Put32(a, 4, count < 0 ? uint32_t(files.size()) : uint32_t(count));
    for (size_t i = 0; i < files.size(); ++i) {
        const TestFile& f = files[i];
        // Rounded up to a multiple of 4, or CellInside would reject the entry: after a file ending
        // at 101 the cells start at 104.
        size_t cells = (a.size() + 3) / 4 * 4;
        a.resize(cells + 8);
        Put32(a, cells, uint32_t(f.data.size()));
        Put32(a, cells + 4, uint32_t(1000 + i));
        size_t name = a.size();
        a.insert(a.end(), f.name.begin(), f.name.end());
        a.push_back(0);
        size_t data = (a.size() + 7) / 8 * 8;
        a.resize(data);
        a.insert(a.end(), f.data.begin(), f.data.end());
        // The entry is filled last, once its offsets are known. Offsets stay valid when the vector
        // reallocates; pointers would not.
        const size_t e = 16 + 20 * i;
        Put32(a, e, 0xFFFFFFFFu);
        Put32(a, e + 4, uint32_t(name));
        Put32(a, e + 8, f.hasData ? uint32_t(data) : 0);
        Put32(a, e + 12, uint32_t(cells));
        Put32(a, e + 16, uint32_t(cells + 4));
    }
    return a;
}

std::vector<std::string> Names(const BuiltinFile* table) {
    std::vector<std::string> names;
    for (const BuiltinFile* f = table; f->name != nullptr; ++f)
        names.push_back(f->name);
    return names;
}

std::vector<uint32_t> InstalledLanguages() {
    std::vector<uint32_t> ids;
    for (const Dictionary* d = dictlist; d != nullptr; d = d->next)
        ids.push_back(d->langid);
    return ids;
}

class ArchiveTest : public ::testing::Test {
  protected:
    // The loop ends because each call takes the head's language off dictlist. The language is
    // reset too, so that no test inherits another's choice.
    void TearDown() override {
        while (dictlist != nullptr)
            UninstallLanguage(dictlist->langid);
        for (BuiltinFile* table : tables)
            VxFree(table, Here(tag::Test));
        CurrLangID = 0;
    }
    // The records point into the vector's storage, so the caller must keep it alive and unresized
    // while using the table.
    BuiltinFile* Read(std::vector<uint8_t>& archive) {
        tables.push_back(ReadArchive(archive.data(), uint32_t(archive.size())));
        return tables.back();
    }
    std::vector<BuiltinFile*> tables;
};

TEST_F(ArchiveTest, TableRecordsPointIntoTheArchive) {
    std::vector<uint8_t> a = Archive({{"readme.txt", "hello"}, {"nodata", "", false}});
    const BuiltinFile* table = Read(a);
    ASSERT_EQ(Names(table), (std::vector<std::string>{"readme.txt", "nodata"}));
    EXPECT_EQ(table[0].flags, -1);
    ASSERT_NE(table[0].data, nullptr);
    EXPECT_EQ(std::string(reinterpret_cast<char*>(table[0].data), *table[0].size), "hello");
    EXPECT_EQ(*table[0].time, 1000u);
    EXPECT_EQ(table[1].data, nullptr);
    EXPECT_EQ(table[1].size, nullptr);
    EXPECT_EQ(*table[1].time, 1001u);
    const BuiltinFile zero{};
    // Two files give three records, and the one after the last filled must be zero for walks by
    // name to stop.
    EXPECT_EQ(memcmp(&table[2], &zero, sizeof zero), 0);
}

TEST_F(ArchiveTest, InstallsEveryDictionaryEntryWhateverItsCase) {
    struct Row {
        int line;
        std::vector<TestFile> files;
        int installed;
    } rows[] = {
        {__LINE__, {{"readme.txt", "text"}, {"de.i18n.old", EmptyDictionary("de")}}, 0},
        {__LINE__, {}, 0},
        {__LINE__, {{"X.I18N", EmptyDictionary("xx")}}, 1},
        {__LINE__, {{"de.i18n", EmptyDictionary("de")}, {"fr.i18n", EmptyDictionary("fr")}}, 2},
        {__LINE__, {{"de.i18n", EmptyDictionary("de"), false}}, 0}, // no data
        {__LINE__, {{"bad.i18n", "not a dictionary"}, {"fr.i18n", EmptyDictionary("fr")}}, 1},
    };
    for (Row& r : rows) {
        SCOPED_TRACE(testing::Message() << "row at line " << r.line);
        std::vector<uint8_t> a = Archive(r.files);
        EXPECT_EQ(InstallArchiveLanguages(Read(a)), r.installed);
        EXPECT_EQ(InstalledLanguages().size(), size_t(r.installed));
        // An empty dictionary, or none for German, must give back the source text.
        CurrLangID = LangIdOf("de");
        EXPECT_STREQ(i18n("Yes"), "Yes");
        // Called by hand while the archive's bytes still exist, and so that the next row starts
        // with no languages installed.
        TearDown();
        // TearDown frees the tables but keeps their pointers, so without this they would be freed
        // again.
        tables.clear();
    }
}

// The walk ends at the end entry or after N entries, whichever comes first,
// and leaves out entries that point outside the archive.
TEST_F(ArchiveTest, DirectoryDisagreeingWithTheHeader) {
    const std::vector<TestFile> three = {{"a", "1"}, {"b", "2"}, {"c", "3"}};
    struct Row {
        int line;
        int64_t count;
        std::vector<std::string> names;
    } rows[] = {
        {__LINE__, 3, {"a", "b", "c"}},
        {__LINE__, 1, {"a"}},
        {__LINE__, 0, {}},
        {__LINE__, 9, {"a", "b", "c"}},
        {__LINE__, 0xFFFFFFFF, {"a", "b", "c"}},
    };
    // The archive is 145 bytes, with room for (145 - 16) / 20 = 6 entries. Counts 9 and 0xFFFFFFFF
    // are cut to 6, and the end entry stops the walk after three. Uncut, the largest would wrap n
    // + 1 to zero.
    for (const Row& r : rows) {
        std::vector<uint8_t> a = Archive(three, r.count);
        EXPECT_EQ(Names(Read(a)), r.names) << "row at line " << r.line << ", count " << r.count;
    }

    std::vector<uint8_t> a = Archive(three);
    Put32(a, 16 + 4, uint32_t(a.size()));      // a's name outside
    // A data offset equal to the length passes the offset test, but b's size of 1 exceeds the 0
    // bytes left.
    Put32(a, 16 + 20 + 8, uint32_t(a.size())); // b's byte past the end
    Put32(a, 16 + 40 + 16, 2);                 // c's time cell not aligned
    EXPECT_EQ(Names(Read(a)), std::vector<std::string>{});
    // Shorter than the 16-byte header, so no cell is read and the table is a single zero record.
    std::vector<uint8_t> tiny(8, 0);
    EXPECT_EQ(Names(Read(tiny)), std::vector<std::string>{});
}

// The program's own archive: the nine dictionaries, one per language of the
// menu but English, each 8-byte aligned and installed.
TEST_F(ArchiveTest, BuiltinArchiveInstallsNineLanguages) {
    EXPECT_EQ(linkedfiles_size % 8, 0u);
    initLanguages();
    ASSERT_NE(builtin_files, nullptr);
    std::vector<std::string> want;
    for (int i = 1; i < kLanguageCount; ++i)
        want.push_back(std::string(langcodes[i]) + ".i18n");
    // langcodes is in menu order, with es before de, while the archive's names are expected in
    // byte order.
    std::sort(want.begin(), want.end());
    EXPECT_EQ(Names(builtin_files), want);
    for (const BuiltinFile* f = builtin_files; f->name != nullptr; ++f)
        EXPECT_EQ((f->data - linkedfiles) % 8, 0) << f->name;

    std::vector<uint32_t> ids = InstalledLanguages();
    for (int i = 0; i < kLanguageCount; ++i) {
        bool installed = std::find(ids.begin(), ids.end(), LangIdOf(langcodes[i])) != ids.end();
        EXPECT_EQ(installed, i != 0) << langcodes[i];
    }
    // Handing the table to the fixture gets it freed in TearDown; the global is cleared so it does
    // not dangle.
    tables.push_back(builtin_files);
    builtin_files = nullptr;
}

} // namespace
