// faultbox.h -- runs qensetup many times under the fault injector, in one
// private mount namespace per worker process, and takes whole snapshots of
// what the runs leave.
//
// A worker enters its namespace once (Enter): / is made read-only there, the
// work directory stays writable and is bound at its fixed place `at`, so
// every worker's runs see the same paths and leave byte-identical files. Each
// run then mounts an overlay on /etc whose upper layer is the state's own
// directory, runs the program in a process group of its own, and unmounts
// the overlay again. A state is a directory with "tree" (the server tree,
// INSTALLDIR) and "upper" (what the runs wrote under /etc).
#pragma once

#include <cstdint>
#include <map>
#include <string>
#include <vector>

#include "inject.h"

namespace fault {

// path ("tree/vexal.conf", "upper/rc.d/rc3.d/S91vexal") -> kind, mode and
// contents or link target.
using Snapshot = std::map<std::string, std::string>;

// The stand-ins' records of being run, appended to by every run; they are
// compared by what one run appended, never as part of a snapshot.
inline const std::vector<std::string> kLogFiles = {"tree/vexal.log", "tree/services.log",
                                                   "tree/crash.log"};

Snapshot Take(const std::string& state);          // logs left out
std::string Show(const std::string& value);       // a snapshot value, shortened for messages
std::string ReadAll(const std::string& path);     // "" when missing
bool CopyState(const std::string& from, const std::string& to); // whiteouts and links included
void RemoveAll(const std::string& path);

struct Result {
    int status = -1000;    // exit status as passed to exit (-1, not 255); -1000 when none
    int signal = 0;        // the signal that ended it
    bool crashed = false;  // a heap crash dump was written (the run was stopped there)
    bool timed_out = false;
    std::string out, err;
    int64_t calls = 0;     // calls counted
    int64_t fired = 0;     // the call faulted, 0 when the run never reached it
};

class Box {
public:
    // root: the work directory (shared by the workers); at: root + "/at".
    explicit Box(const std::string& root) : root_(root) {}
    // Enters a private mount namespace in which only root stays writable,
    // with dir bound at `at`. False on failure, with the reason in *why.
    bool Enter(const std::string& dir, std::string* why);
    std::string At(const std::string& rel) const { return root_ + "/at/" + rel; }
    // The state every run works on: its tree is the runs' INSTALLDIR.
    std::string Run() const { return At("run"); }
    // Makes Run() the fresh state of a machine: the sample tree, and an /etc
    // without the scrubbed entries, with etc_files and etc_dirs created.
    bool MakeFresh(const std::vector<std::string>& etc_files,
                   const std::vector<std::string>& etc_dirs, std::string* why);
    // Runs qensetup with args over Run(); at: the call to fault (0 none),
    // kind: its errno or kFaultKill; map: the injector's record, at mapPath.
    Result Exec(const std::vector<std::string>& args, int64_t at, int kind, FaultShared* map,
                const std::string& mapPath);
    const std::string& root() const { return root_; }

private:
    bool MountEtc(std::string* why);
    std::string root_;
};

// A fresh map file for the injector, mapped here; null on failure.
FaultShared* MakeMap(const std::string& path);

} // namespace fault
