// enumerate_test.cpp -- every counted call of a whole unattended installation
// (a first one, and a re-run over it) made to fail in turn with each error it
// can return, and the run killed at each one; then one more run without
// faults must converge on the files of an uninterrupted run.
//
// For every row (run, call N, error or kill) the faulted run must:
//  1. end with 0 only when it left exactly what an uninterrupted run leaves;
//  2. otherwise end with a documented status and an error frame, never a
//     crash (a heap crash dump only when the refused call was memory), and
//     absorb EINTR in its own calls as if nothing happened;
//  3. leave every entry of the server tree and of /etc in its previous or
//     its new state, never a third one (a mix, an empty file, a stray
//     temporary file; after a kill, strays may stand until the next run);
//  4. after a failure, be followed by a run without faults that ends with 0
//     and leaves exactly what an uninterrupted re-run leaves.
//
// Runs in parallel workers (QENFAULT_WORKERS, default 2). CI runs a reduced
// set (see Rows); QENFAULT_ALL=1 runs all of it, QENFAULT_FILTER=TEXT only
// the rows whose name holds TEXT ("re-run, call 37 ").
#include <errno.h>
#include <signal.h>
#include <sys/wait.h>
#include <unistd.h>

#include <algorithm>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <fstream>
#include <set>
#include <sstream>

#include <gtest/gtest.h>

#include "faultbox.h"
#include "road.h"
#include "sandbox.h"

using namespace fault;

