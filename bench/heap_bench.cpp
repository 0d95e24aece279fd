// heap_bench.cpp -- speed of VxMalloc/VxFree against the platform's malloc/free in one run.
//
// Each case is one allocation and one release ("a pair"), for sizes 16, 64,
// 512 and 2048: allocate-then-free, and a ring of 1000 live blocks in which
// the oldest is released and replaced. The two allocators run interleaved
// in random order over several repetitions, so that both see the same
// machine states; the table at the end gives minimum and median nanoseconds
// per pair and their ratios. Run under LD_PRELOAD=libc_malloc_debug.so.0 and
// GLIBC_TUNABLES=glibc.malloc.check=3 to compare with glibc's checking
// allocator instead; with --second_thread a second thread sleeps through the
// whole run, so that both allocators take their locks the multi-threaded
// way (heap_bench.sh runs all three).
#include <benchmark/benchmark.h>

#include <algorithm>
#include <array>
#include <cstdio>
#include <cstdlib>
#include <cstring>
#include <map>
#include <string>
#include <vector>

#include "heap/heap.h"
#include "thread/thread.h"

namespace {

constexpr size_t kRing = 1000;

void* VxAllocate(size_t size) {
    return VxMalloc(uint32_t(size), Here(tag::Bench));
}
void VxRelease(void* block) {
    VxFree(block, Here(tag::Bench));
}
void* PlatformAllocate(size_t size) {
    return malloc(size);
}
void PlatformRelease(void* block) {
    free(block);
}

template <void* (*Allocate)(size_t), void (*Release)(void*)> void Pair(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    for (auto _ : state) {
        void* block = Allocate(size);
        benchmark::DoNotOptimize(block);
        Release(block);
    }
}

template <void* (*Allocate)(size_t), void (*Release)(void*)> void Ring(benchmark::State& state) {
    const size_t size = size_t(state.range(0));
    std::array<void*, kRing> ring;
    for (void*& block : ring)
        block = Allocate(size);
    size_t oldest = 0;
    for (auto _ : state) {
        Release(ring[oldest]);
        ring[oldest] = Allocate(size);
        benchmark::DoNotOptimize(ring[oldest]);
        if (++oldest == kRing) oldest = 0;
    }
    for (void* block : ring)
        Release(block);
}

double Minimum(const std::vector<double>& v) {
    return *std::min_element(v.begin(), v.end());
}

void Sizes(benchmark::internal::Benchmark* b) {
    b->Arg(16)->Arg(64)->Arg(512)->Arg(2048)->ComputeStatistics("min", Minimum);
}

BENCHMARK(Pair<VxAllocate, VxRelease>)->Name("pair/VxMalloc")->Apply(Sizes);
BENCHMARK(Pair<PlatformAllocate, PlatformRelease>)->Name("pair/malloc")->Apply(Sizes);
BENCHMARK(Ring<VxAllocate, VxRelease>)->Name("ring/VxMalloc")->Apply(Sizes);
BENCHMARK(Ring<PlatformAllocate, PlatformRelease>)->Name("ring/malloc")->Apply(Sizes);

// Keeps the CPU time (min and median) of every case and prints the ratio
// table after the runs. CPU time, because on a shared machine the wall
// clock also counts the time other programs ran.
struct RatioReporter : benchmark::ConsoleReporter {
    std::map<std::string, double> figures; // "pair/VxMalloc/16_min" -> ns per pair

    void ReportRuns(const std::vector<Run>& runs) override {
        for (const Run& run : runs)
            if (run.run_type == Run::RT_Aggregate)
                figures[run.benchmark_name()] = run.GetAdjustedCPUTime();
        ConsoleReporter::ReportRuns(runs);
    }

    // target: the highest ratio that meets the goal against this allocator;
    // 0 when there is none to meet.
    void PrintRatios(const char* platform, double target) {
        printf("\nCPU ns per pair; ratio = VxMalloc / %s (below 1: VxMalloc is faster)", platform);
        if (target > 0)
            printf("; goal: ratio <= %.2f\n", target);
        else
            printf("\n");
        printf("%-5s %5s  %17s  %17s  %13s\n", "case", "size", "VxMalloc min/med", "malloc min/med",
               "ratio min/med");
        for (const char* kind : {"pair", "ring"}) {
            for (int size : {16, 64, 512, 2048}) {
                auto at = [&](const char* who, const char* stat) {
                    const auto found = figures.find(std::string(kind) + "/" + who + "/" +
                                                    std::to_string(size) + "_" + stat);
                    return found == figures.end() ? 0.0 : found->second;
                };
                const double vxMin = at("VxMalloc", "min"), vxMed = at("VxMalloc", "median");
                const double cMin = at("malloc", "min"), cMed = at("malloc", "median");
                if (cMin <= 0 || cMed <= 0) continue;
                const bool met = vxMin / cMin <= target && vxMed / cMed <= target;
                printf("%-5s %5d  %8.1f %8.1f  %8.1f %8.1f  %6.2f %6.2f  %s\n", kind, size, vxMin,
                       vxMed, cMin, cMed, vxMin / cMin, vxMed / cMed,
                       target <= 0 ? "" : met ? "met" : "MISSED");
            }
        }
    }
};

} // namespace

int main(int argc, char** argv) {
    // Interleaved repetitions unless the command line says otherwise.
    std::vector<char*> args(argv, argv + argc);
    const auto second = std::find_if(args.begin(), args.end(), [](const char* arg) {
        return strcmp(arg, "--second_thread") == 0;
    });
    const bool secondThread = second != args.end();
    if (secondThread) {
        args.erase(second);
        static Event never;
        n_CreateEvent(&never);
        ThreadHandle sleeper;
        if (n_CreateThread(&sleeper, "sleeper",
                           [](void*) -> void* {
                               n_WaitForEvent(&never, 0);
                               return nullptr;
                           },
                           nullptr, kThreadDetached) != 0)
            return 1;
    }
    char repetitions[] = "--benchmark_repetitions=50";
    char minTime[] = "--benchmark_min_time=0.01";
    char interleave[] = "--benchmark_enable_random_interleaving=true";
    char aggregates[] = "--benchmark_report_aggregates_only=true";
    args.insert(args.begin() + 1, {repetitions, minTime, interleave, aggregates});
    int count = int(args.size());
    benchmark::Initialize(&count, args.data());
    if (benchmark::ReportUnrecognizedArguments(count, args.data())) return 1;

    const char* preload = getenv("LD_PRELOAD");
    const bool checking = preload != nullptr && strstr(preload, "libc_malloc_debug") != nullptr;
    RatioReporter reporter;
    benchmark::RunSpecifiedBenchmarks(&reporter);
    // Goals, single-threaded: twice as fast as the checking allocator, within
    // 1.25 times the plain one. With a second thread there is no goal against glibc.
    if (checking)
        reporter.PrintRatios("glibc's checking malloc", secondThread ? 0 : 0.5);
    else
        reporter.PrintRatios("glibc malloc", secondThread ? 0 : 1.25);
    benchmark::Shutdown();
    return 0;
}
