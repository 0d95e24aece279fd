// guide_test.cpp -- the user's guide in README.md held against the program:
// its key and status tables against what qensetup --help lists and what the
// setup's sources can end with, and its statements on how a run ends.
#include <unistd.h>

#include <cctype>
#include <csignal>
#include <cstdio>
#include <filesystem>
#include <map>
#include <regex>
#include <set>
#include <sstream>
#include <string>
#include <vector>

#include "road.h"
#include "sandbox.h"

namespace fs = std::filesystem;
using namespace e2e;

namespace {

// ---------------------------------------------------------------------------
// Reading the guide and --help

std::string Trim(const std::string& s) {
    // An all-blank string makes both searches return npos, so the test on a keeps substr from
    // being called with it. Carriage returns are not stripped, just blanks and tabs.
    const size_t a = s.find_first_not_of(" \t");
    const size_t b = s.find_last_not_of(" \t");
    return a == std::string::npos ? "" : s.substr(a, b - a + 1);
}

// Newlines are dropped and a final newline adds no empty line: "a\n\nb\n" gives "a", "" and "b".
// The empty lines in between must stay, because TableUnder and HelpPart recognise the end of a
// table or part by them.
std::vector<std::string> Lines(const std::string& text) {
    std::vector<std::string> lines;
    size_t pos = 0;
    while (pos < text.size()) {
        size_t nl = text.find('\n', pos);
        if (nl == std::string::npos) nl = text.size();
        lines.push_back(text.substr(pos, nl - pos));
        pos = nl + 1;
    }
    return lines;
}

// The rows of the first table under the heading, each as its cells; the
// header row first.
std::vector<std::vector<std::string>> TableUnder(const std::string& markdown,
                                                 const std::string& heading) {
    // The heading has to match its whole line. Blank lines and prose between the heading and the
    // table are passed over as long as rows is empty. After the first row, a line that doesn't
    // start with a bar ends the search, so a second table in the same section is not read.
    std::vector<std::vector<std::string>> rows;
    bool inside = false;
    for (const std::string& line : Lines(markdown)) {
        if (line == heading) {
            inside = true;
        } else if (inside && line.starts_with("#")) {
            // A heading of any level ends the section, so a section without a table gives no rows
            // instead of those of the next one.
            break;
        } else if (inside && line.starts_with("|")) {
            // This drops the rule under the header row. The test looks at the whole line, so a
            // data row must not contain three hyphens in a row, or it is dropped too.
            if (line.find("---") != std::string::npos) continue;
            std::vector<std::string> cells;
            // Starting at 1 skips the leading bar, and a cell counts once its closing bar is
            // found: "| a | b |" gives "a" and "b". Each row therefore has to end with a bar to
            // keep its last cell.
            size_t pos = 1;
            for (size_t bar; (bar = line.find('|', pos)) != std::string::npos; pos = bar + 1) {
                cells.push_back(Trim(line.substr(pos, bar - pos)));
            }
            rows.push_back(cells);
        } else if (inside && !rows.empty()) {
            break; // the table has ended
        }
    }
    return rows;
}

// The words of a cell: split at blanks and punctuation, backquotes dropped.
std::set<std::string> Words(const std::string& text) {
    std::set<std::string> words;
    std::string word;
    // The added blank flushes the last word, which would otherwise be lost when the text ends
    // without a separator.
    for (char c : text + " ") {
        if (std::isspace(static_cast<unsigned char>(c)) ||
            std::string(",;:()`").find(c) != std::string::npos) {
            if (!word.empty()) words.insert(word);
            word.clear();
        } else {
            word += c;
        }
    }
    return words;
}

// The numbers written in text (8080, 127.0.0.1, 31), without the ends of
// ranges ("1-65535" states what is accepted, not a default or a limit).
std::set<std::string> Numbers(const std::string& text) {
    // The second group is the number and the first the character before it, which may not be a
    // word character, dot or hyphen. In "1-65535" the 1 fails on the hyphen after it and 65535 on
    // the one before it. In "at most 31." the closing dot is left out, since a number has to end
    // with a digit.
    static const std::regex number(R"((^|[^\w.-])(\d[\d.]*\d|\d)(?![\w-]))");
    std::set<std::string> found;
    for (std::sregex_iterator it(text.begin(), text.end(), number), end; it != end; ++it) {
        found.insert((*it)[2]);
    }
    return found;
}

// The output of qensetup --help. It writes nothing and needs no rights;
// still, as root it runs only in a sandbox.
std::string Help() {
    // EXPECT is used in both branches because a fatal ASSERT can't return from a function that has
    // a string result. SetUp turns a failure recorded here into a fatal one.
    if (geteuid() == 0) {
        Sandbox box;
        RunPlan plan;
        plan.args = {"--help"};
        const RunResult r = box.Run(plan);
        EXPECT_EQ(r.status, 0) << r.Describe();
        return r.out;
    }
    std::string text;
    // The single quotes let the shell take a program path with blanks as one word. Only standard
    // output comes through the pipe.
    FILE* out = popen((std::string("'") + SetupProgram() + "' --help").c_str(), "r");
    if (!out) return text;
    char buffer[4096];
    // The pipe is read to its end before pclose, so a long help text cannot block the program on a
    // full pipe. pclose gives a wait status, which is 0 just for a normal exit with status 0.
    for (size_t n; (n = fread(buffer, 1, sizeof buffer, out)) > 0;) text.append(buffer, n);
    EXPECT_EQ(pclose(out), 0) << text;
    return text;
}

std::string Guide() {
    // An unreadable file becomes an empty string here, which SetUp reports together with the
    // directory that was searched.
    return ReadFile(std::string(GUIDE_SOURCE_DIR) + "/README.md").value_or("");
}

// The lines of --help after the line that starts with title, up to an empty line.
std::vector<std::string> HelpPart(const std::string& help, const std::string& title) {
    // The title line is matched by its beginning and is not part of the result. If the title is
    // not found the result is empty, so the callers' tests check that something was parsed before
    // they trust a comparison.
    std::vector<std::string> part;
    bool inside = false;
    for (const std::string& line : Lines(help)) {
        if (line.starts_with(title)) {
            inside = true;
        } else if (inside && line.empty()) {
            break;
        } else if (inside) {
            part.push_back(line);
        }
    }
    return part;
}

struct HelpKey {
    std::string shown; // the default after "="
    std::string text;  // the whole entry
};

// The keys of --help: "  KEY=default  what", continued on lines indented further.
std::map<std::string, HelpKey> HelpKeys(const std::string& help) {
    // Exactly two blanks must come before the key, which is what tells an entry from its
    // continuation lines. The default runs to the next blank and may be empty: "  DBPASS=  text"
    // gives the key DBPASS with an empty default.
    static const std::regex entry(R"(^  ([A-Z]+)=(\S*)(.*)$)");
    std::map<std::string, HelpKey> keys;
    std::string last;
    for (const std::string& line : HelpPart(help, "Parameters and their defaults:")) {
        std::smatch m;
        if (std::regex_match(line, m, entry)) {
            last = m[1];
            keys[last] = {m[2], line};
        } else if (!last.empty()) {
            // Continuation lines are joined to the entry because limits written there count in the
            // number comparison too. Lines before the first key belong to no entry and are
            // dropped.
            keys[last].text += "\n" + line;
        }
    }
    return keys;
}

// The statuses of --help, as the shell shows them: "  255  what".
std::set<int> HelpStatuses(const std::string& help) {
    std::set<int> statuses;
    static const std::regex entry(R"(^  (\d+) .*)");
    for (const std::string& line : HelpPart(help, "Exit status:")) {
        std::smatch m;
        if (std::regex_match(line, m, entry)) statuses.insert(std::stoi(m[1]));
    }
    return statuses;
}

// A set is turned into one line so that a failed comparison with "(none)" prints the offending
// items themselves. The set's order makes the text stable: the statuses 255 and 1 come out as "1
// 255".
template <class T> std::string Listed(const std::set<T>& items) {
    std::string text;
    for (const auto& item : items) {
        std::ostringstream one;
        one << item;
        text += (text.empty() ? "" : " ") + one.str();
    }
    return text.empty() ? "(none)" : text;
}

// The difference is one-sided: {1, 2} minus {2, 3} is {1}, and the 3 goes unnoticed. This is why
// the tests below call it twice with the arguments swapped.
template <class T> std::set<T> Minus(const std::set<T>& a, const std::set<T>& b) {
    std::set<T> rest;
    for (const T& x : a)
        if (!b.count(x)) rest.insert(x);
    return rest;
}

// Both texts are read anew for each test. A fatal failure in SetUp keeps the test body from
// running, so the bodies can rely on a guide that isn't empty and a help run that recorded no
// failure.
class GuideAndHelp : public ::testing::Test {
  protected:
    void SetUp() override {
        guide = Guide();
        ASSERT_FALSE(guide.empty()) << "cannot read README.md in " << GUIDE_SOURCE_DIR;
        help = Help();
        ASSERT_FALSE(HasFailure()) << "qensetup --help failed";
    }
    std::string guide, help;
};

TEST_F(GuideAndHelp, KeyTableHasEveryKeyOfHelpWithItsDefaultAndLimit) {
    const auto table = TableUnder(guide, "### Keys");
    ASSERT_GT(table.size(), 1u) << "no key table under \"### Keys\"";
    // The column is found by its header text, so columns can be reordered in the guide. Without
    // such a header the loop stops at the row's size, and the assertion below ends the test before
    // the index is used.
    size_t defaultColumn = 0;
    while (defaultColumn < table[0].size() && table[0][defaultColumn] != "Default")
        defaultColumn++;
    ASSERT_LT(defaultColumn, table[0].size()) << "the key table has no column \"Default\"";

    const std::map<std::string, HelpKey> helpKeys = HelpKeys(help);
    ASSERT_FALSE(helpKeys.empty()) << help;
    std::set<std::string> inHelp, inGuide;
    for (const auto& [key, entry] : helpKeys)
        inHelp.insert(key);

    // Keys count when they stand in backquotes in the first cell. One row may name several keys;
    // each is then checked against the same default cell and the same numbers.
    static const std::regex quotedKey("`([A-Z]+)`");
    for (size_t r = 1; r < table.size(); r++) {
        const auto& row = table[r];
        // Besides the default cell, this also covers row[0] below, as a row longer than
        // defaultColumn has at least one cell.
        ASSERT_GT(row.size(), defaultColumn) << "a short row of the key table";
        // The cells are joined with a separator so that numbers at the edges of two neighbouring
        // cells do not run together into one.
        std::string whole;
        for (const std::string& cell : row)
            whole += cell + " | ";
        const std::string& dflt = row[defaultColumn];
        for (std::sregex_iterator it(row[0].begin(), row[0].end(), quotedKey), end; it != end;
             ++it) {
            const std::string key = (*it)[1];
            inGuide.insert(key);
            const auto found = helpKeys.find(key);
            // A key unknown to --help has nothing to be compared with here. It is already in
            // inGuide, so the last check of the test reports it.
            if (found == helpKeys.end()) continue;
            SCOPED_TRACE(key + ": the guide says \"" + whole + "\", --help says \"" +
                         found->second.text + "\"");
            // --help shows "y" for yes and "." for the current directory.
            const std::string shown = found->second.shown == "y"   ? "yes"
                                      : found->second.shown == "." ? "the current directory"
                                                                   : found->second.shown;
            // Words splits at blanks, so a default of several words, such as "the current
            // directory", can't be found as one word and is searched as a substring. Single words
            // are compared whole: 80 must not pass because the cell says 8080. An empty default is
            // not compared.
            if (shown.find(' ') != std::string::npos) {
                EXPECT_NE(dflt.find(shown), std::string::npos) << "the default differs";
            } else if (!shown.empty()) {
                EXPECT_TRUE(Words(dflt).count(shown)) << "the default differs";
            }
            // Every number of a default or a limit is said on both sides.
            const std::set<std::string> guideNumbers = Numbers(whole),
                                        helpNumbers = Numbers(found->second.text);
            EXPECT_EQ(Listed(Minus(guideNumbers, helpNumbers)), "(none)")
                << "numbers only in the guide";
            EXPECT_EQ(Listed(Minus(helpNumbers, guideNumbers)), "(none)")
                << "numbers only in --help";
        }
    }
    EXPECT_EQ(Listed(Minus(inHelp, inGuide)), "(none)")
        << "keys of --help missing from the guide's table";
    EXPECT_EQ(Listed(Minus(inGuide, inHelp)), "(none)")
        << "keys of the guide's table that --help does not know";
}

TEST_F(GuideAndHelp, StatusTableHasEveryStatusTheProgramCanEndWith) {
    const auto table = TableUnder(guide, "### Exit statuses");
    ASSERT_GT(table.size(), 1u) << "no status table under \"### Exit statuses\"";
    std::set<int> inGuide;
    for (size_t r = 1; r < table.size(); r++) {
        const std::string& first = table[r][0];
        // This check comes before stoi, which throws on text without a number. It also refuses a
        // leading minus sign, so the guide has to give statuses as the shell shows them, 255 and
        // not -1. Text after the digits is allowed.
        ASSERT_TRUE(!first.empty() && std::isdigit(static_cast<unsigned char>(first[0]))) << first;
        inGuide.insert(std::stoi(first));
    }
    const std::set<int> inHelp = HelpStatuses(help);
    ASSERT_FALSE(inHelp.empty()) << help;
    EXPECT_EQ(Listed(Minus(inHelp, inGuide)), "(none)")
        << "statuses of --help missing from the guide";
    EXPECT_EQ(Listed(Minus(inGuide, inHelp)), "(none)")
        << "statuses of the guide that --help does not list";
}

// ---------------------------------------------------------------------------
// Every end of the setup is in the table that --help lists

// Source text with comments, string and character literals blanked out.
std::string CodeOnly(const std::string& text) {
    // Characters are overwritten, not removed, so words on either side of a comment do not join.
    // Without this step, an exit call or a constant mentioned in a comment or message would be
    // taken for real code.
    std::string out = text;
    for (size_t i = 0; i < out.size(); i++) {
        if (out.compare(i, 2, "//") == 0) {
            while (i < out.size() && out[i] != '\n')
                out[i++] = ' ';
        } else if (out.compare(i, 2, "/*") == 0) {
            const size_t end = out.find("*/", i + 2);
            const size_t stop = end == std::string::npos ? out.size() : end + 2;
            for (; i < stop; i++)
                if (out[i] != '\n') out[i] = ' ';
            i--;
        } else if (out[i] == '"' || out[i] == '\'') {
            const char quote = out[i];
            for (i++; i < out.size() && out[i] != quote; i++) {
                // The backslash and the character after it are consumed together, so an escaped
                // quote does not end the literal. The enclosing quotes themselves stay in the
                // output; the outer increment steps over the closing one.
                if (out[i] == '\\') out[i++] = ' ';
                if (i < out.size()) out[i] = ' ';
            }
        }
    }
    return out;
}

// The setup's own sources, without its tests.
std::vector<fs::path> SetupSources() {
    std::vector<fs::path> files;
    for (const auto& e : fs::directory_iterator(std::string(GUIDE_SOURCE_DIR) + "/setup")) {
        const std::string name = e.path().filename();
        const bool code = name.ends_with(".cpp") || name.ends_with(".h");
        if (code && !name.ends_with("_test.cpp") && name != "test_support.h")
            files.push_back(e.path());
    }
    return files;
}

TEST_F(GuideAndHelp, EveryExitOfTheSetupPassesAStatusThatHelpLists) {
    const std::set<int> listed = HelpStatuses(help);
    // The word boundary before the call names keeps atexit( from counting as exit(. The argument
    // is matched without parentheses inside it and without the blanks around it.
    static const std::regex constant(R"(\bconstexpr\s+int\s+(kExit\w+)\s*=\s*(-?\d+)\s*;)");
    static const std::regex ending(
        R"(\b(exit|_exit|_Exit|quick_exit|abort)\s*\(\s*([^()]*?)\s*\))");
    const std::vector<fs::path> files = SetupSources();
    ASSERT_FALSE(files.empty());
    std::map<std::string, int> statuses;
    std::vector<std::pair<std::string, std::string>> calls; // file, argument
    for (const fs::path& file : files) {
        const std::string code = CodeOnly(ReadFile(file).value_or(""));
        for (std::sregex_iterator it(code.begin(), code.end(), constant), end; it != end; ++it) {
            statuses[(*it)[1]] = std::stoi((*it)[2]);
        }
        for (std::sregex_iterator it(code.begin(), code.end(), ending), end; it != end; ++it) {
            const std::string call = (*it)[1];
            // For exit the argument is kept. The other calls are stored as their name with "()",
            // which is neither a constant's name nor a plain variable name, so each of them fails
            // the last check of this test.
            calls.push_back(
                {file.filename(), call == "exit" ? std::string((*it)[2]) : call + "()"});
        }
    }
    // If the constants were moved or declared differently, the loop below would have nothing to
    // check and would pass. One name that has to exist guards against that.
    ASSERT_TRUE(statuses.count("kExitDone")) << "the statuses are not where they were looked for";
    for (const auto& [name, value] : statuses) {
        // The shell sees the low eight bits of a status, so -1 is looked up as 255.
        EXPECT_TRUE(listed.count(value & 0xFF))
            << name << " = " << value << " is not in --help's statuses";
    }
    // Each exit passes a named status (or a variable holding one), never a number.
    for (const auto& [file, argument] : calls) {
        // Accepted are the name of a constant found above or one identifier starting with a
        // lower-case letter. A literal such as exit(1), an empty argument or an expression fails;
        // the value held by a variable is not followed.
        EXPECT_TRUE(statuses.count(argument) || std::regex_match(argument, std::regex("[a-z]\\w*")))
            << file << ": exit with " << argument;
    }
}

// ---------------------------------------------------------------------------
// How a run ends, at the points the guide names

class GuideRuns : public SandboxTest {};

TEST_F(GuideRuns, AnotherUserIsStoppedBeforeAnyQuestionInTheLanguageOfItsLangArgument) {
    struct Row {
        int line;
        std::vector<std::string> args;
        std::string lang;
    } rows[] = {
        {__LINE__, {}, "en"},
        {__LINE__, {"LANG=fr", "INSTALLDIR={T}"}, "fr"},
        {__LINE__, {"ALWAYSCONTINUE", "LANG=5"}, "it"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        RunPlan plan;
        plan.uid = 65534;
        plan.args = Fill(b, row.args);
        // These lines would answer the language menu and the confirmation if they were asked. A
        // setup that checked the user too late would thus show more output than the refusal
        // instead of just stopping at the end of its input.
        plan.input = "1\ny\n";
        auto r = b.Run(plan);
        EXPECT_EQ(r.status, 1) << r.Describe();
        const Language tr(row.lang);
        // Nothing but the banner (five lines) comes before the refusal: no menu, no question.
        size_t afterBanner = 0;
        // The loop stops early if there are fewer than five lines, so afterBanner never goes past
        // the end and substr can't throw. The comparison covers all the output that is left, not
        // just its beginning.
        for (int n = 0; n < 5 && r.out.find('\n', afterBanner) != std::string::npos; n++) {
            afterBanner = r.out.find('\n', afterBanner) + 1;
        }
        EXPECT_EQ(r.out.substr(afterBanner),
                  Frame(tr("You must be root to launch the setup of the product: ") + "Kavrion"))
            << r.Describe();
        EXPECT_FALSE(fs::exists(b.tree() + "/vexal.conf"));
    }
}

TEST_F(GuideRuns, CtrlDAndCtrlCEndTheRunAsTheGuideSaysAtEachPoint) {
    const Language tr;
    const std::string confirm = tr("Do you want to continue (y/n) ?");
    // Every question answered on the command line but the one of the row.
    const std::vector<std::string> all = {
        "LANG=1",        "INSTALLDIR={T}", "DATADIR={T}/files", "HTTPPORT=8080",
        "USESSL=n",      "ADMINNAME=a",    "ADMINPASS=pw",      "JAVABIN=" + WhichJava(),
        "DERBYHOME={D}", "DBIP=127.0.0.1", "DBPORT=1527",       "DBNAME=kavriondb",
        "DBUSER=root",   "DBPASS="};
    // The placeholders stand for directories of a sandbox that does not exist yet. Each row makes
    // its own, and Fill puts in its paths just before the run and again before the checks.
    const std::vector<std::string> files = {"{T}/vexal.conf", "{T}/files/global/qen/qenb.ini",
                                            "{S}/etc-upper/sysconfig/kavrionvars"};
    const std::vector<std::string> scripts = {"{S}/etc-upper/rc.d/init.d/vexal",
                                              "{S}/etc-upper/rc.d/rc3.d/S91vexal"};
    const std::string started = "{T}/services.log";
    auto q = [&](const char* prompt, const std::string& dflt) {
        return Ask(tr(prompt), dflt, false);
    };
    // The first list is taken by value, so the shared lists all and files stay unchanged for the
    // rows that follow.
    auto plus = [](std::vector<std::string> a, const std::vector<std::string>& b) {
        a.insert(a.end(), b.begin(), b.end());
        return a;
    };
    struct Row {
        int line;
        std::vector<std::string> args;
        std::vector<Exchange> dialogue;
        // A row expects either an exit status with signal 0, or kNoStatus with the signal that
        // killed the run. After a signal no closing text is expected; the empty ending matches any
        // output.
        int status, signal;
        std::string ending;                 // the output ends with it
        std::vector<std::string> written;   // must exist after the run
        std::vector<std::string> unwritten; // must not
    } rows[] = {
        // Ctrl-D on the empty confirmation declines it.
        {__LINE__, {}, {{"\n-->> [1] ", "\n"}, {confirm, "\x04"}}, 0, 0, tr("Goodbye!") + "\n", {},
         plus(files, scripts)},
        // At CREATESCRIPTS the server is configured and initialised.
        {__LINE__, all, {{q("Do you want to create startup scripts (y/n) ?", "y"), "\x03"}},
         kNoStatus, SIGINT, "", files, plus(scripts, {started})},
        // At STARTSERVICES the scripts are installed too; nothing is started.
        {__LINE__, plus(all, {"CREATESCRIPTS=y"}),
         {{q("Do you want to start OS deployment services now (y/n) ?", "y"), "\x03"}},
         kNoStatus, SIGINT, "", plus(files, scripts), {started}},
        // Ctrl-\ at a password prompt.
        {__LINE__,
         {"INSTALLDIR={T}", "DATADIR={T}/files", "HTTPPORT=80", "USESSL=n", "ADMINNAME=a"},
         {{"\n-->> [1] ", "\n"},
          {q("Enter the web console administrator password", ""), "\x1c", true}},
         kNoStatus, SIGQUIT, "", {}, files},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Sandbox b;
        RunPlan plan;
        plan.terminal = true;
        plan.deadline_ms = 30000;
        // The release file and the directories give the sandbox a Red Hat start-up layout. The
        // script paths expected above, under rc.d, depend on it.
        plan.etc_files = {"redhat-release"};
        plan.etc_dirs = RedHatEtcDirs();
        plan.args = Fill(b, row.args);
        plan.dialogue = row.dialogue;
        for (Exchange& e : plan.dialogue)
            e.expect = Fill(b, e.expect);
        auto r = b.Run(plan);
        EXPECT_EQ(r.status, row.status) << r.Describe();
        EXPECT_EQ(r.signal, row.signal) << r.Describe();
        EXPECT_TRUE(r.out.ends_with(row.ending)) << r.Describe();
        // The terminal settings must be the same afterwards even when a signal ends the run at a
        // hidden password prompt. Otherwise the user's shell would be left without echo.
        EXPECT_EQ(r.tty_after, r.tty_before) << r.Describe();
        // A link is seen as itself: its target is in the run's /etc.
        for (const std::string& path : Fill(b, row.written))
            EXPECT_TRUE(fs::exists(fs::symlink_status(path))) << path;
        for (const std::string& path : Fill(b, row.unwritten))
            EXPECT_FALSE(fs::exists(fs::symlink_status(path))) << path;
    }
}

} // namespace