namespace {

struct CallKinds {
    int call;
    const char* name;
    std::vector<int> errors;  // the usual ones
    std::vector<int> rarer;   // those seen less often
    bool interruptible;       // the system may answer EINTR: then it must be absorbed
};
// The errors each call can return. ENOSPC is tried for an open only when it creates.
const CallKinds kKinds[] = {
    {kCallOpen, "open", {EIO, EACCES, ENOSPC}, {ENOMEM, EINTR}, true},
    {kCallRead, "read", {EIO}, {EINTR}, true},
    {kCallWrite, "write", {EIO, ENOSPC}, {EINTR}, true},
    {kCallFsync, "fsync", {EIO, ENOSPC}, {}, false},
    {kCallRename, "rename", {EIO, ENOSPC}, {EACCES}, false},
    {kCallUnlink, "unlink", {EIO, EACCES}, {}, false},
    {kCallMkdir, "mkdir", {EIO, ENOSPC}, {EACCES}, false},
    {kCallRmdir, "rmdir", {EIO, EACCES}, {}, false},
    {kCallSymlink, "symlink", {EIO, ENOSPC}, {EACCES}, false},
    {kCallLink, "link", {EIO, ENOSPC}, {EACCES}, false},
    {kCallChmod, "chmod", {EIO, EACCES}, {}, false},
    {kCallReadlink, "readlink", {EIO, EACCES}, {ENOMEM}, false},
    {kCallStat, "stat", {EIO, EACCES}, {ENOMEM}, false},
    {kCallFork, "fork", {ENOMEM}, {EAGAIN}, false},
    {kCallSpawn, "posix_spawn", {ENOMEM}, {EAGAIN}, false},
    {kCallExec, "execve", {EACCES, EIO}, {ENOMEM}, false},
    {kCallWait, "waitpid", {}, {EINTR}, true},
    {kCallSystem, "system", {ENOMEM}, {EAGAIN}, false},
    {kCallPopen, "popen", {ENOMEM}, {EAGAIN}, false},
    {kCallMemory, "posix_memalign", {ENOMEM}, {}, false},
};

const CallKinds* KindsOf(int call) {
    for (const auto& k : kKinds) {
        if (k.call == call) return &k;
    }
    return nullptr;
}

std::string KindName(int kind) {
    if (kind == kFaultKill) return "SIGKILL";
    switch (kind) {
    case EIO: return "EIO";
    case ENOSPC: return "ENOSPC";
    case EACCES: return "EACCES";
    case EINTR: return "EINTR";
    case ENOMEM: return "ENOMEM";
    case EAGAIN: return "EAGAIN";
    }
    return std::to_string(kind);
}

// The two runs enumerated: which state each starts from and which state an
// uninterrupted run leaves.
struct Phase {
    const char* name;
    const char* from;  // refs/<from>: the state before the run
    const char* after; // refs/<after>: the state an uninterrupted run leaves
};
constexpr Phase kPhases[] = {{"first installation", "fresh", "1"}, {"re-run", "1", "2"}};

struct Row {
    int phase;
    int64_t n;
    int kind;
};

struct Calls {
    int64_t count = 0;
    int32_t top = 0;
    std::vector<FaultRecord> records;
};

struct Plan {
    std::string root;
    std::vector<std::string> args;
    Calls calls[2];
    std::map<std::string, Snapshot> snaps; // by refs name
    std::map<std::string, std::string> logs; // refs name + log -> contents
    std::string refOut[2];
};

std::string Describe(const FaultRecord& r, int32_t top) {
    const CallKinds* k = KindsOf(r.call);
    std::string who = r.pid == top ? "the setup" : "a child";
    return std::string(k ? k->name : "?") + " " + r.what + " by " + who;
}

std::string RowName(const Plan& plan, const Row& row) {
    const Calls& c = plan.calls[row.phase];
    return std::string(kPhases[row.phase].name) + ", call " + std::to_string(row.n) + " of " +
           std::to_string(c.count) + " (" + Describe(c.records[size_t(row.n - 1)], c.top) +
           "), " + KindName(row.kind);
}

std::string Appended(const std::string& before, const std::string& after) {
    return after.compare(0, before.size(), before) == 0 ? after.substr(before.size())
                                                         : "(rewritten) " + after;
}

// The differences between two snapshots, at most a few, for a message.
std::string Differences(const Snapshot& want, const Snapshot& got) {
    std::set<std::string> paths;
    for (const auto& [p, v] : want) paths.insert(p);
    for (const auto& [p, v] : got) paths.insert(p);
    std::string text;
    int shown = 0;
    for (const auto& p : paths) {
        auto w = want.find(p), g = got.find(p);
        std::string wv = w == want.end() ? "" : w->second, gv = g == got.end() ? "" : g->second;
        if (wv == gv) continue;
        if (++shown > 6) {
            text += "    ...\n";
            break;
        }
        text += "    " + p + ": wanted " + Show(wv) + ", found " + Show(gv) + "\n";
    }
    return text;
}

std::string Value(const Snapshot& s, const std::string& path) {
    auto it = s.find(path);
    return it == s.end() ? "" : it->second;
}

// Whether call n is made by a stand-in of the sample tree that plays the
// server (its initialisation) or a service being started: the setup sees no
// more of them than their exit status, so a stand-in that ends with 0 after a
// fault of its own is reported apart, not as the setup's failure.
bool InStandIn(const Calls& c, int64_t n) {
    if (c.records[size_t(n - 1)].pid == c.top) return false;
    for (int64_t i = n - 1; i >= 1; i--) {
        const FaultRecord& x = c.records[size_t(i - 1)];
        if (x.pid != c.top) continue;
        const std::string what = x.what;
        return x.call == kCallSystem &&
               (what.find("/vexal' -") != std::string::npos || what.ends_with(" start"));
    }
    return false;
}

// What a call names, without the numbers that change from run to run (process
// ids, pipe inodes).
std::string WithoutNumbers(const char* what) {
    std::string s(what);
    std::erase_if(s, [](char c) { return c >= '0' && c <= '9'; });
    return s;
}

bool IsDocumentedFailure(int status) { return status >= -4 && status <= -1; }

// Runs one row and returns what is wrong with it (empty when nothing is).
std::string CheckRow(Box& box, const Plan& plan, const Row& row, FaultShared* map,
                     const std::string& mapPath, int* runs) {
    const Phase& phase = kPhases[row.phase];
    const Calls& calls = plan.calls[row.phase];
    const FaultRecord& call = calls.records[size_t(row.n - 1)];
    const bool own = call.pid == calls.top;
    if (!CopyState(plan.root + "/refs/" + phase.from, box.Run())) return "harness: copying the state\n";
    Result f = box.Exec(plan.args, row.n, row.kind, map, mapPath);
    ++*runs;
    std::vector<std::string> wrong;
    if (f.fired != row.n) {
        return "the run never reached the call (it counted " + std::to_string(f.calls) +
               "): the numbering is not repeatable\n" + f.out + f.err + "\n";
    }
    const FaultRecord& seen = map->records[size_t(row.n - 1)];
    if (seen.call != call.call || (seen.pid == map->top) != own ||
        WithoutNumbers(seen.what) != WithoutNumbers(call.what))
        return "the call numbered so is another one in this run: " + Describe(seen, map->top) + "\n";

    const Snapshot s1 = Take(box.Run());
    const Snapshot& s0 = plan.snaps.at(phase.from);
    const Snapshot& ref = plan.snaps.at(phase.after);
    const bool killed = row.kind == kFaultKill;
    const bool refusedMemory = call.call == kCallMemory && row.kind == ENOMEM;

    if (f.timed_out) wrong.push_back("it did not end within 30 s");
    if (f.crashed && !refusedMemory) wrong.push_back("it crashed with a heap dump");
    if (refusedMemory && !f.crashed && f.status != 0 && !IsDocumentedFailure(f.status))
        wrong.push_back("a refused allocation gave neither a dump nor a documented failure");
    if (f.signal != 0 && !killed && !f.crashed)
        wrong.push_back("it was ended by signal " + std::to_string(f.signal));

    // 1 and 2: the status.
    if (f.status == 0) {
        if (s1 != ref) wrong.push_back("it ended with 0 but left another installation:\n" +
                                       Differences(ref, s1));
        for (const auto& log : kLogFiles) {
            const std::string got = Appended(plan.logs.at(std::string(phase.from) + log),
                                             ReadAll(box.Run() + "/" + log));
            const std::string want = Appended(plan.logs.at(std::string(phase.from) + log),
                                              plan.logs.at(std::string(phase.after) + log));
            if (got != want)
                wrong.push_back("it ended with 0 but " + log + " got " + Show(got) + " instead of " +
                                Show(want));
        }
    } else if (!killed && !f.crashed && f.signal == 0) {
        if (row.kind == EINTR && own)
            wrong.push_back("an interrupted call was not repeated: status " +
                            std::to_string(f.status));
        if (!IsDocumentedFailure(f.status))
            wrong.push_back("undocumented status " + std::to_string(f.status));
        if (f.out.find("\n**** ") == std::string::npos)
            wrong.push_back("it failed without saying where (no error frame)");
    }

    // 3: every entry in its previous or its new state.
    std::set<std::string> paths;
    for (const Snapshot* s : {&s0, &s1, &ref})
        for (const auto& [p, v] : *s) paths.insert(p);
    for (const auto& p : paths) {
        const std::string v1 = Value(s1, p), v0 = Value(s0, p), vr = Value(ref, p);
        if (v1 == v0 || v1 == vr) continue;
        // A run killed, or stopped by its heap, leaves what it was writing: the next run must remove it.
        if ((killed || f.crashed) && v0.empty() && vr.empty()) continue;
        wrong.push_back(p + " is neither as before (" + Show(v0) + ") nor as after an " +
                        "uninterrupted run (" + Show(vr) + "): " + Show(v1));
    }

    // 4: one more run converges. From the state before or the state after an
    // uninterrupted run, that is known: the references were made so.
    if (f.status != 0 && s1 != s0 && s1 != ref) {
        RemoveAll(box.Run() + "/tree/crash.log");
        Result g = box.Exec(plan.args, 0, 0, map, mapPath);
        ++*runs;
        Snapshot want = plan.snaps.at("2");
        if (row.phase == 0) {
            // A file that the failed first run did not leave has no previous version to keep.
            for (auto it = want.begin(); it != want.end();) {
                const std::string& p = it->first;
                const bool bak = p.size() > 4 && p.compare(p.size() - 4, 4, ".bak") == 0;
                if (bak && s1.count(p.substr(0, p.size() - 4)) == 0) {
                    it = want.erase(it);
                } else {
                    ++it;
                }
            }
        }
        const Snapshot s2 = Take(box.Run());
        if (g.status != 0) {
            wrong.push_back("the next run without faults ended with " + std::to_string(g.status) +
                            (g.signal ? " (signal " + std::to_string(g.signal) + ")" : "") +
                            ":\n" + g.out.substr(g.out.size() > 600 ? g.out.size() - 600 : 0));
        }
        if (s2 != want)
            wrong.push_back("the next run without faults left another installation:\n" +
                            Differences(want, s2));
    }
    std::string text;
    for (const auto& w : wrong) text += "  " + w + "\n";
    if (!text.empty() && !f.out.empty()) {
        text += "  --- end of its output ---\n" +
                f.out.substr(f.out.size() > 400 ? f.out.size() - 400 : 0) + "\n";
    }
    return text;
}

bool WantAll() {
    const char* all = getenv("QENFAULT_ALL");
    return all != nullptr && strcmp(all, "1") == 0;
}

int Workers() {
    const char* w = getenv("QENFAULT_WORKERS");
    int n = w ? atoi(w) : 2;
    return n < 1 ? 1 : n;
}

// Calls of a child that change the world (the others only read it).
bool Changes(int call) {
    switch (call) {
    case kCallWrite: case kCallFsync: case kCallRename: case kCallUnlink: case kCallMkdir:
    case kCallRmdir: case kCallSymlink: case kCallLink: case kCallChmod:
        return true;
    }
    return false;
}

// The rows of the enumeration. All of them: every call with each error it can
// return, and a kill. The set for CI: every call of the setup itself with each
// of its errors and a kill, except memory, of which every 50th allocation; a
// kill at every call of a child that changes the world. With a filter, only
// the rows whose name holds it.
std::vector<Row> Rows(const Plan& plan, bool all, const char* filter) {
    std::vector<Row> rows;
    for (int phase = 0; phase < 2; phase++) {
        const Calls& c = plan.calls[phase];
        int64_t allocations = 0;
        for (int64_t n = 1; n <= c.count; n++) {
            const FaultRecord& r = c.records[size_t(n - 1)];
            const CallKinds* k = KindsOf(r.call);
            if (k == nullptr) continue;
            const bool own = r.pid == c.top;
            if (!all) {
                if (r.call == kCallMemory && allocations++ % 50 != 0) continue;
                if (!own && !Changes(r.call)) continue;
            }
            std::vector<int> kinds;
            if (all || own) {
                kinds = k->errors;
                kinds.insert(kinds.end(), k->rarer.begin(), k->rarer.end());
            }
            for (int kind : kinds) {
                if (kind == ENOSPC && r.call == kCallOpen && (r.flags & 0x100) == 0) continue;
                if (kind == EINTR && !k->interruptible) continue;
                rows.push_back({phase, n, kind});
            }
            rows.push_back({phase, n, kFaultKill});
        }
    }
    if (filter != nullptr && *filter != 0) {
        std::erase_if(rows, [&](const Row& row) {
            return RowName(plan, row).find(filter) == std::string::npos;
        });
    }
    return rows;
}

// Waits for a worker process; true when it ended with 0.
bool Reap(pid_t pid) {
    int ws = 0;
    while (waitpid(pid, &ws, 0) < 0) {
        if (errno != EINTR) return false;
    }
    return WIFEXITED(ws) && WEXITSTATUS(ws) == 0;
}

class Enumeration : public ::testing::Test {
protected:
    void SetUp() override {
#if defined(__SANITIZE_ADDRESS__)
        GTEST_SKIP() << "the fault injector is a preloaded library, which AddressSanitizer "
                        "refuses in front of its own runtime: the enumeration runs in the "
                        "default build";
#endif
        if (geteuid() != 0) GTEST_SKIP() << "runs qensetup as root in mount namespaces: run as root";
        char name[] = "/tmp/qensetup-fault-XXXXXX";
        ASSERT_NE(mkdtemp(name), nullptr);
        plan.root = name;
        ASSERT_EQ(mkdir((plan.root + "/at").c_str(), 0755), 0);
        ASSERT_EQ(mkdir((plan.root + "/refs").c_str(), 0755), 0);
    }
    void TearDown() override {
        if (!plan.root.empty()) RemoveAll(plan.root);
    }

