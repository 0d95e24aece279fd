// answers_test.cpp -- tests of the answer mechanism: arguments, questions,
// the yes-letter, the error frame, language codes and shell quoting.
#include <gtest/gtest.h>

#include <cstring>
#include <functional>
#include <memory>
#include <string>
#include <vector>

#include "archive.h"
#include "i18n/i18n.h"
#include "os/os.h"
#include "output/output.h"
#include "setup.h"
#include "test_support.h"

using setup_test::Arguments;
using setup_test::CapturedStdout;
using setup_test::FedStdin;

namespace {

// ---- Arguments ----

struct ArgCase {
    // The row's __LINE__, printed when a check fails, because the checks sit in one loop and their
    // own line would not tell which row went wrong.
    int line;
    std::vector<std::string> argv;
    const char* key;
    // The size told to getargs, not that of the test's 64-byte buffer. With 16 the value
    // 12345678901234567890 keeps its first 15 digits, and the last byte goes to the NUL.
    uint32_t size;
    int found;
    const char* out; // "untouched" stays when not found
};

// A key matches when the argument starts with it and the next byte is "=" or the end. So LANGX=4
// fails at the X, XLANG=3 fails at its first byte, and httpport=1 fails because case counts. The
// value begins after the first "=", which lets JDBCURL=a=b give "a=b", and the first of two equal
// keys wins. A key without "=" counts as found with an empty value.
TEST(GetArgs, MatchesTheExactKeyAndCopiesTheValue) {
    // clang-format off
    const ArgCase cases[] = {
        {__LINE__, {"HTTPPORT=81"}, "HTTPPORT", 16, 1, "81"},
        {__LINE__, {"HTTPSPORT=443"}, "HTTPPORT", 16, 0, "untouched"},
        {__LINE__, {"ADMINNAME=xLANGx", "LANG=fr"}, "LANG", 64, 1, "fr"},
        {__LINE__, {"XLANG=3", "LANGX=4"}, "LANG", 64, 0, "untouched"},
        {__LINE__, {"ALWAYSCONTINUE"}, "ALWAYSCONTINUE", 64, 1, ""},
        {__LINE__, {"DATADIR"}, "DATADIR", 64, 1, ""},
        {__LINE__, {"JDBCURL=a=b"}, "JDBCURL", 64, 1, "a=b"},
        {__LINE__, {"X=1", "X=2"}, "X", 64, 1, "1"},
        {__LINE__, {"httpport=1"}, "HTTPPORT", 64, 0, "untouched"},
        {__LINE__, {"HTTPPORT=12345678901234567890"}, "HTTPPORT", 16, 1, "123456789012345"},
        {__LINE__, {}, "ALWAYSCONTINUE", 64, 0, "untouched"},
    };
    // clang-format on
    for (const ArgCase& c : cases) {
        Arguments given(c.argv, 0);
        char out[64];
        // getargs returns before it clears the buffer when the key was not given. The marker
        // proves that, since callers may keep a default in the same buffer.
        strcpy(out, "untouched");
        int found = getargs(c.key, out, c.size);
        EXPECT_EQ(found, c.found) << "line " << c.line;
        EXPECT_STREQ(out, c.out) << "line " << c.line << ", key " << c.key;
    }
}

// Names are cut at the first "=" and looked up whole, while anything starting with "-" is skipped
// as an option. ALWAYSCONTINUE is compared as a full argument, so ALWAYSCONTINUE=1 falls through
// to the key lookup and is unknown. An empty name, as in "=value", and a name with a trailing
// space are unknown too.
TEST(FindUnknownArgument, AcceptsOnlyExactKeysTheSwitchAndOptions) {
    struct Row {
        int line;
        std::vector<std::string> argv;
        // The search starts at index 1, after the program name, which leaves 0 free to mean that
        // nothing was found.
        int unknown; // index of the first unknown argument, 0 for none
    } rows[] = {
        {__LINE__, {}, 0},
        {__LINE__, {"ALWAYSCONTINUE", "INSTALLDIR=/opt/srv", "USESSL", "DATADIR="}, 0},
        {__LINE__, {"--answers=/root/a", "-h", "LANG=de"}, 0},
        {__LINE__, {"INSTALDIR=/opt/srv"}, 1},
        {__LINE__, {"HTTPPORT=1", "httpport=9090"}, 2},
        {__LINE__, {"HTTPPROT=9090", "INSTALDIR=/x"}, 1},
        {__LINE__, {"alwayscontinue"}, 1},
        {__LINE__, {"ALWAYSCONTINUE=1"}, 1},
        {__LINE__, {"=value"}, 1},
        {__LINE__, {""}, 1},
        {__LINE__, {"ADMINPASS=a=b", "INSTALLDIR =/x"}, 2},
    };
    for (const Row& r : rows) {
        Arguments given(r.argv, 0);
        EXPECT_EQ(FindUnknownArgument(), r.unknown) << "line " << r.line;
    }
}

// TakeArguments must copy the arguments before it masks them: the stars go into the caller's own
// strings, while getargs reads the copies. In the other order the questions would get the stars as
// the password.
TEST(TakeArguments, MasksPasswordsButKeepsThemForTheQuestions) {
    std::vector<std::string> texts = {"qensetup",    "ADMINPASS=secret", "DBPASS=pw",
                                      "HTTPPORT=80", "XDBPASSX=abc",     "ADMINPASS"};
    std::vector<char*> argv;
    // MaskSecret writes into these bytes, so argv points into the strings themselves and texts
    // must stay unchanged in size while argv is used.
    for (std::string& t : texts)
        argv.push_back(t.data());
    TakeArguments(int(argv.size()), argv.data());

    // One star replaces each byte after the "=", so "secret" gives six. The names are searched for
    // anywhere in the argument, which is why XDBPASSX=abc is masked as well, and an ADMINPASS
    // without "=" has nothing to mask.
    const char* wanted[] = {"qensetup",    "ADMINPASS=******", "DBPASS=**",
                            "HTTPPORT=80", "XDBPASSX=***",     "ADMINPASS"};
    for (size_t i = 0; i < texts.size(); i++)
        EXPECT_STREQ(argv[i], wanted[i]) << "argument " << i;
    char out[32];
    ASSERT_EQ(getargs("ADMINPASS", out, sizeof out), 1);
    EXPECT_STREQ(out, "secret");
    ASSERT_EQ(getargs("DBPASS", out, sizeof out), 1);
    EXPECT_STREQ(out, "pw");
    // Back to no arguments for the tests that follow. With argnum at 0 the lookup loops end before
    // they touch args, so the null pointer is not read.
    argnum = 0;
    args = nullptr;
}

// ---- Questions ----

struct AskCase {
    int line;
    std::vector<std::string> argv;
    int mode; // 1: unattended
    const char* key;
    // Also sets the longest visible answer: getparameter takes the smaller of the key's own limit
    // and size - 1.
    uint32_t size;
    int hidden;
    int yesno;
    const char* prompt;
    const char* deflt;  // null: the answer buffer, holding "kavriondb", is its own default
    const char* input;  // standard input
    const char* answer; // wanted
    // The exact console text. An attended prompt starts with a newline and an unattended one does
    // not. Answers from standard input are not echoed by the setup, while those from arguments
    // are.
    const char* shown;  // wanted standard output
    // For a yes/no question 1 or 0; otherwise 0, or -1 when a hidden answer was cut to its buffer.
    int result;
};

// One row for each way an answer can arrive: a typed line, an argument, or the default of an
// unattended run. An argument wins over the other two. The hidden rows mark the border of a
// 32-byte buffer: 31 characters fit and return 0, while 32 are cut to 31 and return -1.
TEST(GetParameter, PromptsAnswersAndDefaults) {
    // clang-format off
    const AskCase cases[] = {
        // Typed answers, the default on an empty line.
        {__LINE__, {}, 0, "HTTPPORT", 16, 0, 0, "Port", "8080", "9090\n", "9090", "\nPort\n-->> [8080] ", 0},
        {__LINE__, {}, 0, "HTTPPORT", 16, 0, 0, "Port", "8080", "\n", "8080", "\nPort\n-->> [8080] ", 0},
        // A last line without its newline is read whole.
        {__LINE__, {}, 0, "HTTPPORT", 16, 0, 0, "Port", "8080", "90901", "90901", "\nPort\n-->> [8080] ", 0},
        {__LINE__, {}, 0, "USESSL", 8, 0, 1, "SSL?", "y", "n", "n", "\nSSL?\n-->> [y] ", 0},
        {__LINE__, {}, 0, "DBNAME", 256, 0, 0, "Name", nullptr, "\n", "kavriondb", "\nName\n-->> [kavriondb] ", 0},
        {__LINE__, {}, 0, "DBNAME", 256, 0, 0, "Name", nullptr, "other\n", "other", "\nName\n-->> [kavriondb] ", 0},
        {__LINE__, {}, 0, "LANG", 64, 0, 0, "", "1", "3\n", "3", "\n-->> [1] ", 0},
        {__LINE__, {}, 0, "DBPASS", 32, 0, 0, "Pass", "", "\n", "", "\nPass\n-->> ", 0},
        // Command-line answers are echoed; hidden ones as stars; cut to the buffer.
        {__LINE__, {"HTTPPORT=81"}, 0, "HTTPPORT", 16, 0, 0, "Port", "8080", "", "81", "\nPort\n-->> [8080] 81\n", 0},
        {__LINE__, {"ADMINPASS=pw"}, 0, "ADMINPASS", 32, 1, 0, "Pass", "", "", "pw", "\nPass\n-->> ********\n", 0},
        // A hidden answer that does not fit is cut and reported with -1.
        {__LINE__, {"ADMINPASS=0123456789012345678901234567890"}, 0, "ADMINPASS", 32, 1, 0, "Pass", "", "",
         "0123456789012345678901234567890", "\nPass\n-->> ********\n", 0},
        {__LINE__, {"ADMINPASS=01234567890123456789012345678901"}, 0, "ADMINPASS", 32, 1, 0, "Pass", "", "",
         "0123456789012345678901234567890", "\nPass\n-->> ********\n", -1},
        {__LINE__, {"HTTPPORT=123456789012345"}, 1, "HTTPPORT", 16, 0, 0, "Port", "8080", "", "123456789012345",
         "Port\n-->> [8080] 123456789012345\n", 0},
        // Unattended defaults: a newline unless the buffer is its own default.
        {__LINE__, {"ALWAYSCONTINUE"}, 1, "HTTPPORT", 16, 0, 0, "Port", "8080", "9\n", "8080", "Port\n-->> [8080] \n", 0},
        {__LINE__, {"ALWAYSCONTINUE"}, 1, "DBNAME", 256, 0, 0, "Name", nullptr, "", "kavriondb", "Name\n-->> [kavriondb] ", 0},
        {__LINE__, {"ALWAYSCONTINUE"}, 1, "USESSL", 8, 0, 1, "SSL?", "y", "", "y", "SSL?\n-->> [y] \n", 1},
        // Yes/no answers on the command line.
        {__LINE__, {"USESSL"}, 1, "USESSL", 8, 0, 1, "SSL?", "y", "", "y", "SSL?\n-->> [y] y\n", 1},
        {__LINE__, {"USESSL=1"}, 1, "USESSL", 8, 0, 1, "SSL?", "y", "", "1", "SSL?\n-->> [y] 1\n", 1},
        {__LINE__, {"USESSL=Y"}, 1, "USESSL", 8, 0, 1, "SSL?", "y", "", "Y", "SSL?\n-->> [y] Y\n", 1},
        {__LINE__, {"USESSL=yes"}, 1, "USESSL", 8, 0, 1, "SSL?", "y", "", "yes", "SSL?\n-->> [y] yes\n", 1},
        {__LINE__, {"USESSL=0"}, 1, "USESSL", 8, 0, 1, "SSL?", "y", "", "0", "SSL?\n-->> [y] 0\n", 0},
        // Typed yes/no answers are read as arguments are.
        {__LINE__, {}, 0, "USESSL", 8, 0, 1, "SSL?", "y", "n\n", "n", "\nSSL?\n-->> [y] ", 0},
        {__LINE__, {}, 0, "USESSL", 8, 0, 1, "SSL?", "y", "\n", "y", "\nSSL?\n-->> [y] ", 1},
        {__LINE__, {}, 0, "USESSL", 8, 0, 1, "SSL?", "y", "yes\n", "yes", "\nSSL?\n-->> [y] ", 1},
        {__LINE__, {}, 0, "USESSL", 8, 0, 1, "SSL?", "y", "NO\n", "NO", "\nSSL?\n-->> [y] ", 0},
    };
    // clang-format on
    for (const AskCase& c : cases) {
        Arguments given(c.argv, c.mode);
        FedStdin input(c.input);
        char answer[1024];
        // Refilled for each row, because it doubles as the default where deflt is null and as old
        // content to be overwritten elsewhere.
        strcpy(answer, "kavriondb");
        // When both pointers are equal, getparameter must not clear the answer before copying the
        // default, or it would wipe the default itself. It then leaves the buffer alone, and in an
        // unattended run it also prints no newline.
        const char* deflt = c.deflt ? c.deflt : answer;
        CapturedStdout output;
        // No row sets the yes-letter here. The row with a bare USESSL expects "y", because an
        // empty yes/no argument is replaced by the content of yes, so that must be "y" at this
        // point.
        int result = getparameter(c.key, answer, c.size, c.hidden, c.prompt, deflt, c.yesno);
        std::string shown = output.Text();
        EXPECT_STREQ(answer, c.answer) << "line " << c.line << ", input \"" << c.input << "\"";
        EXPECT_EQ(shown, c.shown) << "line " << c.line;
        EXPECT_EQ(result, c.result) << "line " << c.line;
    }
}

// A refused line has to be consumed to its end. Were it read only up to the buffer size, the
// remainder of the 16-digit port would be taken as the answer to the repeated question, and later
// answers would shift by one.
TEST(GetParameter, RefusedTypedAnswersAreAskedAgainAndShiftNothing) {
    struct Row {
        int line;
        const char* key;
        // With 64 the buffer would take 63 bytes, but DBUSER has a limit of 62, so the 63-byte
        // line is refused by the key's limit and not by the buffer.
        uint32_t size;
        int yesno;
        const char* input;
        const char* answer; // taken
        const char* frame;  // the refusal shown before it was asked again
        const char* rest;   // left for the next question
    } rows[] = {
        {__LINE__, "HTTPPORT", 16, 0, "1234567890123456\n9090\nnext\n", "9090",
         "Error: the answer to HTTPPORT is 16 bytes long; it can be at most 15.", "next\n"},
        // A key's limit below its buffer's.
        {__LINE__, "DBUSER", 64, 0, "123456789012345678901234567890123456789012345678901234567890123\nkav\n",
         "kav", "Error: the answer to DBUSER is 63 bytes long; it can be at most 62.", ""},
        {__LINE__, "USESSL", 32, 1, "maybe\nn\n", "n",
         "Error: USESSL accepts y, yes, 1 for yes and n, no, 0 for no.", ""},
    };
    for (const Row& r : rows) {
        Arguments given({}, 0);
        // With the letters equal to the English ones, the refusal does not list them separately,
        // which gives "y, yes, 1" and not "y, y, yes, 1".
        strcpy(yes, "y");
        strcpy(noLetter, "n");
        // A refused line must end in a newline with more input after it. RetryOrExit ends the run
        // once standard input has reached its end, and the question would not be asked again.
        FedStdin input(r.input);
        CapturedStdout output;
        char answer[64] = {};
        getparameter(r.key, answer, r.size, 0, "Q", "d", r.yesno);
        EXPECT_STREQ(answer, r.answer) << "line " << r.line;
        // Searched for, not compared whole, because the output also holds the prompt from before
        // and after the refusal.
        EXPECT_NE(output.Text().find(std::string("\n**** ") + r.frame + " ****\n"), std::string::npos)
            << "line " << r.line << ": " << output.Text();
        EXPECT_EQ(input.Rest(), r.rest) << "line " << r.line;
    }
}

// The English words are accepted beside the letter of the language, so an answer file written in
// one language works in another. A bare USESSL is filled with the yes-letter "o" and then read
// like a typed "o".
TEST(GetParameter, YesNoArgumentsMeanTheSameInEveryLanguage) {
    struct Row {
        int line;
        const char* argument;
        int result;
    } rows[] = {{__LINE__, "USESSL=y", 1}, {__LINE__, "USESSL=O", 1},  {__LINE__, "USESSL=1", 1},
                {__LINE__, "USESSL", 1},   {__LINE__, "USESSL=NO", 0}, {__LINE__, "USESSL=n", 0}};
    for (const Row& r : rows) {
        Arguments given({r.argument}, 1);
        strcpy(yes, "o");
        strcpy(noLetter, "n");
        char answer[8];
        CapturedStdout output;
        // yes serves as the default too, but the argument given in each row takes precedence, so
        // the default is merely shown in the prompt.
        EXPECT_EQ(getparameter("USESSL", answer, sizeof answer, 0, "SSL?", yes, 1), r.result)
            << "line " << r.line << ", argument " << r.argument;
    }
}

// An empty value or one starting with "1" means yes by its first byte alone, hence "1abc" is a
// yes. Everything else must equal a whole word, apart from case: "00" is not "0", "ja" is not the
// letter "j", and " y" is refused because blanks are not trimmed. "o" is a yes where it is the
// letter passed in and means neither where the letter is "y".
TEST(ArgumentYesNo, YesNoOrNeither) {
    struct Row {
        int line;
        const char* value;
        const char* yesLetter;
        const char* noLetterOf;
        int meaning;
        // clang-format off
    } rows[] = {
        {__LINE__, "y", "j", "n", 1},    {__LINE__, "YES", "j", "n", 1},  {__LINE__, "j", "j", "n", 1},
        {__LINE__, "J", "j", "n", 1},    {__LINE__, "1", "j", "n", 1},    {__LINE__, "1abc", "j", "n", 1},
        {__LINE__, "", "j", "n", 1},     {__LINE__, "n", "j", "n", 0},    {__LINE__, "No", "j", "n", 0},
        {__LINE__, "0", "j", "n", 0},    {__LINE__, "ja", "j", "n", -1},  {__LINE__, "true", "j", "n", -1},
        {__LINE__, "00", "j", "n", -1},  {__LINE__, "nein", "j", "n", -1}, {__LINE__, "o", "o", "n", 1},
        {__LINE__, "oui", "o", "n", -1}, {__LINE__, "s", "s", "n", 1},    {__LINE__, "o", "y", "n", -1},
        {__LINE__, "x", "y", "x", 0},    {__LINE__, " y", "y", "n", -1},
    };
    // clang-format on
    for (const Row& r : rows) {
        EXPECT_EQ(ArgumentYesNo(r.value, r.yesLetter, r.noLetterOf), r.meaning)
            << "line " << r.line << ", value \"" << r.value << "\"";
    }
}

// The translation of "yes" may hold several words separated by "/", so Spanish takes both
// spellings. Case folding covers Latin-1: the capital in "S\xc3\x8d" is 0xCD, and adding 32 gives
// 0xED, the small letter of the dictionary. A mere beginning of a word, such as "ou" for "oui", is
// refused because the answer ends before the word does.
TEST(ArgumentYesNo, TheWordsOfTheCurrentLanguage) {
    initLanguages();
    // Kept to be put back at the end, since the encoding is a global that decides how ToPacked
    // reads the answers.
    const int encoding = EncodingType;
    EncodingType = 2; // answers in UTF-8
    struct Row {
        int line;
        const char* lang;
        const char* value;
        int meaning;
        // clang-format off
    } rows[] = {
        {__LINE__, "de", "ja", 1},   {__LINE__, "de", "JA", 1},    {__LINE__, "de", "Nein", 0},
        {__LINE__, "de", "jein", -1}, {__LINE__, "de", "oui", -1},  {__LINE__, "fr", "oui", 1},
        {__LINE__, "fr", "NON", 0},  {__LINE__, "fr", "ou", -1},    {__LINE__, "es", "s\xc3\xad", 1},
        {__LINE__, "es", "S\xc3\x8d", 1}, {__LINE__, "es", "si", 1}, {__LINE__, "es", "no", 0},
        {__LINE__, "ja", "\xe3\x81\xaf\xe3\x81\x84", 1}, {__LINE__, "ja", "\xe3\x81\xaf", -1},
        {__LINE__, "ja", "\xe3\x81\x84\xe3\x81\x84\xe3\x81\x88", 0}, {__LINE__, "en", "ja", -1},
    };
    // clang-format on
    for (const Row& r : rows) {
        // The language must be set first: i18n picks the prompt by it, both letters are taken from
        // that prompt, and ArgumentYesNo looks up the translated words with it again.
        CurrLangID = LangIdOf(r.lang);
        char yesLetter[3], noLetterOf[3];
        DeriveYesLetter(i18n("Do you want to continue (y/n) ?"), yesLetter);
        DeriveNoLetter(i18n("Do you want to continue (y/n) ?"), noLetterOf);
        EXPECT_EQ(ArgumentYesNo(r.value, yesLetter, noLetterOf), r.meaning)
            << "line " << r.line << ", " << r.lang << " \"" << r.value << "\"";
    }
    // The refusals list the letter and words of the language before the English ones.
    CurrLangID = LangIdOf("es");
    strcpy(yes, "s");
    strcpy(noLetter, "n");
    // YesNoWords bounds its writes by kLogMax + 1 and is not told the size of the buffers, so each
    // must have at least that many bytes.
    std::vector<char> yesWords(kLogMax + 1), noWords(kLogMax + 1);
    YesNoWords(yesWords.data(), noWords.data());
    char shown[64];
    // The lists are packed text and have to be converted before they can be compared with UTF-8.
    // The letter "s" comes first since it differs from "y". For no, both the letter and the
    // translation equal the English ones and are left out, so just "n, no, 0" remains.
    UniToUtf8(yesWords.data(), shown);
    EXPECT_STREQ(shown, "s, s\xc3\xad, si, y, yes, 1");
    UniToUtf8(noWords.data(), shown);
    EXPECT_STREQ(shown, "n, no, 0");
    CurrLangID = LangIdOf("en");
    strcpy(yes, "y");
    EncodingType = encoding;
}

// Runs statement in a death test with the console output on standard error,
// where the death test looks for the message.
void ExpectRefused(const std::function<void()>& statement, const char* message) {
    // The statement runs in a child process, so its exit and its redirected output do not touch
    // the test itself, while globals set beforehand are visible to it. The message is a regular
    // expression that may match anywhere in the output, which is why some callers escape dots and
    // stars.
    EXPECT_EXIT(
        {
            dup2(2, 1);
            statement();
        },
        testing::ExitedWithCode(255), message);
}

// getargs has already cut the value to 15 bytes, so the buffer alone would look acceptable. The
// length is measured on the argument itself, 16 against a limit of 15, and an unattended run
// cannot ask again and exits.
TEST(GetParameterDeathTest, OverlongArgumentsEndTheRun) {
    Arguments given({"HTTPPORT=1234567890123456"}, 1);
    char port[16];
    ExpectRefused([&] { getparameter("HTTPPORT", port, sizeof port, 0, "Port", "8080", 0); },
                  "Error: the answer to HTTPPORT is 16 bytes long; it can be at most 15.");
}

TEST(GetParameterDeathTest, RefusesAYesNoArgumentThatMeansNeither) {
    // Run in German: the yes-letter is "j".
    auto german = [](const std::vector<std::string>& argv) {
        // Held by pointer so that the arguments outlive the lambda and last until the caller's
        // block ends.
        auto given = std::make_unique<Arguments>(argv, 1);
        strcpy(yes, "j");
        strcpy(noLetter, "n");
        return given;
    };
    {
        // Only the letter is German here, the current language is not switched. So "j" is listed
        // first among the accepted words, but "ja" is no known word and is refused.
        auto given = german({"ALWAYSCONTINUE", "USESSL=ja"});
        char answer[8];
        ExpectRefused([&] { getparameter("USESSL", answer, sizeof answer, 0, "SSL?", yes, 1); },
                      "Error: USESSL accepts j, y, yes, 1 for yes and n, no, 0 for no\\. "
                      "\\*\\*\\*\\*");
    }
    {
        // "J" passes because case is ignored, and the bare STARTSERVICES means yes, which leaves
        // CREATESCRIPTS as the one answer to refuse.
        auto given = german({"USESSL=J", "CREATESCRIPTS=true", "STARTSERVICES"});
        ExpectRefused(CheckYesNoArguments, "Error: CREATESCRIPTS accepts");
    }
    // HTTPPORT=abc does not matter to this check, which passes over keys that are not of the
    // yes/no kind.
    auto given = german({"USESSL=J", "CREATESCRIPTS=n", "STARTSERVICES", "HTTPPORT=abc"});
    CheckYesNoArguments(); // returns: every yes/no argument means yes or no
}

// The end of input must not be mistaken for an empty line, which would take the default. In the
// last row the first question gets "3" and the second one meets the end.
TEST(GetParameterDeathTest, EndOfInputEndsAnAttendedRun) {
    struct Row {
        int line;
        int hidden;
        const char* input;
    } rows[] = {{__LINE__, 0, ""}, {__LINE__, 1, ""}, {__LINE__, 0, "3\n"}};
    for (const Row& r : rows) {
        Arguments given({}, 0);
        FedStdin input(r.input);
        char answer[16];
        // The check is inside a helper shared by several tests, so the trace adds the row to a
        // failure message.
        SCOPED_TRACE("line " + std::to_string(r.line));
        // Without a controlling terminal the password is read from standard input.
        ExpectRefused(
            [&] {
                // Leaving the session makes opening /dev/tty fail, so the hidden rows fall back to
                // the fed input and do not wait at the developer's terminal.
                setsid();
                getparameter("LANG", answer, sizeof answer, r.hidden, "", "1", 0);
                getparameter("HTTPPORT", answer, sizeof answer, r.hidden, "Port", "8080", 0);
            },
            "Error: end of input before the answer; the setup stops here\\.");
    }
}

// ---- Yes-letter ----

std::string Packed(const std::vector<uint16_t>& characters) {
    // Each character is appended up to the end pointer UniPack returns, since packed characters
    // differ in length.
    std::string text;
    for (uint16_t c : characters) {
        char bytes[4] = {};
        char* end = UniPack(bytes, c);
        text.append(bytes, size_t(end - bytes));
    }
    return text;
}

// The yes-letter follows the first "(", and the no-letter follows the first "/" after that "(", so
// the slash in "a/b Continue (s/x) ?" is ignored. Where a mark is not found or the text ends right
// behind it, the letters fall back to "y" and "n".
TEST(DeriveLetters, TakeTheCharactersAfterTheParenthesisAndTheSlash) {
    struct Row {
        int line;
        std::string prompt;
        char yesLetter, noLetterOf;
        // clang-format off
    } rows[] = {
        {__LINE__, "Do you want to continue (y/n) ?", 'y', 'n'},
        {__LINE__, "Voulez-vous continuer (o/n) ?", 'o', 'n'},
        {__LINE__, "Weiter (j/n) (y/n)?", 'j', 'n'},
        {__LINE__, "a/b Continue (s/x) ?", 's', 'x'},
        // A character whose packed form has "(" as its second byte is no parenthesis.
        {__LINE__, Packed({0x0128, 'x', '(', 's', '/', 'n', ')'}), 's', 'n'},
        // A letter beyond Latin-1 gives its low byte.
        {__LINE__, Packed({'(', 0x0434, '/', 0x043D, ')'}), 0x34, 0x3D},
        {__LINE__, "No parenthesis / at all", 'y', 'n'},
        {__LINE__, "(y) no slash", 'y', 'n'},
        {__LINE__, "Ends with (", 'y', 'n'},
        {__LINE__, "Ends with (y/", 'y', 'n'},
    };
    // clang-format on
    for (const Row& r : rows) {
        // Filled with marks so that the checks of the second byte show that the terminator was
        // really written.
        char yesOut[3] = {'?', '?', '?'};
        char noOut[3] = {'?', '?', '?'};
        DeriveYesLetter(r.prompt.c_str(), yesOut);
        DeriveNoLetter(r.prompt.c_str(), noOut);
        EXPECT_EQ(yesOut[0], r.yesLetter) << "line " << r.line << ", prompt " << r.prompt;
        EXPECT_EQ(noOut[0], r.noLetterOf) << "line " << r.line << ", prompt " << r.prompt;
        EXPECT_EQ(yesOut[1], '\0') << "line " << r.line;
        EXPECT_EQ(noOut[1], '\0') << "line " << r.line;
    }
}

// ---- Checks of answers ----

TEST(Checks, AcceptWhatTheFilesCanHoldAndSayWhyNot) {
    // A port must be one to five digits before it is converted. That keeps out "+80", which
    // strtoul would accept, and 4294967377, which is 2^32 + 81 and would become 81 in 32 bits.
    // 99999 passes the digit count and fails the range, while "08080" is accepted with its leading
    // zero. Bytes of UTF-8 letters are not control characters, because they are compared as
    // unsigned values.
    struct Row {
        int line;
        AnswerCheck check;
        const char* value;
        const char* shown; // "" when accepted
        // clang-format off
    } rows[] = {
        {__LINE__, CheckPort, "1", ""},
        {__LINE__, CheckPort, "65535", ""},
        {__LINE__, CheckPort, "08080", ""},
        {__LINE__, CheckPort, "0", "\n**** Error: KEY must be a port number from 1 to 65535. ****\n"},
        {__LINE__, CheckPort, "65536", "\n**** Error: KEY must be a port number from 1 to 65535. ****\n"},
        {__LINE__, CheckPort, "99999", "\n**** Error: KEY must be a port number from 1 to 65535. ****\n"},
        {__LINE__, CheckPort, "", "\n**** Error: KEY must be a port number from 1 to 65535. ****\n"},
        {__LINE__, CheckPort, "abc", "\n**** Error: KEY must be a port number from 1 to 65535. ****\n"},
        {__LINE__, CheckPort, "+80", "\n**** Error: KEY must be a port number from 1 to 65535. ****\n"},
        {__LINE__, CheckPort, "80 ", "\n**** Error: KEY must be a port number from 1 to 65535. ****\n"},
        {__LINE__, CheckPort, "4294967377", "\n**** Error: KEY must be a port number from 1 to 65535. ****\n"},
        {__LINE__, CheckQuotable, "/opt/my server $x 'q' d\xc3\xa9j\xc3\xa0", ""},
        {__LINE__, CheckQuotable, "a\"b", "\n**** Error: KEY cannot contain \", \\ or a control character. ****\n"},
        {__LINE__, CheckQuotable, "a\\b", "\n**** Error: KEY cannot contain \", \\ or a control character. ****\n"},
        {__LINE__, CheckQuotable, "a\nb", "\n**** Error: KEY cannot contain \", \\ or a control character. ****\n"},
        {__LINE__, CheckQuotable, "a\tb", "\n**** Error: KEY cannot contain \", \\ or a control character. ****\n"},
        {__LINE__, CheckQuotable, "a\x7f", "\n**** Error: KEY cannot contain \", \\ or a control character. ****\n"},
        {__LINE__, CheckOneLine, "derby://h:1/db;create=true \"q\" \\", ""},
        {__LINE__, CheckOneLine, "db\rODBC_Password=x", "\n**** Error: KEY cannot contain a control character such as a line break. ****\n"},
    };
    // clang-format on
    for (const Row& r : rows) {
        CapturedStdout output;
        int result = r.check("KEY", r.value);
        EXPECT_EQ(output.Text(), r.shown) << "line " << r.line;
        // The expected result follows from the text: a check that prints nothing returns 0, and
        // one that prints a frame returns -1.
        EXPECT_EQ(result, r.shown[0] ? -1 : 0) << "line " << r.line;
    }
}

// Both refused lines are short enough for getparameter, so it is CheckPort that rejects them. The
// prompt shows 8080 again and not the refused text, because the default is kept apart from the
// answer buffer. That makes three prompts with two frames between them.
TEST(AskChecked, AsksAgainUntilTheCheckAccepts) {
    Arguments given({}, 0);
    FedStdin input("abc\n70000\n8081\n");
    CapturedStdout output;
    char port[16];
    AskChecked("HTTPPORT", port, sizeof port, "Port", "8080", CheckPort);
    const std::string frame =
        "\n**** Error: HTTPPORT must be a port number from 1 to 65535. ****\n";
    const std::string prompt = "\nPort\n-->> [8080] ";
    EXPECT_EQ(output.Text(), prompt + frame + prompt + frame + prompt);
    EXPECT_STREQ(port, "8081");
}

// ---- Error frame and retries ----

TEST(SetupErrLog2, JoinsBothTextsInTheFrameAndCutsWithinItsBuffer) {
    {
        CapturedStdout output;
        setupErrLog2("You must be root to launch the setup of the product: ", "Kavrion");
        EXPECT_EQ(output.Text(),
                  "\n**** You must be root to launch the setup of the product: Kavrion ****\n");
    }
    // The two texts are joined in 1024 bytes including the NUL. The first 1023 letters fill that,
    // and nothing of "tail" is left.
    std::string longText(3000, 'a');
    CapturedStdout output;
    setupErrLog2(longText.c_str(), "tail");
    EXPECT_EQ(output.Text(), "\n**** " + std::string(1023, 'a') + " ****\n");
}

// RetryOrExit comes back only if another answer can still arrive. The first three cases each leave
// one reason to stop: an unattended run, an answer fixed by an argument, and standard input at its
// end.
TEST(RetryOrExitDeathTest, StopsWhereTheRetryCouldNotGetAnotherAnswer) {
    {
        Arguments given({"ALWAYSCONTINUE"}, 1);
        // The empty pattern matches any output, so this case checks just the exit code.
        EXPECT_EXIT(RetryOrExit("INSTALLDIR"), testing::ExitedWithCode(255), "");
    }
    {
        Arguments given({"INSTALLDIR=/nowhere"}, 0);
        EXPECT_EXIT(
            {
                dup2(2, 1);
                RetryOrExit("INSTALLDIR");
            },
            testing::ExitedWithCode(255),
            "Error: the answer given on the command line was refused");
    }
    {
        // An argument for another key must not count as an answer to INSTALLDIR, so the call gets
        // as far as the check of standard input.
        Arguments given({"DATADIR=/x"}, 0);
        FedStdin input("");
        char scratch[8];
        // Empty input alone is not enough: feof reports the end only after a read has run into it.
        ASSERT_EQ(fgets(scratch, sizeof scratch, stdin), nullptr);
        EXPECT_EXIT(RetryOrExit("INSTALLDIR"), testing::ExitedWithCode(255), "");
    }
    Arguments given({"DATADIR=/x"}, 0);
    FedStdin input("more\n");
    RetryOrExit("INSTALLDIR"); // returns: the question may be asked again
}

// ---- Language codes ----

TEST(ChooseLanguage, NumbersCodesAndLocaleNames) {
    // Digits are menu numbers from 1 to 10. Other text is tried as a whole code, then as a locale
    // name. "de_AT" gives 4 because "de" is a code of its own and takes any country, whereas
    // "pt_BR" is joined to "ptBR" for 6 and "pt_PT" finds no such code. "de_" has an empty
    // country, and in "German" and "de DE" the text after two letters starts with neither a
    // separator, "." nor "@", so they are refused.
    struct Row {
        int line;
        const char* answer;
        int number; // 0: refused
        // clang-format off
    } rows[] = {
        {__LINE__, "3", 3},      {__LINE__, "10", 10},   {__LINE__, "", 1},         {__LINE__, "fr", 3},
        {__LINE__, "FR", 3},     {__LINE__, "Fr", 3},    {__LINE__, "ptBR", 6},     {__LINE__, "ptbr", 6},
        {__LINE__, "pt_BR", 6},  {__LINE__, "zhtw", 10}, {__LINE__, "zh_TW.UTF-8", 10},
        {__LINE__, "zh-cn", 9},  {__LINE__, "de_DE.UTF-8", 4}, {__LINE__, "de_AT", 4},
        {__LINE__, "fr_FR", 3},  {__LINE__, "en_US.UTF-8@euro", 1}, {__LINE__, "ja_JP.eucJP", 8},
        // Refused: no language of the menu, or not all of it.
        {__LINE__, "0", 0},      {__LINE__, "11", 0},    {__LINE__, "-2", 0},       {__LINE__, " 2", 0},
        {__LINE__, "2abc", 0},   {__LINE__, "4x", 0},    {__LINE__, "t", 0},        {__LINE__, "j", 0},
        {__LINE__, "r", 0},      {__LINE__, "pt", 0},    {__LINE__, "zh", 0},       {__LINE__, "pt_PT", 0},
        {__LINE__, "zh_HK.UTF-8", 0}, {__LINE__, "German", 0}, {__LINE__, "nl_NL", 0}, {__LINE__, "de_", 0},
        {__LINE__, "C", 0},      {__LINE__, "de DE", 0},
    };
    // clang-format on
    for (const Row& r : rows) {
        EXPECT_EQ(ChooseLanguage(r.answer), r.number)
            << "line " << r.line << ", answer \"" << r.answer << "\"";
    }
}

// ---- Shell quoting ----

TEST(ShellQuote, QuotesForTheShell) {
    // Inside single quotes the shell takes everything literally except the quote itself. That one
    // becomes four characters: close the quotes, an escaped quote, open them again.
    struct Row {
        int line;
        const char* text;
        const char* quoted;
        // clang-format off
    } rows[] = {
        {__LINE__, "/usr/bin/java", "'/usr/bin/java'"},
        {__LINE__, "", "''"},
        {__LINE__, "it's", "'it'\\''s'"},
        {__LINE__, "/opt/my server", "'/opt/my server'"},
    };
    // clang-format on
    for (const Row& r : rows) {
        char out[64];
        ASSERT_EQ(ShellQuote(r.text, out, sizeof out), 0) << "line " << r.line;
        EXPECT_STREQ(out, r.quoted) << "line " << r.line << ", text " << r.text;
    }
}

TEST(ShellQuote, TheShellGetsBackExactlyTheText) {
    // The commands run inside this directory, so a text that escaped its quotes would leave the
    // file "pwned" here, where the last check looks for it.
    setup_test::TempDir dir;
    const char* texts[] = {
        "a b",        "it's", "''", "$(touch pwned)", "`touch pwned`", "a\"b\\c", "x; touch pwned",
        "line\nnext", "*",    "-n"};
    for (const char* text : texts) {
        char quoted[256];
        ASSERT_EQ(ShellQuote(text, quoted, sizeof quoted), 0) << text;
        // The format '%s' adds no newline and keeps printf from interpreting the text, so the
        // output can be compared byte for byte. The directory is quoted by hand, so its path must
        // not contain a single quote.
        std::string command = "cd '" + dir.path + "' && printf '%s' " + quoted;
        FILE* shell = popen(command.c_str(), "r");
        ASSERT_NE(shell, nullptr);
        std::string got;
        // c is an int so that EOF stays distinct from each byte value, and reading by character
        // keeps the line break in "line\nnext".
        for (int c; (c = fgetc(shell)) != EOF;)
            got += char(c);
        pclose(shell);
        EXPECT_EQ(got, text) << "quoted " << quoted;
    }
    EXPECT_NE(access((dir / "pwned").c_str(), F_OK), 0) << "a quoted text ran a command";
}

TEST(ShellQuote, RefusesWhatDoesNotFit) {
    // Seven bytes hold "abcd" exactly: four letters, two quotes and the NUL. "abcde" lacks room
    // for the closing quote. "a'b" is shorter but needs nine bytes, since its quote takes four. On
    // failure the buffer is emptied, so no half-quoted text can reach a command.
    char out[7];
    EXPECT_EQ(ShellQuote("abcd", out, sizeof out), 0);
    EXPECT_STREQ(out, "'abcd'");
    EXPECT_EQ(ShellQuote("abcde", out, sizeof out), -1);
    EXPECT_STREQ(out, "");
    EXPECT_EQ(ShellQuote("a'b", out, sizeof out), -1);
    EXPECT_STREQ(out, "");
}

} // namespace
