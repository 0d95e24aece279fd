// lineedit_test.cpp -- the console line editor driven as a whole process
// (lineedit) under a pseudo-terminal: editing keys, history, password mode,
// completion, the key codes, the end of input and the terminal settings.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <string>
#include <vector>

namespace {

const std::string kTool = LINEEDIT_PATH;
const std::string kUp = "\x1b[A", kDown = "\x1b[B", kLeft = "\x1b[D";

// A program run on a fresh pseudo-terminal, typed into and watched.
class Terminal {
public:
    explicit Terminal(const std::vector<std::string>& argv) {
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            std::vector<char*> a;
            for (const auto& s : argv) a.push_back(const_cast<char*>(s.c_str()));
            a.push_back(nullptr);
            execv(a[0], a.data());
            _exit(127);
        }
    }
    ~Terminal() {
        if (pid_ > 0) {
            kill(pid_, SIGKILL);
            waitpid(pid_, nullptr, 0);
        }
        if (master_ >= 0) close(master_);
    }

    // Waits until text has been shown (as Screen shows it) after what earlier waits consumed.
    bool Expect(const std::string& text) {
        for (;;) {
            const size_t at = Screen().find(text, seen_);
            if (at != std::string::npos) {
                seen_ = at + text.size();
                return true;
            }
            if (!Read(5000)) return false;
        }
    }
    void Type(const std::string& keys) { (void)!write(master_, keys.data(), keys.size()); }
    // Waits up to a second for the terminal to echo (or not); true when it came to that.
    bool EchoBecomes(bool on) const {
        for (int i = 0; i < 1000; i++) {
            termios t {};
            if (tcgetattr(master_, &t) == 0 && bool(t.c_lflag & ECHO) == on) return true;
            usleep(1000);
        }
        return false;
    }
    // Reads until the program has gone and returns its wait status.
    int Finish() {
        while (Read(10000)) {
        }
        int status = -1;
        waitpid(pid_, &status, 0);
        pid_ = -1;
        return status;
    }
    // All shown so far, with the terminal's "\r\n" as "\n".
    std::string Screen() const {
        std::string s;
        for (size_t i = 0; i < screen_.size(); i++)
            if (!(screen_[i] == '\r' && i + 1 < screen_.size() && screen_[i + 1] == '\n')) s += screen_[i];
        return s;
    }

private:
    bool Read(int ms) {
        pollfd p = {master_, POLLIN, 0};
        if (poll(&p, 1, ms) <= 0) return false;
        char buf[4096];
        const ssize_t n = read(master_, buf, sizeof buf);
        if (n <= 0) return false; // EIO once the program is gone
        screen_.append(buf, size_t(n));
        return true;
    }
    int master_ = -1;
    pid_t pid_ = -1;
    std::string screen_;
    size_t seen_ = 0;
};

// The process id the tool shows with --pid, or 0.
pid_t ShownPid(Terminal& t) {
    if (!t.Expect("pid ") || !t.Expect("\n")) return 0;
    const std::string s = t.Screen();
    return atoi(s.c_str() + s.find("pid ") + 4);
}

// Types each line after its prompt and returns what the tool printed for them.
std::string Lines(Terminal& t, const std::vector<std::string>& typed) {
    for (const auto& keys : typed) {
        if (!t.Expect("> ")) break;
        t.Type(keys);
        // The tool's answer, not a prompt drawn again below a listing.
        if (!t.Expect("line \"") || !t.Expect("\n")) break;
    }
    std::string printed;
    const std::string s = t.Screen();
    for (size_t at = 0; (at = s.find("line \"", at)) != std::string::npos; at = s.find('\n', at)) {
        printed += s.substr(at + 5, s.find('\n', at) - at - 5) + "|";
    }
    return printed;
}