    // In a worker of its own: the fresh state and three uninterrupted runs,
    // each state kept under refs/, each run's calls in refs/calls<run>.
    void MakeReferences() {
        // A Java runtime of one process and one thread: the calls of a real
        // one's threads would be numbered differently in every run.
        const std::string java = plan.root + "/java";
        ASSERT_TRUE(e2e::WriteFile(java, "#!/bin/sh\necho 'openjdk version \"17.0.2\"' >&2\n", 0755));
        const std::string dir = plan.root + "/w-ref";
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Box box(plan.root);
            std::string why;
            auto fail = [&](const std::string& what) {
                e2e::WriteFile(plan.root + "/refs/why", what);
                _exit(1);
            };
            if (!box.Enter(dir, &why)) fail(why);
            const std::string mapPath = box.At("map");
            FaultShared* map = MakeMap(mapPath);
            if (map == nullptr) fail("map");
            e2e::Road road;
            road.installdir = box.Run() + "/tree";
            road.derbyhome = e2e::ExamplesDir() + "/derby-home";
            e2e::RunPlan roadPlan = e2e::RoadPlan(road);
            roadPlan.args.push_back("JAVABIN=" + java);
            if (!box.MakeFresh(roadPlan.etc_files, roadPlan.etc_dirs, &why)) fail(why);
            if (!CopyState(box.Run(), plan.root + "/refs/fresh")) fail("keeping the fresh state");
            std::string args;
            for (const auto& a : roadPlan.args) args += a + "\n";
            if (!e2e::WriteFile(plan.root + "/refs/args", args)) fail("keeping the arguments");
            for (int run = 1; run <= 3; run++) {
                Result r = box.Exec(roadPlan.args, 0, 0, map, mapPath);
                if (r.status != 0) fail("uninterrupted run " + std::to_string(run) + " ended with " +
                                        std::to_string(r.status) + "\n" + r.out + r.err);
                if (!CopyState(box.Run(), plan.root + "/refs/" + std::to_string(run)))
                    fail("keeping a state");
                e2e::WriteFile(plan.root + "/refs/out" + std::to_string(run), r.out);
                std::string raw(reinterpret_cast<const char*>(map), sizeof(FaultShared));
                e2e::WriteFile(plan.root + "/refs/calls" + std::to_string(run), raw);
            }
            _exit(0);
        }
        ASSERT_TRUE(Reap(pid)) << ReadAll(plan.root + "/refs/why");
        std::istringstream args(ReadAll(plan.root + "/refs/args"));
        for (std::string a; std::getline(args, a);) plan.args.push_back(a);
        for (int run = 1; run <= 2; run++) {
            const std::string raw = ReadAll(plan.root + "/refs/calls" + std::to_string(run));
            ASSERT_EQ(raw.size(), sizeof(FaultShared));
            const auto* shared = reinterpret_cast<const FaultShared*>(raw.data());
            Calls& c = plan.calls[run - 1];
            c.count = shared->count;
            c.top = shared->top;
            ASSERT_LE(c.count, kFaultRecords);
            c.records.assign(shared->records, shared->records + c.count);
        }
        for (const char* name : {"fresh", "1", "2", "3"}) {
            const std::string state = plan.root + "/refs/" + name;
            plan.snaps[name] = Take(state);
            for (const auto& log : kLogFiles) plan.logs[name + log] = ReadAll(state + "/" + log);
        }
        // A re-run over a re-run changes nothing: so the re-run is the state all runs converge on.
        ASSERT_EQ(plan.snaps["2"], plan.snaps["3"]) << Differences(plan.snaps["2"], plan.snaps["3"]);
    }

