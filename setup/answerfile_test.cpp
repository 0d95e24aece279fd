// answerfile_test.cpp -- tests of the answer-file reader and writer, the
// option parser, the permission rule and the record of a run's answers.
#include <gtest/gtest.h>

#include <string>
#include <vector>

#include "answerfile.h"
#include "commandline.h"
#include "setup.h"
#include "test_support.h"

using setup_test::Arguments;

namespace {

// Copies the views into strings, so that a whole list can be compared and printed by one
// EXPECT_EQ.
std::vector<std::string> Texts(std::span<const AnswerEntry> entries) {
    std::vector<std::string> texts;
    for (const AnswerEntry& e : entries)
        texts.emplace_back(e.text);
    return texts;
}

// ---- Reader ----

struct ReadCase {
    // The source line of the row, shown in the trace when the row fails.
    int line;
    std::string bytes;
    std::vector<std::string> entries; // before the fault, if any
    // The defaults from here on describe a clean read, so such a row needs just its bytes and
    // entries.
    AnswerFault fault = AnswerFault::None;
    uint32_t faultLine = 0;
    // The expected scan.word: the key as written, or empty for faults that name none.
    std::string word = "";
    bool secret = false;
};

// Two rows test the size limit. kAnswerFileMax - 7 marks plus the 7 bytes of "\nLANG=1" fill it
// exactly and are read; kAnswerFileMax + 1 marks are refused, although they would form a plain
// comment.
TEST(ReadAnswerFile, TakesEntriesAndRefusesTheFirstBadLine) {
    using enum AnswerFault;
    const std::string nul("LANG=fr\nHTTPPORT=80\0\nDBNAME=x\n", 29);
    // clang-format off
    const ReadCase cases[] = {
        {__LINE__, "", {}},
        {__LINE__, "HTTPPORT=8080\n", {"HTTPPORT=8080"}},
        {__LINE__, "# comment\n\n \t \n  # indented comment\nLANG=fr", {"LANG=fr"}},
        {__LINE__, "HTTPPORT=80\r\nALWAYSCONTINUE\r\n\r\n", {"HTTPPORT=80", "ALWAYSCONTINUE"}},
        // The value is the rest of the line, inner blanks, "=" and "#" included;
        // only one "\r" belongs to the line end.
        {__LINE__, "ADMINNAME= a = b#c\nJDBCURL=x\r\r\nDATADIR=\n",
         {"ADMINNAME= a = b#c", "JDBCURL=x\r", "DATADIR="}},
        // A byte-order mark is not part of the first key.
        {__LINE__, "\xEF\xBB\xBFLANG=de\n", {"LANG=de"}},
        {__LINE__, "\xEF\xBB\xBF# x\nALWAYSCONTINUE\n", {"ALWAYSCONTINUE"}},
        // Values are literal: what looks like a trailing comment or blank is refused.
        {__LINE__, "LANG=1\nHTTPPORT=9090 \n", {"LANG=1"}, TrailingBlank, 2, "HTTPPORT"},
        {__LINE__, "DBNAME=kav\t\r\n", {}, TrailingBlank, 1, "DBNAME"},
        {__LINE__, "ADMINPASS=x   # the web password\n", {}, InlineComment, 1, "ADMINPASS"},
        {__LINE__, "DBUSER=kavrion\t#account\n", {}, InlineComment, 1, "DBUSER"},
        // A key once per file.
        {__LINE__, "HTTPPORT=1\nLANG=1\nHTTPPORT=2\n", {"HTTPPORT=1", "LANG=1"}, Twice, 3, "HTTPPORT"},
        {__LINE__, "ALWAYSCONTINUE\nALWAYSCONTINUE\n", {"ALWAYSCONTINUE", "ALWAYSCONTINUE"}},
        {__LINE__, "#ADMINPASS=x\nDBUSER=u\n", {"DBUSER=u"}},
        {__LINE__, "ADMINPASS=s3cret\n", {"ADMINPASS=s3cret"}, None, 0, "", true},
        {__LINE__, "DBPASS=\n", {"DBPASS="}, None, 0, "", true},
        // Keys are exact.
        {__LINE__, "LANG=de\nHTTPPROT=9090\nDBNAME=x\n", {"LANG=de"}, UnknownKey, 2, "HTTPPROT"},
        {__LINE__, "httpport=9090", {}, UnknownKey, 1, "httpport"},
        {__LINE__, " HTTPPORT=9090", {}, UnknownKey, 1, " HTTPPORT"},
        {__LINE__, "=9090", {}, UnknownKey, 1, ""},
        {__LINE__, "ALWAYSCONTINUE=1", {}, SwitchValue, 1},
        {__LINE__, "ALWAYSCONTINUE=", {}, SwitchValue, 1},
        {__LINE__, "\n\n\nUSESSL\n", {}, NoEquals, 4},
        {__LINE__, "ALWAYSCONTINUE \n", {}, NoEquals, 1},
        {__LINE__, "LANG=1\n\nbogus\nHTTPPORT=1", {"LANG=1"}, NoEquals, 3},
        {__LINE__, nul, {"LANG=fr"}, NulByte, 2},
        {__LINE__, std::string("# \0\n", 4), {}, NulByte, 1},
        {__LINE__, std::string(kAnswerFileMax - 7, '#') + "\nLANG=1", {"LANG=1"}},
        {__LINE__, std::string(kAnswerFileMax + 1, '#'), {}, TooLarge, 0},
    };
    // clang-format on
    for (const ReadCase& c : cases) {
        SCOPED_TRACE("case of line " + std::to_string(c.line));
        // Eight slots are more than any row fills, so the count and the stored entries agree.
        AnswerEntry entries[8] = {};
        const AnswerScan scan = ReadAnswerFile(c.bytes, entries);
        EXPECT_EQ(scan.fault, c.fault);
        EXPECT_EQ(scan.line, c.faultLine);
        EXPECT_EQ(std::string(scan.word), c.word);
        EXPECT_EQ(scan.secret, c.secret);
        // Must be an assertion that stops the test: the next check builds a span of scan.entries
        // elements, which a wrong count could stretch past the array.
        ASSERT_EQ(scan.entries, c.entries.size());
        EXPECT_EQ(Texts({entries, scan.entries}), c.entries);
    }
}

TEST(ReadAnswerFile, EntriesKnowTheirKeyAndLine) {
    AnswerEntry entries[3] = {};
    const AnswerScan scan = ReadAnswerFile("# x\r\nALWAYSCONTINUE\n\nDERBYHOME=/d\n", entries);
    ASSERT_EQ(scan.entries, 2u);
    EXPECT_EQ(entries[0].key, nullptr);
    EXPECT_EQ(entries[0].line, 2u);
    // Compares addresses: the entry points at the same key object that a lookup by name returns.
    EXPECT_EQ(entries[1].key, FindSetupKey("DERBYHOME"));
    EXPECT_EQ(entries[1].line, 4u);
}

// A span that is too short is not a fault: the surplus entries are counted but not stored.
TEST(ReadAnswerFile, CountsEveryEntryButFillsOnlyTheSpan) {
    AnswerEntry one[1] = {};
    const AnswerScan scan = ReadAnswerFile("LANG=1\nHTTPPORT=2\nDBNAME=3\n", one);
    EXPECT_EQ(scan.fault, AnswerFault::None);
    EXPECT_EQ(scan.entries, 3u);
    EXPECT_EQ(one[0].text, "LANG=1");
    // An empty span makes the call a pure count, which lets a caller size its array before a
    // second read.
    EXPECT_EQ(ReadAnswerFile("LANG=1\nHTTPPORT=2\n", {}).entries, 2u);
}

// ---- Writer ----

TEST(WriteAnswerFile, ReadsBackToTheSameAnswersWithoutThePasswords) {
    // The values cover what a literal value may hold: an inner blank, a leading blank, "=" and "#"
    // after a letter, and nothing at all. The two passwords must differ so that each can be
    // searched for on its own.
    const RecordedAnswer answers[] = {
        {FindSetupKey("LANG"), "3"},
        {FindSetupKey("INSTALLDIR"), "/opt/my server"},
        {FindSetupKey("ADMINNAME"), " a=b#c"},
        {FindSetupKey("ADMINPASS"), "s3cret"},
        {FindSetupKey("DATADIR"), ""},
        {FindSetupKey("DBPASS"), "dbsecret"},
    };
    std::vector<char> out(kAnswerFileMax);
    const int64_t length = WriteAnswerFile(answers, out, nullptr);
    // Stops here on failure, since -1 cast to size_t below would ask for an enormous string.
    ASSERT_GT(length, 0);
    const std::string text(out.data(), size_t(length));
    EXPECT_EQ(text.find("s3cret"), std::string::npos) << text;
    EXPECT_EQ(text.find("dbsecret"), std::string::npos) << text;
    // The leading "\n" shows that the mark starts its line, the trailing one that nothing follows
    // the "=".
    EXPECT_NE(text.find("\n#ADMINPASS=\n"), std::string::npos) << text;
    EXPECT_NE(text.find("\n#DBPASS=\n"), std::string::npos) << text;

    AnswerEntry entries[8] = {};
    const AnswerScan scan = ReadAnswerFile(text, entries);
    // The header has to read back as comments as well, or it would raise a fault here. Six answers
    // go in and four come back, because both password lines are comments.
    ASSERT_EQ(scan.fault, AnswerFault::None) << text;
    EXPECT_EQ(Texts({entries, scan.entries}),
              (std::vector<std::string>{"LANG=3", "INSTALLDIR=/opt/my server",
                                        "ADMINNAME= a=b#c", "DATADIR="}));
}

TEST(WriteAnswerFile, RefusesValuesItCouldNotReadBackAndShortBuffers) {
    // Each value would be changed or refused on reading. "a\nADMINPASS=x" would come back as two
    // entries, "a\r" would lose its "\r" to the line end, and the last three would be taken for a
    // trailing blank or an inline comment.
    for (const char* value : {"a\nADMINPASS=x", "a\r", "\n", "/srv ", "/srv\t", "/srv #1"}) {
        // A good answer comes first, so naming DATADIR shows that the writer reports the value
        // that failed and not simply the first.
        const RecordedAnswer answers[] = {{FindSetupKey("LANG"), "1"},
                                          {FindSetupKey("DATADIR"), value}};
        std::vector<char> out(kAnswerFileMax);
        // Starts as null, so the check below proves that the writer set it.
        const SetupKey* refused = nullptr;
        EXPECT_EQ(WriteAnswerFile(answers, out, &refused), -1);
        EXPECT_EQ(refused, FindSetupKey("DATADIR"));
    }
    const RecordedAnswer answers[] = {{FindSetupKey("INSTALLDIR"), std::string_view("/opt")}};
    std::vector<char> out(kAnswerFileMax);
    // A roomy buffer first gives the exact length. One byte less then lacks room just for the
    // final "\n", and the result must still be -1, not a shortened file.
    const int64_t length = WriteAnswerFile(answers, out, nullptr);
    ASSERT_GT(length, 0);
    EXPECT_EQ(WriteAnswerFile(answers, std::span<char>(out.data(), size_t(length) - 1), nullptr),
              -1);
}

// ---- Permissions ----

TEST(ExposedAnswerFile, OnlyAPrivateFileOfTheUserMayHoldPasswords) {
    struct Case {
        int line;
        uid_t owner;
        // The whole mode with the file type: 0100000 marks a regular file, the last three octal
        // digits are the permissions.
        mode_t mode;
        // The user who runs the setup. The owner must be this very user: even user 0 is refused a
        // file owned by 1000.
        uid_t user;
        bool refused;
    } cases[] = {
        {__LINE__, 0, 0100600, 0, false},   {__LINE__, 0, 0100400, 0, false},
        {__LINE__, 0, 0100700, 0, false},   {__LINE__, 0, 0100601, 0, false},
        {__LINE__, 0, 0100640, 0, true},    {__LINE__, 0, 0100620, 0, true},
        {__LINE__, 0, 0100604, 0, true},    {__LINE__, 0, 0100602, 0, true},
        {__LINE__, 1000, 0100600, 0, true}, {__LINE__, 1000, 0100600, 1000, false},
        {__LINE__, 0, 0100600, 1000, true},
    };
    for (const Case& c : cases) {
        // Null means the file is acceptable. Read or write permission for the group or others is
        // refused, while 0601, with execute alone for others, passes.
        EXPECT_EQ(ExposedAnswerFile(c.owner, c.mode, c.user) != nullptr, c.refused)
            << "case of line " << c.line;
    }
}

// ---- Options ----

TEST(ParseCommandLine, SortsOptionsFromAnswers) {
    using enum OptionFault;
    // In the expectations an empty string stands for a pointer that was not set. Rows with a fault
    // also pin down what was gathered before it: after "LANG=1", "-v" the later "HTTPPORT=1" is
    // not in rest, and a second --answers leaves the first file name in place.
    struct Case {
        int line;
        std::vector<std::string> argv; // after the program name
        std::vector<std::string> rest; // after the program name
        std::string answers, save;
        bool version;
        OptionFault fault;
        std::string culprit;
    } cases[] = {
        {__LINE__, {"ALWAYSCONTINUE", "LANG=fr"}, {"ALWAYSCONTINUE", "LANG=fr"}, "", "", false, None, ""},
        {__LINE__, {"--answers", "a.txt", "HTTPPORT=1"}, {"HTTPPORT=1"}, "a.txt", "", false, None, ""},
        {__LINE__, {"HTTPPORT=1", "--answers=/x/LANG=3"}, {"HTTPPORT=1"}, "/x/LANG=3", "", false, None, ""},
        {__LINE__, {"--save-answers", "s", "--answers", "a"}, {}, "a", "s", false, None, ""},
        {__LINE__, {"--save-answers=s", "ALWAYSCONTINUE"}, {"ALWAYSCONTINUE"}, "", "s", false, None, ""},
        {__LINE__, {"LANG=1", "--version"}, {"LANG=1"}, "", "", true, None, ""},
        {__LINE__, {"--help"}, {}, "", "", false, None, ""},
        {__LINE__, {"LANG=1", "-v", "HTTPPORT=1"}, {"LANG=1"}, "", "", false, Unknown, "-v"},
        {__LINE__, {"--answer", "a"}, {}, "", "", false, Unknown, "--answer"},
        {__LINE__, {"--answersx=a"}, {}, "", "", false, Unknown, "--answersx=a"},
        {__LINE__, {"-"}, {}, "", "", false, Unknown, "-"},
        {__LINE__, {"--answers"}, {}, "", "", false, NoFile, "--answers"},
        {__LINE__, {"--answers="}, {}, "", "", false, NoFile, "--answers="},
        {__LINE__, {"--answers", "--version"}, {}, "", "", false, NoFile, "--answers"},
        {__LINE__, {"--save-answers", ""}, {}, "", "", false, NoFile, "--save-answers"},
        {__LINE__, {"--answers=a", "--answers", "b"}, {}, "a", "", false, Twice, "--answers"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE("case of line " + std::to_string(c.line));
        // Stands in for argv[0], the program name, which the parser must pass over and keep.
        std::vector<std::string> texts = {"qensetup"};
        texts.insert(texts.end(), c.argv.begin(), c.argv.end());
        // The pointers are taken once texts is complete; adding a string later could move the
        // others and leave these dangling.
        std::vector<char*> argv;
        for (std::string& t : texts)
            argv.push_back(t.data());
        // As long as argv, since in a row without options all the arguments end up here.
        std::vector<char*> rest(argv.size(), nullptr);
        const CommandLine line = ParseCommandLine(int(argv.size()), argv.data(), rest.data());
        // Guards the range below, which starts after the program name and would run backwards with
        // a count of 0.
        ASSERT_GE(line.count, 1);
        // Compares pointers: rest holds the caller's own argument, not a copy of its text.
        EXPECT_EQ(rest[0], argv[0]);
        EXPECT_EQ(std::vector<std::string>(rest.begin() + 1, rest.begin() + line.count), c.rest);
        // A null pointer must not reach the comparison with a std::string, so it is turned into an
        // empty text first.
        EXPECT_EQ(line.answers ? line.answers : "", c.answers);
        EXPECT_EQ(line.save ? line.save : "", c.save);
        EXPECT_EQ(line.version, c.version);
        EXPECT_EQ(line.fault, c.fault);
        EXPECT_EQ(line.culprit ? line.culprit : "", c.culprit);
    }
}

// ---- The record ----

std::vector<std::string> RecordedEntries() {
    // Goes through the formatted text and back through the reader, so the tests see what a replay
    // would get; passwords, being comments, drop out.
    std::vector<char> text(kAnswerFileMax);
    const int64_t length = FormatRecordedAnswers(text.data(), uint32_t(text.size()), nullptr);
    // The ASSERT macros need a function returning void, so a failure is noted and execution goes
    // on; that is why a negative length is turned into 0 below.
    EXPECT_GE(length, 0);
    AnswerEntry entries[32] = {};
    const AnswerScan scan = ReadAnswerFile({text.data(), size_t(length < 0 ? 0 : length)}, entries);
    EXPECT_EQ(scan.fault, AnswerFault::None);
    return Texts({entries, scan.entries});
}

TEST(RecordAnswer, KeepsEachQuestionsLastAnswerInDialogueOrder) {
    // The record outlives a single test, so it is emptied before and after.
    ForgetAllAnswers();
    // yes and noLetter are shared with the setup code and set by hand here; yes is also passed
    // below as the default of both yes/no questions.
    strcpy(yes, "y");
    strcpy(noLetter, "n");
    setup_test::CapturedStdout quiet;
    Arguments given({"ADMINPASS=s3cret", "USEDERBY=n", "USEMYSQL", "MYSQLCONNECTORJAR=/bad.jar"}, 1);
    char yesno[kAnswerMax] = {}, jar[kAnswerMax] = {}, pass[32] = {}, port[16] = {};
    // Two questions that share one buffer keep an answer each.
    getparameter("USEDERBY", yesno, sizeof yesno, 0, "", yes, 1);
    // Overwrites the "n" of USEDERBY in yesno. A record that merely pointed at the buffer would
    // now give "y" for both questions.
    getparameter("USEMYSQL", yesno, sizeof yesno, 0, "", yes, 1);
    getparameter("MYSQLCONNECTORJAR", jar, sizeof jar, 0, "", "", 0);
    getparameter("ADMINPASS", pass, sizeof pass, 1, "", "", 0);
    getparameter("HTTPPORT", port, sizeof port, 0, "", "8080", 0);
    // No argument answers HTTPPORT, so the default is taken each time, and the later 8081 must
    // replace 8080.
    getparameter("HTTPPORT", port, sizeof port, 0, "", "8081", 0); // asked again
    // A refused answer is dropped, so that a replay does not take its branch.
    ForgetAnswer("MYSQLCONNECTORJAR");
    // HTTPPORT was asked last but is listed first: the order is the dialogue's, not that of the
    // calls. The dropped jar and the password are absent.
    EXPECT_EQ(RecordedEntries(),
              (std::vector<std::string>{"HTTPPORT=8081", "USEDERBY=n", "USEMYSQL=y"}));

    std::vector<char> text(kAnswerFileMax);
    // The entries cannot show how the password was handled, so the raw text is searched for its
    // commented line and for the value itself.
    const int64_t length = FormatRecordedAnswers(text.data(), uint32_t(text.size()), nullptr);
    const std::string written(text.data(), size_t(length));
    EXPECT_NE(written.find("\n#ADMINPASS=\n"), std::string::npos) << written;
    EXPECT_EQ(written.find("s3cret"), std::string::npos) << written;
    quiet.Text();
    ForgetAllAnswers();
}

TEST(RecordAnswer, AnAnswerWithALineBreakCannotBeSaved) {
    ForgetAllAnswers();
    // Written out as it is, this name would read back as two entries, the second setting a
    // password nobody gave.
    RecordAnswer("ADMINNAME", "a\nADMINPASS=x");
    RecordAnswer("ADMINPASS", "x\ny");
    char text[1024];
    // Here the refused key comes back as its name, not as a SetupKey, hence the comparison by text
    // below. ADMINPASS holds a line break too, yet ADMINNAME is the key reported.
    const char* key = nullptr;
    EXPECT_EQ(FormatRecordedAnswers(text, sizeof text, &key), -1);
    EXPECT_STREQ(key, "ADMINNAME");
    ForgetAllAnswers();
}

} // namespace