TEST(LineEditor, EditingHistoryAndPasswordMode) {
    std::vector<std::string> hundred;
    for (int i = 1; i <= 101; i++) hundred.push_back("l" + std::to_string(i) + "\r");
    std::string ups;
    for (int i = 0; i < 120; i++) ups += kUp;
    std::vector<std::string> window = hundred;
    window.push_back(ups + "\r");
    std::string window_out;
    for (int i = 1; i <= 101; i++) window_out += "\"l" + std::to_string(i) + "\"|";
    window_out += "\"l3\"|"; // l1 pushed out by the 101st line, l2 to make room for this one

    struct Row {
        int line;
        std::vector<std::string> args;
        std::vector<std::string> typed;
        std::string printed; // each line printed, with "|" after it
        std::string shown;   // a piece of the screen, when it matters
    } rows[] = {
        {__LINE__, {}, {"abc" + kLeft + kLeft + "X\r"}, "\"aXbc\"|", "abc\b\bX\b\baXbc \b\b\b\n"},
        {__LINE__, {}, {"abc\x01\x04\r"}, "\"bc\"|", "abc\b\b\ba\bbc \b\b\b\n"},
        {__LINE__, {}, {"\x7f" "ab\x01\x7f\x05\x7f" "c\x02\x06\n"}, "\"ac\"|", ""},
        {__LINE__, {}, {"a\x03\x1b[Zb\xff\r"}, "\"a[b\\xFF\"|", ""},
        {__LINE__, {"--size", "4"}, {"abcdef\r"}, "\"abc\"|", "> abc\n"},
        {__LINE__, {"--size", "1"}, {"abc\r"}, "\"\"|", "> \n"},
        {__LINE__, {}, {"one\r", "two\r", kUp + "\r"}, "\"one\"|\"two\"|\"two\"|", ""},
        {__LINE__, {}, {"one\r", "two\r", kUp + kUp + kUp + "\r"}, "\"one\"|\"two\"|\"one\"|", ""},
        {__LINE__, {}, {"one\r", "two\r", kUp + kDown + "\r"}, "\"one\"|\"two\"|\"\"|", "two\b \b\b \b\b \b\n"},
        {__LINE__, {}, {"one\r", "x" + kDown + "\r"}, "\"one\"|\"x\"|", ""},
        {__LINE__, {"--modes", "vpv"}, {"one\r", "a b" + kUp + "\r", kUp + "\r"}, "\"one\"|\"a b\"|\"one\"|",
         "> * *\n"},
        {__LINE__, {}, window, window_out, ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        std::vector<std::string> argv = {kTool};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        Terminal t(argv);
        const std::string printed = Lines(t, row.typed);
        EXPECT_EQ(printed, row.printed) << t.Screen();
        if (!row.shown.empty()) {
            EXPECT_NE(t.Screen().find(row.shown), std::string::npos) << t.Screen();
        }
    }
}

TEST(LineEditor, TabCompletesTheWordBeforeTheCursor) {
    struct Row {
        int line;
        std::string typed, printed, shown;
    } rows[] = {
        {__LINE__, "x be\t\r", "\"x beta\"|", ""},
        {__LINE__, "x al\t\r", "\"x alp\"|", ""},
        {__LINE__, "al\t\tha\r", "\"alpha\"|", "al\b\balp\nalpha  alps\n> alp"},
        {__LINE__, "gam\t\t\r", "\"gam\"|", "> gam\n"},
        {__LINE__, "be tail\x01\x06\x06\t\r", "\"beta tail\"|", ""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Terminal t({kTool, "--complete", "alpha,alps,beta"});
        EXPECT_EQ(Lines(t, {row.typed}), row.printed) << t.Screen();
        if (!row.shown.empty()) {
            EXPECT_NE(t.Screen().find(row.shown), std::string::npos) << t.Screen();
        }
    }
    // On an empty line every word is a match; the prompt shows again at once.
    {
        Terminal t({kTool, "--complete", "alpha,alps,beta"});
        ASSERT_TRUE(t.Expect("> "));
        t.Type("\t\t");
        EXPECT_TRUE(t.Expect("\nalpha  alps  beta\n> ")) << t.Screen();
    }
    // Tab without a hook is an ignored key, like the other control keys.
    Terminal t({kTool});
    EXPECT_EQ(Lines(t, {"a\tb\r"}), "\"ab\"|") << t.Screen();
}

TEST(LineEditor, KeyCodesOfBytesAndEscapeSequencesAndPendingKeys) {
    struct Row {
        int line;
        std::string bytes, codes;
    } rows[] = {
        {__LINE__, "\x1b[A\x1b[B\x1b[C\x1b[D", "16 14 6 2"},
        {__LINE__, "\x1b[2~\x1b[5~\x1b[4~", "1 5 4"},
        {__LINE__, "\x1b[3~\x1b[1~\x1b[H\x1b[F", "4 1 1 5"},
        {__LINE__, "\x1b[Z\x1bx", "91 120"},
        {__LINE__, "\x7f\n\r\x01\x03\x1a", "8 13 13 1 3 26"},
        {__LINE__, "a\xff ", "97 255 32"},
    };
    struct Pending {
        int line;
        std::string bytes, shown;
    } pending[] = {
        {__LINE__, "p", "key 112\npending 0\n"},
        {__LINE__, "px", "key 112\npending 1\nkey 120\n"},
    };
    Terminal t({kTool, "--keys"});
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        t.Type(row.bytes);
        std::string expected;
        for (size_t at = 0; at < row.codes.size();) {
            const size_t blank = std::min(row.codes.find(' ', at), row.codes.size());
            expected += "key " + row.codes.substr(at, blank - at) + "\n";
            at = blank + 1;
        }
        EXPECT_TRUE(t.Expect(expected)) << t.Screen();
    }
    for (const auto& row : pending) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        t.Type(row.bytes);
        EXPECT_TRUE(t.Expect(row.shown)) << t.Screen();
    }
    t.Type("q");
    EXPECT_EQ(t.Finish(), 0);
}

