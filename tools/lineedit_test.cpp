// lineedit_test.cpp -- the console line editor driven as a whole process
// (lineedit) under a pseudo-terminal: editing keys, history, password mode,
// completion, the key codes, the end of input and the terminal settings.
#include <gtest/gtest.h>

#include <poll.h>
#include <pty.h>
#include <signal.h>
#include <sys/ioctl.h>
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
    // The locale decides whether the editor works on bytes ("C") or characters.
    explicit Terminal(const std::vector<std::string>& argv, const char* locale = "C") {
        pid_ = forkpty(&master_, nullptr, nullptr, nullptr);
        if (pid_ == 0) {
            setenv("LC_ALL", locale, 1);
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
    void Resize(int rows, int columns) {
        winsize size {};
        size.ws_row = static_cast<unsigned short>(rows);
        size.ws_col = static_cast<unsigned short>(columns);
        ioctl(master_, TIOCSWINSZ, &size);
    }
    // Waits up to two seconds until what was shown satisfies done.
    template <class Done> bool Until(Done done) {
        const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(2);
        while (!done(screen_)) {
            const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(end - std::chrono::steady_clock::now());
            if (left.count() <= 0 || !Read(int(left.count()))) return done(screen_);
        }
        return true;
    }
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

// Columns a character takes, from the ranges of the characters the tests use
// (combining diacritics none, CJK and kana two), independent of the C library.
int TestWidth(uint32_t cp) {
    if (cp >= 0x300 && cp <= 0x36F) return 0;
    if ((cp >= 0x2E80 && cp <= 0xA4CF) || (cp >= 0xAC00 && cp <= 0xD7A3) || (cp >= 0xFF00 && cp <= 0xFF60)) return 2;
    return 1;
}

// The row the cursor ends on, as a terminal would show it, and the cursor's
// column: enough of a terminal for the editor's output (text, "\r", "\n",
// backspace, bell, ESC "[K").
struct View {
    std::string row;
    size_t column = 0;
};
View Emulate(const std::string& out) {
    std::vector<std::string> cells; // "" is the right half of a wide character
    size_t c = 0;
    auto put = [&](size_t at, const std::string& ch) {
        if (cells.size() <= at + 1) cells.resize(at + 2, " ");
        if (cells[at].empty() && at > 0) cells[at - 1] = " ";   // half of a wide one is lost
        if (cells[at + 1].empty()) cells[at + 1] = " ";
        cells[at] = ch;
    };
    for (size_t i = 0; i < out.size();) {
        const auto b = uint8_t(out[i]);
        if (b == '\n') {
            cells.clear();
            i++;
        } else if (b == '\r') {
            c = 0;
            i++;
        } else if (b == '\b') {
            if (c > 0) c--;
            i++;
        } else if (b == 0x1b) {
            size_t j = i + 2;
            while (j < out.size() && !(out[j] >= 0x40 && out[j] <= 0x7E)) j++;
            if (j < out.size() && out[j] == 'K' && cells.size() > c) cells.resize(c);
            i = j + 1;
        } else if (b < 0x20) {
            i++;
        } else {
            const size_t n = b < 0x80 ? 1 : b < 0xE0 ? 2 : b < 0xF0 ? 3 : 4;
            const std::string ch = out.substr(i, n);
            uint32_t cp = n == 1 ? b : b & (0x7F >> n);
            for (size_t k = 1; k < n && i + k < out.size(); k++) cp = cp << 6 | (uint8_t(out[i + k]) & 0x3F);
            i += n;
            const int w = TestWidth(cp);
            if (w == 0) {
                size_t at = c > 0 ? c - 1 : 0;
                if (at > 0 && at < cells.size() && cells[at].empty()) at--;
                if (at < cells.size()) cells[at] += ch;
                continue;
            }
            put(c, ch);
            if (w == 2) {
                if (cells.size() <= c + 2) cells.resize(c + 3, " ");
                if (cells[c + 2].empty()) cells[c + 2] = " ";
                cells[c + 1] = "";
            }
            c += size_t(w);
        }
    }
    View v;
    for (const auto& cell : cells) v.row += cell;
    v.row.erase(v.row.find_last_not_of(' ') + 1);
    v.column = c;
    return v;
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
        {__LINE__, {}, {"a\x1b[Zb\xff\r"}, "\"ab\\xFF\"|", ""},
        {__LINE__, {"--size", "4"}, {"abcdef\r"}, "\"abc\"|", "> abc\a\a\a\n"},
        {__LINE__, {"--size", "1"}, {"abc\r"}, "\"\"|", "> \a\a\a\n"},
        {__LINE__, {}, {"one\r", "two\r", kUp + "\r"}, "\"one\"|\"two\"|\"two\"|", ""},
        {__LINE__, {}, {"one\r", "two\r", kUp + kUp + kUp + "\r"}, "\"one\"|\"two\"|\"one\"|", ""},
        {__LINE__, {}, {"one\r", "two\r", kUp + kDown + "\r"}, "\"one\"|\"two\"|\"\"|", "two\b \b\b \b\b \b\n"},
        {__LINE__, {}, {"one\r", "x" + kDown + "\r"}, "\"one\"|\"x\"|", ""},
        {__LINE__, {"--modes", "vpv"}, {"one\r", "a b" + kUp + "\r", kUp + "\r"}, "\"one\"|\"a b\"|\"one\"|",
         "> * *\n"},
        {__LINE__, {}, window, window_out, ""},
        // Empty lines and repeats of the line before stay out of the history when asked.
        {__LINE__, {"--distinct"}, {"one\r", "\r", "one\r", "two\r", "two\r", kUp + kUp + "\r"},
         "\"one\"|\"\"|\"one\"|\"two\"|\"two\"|\"one\"|", ""},
        {__LINE__, {}, {"one\r", "\r", "one\r", "two\r", "two\r", kUp + kUp + "\r"},
         "\"one\"|\"\"|\"one\"|\"two\"|\"two\"|\"two\"|", ""},
        // Ctrl-L draws the prompt and the line again where they stand.
        {__LINE__, {}, {"ab" + kLeft + "\x0c\r"}, "\"ab\"|", "\r> ab\x1b[K\b"},
        // Control sequences that do nothing insert nothing.
        {__LINE__, {}, {"a\x1b[6~\x1bOP\x1b[15~\x1b[200~\x1b[<0;3;4M\x1b[Zb\r"}, "\"ab\"|", ""},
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
        {__LINE__, "\x1b[2~\x1b[5~\x1b[4~", "1 5 5"},
        {__LINE__, "\x1b[3~\x1b[1~\x1b[H\x1b[F", "4 1 1 5"},
        {__LINE__, "\x1b[Z\x1bx", "256 120"},
        {__LINE__, "\x7f\n\r\x01\x17", "8 13 13 1 23"},
        // Home and End as the Linux console, tmux, screen, rxvt and PuTTY send them.
        {__LINE__, "\x1b[7~\x1bOH\x1b[8~\x1bOF", "1 1 5 5"},
        // Word moves: Ctrl and Alt with the arrows (xterm, rxvt), Alt-B and
        // Alt-F; Alt-Backspace as Ctrl-W.
        {__LINE__, "\x1b[1;5D\x1b[1;5C\x1b[1;3D\x1bOd\x1bOc\x1b" "b\x1b" "f\x1b\x7f", "257 258 257 257 258 257 258 23"},
        // Read whole and ignored: Page Down, F1, F5, a private sequence, the
        // start of a paste; Ctrl-Up is Up, Shift-Right is Right.
        {__LINE__, "\x1b[6~\x1bOP\x1b[15~\x1b[1;5A\x1b[<0;3;4M\x1b[200~x", "256 256 256 16 256 256 120"},
        {__LINE__, "\x1b[1;2C\x1b\x1b[D", "6 256 2"},
        // A sequence cut by a byte that cannot belong to it leaves that byte a key.
        {__LINE__, "\x1b[1\r", "256 13"},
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
    // ESC with nothing after it for a while is the key itself.
    t.Type("\x1b");
    usleep(200000);
    t.Type("x");
    EXPECT_TRUE(t.Expect("key 27\nkey 120\n")) << t.Screen();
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

TEST(LineEditor, CtrlCEndsTheProgramAndTheJobAroundIt) {
    for (const std::string modes : {"v", "p"}) {
        SCOPED_TRACE("mode " + modes);
        // A wrapper that survives the interrupt shows the status and the settings after it.
        Terminal t({"/bin/sh", "-c", "trap 'echo trapped' INT; stty -g; \"$0\" --modes \"$1\"; echo \"status $?\"; stty -g",
                    kTool, modes});
        ASSERT_TRUE(t.Expect("> "));
        t.Type("ab\x03");
        const Settings r = Around(t);
        EXPECT_EQ(r.status, "130") << t.Screen();
        EXPECT_FALSE(r.before.empty());
        EXPECT_EQ(r.after, r.before) << t.Screen();
    }
    // A plain wrapper is interrupted with it and goes no further.
    Terminal t({"/bin/sh", "-c", "\"$0\"; echo \"continued $?\"", kTool});
    ASSERT_TRUE(t.Expect("> "));
    t.Type("ab\x03");
    const int status = t.Finish();
    EXPECT_TRUE(WIFSIGNALED(status) && WTERMSIG(status) == SIGINT) << status;
    EXPECT_EQ(t.Screen().find("continued"), std::string::npos) << t.Screen();
}

TEST(LineEditor, CtrlZThenFgDrawsThePromptAndTheLineAgain) {
    struct Row {
        int line;
        std::string modes, before, shown;
        size_t column;
        std::string after, printed;
    } rows[] = {
        {__LINE__, "v", "ab\x1b[D", "> ab", 3, "c\r", "line \"acb\""},
        {__LINE__, "p", "\xd0\xb4x", "> **", 4, "y\r", "line \"\\xD0\\xB4xy\""},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        Terminal t({"/bin/sh", "-c", "set -m; \"$0\" --modes \"$1\"; echo \"status $?\"; fg; echo \"status $?\"", kTool,
                    row.modes},
                   "C.UTF-8");
        ASSERT_TRUE(t.Expect("> "));
        t.Type(row.before);
        // Typed keys not yet read are dropped by the terminal at the stop.
        ASSERT_TRUE(t.Expect(row.shown.substr(2)));
        t.Type("\x1a");
        ASSERT_TRUE(t.Expect("status 148\n")) << t.Screen();
        // Drawn again below what the shell showed, the cursor where it was.
        View v;
        EXPECT_TRUE(t.Until([&](const std::string& out) {
            v = Emulate(out);
            return v.row == row.shown && v.column == row.column && out.rfind("status 148") < out.rfind("> ");
        })) << t.Screen();
        t.Type(row.after);
        EXPECT_TRUE(t.Expect(row.printed)) << t.Screen();
    }
}

TEST(LineEditor, HomeAndEndOfEveryTerminal) {
    const std::string homes[] = {"\x01", "\x1b[1~", "\x1b[7~", "\x1b[H", "\x1bOH", "\x1b[2~"};
    const std::string ends[] = {"\x05", "\x1b[4~", "\x1b[8~", "\x1b[F", "\x1bOF", "\x1b[5~"};
    for (const auto& home : homes) {
        for (const auto& end : ends) {
            Terminal t({kTool});
            EXPECT_EQ(Lines(t, {"abc" + home + "Z" + end + "Y\r"}), "\"ZabcY\"|") << t.Screen();
        }
    }
}

// Keys typed in steps in a UTF-8 locale; after each step the row shown and
// the cursor's column are checked, at the end the bytes of the line.
TEST(LineEditor, EditsWholeCharactersByColumnsInUtf8) {
    const std::string kRight = "\x1b[C", kHome = "\x1b[H", kEnd = "\x1b[4~", kDel = "\x1b[3~", kBs = "\x7f";
    const std::string kWordLeft = "\x1b[1;5D", kWordRight = "\x1b[1;5C";
    struct Step {
        std::string keys, row;
        size_t column;
    };
    struct Row {
        int line;
        std::vector<std::string> args;
        std::vector<Step> steps;
        std::string printed; // the line as the tool prints it
    } rows[] = {
        {__LINE__, {}, {{"/tmp/データ", "> /tmp/データ", 13},
                        {kBs, "> /tmp/デー", 11},
                        {kLeft, "> /tmp/デー", 9},
                        {kBs, "> /tmp/ー", 7},
                        {"デ", "> /tmp/デー", 9},
                        {kEnd, "> /tmp/デー", 11}},
         "/tmp/\\xE3\\x83\\x87\\xE3\\x83\\xBC"},
        {__LINE__, {}, {{"/srv/d\xc3\xa9", "> /srv/d\xc3\xa9", 9}, {kBs, "> /srv/d", 8}, {"e", "> /srv/de", 9}},
         "/srv/de"},
        // A combining mark goes with the letter before it.
        {__LINE__, {}, {{"cafe\xcc\x81!", "> cafe\xcc\x81!", 7},
                        {kLeft + kLeft, "> cafe\xcc\x81!", 5},
                        {kDel, "> caf!", 5},
                        {"e\xcc\x81", "> cafe\xcc\x81!", 6},
                        {kBs, "> caf!", 5}},
         "caf!"},
        {__LINE__, {}, {{"дом", "> дом", 5},
                        {kHome + kRight, "> дом", 3},
                        {"\x04", "> дм", 3},
                        {kEnd + "а", "> дма", 5}},
         "\\xD0\\xB4\\xD0\\xBC\\xD0\\xB0"},
        // Words: Ctrl-Left/Right, Ctrl-W, Ctrl-K, Ctrl-U.
        {__LINE__, {}, {{"中文 zho\xcc\x84ng", "> 中文 zho\xcc\x84ng", 12},
                        {kWordLeft, "> 中文 zho\xcc\x84ng", 7},
                        {kWordLeft, "> 中文 zho\xcc\x84ng", 2},
                        {kWordRight, "> 中文 zho\xcc\x84ng", 6},
                        {"\x17", ">  zho\xcc\x84ng", 2},
                        {kWordRight + kWordLeft, ">  zho\xcc\x84ng", 3},
                        {"\x0b", ">", 3},
                        {"\x15", ">", 2},
                        {"x", "> x", 3}},
         "x"},
        // Wide characters at the end and in the middle of the line.
        {__LINE__, {}, {{"ab中", "> ab中", 6},
                        {kBs, "> ab", 4},
                        {"中文", "> ab中文", 8},
                        {kLeft + kBs, "> ab文", 4},
                        {kDel, "> ab", 4}},
         "ab"},
        // One star per character of a password.
        {__LINE__, {"--modes", "p"}, {{"дом中", "> ****", 6}, {kBs, "> ***", 5}, {kLeft + "é", "> ****", 5}},
         "\\xD0\\xB4\\xD0\\xBE\\xC3\\xA9\\xD0\\xBC"},
        // Invalid UTF-8 is dropped (a byte that breaks a character is a key of
        // its own), an overlong form, a surrogate and a C1 control too.
        {__LINE__, {}, {{"a\xff\xc3(b\xe3\x81" "c\xc0\xaf\xed\xa0\x80\xc2\x85" "d", "> a(bcd", 7}}, "a(bcd"},
        // A character that does not fit whole is refused.
        {__LINE__, {"--size", "6"}, {{"abデータc", "> abデ", 6}}, "ab\\xE3\\x83\\x87"},
        {__LINE__, {"--size", "5"}, {{"abcéd", "> abcd", 6}}, "abcd"},
        // Completion stops where the matches part, at a whole character.
        {__LINE__, {"--complete", "データ,デート"}, {{"デ\t", "> デー", 6}, {"ト\t", "> デート", 8}},
         "\\xE3\\x83\\x87\\xE3\\x83\\xBC\\xE3\\x83\\x88"},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE("row of line " + std::to_string(row.line));
        std::vector<std::string> argv = {kTool};
        argv.insert(argv.end(), row.args.begin(), row.args.end());
        Terminal t(argv, "C.UTF-8");
        ASSERT_TRUE(t.Expect("> "));
        std::string typed;
        for (const auto& step : row.steps) {
            t.Type(step.keys);
            View v;
            EXPECT_TRUE(t.Until([&](const std::string& out) {
                v = Emulate(out);
                return v.row == step.row && v.column == step.column;
            })) << "after " << typed + step.keys << ": row \"" << v.row << "\" column " << v.column;
            typed += step.keys;
        }
        t.Type("\r");
        EXPECT_TRUE(t.Expect("line \"" + row.printed + "\"\n")) << t.Screen();
    }
}

TEST(LineEditor, NewWindowSizeDrawsTheLineAgain) {
    Terminal t({kTool});
    ASSERT_TRUE(t.Expect("> "));
    t.Type("ab" + kLeft);
    ASSERT_TRUE(t.Expect("ab\b"));
    t.Resize(40, 100);
    EXPECT_TRUE(t.Expect("\r> ab\x1b[K\b")) << t.Screen();
    t.Type("c\r");
    EXPECT_TRUE(t.Expect("line \"acb\"")) << t.Screen();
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
