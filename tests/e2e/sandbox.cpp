// sandbox.cpp -- the throwaway namespace that the end-to-end tests run qensetup in.
//
// Sections: files and digests; the supervisor (inside the namespace); the
// parent (pipes, terminal dialogue, deadline); the guard that checks the
// machine's /etc after every test program.
#include "sandbox.h"

#include <gtest/gtest.h>
#include <openssl/evp.h>

#include <cerrno>
#include <chrono>
#include <csignal>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <filesystem>
#include <fstream>
#include <sstream>

#include <fcntl.h>
#include <poll.h>
#include <pty.h>
#include <sched.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/wait.h>
#include <termios.h>
#include <unistd.h>

namespace fs = std::filesystem;

namespace e2e {

const char* SetupProgram() {
    const char* other = getenv("E2E_QENSETUP"); // another build of the program, e.g. the release one
    // An empty variable counts as unset. The environment is read again at each call.
    return other && *other ? other : QENSETUP_PATH;
}
std::string ExamplesDir() { return E2E_EXAMPLES_DIR; }

// ---------------------------------------------------------------------------
// Files and digests

std::optional<std::string> ReadFile(const std::string& path) {
    std::ifstream in(path, std::ios::binary);
    // A file that cannot be opened gives nullopt, whereas an empty one gives an empty string, so
    // callers can tell them apart.
    if (!in) return std::nullopt;
    std::ostringstream s;
    s << in.rdbuf();
    return s.str();
}

bool WriteFile(const std::string& path, const std::string& text, unsigned mode) {
    int fd = open(path.c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, mode);
    if (fd < 0) return false;
    // The text goes out in a single write, and a short count is treated as a failure.
    bool ok = write(fd, text.data(), text.size()) == static_cast<ssize_t>(text.size());
    // close stands on the left of && so that it runs even when the write has failed.
    ok = close(fd) == 0 && ok;
    // The mode given to open is cut by the umask and ignored for a file that already exists, so it
    // is set again here.
    return ok && chmod(path.c_str(), mode) == 0;
}

std::string Md5Hex(const std::string& text) {
    unsigned char digest[EVP_MAX_MD_SIZE];
    unsigned int length = 0;
    EVP_Digest(text.data(), text.size(), digest, &length, EVP_md5(), nullptr);
    static constexpr char kHex[] = "0123456789ABCDEF";
    std::string hex;
    for (unsigned i = 0; i < length; ++i) {
        // Each byte gives two digits, the high half first, so the 16 bytes of an MD5 digest become
        // 32 upper-case digits.
        hex += kHex[digest[i] >> 4];
        hex += kHex[digest[i] & 15];
    }
    return hex;
}

std::string RunResult::Describe() const {
    std::ostringstream s;
    s << "status " << status;
    if (signal) s << ", killed by signal " << signal;
    if (timed_out) s << ", killed at the deadline";
    if (!failure.empty()) s << "\nharness: " << failure;
    s << "\n--- stdout ---\n" << out << "\n--- stderr ---\n" << err << "\n--- end ---";
    return s.str();
}

namespace {

// The file system type that statfs reports for an overlay. Supervise compares /etc with it before
// it removes anything there.
constexpr long kOverlayMagic = 0x794c7630;

// Owns one descriptor and closes it on reset or destruction; -1 means none. Copying is deleted,
// since two owners would close the same number twice. Code that closes fd directly, as the loop in
// Run does, must set it to -1.
struct Fd {
    int fd = -1;
    Fd() = default;
    explicit Fd(int f) : fd(f) {}
    Fd(const Fd&) = delete;
    Fd& operator=(const Fd&) = delete;
    ~Fd() { reset(); }
    void reset(int f = -1) {
        if (fd >= 0) close(fd);
        fd = f;
    }
};

// Goes on after a short write and repeats one that a signal interrupted. A result of 0 counts as
// failure, so the loop cannot spin without progress.
bool WriteAll(int fd, const char* p, size_t n) {
    while (n > 0) {
        ssize_t w = write(fd, p, n);
        if (w < 0 && errno == EINTR) continue;
        if (w <= 0) return false;
        p += w;
        n -= static_cast<size_t>(w);
    }
    return true;
}

// ---------------------------------------------------------------------------
// The supervisor: runs in the forked child, never returns.

// Reports to the parent on the status pipe and ends the supervisor.
[[noreturn]] void Report(int status_fd, const std::string& line) {
    std::string text = line + "\n";
    WriteAll(status_fd, text.data(), text.size());
    // _exit skips the exit handlers and stdio buffers that the child inherited from the test
    // program, which would otherwise run or be flushed twice. The status is 0 even for a failure,
    // because the parent judges by the report's text.
    _exit(0);
}

// Adds the text of errno, so call it directly after the call that failed. Checks that set no errno
// use Report instead.
[[noreturn]] void Fail(int status_fd, const std::string& what) {
    Report(status_fd, "fail " + what + ": " + std::strerror(errno));
}

// Copies what is inside from into to, keeping symbolic links as links and replacing existing
// files. Errors end in ec and are not passed on.
void CopyContents(const std::string& from, const std::string& to) {
    std::error_code ec;
    fs::create_directories(to, ec);
    fs::copy(from, to, fs::copy_options::recursive | fs::copy_options::copy_symlinks |
                           fs::copy_options::overwrite_existing, ec);
}

// Writes zeros to a file until the file system has no byte left.
void FillUp(const std::string& dir) {
    int fd = open((dir + "/.filler").c_str(), O_WRONLY | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return;
    static const char zeros[4096] = {};
    size_t chunk = sizeof zeros;
    while (chunk > 0) {
        // A failed write halves the chunk, from 4096 through 2048 down to 1 and then 0, so that a
        // remainder smaller than a full chunk is used up too.
        if (write(fd, zeros, chunk) < 0) chunk /= 2;
    }
    close(fd);
}

// The terminal settings of fd in the form of "stty -g", or "-".
std::string TerminalSettings(int fd) {
    termios t {};
    // The placeholder keeps the report's fields in place, since ParseReport splits them at spaces.
    // For the same reason the settings contain no space.
    if (tcgetattr(fd, &t) != 0) return "-";
    char text[512];
    int n = snprintf(text, sizeof text, "%x:%x:%x:%x", unsigned(t.c_iflag), unsigned(t.c_oflag),
                     unsigned(t.c_cflag), unsigned(t.c_lflag));
    // The buffer is ample: four flag words take at most 35 characters, and each control character
    // adds at most three, such as ":7f".
    for (cc_t c : t.c_cc) n += snprintf(text + n, sizeof text - size_t(n), ":%x", unsigned(c));
    return text;
}

// The pointers lead into the strings of texts, so that vector must outlive the result and stay
// unchanged. The closing null is what execve needs to find the end.
std::vector<char*> CStrings(std::vector<std::string>& texts) {
    std::vector<char*> out;
    for (auto& t : texts) out.push_back(t.data());
    out.push_back(nullptr);
    return out;
}

// Starts from a fixed list instead of the tester's own environment, so that results do not depend
// on who runs the tests.
std::vector<std::string> Environment(const RunPlan& plan) {
    std::vector<std::string> env = {
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "HOME=/root",
        "LC_ALL=C.UTF-8",
        "TERM=dumb",
    };
    // The sanitizer build's settings reach the program under test.
    for (const char* name : {"ASAN_OPTIONS", "UBSAN_OPTIONS", "LSAN_OPTIONS"}) {
        if (const char* v = getenv(name)) env.push_back(std::string(name) + "=" + v);
    }
    for (const auto& e : plan.env) {
        std::string name = e.substr(0, e.find('='));
        // An entry of the plan replaces one of the same name: "TERM=xterm" first removes
        // "TERM=dumb". Without this the program would get both.
        std::erase_if(env, [&](const std::string& x) { return x.substr(0, x.find('=')) == name; });
        env.push_back(e);
    }
    return env;
}

// Plain numbers borrowed from the Fd objects in Run, still open in the child after the fork. In a
// terminal run all but status_w stay -1.
struct ChildPipes {
    int status_w = -1; // the supervisor's report
    int out_w = -1;    // pipes mode: the program's stdout and stderr
    int err_w = -1;
    int input_fd = -1; // pipes mode: the program's stdin
};

// Prepares the namespace, starts the program in a second fork, waits for it and reports. The order
// matters: mounts are made private before any other mount, /etc is proved to be the overlay before
// names are removed, and / becomes read-only after the mount points exist. A step that fails ends
// the run through Fail or Report, so the program does not start in a half-built sandbox.
[[noreturn]] void Supervise(const Sandbox& box, const RunPlan& plan, bool first_run,
                            pid_t parent, const ChildPipes& p) {
    const int st = p.status_w;
    // The supervisor dies with the test program.
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // If the parent ended before the prctl call, no signal will come; a changed parent id shows
    // that case.
    if (getppid() != parent) _exit(1);
    // A session of its own also makes a process group with the supervisor's pid, which Run kills
    // as a whole at the end. In a terminal run forkpty has already done this.
    if (!plan.terminal && setsid() < 0) Fail(st, "setsid");

    // Mounts made from here on belong to this process and its children, and they vanish when the
    // last of them ends.
    if (unshare(CLONE_NEWNS) != 0) Fail(st, "unshare(CLONE_NEWNS)");
    // Without this, mounts on a shared / would spread back to the machine.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        Fail(st, "making / private");
    // The sandbox stays writable when / is made read-only below.
    if (mount(box.root().c_str(), box.root().c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        Fail(st, "binding the sandbox");
    // The machine's /etc is the lower layer and is only read; changes go to etc-upper. That
    // directory stays with the sandbox, so a later run of the same Sandbox sees what an earlier
    // one left in /etc.
    std::string options = "lowerdir=/etc,upperdir=" + box.Path("etc-upper") +
                          ",workdir=" + box.Path("etc-work");
    if (mount("overlay", "/etc", "overlay", 0, options.c_str()) != 0)
        Fail(st, "overlay on /etc");

    // Prove that writes to /etc land in the sandbox before anything is removed.
    struct statfs sfs {};
    if (statfs("/etc", &sfs) != 0 || static_cast<long>(sfs.f_type) != kOverlayMagic)
        Report(st, "fail /etc is not the overlay");
    std::string probe = ".e2e-probe-" + std::to_string(getpid());
    {
        std::error_code ec;
        // The probe is written through /etc and then looked up through the sandbox's own path,
        // which shows that both lead to the same place.
        if (!WriteFile("/etc/" + probe, "") || !fs::exists(box.Etc(probe), ec))
            Report(st, "fail the overlay does not take the writes to /etc");
        fs::remove("/etc/" + probe, ec);
    }

    // The machine's init system stays out of every result: /run is empty
    // unless the case says that systemd manages this "machine".
    if (mount("tmpfs", "/run", "tmpfs", 0, "size=1m,mode=0755") != 0) Fail(st, "tmpfs on /run");
    // The directory /run/systemd/system is the usual sign that systemd is the running init system.
    // Each mkdir makes one level, so the parent comes first.
    if (plan.systemd && mkdir("/run/systemd", 0755) != 0) Fail(st, "creating /run/systemd");
    if (plan.systemd && mkdir("/run/systemd/system", 0755) != 0) Fail(st, "creating /run/systemd/system");

    // Tools that insist on /tmp get one of their own; the sandbox, which may
    // live below the machine's /tmp, is bound back at its place in it.
    if (plan.private_tmp) {
        // The descriptor is taken before the new /tmp covers the path. Afterwards the sandbox
        // could no longer be found by its name.
        Fd kept(open(box.root().c_str(), O_PATH | O_DIRECTORY | O_CLOEXEC));
        if (kept.fd < 0) Fail(st, "opening the sandbox");
        if (mount("tmpfs", "/tmp", "tmpfs", 0, "size=16m,mode=1777") != 0) Fail(st, "tmpfs on /tmp");
        std::error_code made;
        fs::create_directories(box.root(), made);
        // This path leads to the directory behind the descriptor, even though the tmpfs now hides
        // it.
        const std::string source = "/proc/self/fd/" + std::to_string(kept.fd);
        if (mount(source.c_str(), box.root().c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
            Fail(st, "binding the sandbox into the private /tmp");
    }

    std::error_code ec;
    // Later runs skip this, because the overlay still holds the earlier removals, and removing
    // again would delete what a previous run wrote.
    if (first_run) {
        for (const auto& name : kScrubbedEtc) {
            fs::remove_all("/etc/" + name, ec);
            if (ec) Report(st, "fail hiding /etc/" + name + ": " + ec.message());
        }
    }
    for (const auto& d : plan.etc_dirs) {
        // A directory that exists already is not an error, so a plan can be run again in the same
        // sandbox.
        fs::create_directories("/etc/" + d, ec);
        if (ec) Report(st, "fail creating /etc/" + d + ": " + ec.message());
    }
    for (const auto& f : plan.etc_files) {
        // A file that is already there keeps its content, be it the machine's or that of an
        // earlier run.
        if (!fs::exists("/etc/" + f) && !WriteFile("/etc/" + f, "")) Fail(st, "creating /etc/" + f);
    }

    for (const auto& m : plan.mounts) {
        // Mount points are made only inside the sandbox and the overlay.
        const bool ours = m.path.starts_with(box.root() + "/") || m.path == "/etc" ||
                          m.path.starts_with("/etc/");
        // A mount point elsewhere must exist beforehand, since creating it would change the
        // machine itself.
        if (!ours && !fs::is_directory(m.path)) Report(st, "fail no mount point " + m.path);
        if (ours) fs::create_directories(m.path, ec);
        if (m.kind == ExtraMount::kTmpfs) {
            std::string opts = "size=" + m.size + ",mode=0755";
            if (mount("tmpfs", m.path.c_str(), "tmpfs", 0, opts.c_str()) != 0)
                Fail(st, "tmpfs on " + m.path);
            // The seed is copied before filling, as FillUp leaves no room for it.
            if (!m.seed.empty()) CopyContents(m.seed, m.path);
            if (m.fill) FillUp(m.path);
        } else {
            // It takes two calls, because Linux ignores the read-only flag when a bind mount is
            // first made and applies it on the remount.
            if (mount(m.path.c_str(), m.path.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0 ||
                mount(nullptr, m.path.c_str(), nullptr,
                      MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
                Fail(st, "read-only bind of " + m.path);
        }
    }

    // Nothing outside the sandbox and the overlay can be written from here on.
    if (mount(nullptr, "/", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        Fail(st, "making / read-only");

    const std::string cwd = plan.cwd.empty() ? box.tree() : plan.cwd;
    if (chdir(cwd.c_str()) != 0) Fail(st, "chdir " + cwd);

    std::string program = plan.program.empty() ? SetupProgram() : plan.program;
    // The program's own path is argv[0]; the plan's arguments follow it.
    std::vector<std::string> argv_s = {program};
    argv_s.insert(argv_s.end(), plan.args.begin(), plan.args.end());
    std::vector<std::string> env_s = Environment(plan);
    // These arrays point into argv_s and env_s, which must not change until execve.
    std::vector<char*> argv = CStrings(argv_s), envp = CStrings(env_s);

    // A hangup of the terminal, its interrupt and quit keys and the signals
    // a dialogue sends are for the program, not for its supervisor.
    for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) signal(sig, SIG_IGN);
    // Taken before the fork, so that the program cannot have changed the settings yet.
    const std::string tty_before = plan.terminal ? TerminalSettings(0) : "-";
    pid_t pid = fork();
    if (pid < 0) Fail(st, "fork");
    if (pid == 0) {
        // Ignored signals stay ignored across execve, so the defaults are restored for the
        // program.
        for (int sig : {SIGHUP, SIGINT, SIGQUIT, SIGTERM}) signal(sig, SIG_DFL);
        if (!plan.terminal) {
            // The pipe ends are close-on-exec, but the copies that dup2 makes are not, so 0, 1 and
            // 2 reach the program.
            dup2(p.input_fd, 0);
            dup2(p.out_w, 1);
            dup2(p.err_w, 2);
            close(p.input_fd);
            close(p.out_w);
            close(p.err_w);
        }
        // The group is changed first: once the user is no longer root, setgid would be refused.
        if (plan.uid != 0 && (setgid(plan.uid) != 0 || setuid(plan.uid) != 0)) {
            dprintf(2, "cannot become user %d: %s\n", plan.uid, std::strerror(errno));
            _exit(127);
        }
        // execve returns only when it fails. The message then goes to the program's stderr, and
        // 127 is the shell's usual status for a command that cannot be run.
        execve(program.c_str(), argv.data(), envp.data());
        dprintf(2, "cannot run %s: %s\n", program.c_str(), std::strerror(errno));
        _exit(127);
    }
    // Only the program may hold the output open, so that its end is seen;
    // the terminal stays reachable here for its settings after the run.
    const int tty = plan.terminal ? fcntl(0, F_DUPFD_CLOEXEC, 3) : -1;
    int devnull = open("/dev/null", O_RDWR);
    for (int fd = 0; fd < 3; ++fd) dup2(devnull, fd);
    // If one of 0 to 2 was closed before, open may have returned that number, which must then stay
    // open.
    if (devnull > 2) close(devnull);
    if (!plan.terminal) {
        close(p.input_fd);
        close(p.out_w);
        close(p.err_w);
    }

    int wstatus = 0;
    while (waitpid(pid, &wstatus, 0) < 0) {
        // A signal may interrupt the wait, which is then repeated; any other error ends the run.
        if (errno != EINTR) Fail(st, "waitpid");
    }
    for (const auto& m : plan.mounts) {
        // The copy has to be made now, since the tmpfs disappears with the namespace.
        if (m.kind == ExtraMount::kTmpfs && !m.snapshot.empty()) CopyContents(m.path, m.snapshot);
    }
    const std::string tty_after = tty >= 0 ? TerminalSettings(tty) : "-";
    // The wait status is sent undecoded: a program that exits with 1 gives "ok 256", followed by
    // the two terminal fields.
    Report(st, "ok " + std::to_string(wstatus) + " " + tty_before + " " + tty_after);
}

// ---------------------------------------------------------------------------
// The parent

using Clock = std::chrono::steady_clock;

int MsLeft(Clock::time_point deadline) {
    auto left = std::chrono::duration_cast<std::chrono::milliseconds>(deadline - Clock::now());
    // Never negative, because poll takes a negative timeout as waiting without end. Less than one
    // millisecond left counts as 0.
    return left.count() < 0 ? 0 : static_cast<int>(left.count());
}

std::string Normalise(const std::string& raw) {
    std::string out;
    out.reserve(raw.size());
    for (size_t i = 0; i < raw.size(); ++i) {
        // Drops the carriage return that a terminal puts before each newline. One that stands
        // alone, or ends the text so far, is kept.
        if (raw[i] == '\r' && i + 1 < raw.size() && raw[i + 1] == '\n') continue;
        out += raw[i];
    }
    return out;
}

bool TerminalEchoes(int master) {
    termios t {};
    // On Linux the master side shows the settings that the program made on its own side. A failed
    // query counts as echoing, so a hidden answer is held back.
    return tcgetattr(master, &t) != 0 || (t.c_lflag & ECHO) != 0;
}

// Decodes the line sent by Report into r. Anything that does not start with "ok " becomes the
// failure text, except after a timeout, for which Run writes its own.
void ParseReport(const std::string& report, RunResult& r) {
    if (report.rfind("ok ", 0) == 0) {
        std::istringstream fields(report.substr(3));
        int w = 0;
        fields >> w >> r.tty_before >> r.tty_after;
        // The exit status is read as a signed byte, so a program that ends with -1 shows -1 and
        // not 255. For a wait status of 256 the result is 1.
        if (WIFEXITED(w)) r.status = static_cast<signed char>(WEXITSTATUS(w));
        if (WIFSIGNALED(w)) r.signal = WTERMSIG(w);
    } else if (!r.timed_out) {
        r.failure = report.empty() ? "the supervisor ended without a report" : report;
        while (!r.failure.empty() && r.failure.back() == '\n') r.failure.pop_back();
    }
}

} // namespace

// ---------------------------------------------------------------------------

Sandbox::Sandbox() {
    // mkdtemp replaces the X characters in place, so this must be a writable array.
    char name[] = "/tmp/qensetup-e2e-XXXXXX";
    // root_ stays empty on failure, and both Run and the destructor test for that.
    if (!mkdtemp(name)) {
        ADD_FAILURE() << "mkdtemp: " << std::strerror(errno);
        return;
    }
    root_ = name;
    std::error_code ec;
    fs::create_directories(Path("etc-upper"), ec);
    // The overlay needs its work directory on the same file system as the upper one, so both are
    // made side by side.
    fs::create_directories(Path("etc-work"), ec);
    // Runs work on a copy, so that what they change does not reach the sample tree.
    fs::copy(ExamplesDir() + "/server", tree(),
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) ADD_FAILURE() << "copying the sample tree: " << ec.message();
}

Sandbox::~Sandbox() {
    if (root_.empty()) return;
    std::error_code ec;
    // The mounts existed in the supervisor's namespace, so here the sandbox holds plain files and
    // nothing mounted.
    fs::remove_all(root_, ec);
}

void SandboxTest::SetUp() {
    // GTEST_SKIP returns from SetUp, so box stays unset in a skipped test.
    if (geteuid() != 0) GTEST_SKIP() << "the end-to-end tests run qensetup as root in a mount namespace: run them as root";
    box = std::make_unique<Sandbox>();
}

// Forks the supervisor, collects its output and report until all streams end or the deadline
// passes, then kills what remains and fills in the result. Problems of the harness itself are
// returned in failure, apart from the program's own status.
RunResult Sandbox::Run(const RunPlan& plan) {
    RunResult r;
    if (root_.empty()) {
        r.failure = "no sandbox";
        return r;
    }
    // Done once for the process. Orphans of a run become children of this process, so the wait at
    // the end can reap them.
    static const bool subreaper = prctl(PR_SET_CHILD_SUBREAPER, 1) == 0;
    (void)subreaper;
    // The count goes up even if the run fails further on, and it also numbers the input file
    // below.
    const bool first_run = runs_++ == 0;
    int status_pipe[2], out_pipe[2] = {-1, -1}, err_pipe[2] = {-1, -1};
    // Close-on-exec keeps the program from holding the status pipe, which therefore ends with the
    // supervisor.
    if (pipe2(status_pipe, O_CLOEXEC) != 0) {
        r.failure = "pipe";
        return r;
    }
    Fd status_r(status_pipe[0]), status_w(status_pipe[1]);
    Fd out_r, out_w, err_r, err_w, input, master;
    ChildPipes cp;
    cp.status_w = status_w.fd;

    // Taken before the fork, for Supervise to compare with its getppid.
    pid_t parent = getpid();
    pid_t pid;
    if (plan.terminal) {
        int m = -1;
        winsize ws {};
        // A fixed window size keeps the output independent of the tester's own terminal.
        ws.ws_row = 50;
        ws.ws_col = 200;
        pid = forkpty(&m, nullptr, nullptr, &ws);
        master.reset(m);
    } else {
        // The input is a file and not a pipe, so the loop below need not feed it and cannot block
        // on a program that does not read. The first run uses stdin.1.
        std::string input_path = Path("stdin." + std::to_string(runs_));
        WriteFile(input_path, plan.input, 0600);
        input.reset(open(input_path.c_str(), O_RDONLY | O_CLOEXEC));
        if (pipe2(out_pipe, O_CLOEXEC) != 0 || pipe2(err_pipe, O_CLOEXEC) != 0 || input.fd < 0) {
            r.failure = "pipes";
            return r;
        }
        out_r.reset(out_pipe[0]);
        out_w.reset(out_pipe[1]);
        err_r.reset(err_pipe[0]);
        err_w.reset(err_pipe[1]);
        cp.out_w = out_w.fd;
        cp.err_w = err_w.fd;
        cp.input_fd = input.fd;
        pid = fork();
    }
    if (pid < 0) {
        r.failure = std::string("fork: ") + std::strerror(errno);
        return r;
    }
    // Supervise does not return, so what follows runs in the parent alone.
    if (pid == 0) Supervise(*this, plan, first_run, parent, cp);

    // The parent's copies of the write ends must go, or the pipes would never report their end.
    status_w.reset();
    out_w.reset();
    err_w.reset();
    input.reset();

    const auto deadline = Clock::now() + std::chrono::milliseconds(plan.deadline_ms);
    std::string raw, report;
    // step is the next exchange of the dialogue, and cursor is the place in the normalised output
    // just behind the last prompt that was matched.
    size_t step = 0, cursor = 0;
    // The pointers lead to the descriptors inside the Fd objects, so setting one to -1 removes the
    // stream from the loop and keeps its destructor from closing it again.
    std::vector<std::pair<int*, std::string*>> streams;
    if (plan.terminal) {
        streams = {{&master.fd, &raw}, {&status_r.fd, &report}};
    } else {
        streams = {{&out_r.fd, &r.out}, {&err_r.fd, &r.err}, {&status_r.fd, &report}};
    }

    for (;;) {
        // Type the next answer once its prompt has been shown.
        while (plan.terminal && step < plan.dialogue.size() && master.fd >= 0) {
            const Exchange& x = plan.dialogue[step];
            std::string shown = Normalise(raw);
            // The search starts at cursor, so a prompt that was already answered does not match a
            // second time.
            size_t at = shown.find(x.expect, cursor);
            if (at == std::string::npos) break;
            // An answer typed while the terminal still echoes would show up in the output. The
            // loop looks again each millisecond until echo is off or the deadline is reached.
            if (x.hidden && TerminalEchoes(master.fd)) {
                if (MsLeft(deadline) == 0) break;
                usleep(1000);
                continue;
            }
            cursor = at + x.expect.size();
            ++step;
            if (x.hangup) {
                // Closing the master hangs up the terminal. The report is still read afterwards.
                master.reset();
                break;
            }
            if (x.signal) {
                kill(-pid, x.signal); // the program's process group; its supervisor ignores it
                continue;
            }
            WriteAll(master.fd, x.send.data(), x.send.size());
        }

        std::vector<pollfd> fds;
        for (auto& s : streams) {
            if (*s.first >= 0) fds.push_back({*s.first, POLLIN, 0});
        }
        // The normal end: all streams have been closed.
        if (fds.empty()) break;
        int left = MsLeft(deadline);
        if (left == 0) {
            r.timed_out = true;
            break;
        }
        // A hidden answer waits for the terminal to stop echoing: look again soon.
        bool waiting_echo = plan.terminal && step < plan.dialogue.size() &&
                            plan.dialogue[step].hidden;
        // A program that switches echo off sends no output, so poll would not wake for it; hence
        // the limit of 5 ms.
        int n = poll(fds.data(), fds.size(), waiting_echo ? std::min(left, 5) : left);
        if (n < 0 && errno != EINTR) break;
        for (auto& pfd : fds) {
            // A hangup without data also counts, as it is the read that finds the end of the
            // stream.
            if (!pfd.revents) continue;
            for (auto& s : streams) {
                if (*s.first != pfd.fd) continue;
                char buf[4096];
                ssize_t got = read(pfd.fd, buf, sizeof buf);
                if (got > 0) {
                    s.second->append(buf, static_cast<size_t>(got));
                } else if (got == 0 || (errno != EINTR && errno != EAGAIN)) {
                    close(*s.first); // the terminal gives EIO once the program is gone
                    *s.first = -1;
                }
            }
        }
    }

    // Whatever is left of the run goes, the program's children included. As
    // the subreaper, this process inherits the orphans and reaps them all.
    kill(-pid, SIGKILL);
    int ws = 0;
    // Goes on until no child of the group is left; an interrupted wait is repeated.
    while (waitpid(-pid, &ws, 0) > 0 || errno == EINTR) {
    }
    if (plan.terminal) r.out = Normalise(raw);
    ParseReport(report, r);
    if (r.timed_out) {
        // step still names the exchange that was not reached, so the message can quote the prompt
        // that did not appear.
        r.failure = step < plan.dialogue.size()
                        ? "deadline passed while waiting for \"" + plan.dialogue[step].expect + "\""
                        : "deadline passed";
    }
    return r;
}

// ---------------------------------------------------------------------------
// After each test program, the machine's /etc must look as it did before.

namespace {

// Compares which names exist in /etc before the first test and after the last one. A file whose
// content alone has changed is not noticed.
class HostEtcGuard : public ::testing::Environment {
public:
    void SetUp() override { before_ = Look(); }
    void TearDown() override {
        std::string after = Look();
        if (after != before_) {
            ADD_FAILURE() << "the machine's /etc changed during the tests\nbefore:\n"
                          << before_ << "after:\n" << after;
        }
    }

private:
    static std::string Look() {
        std::string seen;
        std::vector<std::string> names = kScrubbedEtc;
        names.push_back("sysconfig/kavrionvars");
        for (const auto& n : names) {
            struct stat s {};
            // lstat does not follow links, so a dangling link counts as present.
            bool there = lstat(("/etc/" + n).c_str(), &s) == 0;
            seen += "/etc/" + n + (there ? " present\n" : " absent\n");
        }
        return seen;
    }
    std::string before_;
};

// Registration happens while the program's globals are set up, before main runs the tests.
// GoogleTest takes ownership of the object, so it is not deleted here.
[[maybe_unused]] ::testing::Environment* const guard =
    ::testing::AddGlobalTestEnvironment(new HostEtcGuard);

} // namespace

} // namespace e2e
