// match_bench.cpp -- MatchExpr(name, "*.i18n", 256) against the C library's
// fnmatch with FNM_CASEFOLD on the same names, and the ratio of the two.
#include <benchmark/benchmark.h>
#include <fnmatch.h>

#include <time.h>

#include <algorithm>
#include <cstdio>

#include "text/text.h"

namespace {

// Entry names as the built-in archive holds them: dictionaries and others.
const char* const kNames[] = {
    "de.i18n", "FR.I18N", "pt_BR.i18n", "readme.txt", "zh_CN.i18n", "setup/lang/ja.i18n",
    "license.html", "es.i18n.old",
};
constexpr size_t kNameCount = sizeof kNames / sizeof kNames[0];

int RunMatchExpr(const char* name) { return MatchExpr(name, "*.i18n", kMatchIgnoreCase); }
int RunFnmatch(const char* name) { return fnmatch("*.i18n", name, FNM_CASEFOLD) == 0; }

template <int (*Match)(const char*)> void BM_Match(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(Match(kNames[i]));
        if (++i == kNameCount) i = 0;
    }
}
BENCHMARK(BM_Match<RunMatchExpr>)->Name("MatchExpr *.i18n casefold");
BENCHMARK(BM_Match<RunFnmatch>)->Name("fnmatch *.i18n FNM_CASEFOLD");

// CPU time of this thread in nanoseconds: the machine is shared, so wall
// time would count the other programs too.
double ThreadNs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// Nanoseconds of CPU per call over all names, best of a few rounds.
template <int (*Match)(const char*)> double NsPerCall() {
    constexpr int kRounds = 9, kLoops = 200000;
    double best = 1e30;
    for (int round = 0; round < kRounds; ++round) {
        const double start = ThreadNs();
        for (int loop = 0; loop < kLoops; ++loop)
            for (const char* name : kNames) benchmark::DoNotOptimize(Match(name));
        best = std::min(best, (ThreadNs() - start) / (double(kLoops) * kNameCount));
    }
    return best;
}

} // namespace

int main(int argc, char** argv) {
    // Both must agree before their speed means anything.
    for (const char* name : kNames)
        if (RunMatchExpr(name) != RunFnmatch(name)) {
            std::fprintf(stderr, "MatchExpr and fnmatch disagree on \"%s\"\n", name);
            return 1;
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double ours = NsPerCall<RunMatchExpr>();
    const double theirs = NsPerCall<RunFnmatch>();
    std::printf("CPU per name: MatchExpr %.1f ns, fnmatch %.1f ns; fnmatch/MatchExpr = %.2f (target >= 1)\n", ours,
                theirs, theirs / ours);
    return 0;
}
