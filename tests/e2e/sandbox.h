// sandbox.h -- runs a program as root in a throwaway mount namespace over a copy of the sample server.
//
// A Sandbox is a temporary directory that holds a copy of examples/server
// ("tree") and the upper layer of an overlay that stands in for /etc during
// its runs. Each Run forks a supervisor that enters a private mount
// namespace, mounts the overlay on /etc (so the machine's /etc is never
// written), checks that the overlay really took the writes, hides the
// machine's /run under an empty tmpfs (so that no run sees how the machine
// itself is booted; a case may ask for /run/systemd/system), makes the rest
// of the root file system read-only apart from the sandbox, creates the
// release files and directories the case asks for, adds the case's extra
// mounts and runs the program below it, on pipes or on a pseudo-terminal
// driven by a dialogue. Every process of a run is in one process group that
// is killed at the deadline; the mounts vanish with the namespace, and the
// sandbox removes its directory when it goes out of scope.
//
// After a run, /etc/X of the run is found at Etc("X") (only what the runs
// wrote or created is there; the rest of /etc is the machine's).
#pragma once

#include <gtest/gtest.h>

#include <memory>
#include <optional>
#include <string>
#include <vector>

namespace e2e {

// The built qensetup (or the program named by E2E_QENSETUP) and the sample
// trees of the source directory.
const char* SetupProgram();
std::string ExamplesDir();

// One step of a terminal dialogue: wait until `expect` has been shown, then
// type `send`. With hidden, typing also waits until the terminal stops
// echoing, as it does while a password is read. With hangup, the terminal
// is closed instead, as when the user's connection drops; with signal, that
// signal is sent to the program instead.
struct Exchange {
    std::string expect;
    std::string send;
    bool hidden = false;
    bool hangup = false;
    int signal = 0;
};

// A mount added below the overlay for one run.
struct ExtraMount {
    enum Kind { kTmpfs, kReadOnlyBind };
    Kind kind = kTmpfs;
    std::string path;      // mount point; created when missing
    std::string size;      // tmpfs: its size ("64k")
    std::string seed;      // tmpfs: a directory whose contents are copied in first
    bool fill = false;     // tmpfs: fill what is left with a file, so that no byte is free
    std::string snapshot;  // tmpfs: a directory its contents are copied to after the run

    static ExtraMount ReadOnly(const std::string& path) {
        ExtraMount m;
        m.kind = kReadOnlyBind;
        m.path = path;
        return m;
    }
};

struct RunPlan {
    std::vector<std::string> args;      // after the program name
    std::vector<std::string> env;       // NAME=VALUE, added to or replacing the fixed environment
    std::vector<std::string> etc_files; // created empty under /etc, e.g. "redhat-release"
    std::vector<std::string> etc_dirs;  // created under /etc, e.g. "rc.d/init.d"
    std::string cwd;                    // default: the sandbox's tree
    std::string input;                  // standard input on pipes; end of input follows
    bool terminal = false;              // run on a pseudo-terminal, typed into by `dialogue`
    std::vector<Exchange> dialogue;
    std::vector<ExtraMount> mounts;
    std::string program;                // default: SetupProgram()
    int uid = 0;                        // the user the program runs as (its group is the same number)
    bool systemd = false;               // /run/systemd/system exists, as when systemd runs the machine
    bool private_tmp = false;           // /tmp is a writable tmpfs of the run's own (the sandbox stays in it)
    int deadline_ms = 60000;
};

// Status of a run that did not end by itself (killed at the deadline or by a signal).
inline constexpr int kNoStatus = -1000;

struct RunResult {
    int status = kNoStatus; // exit status as the program passed it (-1, not 255)
    int signal = 0;         // the signal that ended it, else 0
    bool timed_out = false; // killed at the deadline
    std::string out;        // standard output; on a terminal all it showed, with "\r\n" as "\n"
    std::string err;        // standard error (empty on a terminal)
    std::string failure;    // what went wrong in the harness, or the exchange still awaited
    // On a terminal: its settings (as "stty -g" shows them) before the
    // program started and after it ended; "-" when they could not be read.
    std::string tty_before, tty_after;
    std::string Describe() const; // status, failure and both transcripts, for failure messages
};

// The release files and /etc entries a run never sees from the machine.
inline const std::vector<std::string> kScrubbedEtc = {
    "mandrake-release", "fedora-release", "redhat-release", "SuSE-release",
    "sysconfig", "rc.d", "kavrionvars", "systemd"};

class Sandbox {
public:
    Sandbox();  // a fresh directory with a copy of examples/server; aborts the test on failure
    ~Sandbox(); // removes the directory
    Sandbox(const Sandbox&) = delete;
    Sandbox& operator=(const Sandbox&) = delete;

    const std::string& root() const { return root_; }
    std::string tree() const { return root_ + "/tree"; }
    std::string Path(const std::string& rel) const { return root_ + "/" + rel; }
    std::string Etc(const std::string& rel) const { return root_ + "/etc-upper/" + rel; }

    // Runs plan.program (qensetup by default). The first run hides the
    // machine's kScrubbedEtc entries from /etc; later runs see what the earlier
    // ones left there.
    RunResult Run(const RunPlan& plan);

private:
    std::string root_;
    int runs_ = 0;
};

// Base of the end-to-end fixtures: skips unless run as root (mount
// namespaces need it), and gives each test a fresh sandbox.
class SandboxTest : public ::testing::Test {
protected:
    void SetUp() override;
    std::unique_ptr<Sandbox> box;
};

// Whole contents of a file, or nothing when it cannot be read.
std::optional<std::string> ReadFile(const std::string& path);
// Writes a file whole with the given mode; false on failure.
bool WriteFile(const std::string& path, const std::string& text, unsigned mode = 0644);

// The administrator digest: MD5 of the text as 32 upper-case hex digits.
std::string Md5Hex(const std::string& text);

} // namespace e2e
