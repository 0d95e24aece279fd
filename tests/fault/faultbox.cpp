// faultbox.cpp -- the worker's mount namespace, states and snapshots, and one
// run of qensetup under the fault injector.
#include "faultbox.h"

#include <fcntl.h>
#include <poll.h>
#include <sched.h>
#include <signal.h>
#include <sys/mman.h>
#include <sys/mount.h>
#include <sys/prctl.h>
#include <sys/stat.h>
#include <sys/statfs.h>
#include <sys/sysmacros.h>
#include <sys/wait.h>
#include <sys/xattr.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <filesystem>

#include "sandbox.h"

namespace fs = std::filesystem;

namespace fault {

namespace {

// Runs the setup program against a state directory and turns what it leaves into maps that can be
// compared. A worker first enters its mount namespace, then builds a fresh state, then runs the
// program over it. The last two mount the overlay through the same helper and unmount it before
// they return, so that snapshots and copies read a settled upper layer. The shared map carries the
// chosen call into the run and the counts back out, which is why its fields are reset before the
// fork and read after the children are gone.
constexpr long kOverlayMagic = 0x794c7630;
// overlayfs puts this attribute on an upper directory that hides the lower one of the same name. A
// copy without it would let the real /etc entries show through again.
constexpr const char* kOpaque = "trusted.overlay.opaque";

std::string Why(const std::string& what) { return what + ": " + std::strerror(errno); }

// Recurses with rel as the path below base, so keys do not depend on where the state lies. A
// directory gets an entry of its own besides its contents, so an empty one still shows up in a
// comparison.
void Walk(const std::string& base, const std::string& rel, Snapshot* out) {
    const std::string dir = rel.empty() ? base : base + "/" + rel;
    std::error_code ec;
    for (const auto& e : fs::directory_iterator(dir, ec)) {
        const std::string name = rel.empty() ? e.path().filename().string()
                                             : rel + "/" + e.path().filename().string();
        struct stat st {};
        // lstat keeps a link a link: following it would record the target's contents, or drop a
        // dangling link altogether.
        if (lstat(e.path().c_str(), &st) != 0) continue;
        char mode[16];
        snprintf(mode, sizeof mode, "%04o", unsigned(st.st_mode & 07777));
        std::string value;
        if (S_ISDIR(st.st_mode)) {
            value = std::string("d ") + mode;
            Walk(base, name, out);
        } else if (S_ISREG(st.st_mode)) {
            value = std::string("f ") + mode + " " + ReadAll(e.path());
        } else if (S_ISLNK(st.st_mode)) {
            char target[4096];
            ssize_t n = readlink(e.path().c_str(), target, sizeof target);
            // readlink writes no terminator, so the length comes from n; a failed read gives an
            // empty target.
            value = "l " + std::string(target, size_t(n < 0 ? 0 : n));
        } else if (S_ISCHR(st.st_mode)) {
            // overlayfs marks a deleted lower file with a character device 0:0, so a file removed
            // from /etc appears here as "c 0:0".
            value = "c " + std::to_string(major(st.st_rdev)) + ":" + std::to_string(minor(st.st_rdev));
        } else {
            value = "?";
        }
        (*out)[name] = value;
    }
}

// Copies one entry and, for a directory, everything below it. It stops at the first failure and
// leaves the part already copied in place.
bool CopyEntry(const std::string& from, const std::string& to) {
    struct stat st {};
    if (lstat(from.c_str(), &st) != 0) return false;
    if (S_ISDIR(st.st_mode)) {
        // The directory stays 0700 while it is filled; its real mode is set after the children,
        // since the source mode may forbid writing and mkdir is subject to the umask.
        if (mkdir(to.c_str(), 0700) != 0 && errno != EEXIST) return false;
        char flag[4];
        ssize_t n = getxattr(from.c_str(), kOpaque, flag, sizeof flag);
        // n is negative when the source has no such attribute, and then nothing is set.
        if (n > 0 && setxattr(to.c_str(), kOpaque, flag, size_t(n), 0) != 0) return false;
        std::error_code ec;
        for (const auto& e : fs::directory_iterator(from, ec)) {
            if (!CopyEntry(e.path(), to + "/" + e.path().filename().string())) return false;
        }
        return !ec && chmod(to.c_str(), st.st_mode & 07777) == 0;
    }
    if (S_ISLNK(st.st_mode)) {
        char target[4096];
        ssize_t n = readlink(from.c_str(), target, sizeof target - 1);
        if (n < 0) return false;
        // symlink takes a C string, hence the byte kept free in the readlink call above.
        target[n] = 0;
        return symlink(target, to.c_str()) == 0;
    }
    // Keeps the device number, so a 0:0 whiteout stays a whiteout in the copy.
    if (S_ISCHR(st.st_mode)) return mknod(to.c_str(), st.st_mode, st.st_rdev) == 0;
    if (!S_ISREG(st.st_mode)) return false;
    return e2e::WriteFile(to, ReadAll(from), st.st_mode & 07777);
}

} // namespace

std::string ReadAll(const std::string& path) {
    return e2e::ReadFile(path).value_or("");
}

// Each part is walked separately and its keys get the part's name in front: "rc.d" under upper
// becomes "upper/rc.d".
Snapshot Take(const std::string& state) {
    Snapshot s;
    for (const char* part : {"tree", "upper"}) {
        Snapshot one;
        Walk(state + "/" + part, "", &one);
        for (auto& [name, value] : one) s[std::string(part) + "/" + name] = std::move(value);
    }
    for (const auto& log : kLogFiles) s.erase(log);
    return s;
}

std::string Show(const std::string& value) {
    // Empty can stand for absent because Walk's values begin with a kind letter or "?", even for
    // an empty file.
    if (value.empty()) return "(absent)";
    // The cut comes before newlines are escaped, so the result can exceed 163 characters: two
    // newlines in the kept 160 make it 165.
    std::string v = value.size() > 160 ? value.substr(0, 160) + "..." : value;
    for (size_t at; (at = v.find('\n')) != std::string::npos;) v.replace(at, 1, "\\n");
    return v;
}

void RemoveAll(const std::string& path) {
    std::error_code ec;
    fs::remove_all(path, ec);
}

bool CopyState(const std::string& from, const std::string& to) {
    // The old state goes first, so nothing of it can mix with the copy.
    RemoveAll(to);
    if (mkdir(to.c_str(), 0755) != 0) return false;
    for (const char* part : {"tree", "upper"}) {
        if (!CopyEntry(from + "/" + part, to + "/" + part)) return false;
    }
    return true;
}

FaultShared* MakeMap(const std::string& path) {
    int fd = open(path.c_str(), O_RDWR | O_CREAT | O_TRUNC | O_CLOEXEC, 0600);
    if (fd < 0) return nullptr;
    // Growing the empty file fills it with zeros, so counters and records start at zero; touching
    // a mapped page beyond the file's end would raise SIGBUS.
    if (ftruncate(fd, sizeof(FaultShared)) != 0) {
        close(fd);
        return nullptr;
    }
    void* p = mmap(nullptr, sizeof(FaultShared), PROT_READ | PROT_WRITE, MAP_SHARED, fd, 0);
    // The mapping outlives the descriptor.
    close(fd);
    if (p == MAP_FAILED) return nullptr;
    auto* map = static_cast<FaultShared*>(p);
    map->magic = QENFAULT_MAGIC;
    return map;
}

bool Box::Enter(const std::string& dir, std::string* why) {
    prctl(PR_SET_PDEATHSIG, SIGKILL);
    // Orphaned descendants of a run are reparented to this process, which lets Exec collect them.
    prctl(PR_SET_CHILD_SUBREAPER, 1);
    const std::string at = root_ + "/at";
    if (unshare(CLONE_NEWNS) != 0) return *why = Why("unshare(CLONE_NEWNS)"), false;
    // Without this, mounts made here could propagate back to the namespace the worker came from.
    if (mount(nullptr, "/", nullptr, MS_REC | MS_PRIVATE, nullptr) != 0)
        return *why = Why("making / private"), false;
    // Binding root onto itself makes it a mount of its own. The read-only remount below changes
    // just the mount at /, so root stays writable.
    if (mount(root_.c_str(), root_.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return *why = Why("binding " + root_), false;
    if (mount(dir.c_str(), at.c_str(), nullptr, MS_BIND | MS_REC, nullptr) != 0)
        return *why = Why("binding " + dir), false;
    // Nothing outside the work directory can be written from here on (the
    // overlays on /etc put their writes in it too).
    if (mount(nullptr, "/", nullptr, MS_BIND | MS_REMOUNT | MS_RDONLY, nullptr) != 0)
        return *why = Why("making / read-only"), false;
    return true;
}

bool Box::MountEtc(std::string* why) {
    struct statfs sfs {};
    // overlayfs needs an empty work directory on the same filesystem as the upper one, so it is
    // made anew for each mount.
    RemoveAll(Run() + "/work");
    mkdir((Run() + "/work").c_str(), 0700);
    const std::string options =
        "lowerdir=/etc,upperdir=" + Run() + "/upper,workdir=" + Run() + "/work";
    if (mount("overlay", "/etc", "overlay", 0, options.c_str()) != 0)
        return *why = Why("overlay on /etc"), false;
    // Prove that writes to /etc land in the state before the program runs.
    const std::string probe = ".fault-probe";
    bool ok = statfs("/etc", &sfs) == 0 && long(sfs.f_type) == kOverlayMagic &&
              e2e::WriteFile("/etc/" + probe, "") &&
              access((Run() + "/upper/" + probe).c_str(), F_OK) == 0;
    // The name exists in the upper layer alone, so removing it leaves no whiteout and no trace in
    // the state.
    unlink(("/etc/" + probe).c_str());
    if (!ok) {
        umount2("/etc", MNT_DETACH);
        *why = "the overlay does not take the writes to /etc";
    }
    return ok;
}

bool Box::MakeFresh(const std::vector<std::string>& etc_files,
                    const std::vector<std::string>& etc_dirs, std::string* why) {
    RemoveAll(Run());
    std::error_code ec;
    fs::create_directories(Run() + "/upper", ec);
    fs::copy(e2e::ExamplesDir() + "/server", Run() + "/tree",
             fs::copy_options::recursive | fs::copy_options::copy_symlinks, ec);
    if (ec) return *why = "copying the sample tree: " + ec.message(), false;
    if (!MountEtc(why)) return false;
    // Failures from here on are noted but do not return, so the unmount below is reached; *why
    // keeps the latest one.
    bool ok = true;
    for (const auto& name : e2e::kScrubbedEtc) {
        // Deleting through the overlay leaves the real /etc untouched and puts whiteouts in upper.
        fs::remove_all("/etc/" + name, ec);
        if (ec) ok = false, *why = "hiding /etc/" + name + ": " + ec.message();
    }
    // Directories come before files, which may lie inside them.
    for (const auto& d : etc_dirs) {
        fs::create_directories("/etc/" + d, ec);
        if (ec) ok = false, *why = "creating /etc/" + d + ": " + ec.message();
    }
    for (const auto& f : etc_files) {
        if (!e2e::WriteFile("/etc/" + f, "")) ok = false, *why = Why("creating /etc/" + f);
    }
    umount2("/etc", 0);
    RemoveAll(Run() + "/work");
    return ok;
}

Result Box::Exec(const std::vector<std::string>& args, int64_t at, int kind, FaultShared* map,
                 const std::string& mapPath) {
    Result r;
    // Calls are numbered from 1, so at = 0 never matches. Old records are not cleared: those past
    // this run's count belong to earlier runs.
    map->count = 0;
    map->at = at;
    map->kind = kind;
    map->top = 0;
    map->fired = 0;
    std::string why;
    if (!MountEtc(&why)) {
        r.err = "harness: " + why;
        return r;
    }
    int out[2], err[2];
    // Close-on-exec leaves the program just the copies made by dup2, which do not inherit the
    // flag.
    if (pipe2(out, O_CLOEXEC) != 0 || pipe2(err, O_CLOEXEC) != 0) {
        r.err = "harness: pipes";
        umount2("/etc", MNT_DETACH);
        return r;
    }
    std::vector<std::string> argv_s = {e2e::SetupProgram()};
    argv_s.insert(argv_s.end(), args.begin(), args.end());
    std::vector<std::string> env_s = {
        "PATH=/usr/local/sbin:/usr/local/bin:/usr/sbin:/usr/bin:/sbin:/bin",
        "HOME=/root",
        "LC_ALL=C.UTF-8",
        "TERM=dumb",
        std::string("LD_PRELOAD=") + QENFAULT_LIBRARY,
        std::string(QENFAULT_ENV) + "=" + mapPath,
    };
    std::vector<char*> argv, envp;
    for (auto& a : argv_s) argv.push_back(a.data());
    argv.push_back(nullptr);
    for (auto& e : env_s) envp.push_back(e.data());
    envp.push_back(nullptr);
    const std::string cwd = Run() + "/tree";

    const pid_t pid = fork();
    if (pid == 0) {
        setpgid(0, 0);
        int null = open("/dev/null", O_RDONLY);
        dup2(null, 0);
        dup2(out[1], 1);
        dup2(err[1], 2);
        if (chdir(cwd.c_str()) != 0) _exit(127);
        execve(argv[0], argv.data(), envp.data());
        _exit(127);
    }
    // Parent and child both set the group, so it exists whichever runs first. The injector kills
    // its whole group, and a separate one keeps the worker out of that.
    if (pid > 0) setpgid(pid, pid);
    // While the worker held a write end, the reads below would never see end of file.
    close(out[1]);
    close(err[1]);

    const auto deadline = std::chrono::steady_clock::now() + std::chrono::seconds(30);
    pollfd fds[2] = {{out[0], POLLIN, 0}, {err[0], POLLIN, 0}};
    std::string* into[2] = {&r.out, &r.err};
    while (pid > 0 && (fds[0].fd >= 0 || fds[1].fd >= 0)) {
        const auto left = std::chrono::duration_cast<std::chrono::milliseconds>(
            deadline - std::chrono::steady_clock::now());
        if (left.count() <= 0) {
            r.timed_out = true;
            break;
        }
        if (poll(fds, 2, int(left.count())) < 0 && errno != EINTR) break;
        for (int i = 0; i < 2; i++) {
            // A hang-up without POLLIN must be read too, since the read returning 0 is what closes
            // the descriptor.
            if (fds[i].fd < 0 || fds[i].revents == 0) continue;
            char buf[4096];
            ssize_t n = read(fds[i].fd, buf, sizeof buf);
            if (n > 0) {
                into[i]->append(buf, size_t(n));
            } else if (n == 0 || errno != EINTR) {
                close(fds[i].fd);
                // poll ignores negative descriptors, and the loop ends when both are -1.
                fds[i].fd = -1;
            }
        }
        // A heap fault stops the program for good once its dump is written.
        if (!r.crashed && r.err.find("Please send that file") != std::string::npos) {
            r.crashed = true;
            kill(-pid, SIGKILL);
        }
    }
    for (auto& f : fds) {
        if (f.fd >= 0) close(f.fd);
    }
    if (pid > 0) {
        // Killing before waitpid matters: until it is collected, the pid cannot be reused for
        // another process or group.
        kill(-pid, SIGKILL); // whatever of the run is left, its children included
        int ws = 0;
        if (waitpid(pid, &ws, 0) == pid) {
            // The signed cast restores negative codes: exit(-1) arrives as 255 and becomes -1,
            // while 3 stays 3.
            if (WIFEXITED(ws)) r.status = static_cast<signed char>(WEXITSTATUS(ws));
            if (WIFSIGNALED(ws)) r.signal = WTERMSIG(ws);
        }
        // Orphans of the run come to this subreaper: collect them all.
        while (waitpid(-1, &ws, WNOHANG) > 0) {
        }
    }
    if (umount2("/etc", 0) != 0) umount2("/etc", MNT_DETACH);
    RemoveAll(Run() + "/work");
    r.calls = map->count;
    r.fired = map->fired;
    return r;
}

} // namespace fault
