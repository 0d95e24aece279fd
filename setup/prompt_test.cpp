// prompt_test.cpp -- tests of the file-name completion offered at the setup's path questions.
#include <gtest/gtest.h>

#include <filesystem>
#include <fstream>
#include <set>
#include <string>

#include "output/output.h"
#include "setup.h"

namespace fs = std::filesystem;

namespace {

// A directory with a subdirectory, two files and a hidden file.
struct Completion : ::testing::Test {
    std::string dir;
    void SetUp() override {
        // mkdtemp replaces the X's in place, so the template has to be a writable array and not a
        // pointer to a literal.
        char name[] = "/tmp/prompt_testXXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        dir = name;
        fs::create_directory(dir + "/alpha");
        for (const char* f : {"alps", "beta", ".hidden"}) std::ofstream(dir + "/" + f) << "x";
    }
    void TearDown() override { fs::remove_all(dir); }

    std::string Fill(std::string text) const {
        // Each pass searches from the start again; the loop ends because the temporary directory's
        // own name holds no "{D}".
        for (size_t at; (at = text.find("{D}")) != std::string::npos;) text.replace(at, 3, dir);
        return text;
    }
};

TEST_F(Completion, MatchesNamesInTheDirectoryOfThePathBeforeTheCursor) {
    struct Row {
        int line;
        bool lastEntry;
        std::string text;   // the line; "^" marks the cursor, else it is at the end
        std::string word;   // the word the matches replace (the line from list.start to the cursor)
        // A set, since readdir returns the entries in no fixed order.
        std::set<std::string> matches;
    } rows[] = {
        {__LINE__, false, "{D}/al", "al", {"alpha/", "alps"}},
        {__LINE__, false, "{D}/be", "be", {"beta"}},
        {__LINE__, false, "{D}/", "", {"alpha/", "alps", "beta"}},
        {__LINE__, false, "{D}/.", ".", {".hidden"}},
        {__LINE__, false, "{D}/x", "x", {}},
        {__LINE__, false, "{D}/nothere/a", "a", {}},
        {__LINE__, false, "{D}/al^pha", "al", {"alpha/", "alps"}},
        {__LINE__, true, "/x.jar:{D}/b", "b", {"beta"}},
        {__LINE__, true, "{D}/b^:/y.jar", "", {}},
        {__LINE__, false, "/x.jar:{D}/b", "b", {}},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        std::string text = Fill(row.text);
        // The mark is looked up after Fill, because the length of the directory name shifts every
        // later position. For "{D}/al^pha" the cursor ends up right after "al", and "pha" stays in
        // the line behind it.
        const size_t mark = text.find('^');
        if (mark != std::string::npos) text.erase(mark, 1);
        const uint32_t cursor = uint32_t(mark != std::string::npos ? mark : text.size());
        CompleteList list{};
        list.start = cursor;
        (row.lastEntry ? CompleteLastEntry : CompletePath)(text.c_str(), cursor, &list);
        std::set<std::string> found;
        // The names lie one after another in a single buffer, each with its own terminator, so
        // strlen + 1 steps to the next; kept says how many are stored there.
        const char* p = list.names;
        for (uint32_t i = 0; i < list.kept; i++, p += strlen(p) + 1) found.insert(p);
        EXPECT_EQ(found, row.matches);
        EXPECT_EQ(list.count, row.matches.size());
        // Without matches the word is not compared: CompleteLastEntry can return before it sets
        // start, as it does when a ":" follows the cursor.
        if (!row.matches.empty()) {
            EXPECT_EQ(text.substr(list.start, cursor - list.start), row.word);
        }
    }
}

// The only "/" of "/et" is at position 0, so the directory read is "/" itself and the word is
// "et": start = 3 - 2 = 1. The test relies on the machine having /etc and no other root entry that
// begins with "et".
TEST_F(Completion, TheRootKeepsItsSlash) {
    CompleteList list{};
    CompletePath("/et", 3, &list);
    EXPECT_EQ(list.start, 1u);
    ASSERT_EQ(list.kept, 1u);
    EXPECT_STREQ(list.names, "etc/");
}

} // namespace

namespace {

TEST(TrimDirectory, DropsTrailingSlashesButKeepsTheRoot) {
    struct Row {
        int line;
        std::string path, kept;
    } rows[] = {
        {__LINE__, "/opt/srv/", "/opt/srv"}, {__LINE__, "/opt/srv//", "/opt/srv"}, {__LINE__, "/opt/srv", "/opt/srv"},
        {__LINE__, "/", "/"},                {__LINE__, "//", "/"},                  {__LINE__, "srv/", "srv"},
        {__LINE__, "", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        std::string path = row.path;
        // TrimDirectory shortens the text by writing terminators into the buffer, so path.size()
        // stays as it was; reading it again through c_str() stops at the first of them.
        TrimDirectory(path.data());
        EXPECT_EQ(std::string(path.c_str()), row.kept);
    }
}

} // namespace