    Plan plan;
};

TEST_F(Enumeration, EveryCallFailedOrKilledInTurnConverges) {
    MakeReferences();
    if (HasFatalFailure()) return;
    const bool all = WantAll();
    const std::vector<Row> rows = Rows(plan, all, getenv("QENFAULT_FILTER"));
    const int workers = Workers();
    const auto start = std::chrono::steady_clock::now();

    std::vector<pid_t> pids;
    for (int w = 0; w < workers; w++) {
        const std::string dir = plan.root + "/w" + std::to_string(w);
        ASSERT_EQ(mkdir(dir.c_str(), 0755), 0);
        const pid_t pid = fork();
        ASSERT_GE(pid, 0);
        if (pid == 0) {
            Box box(plan.root);
            std::string why;
            std::ofstream out(plan.root + "/result" + std::to_string(w));
            if (!box.Enter(dir, &why)) {
                out << "harness: " << why << "\n";
                _exit(1);
            }
            const std::string mapPath = box.At("map");
            FaultShared* map = MakeMap(mapPath);
            int runs = 0;
            for (size_t i = size_t(w); i < rows.size(); i += size_t(workers)) {
                const Row& row = rows[i];
                const std::string wrong = CheckRow(box, plan, row, map, mapPath, &runs);
                if (wrong.empty()) continue;
                const Calls& c = plan.calls[row.phase];
                const char* mark = InStandIn(c, row.n) ? "@@standin " : "@@ ";
                out << mark << RowName(plan, row) << "\n" << wrong << std::flush;
            }
            out << "@@runs " << runs << "\n";
            out.close();
            _exit(0);
        }
        pids.push_back(pid);
    }
    bool ended = true;
    for (pid_t pid : pids) ended = Reap(pid) && ended;

    int runs = 3; // the references
    int failed = 0;
    std::vector<std::string> standins;
    for (int w = 0; w < workers; w++) {
        std::istringstream in(ReadAll(plan.root + "/result" + std::to_string(w)));
        std::string line, message;
        bool skip = false;
        auto flush = [&] {
            if (!message.empty()) ADD_FAILURE() << message;
            message.clear();
        };
        while (std::getline(in, line)) {
            if (line.rfind("@@runs ", 0) == 0) {
                flush();
                runs += atoi(line.c_str() + 7);
            } else if (line.rfind("@@standin ", 0) == 0) {
                flush();
                standins.push_back(line.substr(10));
                skip = true;
            } else if (line.rfind("@@ ", 0) == 0) {
                flush();
                ++failed;
                message = line.substr(3) + "\n";
                skip = false;
            } else if (!skip) {
                message += line + "\n";
            }
        }
        flush();
    }
    EXPECT_TRUE(ended) << "a worker did not finish";
    for (const auto& name : standins) printf("a stand-in ended with 0 after its own fault: %s\n", name.c_str());
    const double seconds =
        std::chrono::duration<double>(std::chrono::steady_clock::now() - start).count();
    printf("fault enumeration (%s): first installation %lld calls, re-run %lld calls; "
           "%zu rows, %d runs, %d rows failed, %zu in stand-ins, %.0f s with %d workers\n",
           all ? "all" : "the set for CI",
           (long long)plan.calls[0].count, (long long)plan.calls[1].count, rows.size(), runs,
           failed, standins.size(), seconds, workers);
}