// The tool run by a shell that shows the terminal settings (stty -g) before
// and after it and its status in between.
struct Settings {
    std::string before, after, status;
};
Settings Around(Terminal& t) {
    t.Finish();
    const std::string s = t.Screen();
    Settings r;
    r.before = s.substr(0, s.find('\n'));
    const size_t at = s.rfind("status ");
    if (at == std::string::npos) return r;
    const size_t end = s.find('\n', at);
    r.status = s.substr(at + 7, end - at - 7);
    r.after = s.substr(end + 1, s.find('\n', end + 1) - end - 1);
    return r;
}
std::vector<std::string> Wrapped(const std::vector<std::string>& tail) {
    std::vector<std::string> argv = {"/bin/sh", "-c", "stty -g; \"$@\"; echo \"status $?\"; stty -g", "sh"};
    argv.insert(argv.end(), tail.begin(), tail.end());
    return argv;
}

TEST(LineEditor, SignalsLeaveTheTerminalAsItWas) {
    struct Row {
        int line;
        int signal;
        std::string status;
    } rows[] = {
        {__LINE__, SIGTERM, "143"},
        {__LINE__, SIGHUP, "129"},
        {__LINE__, SIGINT, "130"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Terminal t(Wrapped({kTool, "--pid"}));
        const pid_t pid = ShownPid(t);
        ASSERT_GT(pid, 0);
        ASSERT_TRUE(t.Expect("> "));
        t.Type("ab");
        ASSERT_TRUE(t.Expect("ab"));
        kill(pid, row.signal);
        const Settings r = Around(t);
        EXPECT_EQ(r.status, row.status) << t.Screen();
        EXPECT_FALSE(r.before.empty());
        EXPECT_EQ(r.after, r.before) << t.Screen();
    }
}

TEST(LineEditor, StoppedEditorShowsTheTerminalsOwnSettingsUntilContinued) {
    // A shell with job control, so that the stop is not refused to an
    // orphaned process group; it continues the stopped tool with "fg".
    Terminal t({"/bin/sh", "-c", "set -m; stty -g; \"$0\" --pid; echo \"stopped $(stty -g)\"; fg", kTool});
    const pid_t pid = ShownPid(t);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(t.Expect("> "));
    t.Type("ab");
    ASSERT_TRUE(t.Expect("ab"));
    EXPECT_TRUE(t.EchoBecomes(false));
    kill(pid, SIGTSTP);
    ASSERT_TRUE(t.Expect("stopped "));
    ASSERT_TRUE(t.Expect("\n"));
    const std::string shown = t.Screen();
    const size_t at = shown.find("stopped ") + 8;
    EXPECT_EQ(shown.substr(at, shown.find('\n', at) - at), shown.substr(0, shown.find('\n'))) << shown;
    EXPECT_TRUE(t.EchoBecomes(false));
    t.Type("c\r");
    EXPECT_TRUE(t.Expect("line \"abc\"")) << t.Screen();
}

TEST(LineEditor, ProgramsOwnHandlerRunsAndEditingGoesOn) {
    Terminal t({kTool, "--pid", "--catch-term"});
    const pid_t pid = ShownPid(t);
    ASSERT_GT(pid, 0);
    ASSERT_TRUE(t.Expect("> "));
    t.Type("ab");
    ASSERT_TRUE(t.Expect("ab"));
    kill(pid, SIGTERM);
    ASSERT_TRUE(t.Expect("caught\n"));
    EXPECT_TRUE(t.EchoBecomes(false));
    t.Type("\x7f" "c\r");
    EXPECT_TRUE(t.Expect("line \"ac\"")) << t.Screen();
}

TEST(LineEditor, InterruptKeyEndsTheProgramOnlyWhenAsked) {
    Terminal t(Wrapped({kTool, "--interrupt"}));
    ASSERT_TRUE(t.Expect("> "));
    t.Type("line\r");
    ASSERT_TRUE(t.Expect("> "));
    t.Type("ab\x03");
    const Settings r = Around(t);
    EXPECT_EQ(r.status, "130") << t.Screen();
    EXPECT_EQ(r.after, r.before) << t.Screen();

    Terminal plain({kTool});
    EXPECT_EQ(Lines(plain, {"ab\x03" "c\r"}), "\"abc\"|") << plain.Screen();
}

TEST(LineEditor, EndOfInputEndsTheLineAndNoTerminalIsTouched) {
    struct Row {
        int line;
        std::string input, shown;
    } rows[] = {
        {__LINE__, "", "end \"\"\n"},
        {__LINE__, "ab\xff" "c\nxy", "line \"ab\\xFFc\"\n> xy\nend \"xy\"\n"},
        {__LINE__, "one\n\x1b[A\n\x1b", "line \"one\"\n> one\nline \"one\"\n> \nend \"\"\n"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        char path[] = "/tmp/lineedit_inputXXXXXX";
        const int fd = mkstemp(path);
        ASSERT_GE(fd, 0);
        ASSERT_EQ(write(fd, row.input.data(), row.input.size()), ssize_t(row.input.size()));
        close(fd);
        Terminal t({"/bin/sh", "-c", "stty -g; \"$0\" < \"$1\"; echo \"status $?\"; stty -g", kTool, path});
        const Settings r = Around(t);
        unlink(path);
        EXPECT_EQ(r.status, "0") << t.Screen();
        EXPECT_NE(t.Screen().find(row.shown), std::string::npos) << t.Screen();
        EXPECT_EQ(r.after, r.before) << t.Screen();
    }
}

} // namespace