// The directory part of a path.
std::string DirOf(const std::string& path) {
    const size_t at = path.rfind('/');
    return at == std::string::npos ? "." : at == 0 ? "/" : path.substr(0, at);
}

// A power loss leaves the old or the new file only if the new one is synced
// before its rename and the directory after it; a new directory needs its
// parent synced. Read from the calls of the uninterrupted runs.
TEST_F(Enumeration, EveryReplacedFileIsSyncedBeforeAndItsDirectoryAfter) {
    MakeReferences();
    if (HasFatalFailure()) return;
    for (int phase = 0; phase < 2; phase++) {
        SCOPED_TRACE(kPhases[phase].name);
        const Calls& c = plan.calls[phase];
        std::vector<const FaultRecord*> own;
        for (const auto& r : c.records) {
            if (r.pid == c.top && r.call != kCallMemory) own.push_back(&r);
        }
        int renames = 0;
        for (size_t i = 0; i < own.size(); i++) {
            const FaultRecord& r = *own[i];
            if (r.call == kCallRename) {
                ++renames;
                const std::string dir = DirOf(r.what);
                // The last call on the temporary beside the target (a name
                // in the same directory that holds the target's name) must
                // be its sync, or the symlink call that made it whole.
                const std::string target = r.what;
                const std::string name = target.substr(dir.size() + (dir == "/" ? 0 : 1));
                size_t j = i;
                while (j > 0) {
                    const std::string p = own[j - 1]->what;
                    if (p != target && DirOf(p) == dir &&
                        p.find(name, dir.size()) != std::string::npos)
                        break;
                    --j;
                }
                EXPECT_TRUE(j > 0 && (own[j - 1]->call == kCallFsync || own[j - 1]->call == kCallSymlink))
                    << "the new file was not synced before its rename to " << r.what;
                // Next: the directory is opened and synced, nothing in between.
                size_t k = i + 1;
                if (k < own.size() && own[k]->call == kCallOpen && own[k]->what == dir) ++k;
                EXPECT_TRUE(k < own.size() && own[k]->call == kCallFsync && own[k]->what == dir)
                    << "the directory was not synced after the rename to " << r.what;
            } else if (r.call == kCallMkdir) {
                const std::string parent = DirOf(r.what);
                EXPECT_TRUE(std::any_of(own.begin() + long(i), own.end(), [&](const FaultRecord* x) {
                    return x->call == kCallFsync && x->what == parent;
                })) << "the parent of the new directory " << r.what << " was never synced";
            }
        }
        EXPECT_GE(renames, 3) << "vexal.conf, qenb.ini and kavrionvars are each renamed into place";
    }
}

} // namespace
