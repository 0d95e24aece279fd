// time_bench.cpp -- EncodeDATE + DecodeDATE against timegm + gmtime_r, and
// DateToString + TimeToString against gmtime_r + strftime, on the same
// dates; then the clock thread's own CPU time over 10 seconds (set
// CLOCK_SECONDS to change it, 0 to skip), read from /proc.
#include <benchmark/benchmark.h>
#include <dirent.h>
#include <sys/syscall.h>
#include <unistd.h>

#include <time.h>

#include <algorithm>
#include <atomic>
#include <chrono>
#include <cstdio>
#include <cstdlib>
#include <fstream>
#include <random>
#include <string>
#include <thread>
#include <vector>

#include "time/time.h"

namespace {

// Seconds from 1970 to 2099, spread at random.
const std::vector<time_t>& Dates() {
    static const std::vector<time_t> dates = [] {
        std::vector<time_t> d(4096);
        std::mt19937_64 rng(1246278896);
        for (time_t& t : d) t = time_t(rng() % 4102444800);
        return d;
    }();
    return dates;
}

uint64_t RoundTripOurs(time_t t) {
    uint32_t year, month, day, hour, minute, second;
    DecodeDATE(DATE(t), &year, &month, &day, &hour, &minute, &second);
    return EncodeDATE(year, month, day, hour, minute, second);
}

uint64_t RoundTripLibc(time_t t) {
    tm parts;
    gmtime_r(&t, &parts);
    return uint64_t(timegm(&parts));
}

uint64_t TextOurs(time_t t) {
    char date[16], clock[9];
    DateToString(DATE(t), date);
    TimeToString(DATE(t), clock);
    return uint64_t(date[9] + clock[7]);
}

uint64_t TextLibc(time_t t) {
    char date[16], clock[9];
    tm parts;
    gmtime_r(&t, &parts);
    strftime(date, sizeof date, "%Y/%m/%d", &parts);
    strftime(clock, sizeof clock, "%H:%M:%S", &parts);
    return uint64_t(date[9] + clock[7]);
}

using Run = uint64_t (*)(time_t);

template <Run run> void BM_Dates(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        benchmark::DoNotOptimize(run(Dates()[i]));
        i = (i + 1) % Dates().size();
    }
}
BENCHMARK(BM_Dates<RoundTripOurs>)->Name("DecodeDATE+EncodeDATE");
BENCHMARK(BM_Dates<RoundTripLibc>)->Name("gmtime_r+timegm");
BENCHMARK(BM_Dates<TextOurs>)->Name("DateToString+TimeToString");
BENCHMARK(BM_Dates<TextLibc>)->Name("gmtime_r+strftime x2");

double ThreadNs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// Nanoseconds of CPU per date, best of a few rounds over all dates.
double NsPerDate(Run run) {
    double best = 1e30;
    for (int round = 0; round < 7; ++round) {
        const double start = ThreadNs();
        for (int loop = 0; loop < 50; ++loop)
            for (time_t t : Dates()) benchmark::DoNotOptimize(run(t));
        best = std::min(best, (ThreadNs() - start) / (50.0 * double(Dates().size())));
    }
    return best;
}

// The kernel's id of the thread named "clock", or an empty text.
std::string ClockThreadId() {
    std::string id;
    if (DIR* tasks = opendir("/proc/self/task")) {
        while (const dirent* entry = readdir(tasks)) {
            std::ifstream comm(std::string("/proc/self/task/") + entry->d_name + "/comm");
            std::string name;
            if (std::getline(comm, name) && name == "clock") id = entry->d_name;
        }
        closedir(tasks);
    }
    return id;
}

// Nanoseconds the thread has run on a processor (the first field of schedstat).
double TaskCpuNs(const std::string& id) {
    std::ifstream schedstat("/proc/self/task/" + id + "/schedstat");
    double ns = -1;
    schedstat >> ns;
    return ns;
}

// The clock thread's CPU time over the given seconds, beside that of a bare
// loop of 5 ms sleeps over the same seconds: the floor that the kernel's
// wake-ups set on this machine.
void ClockThreadCost(int seconds) {
    if (StartClockThread() != 0) {
        std::printf("clock thread: could not start it\n");
        return;
    }
    std::atomic<bool> sleeping{true};
    std::atomic<long> sleeperId{0};
    std::thread sleeper([&] {
        sleeperId = long(syscall(SYS_gettid));
        while (sleeping) {
            const timespec cycle{0, 5000000};
            clock_nanosleep(CLOCK_MONOTONIC, 0, &cycle, nullptr);
        }
    });
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    const std::string id = ClockThreadId(), bareId = std::to_string(sleeperId.load());
    const double before = TaskCpuNs(id), bareBefore = TaskCpuNs(bareId);
    const uint32_t counter = TimeCounter;
    std::this_thread::sleep_for(std::chrono::seconds(seconds));
    const double used = TaskCpuNs(id) - before, bare = TaskCpuNs(bareId) - bareBefore;
    const uint32_t counted = TimeCounter - counter;
    StopClockThread();
    sleeping = false;
    sleeper.join();
    std::printf("clock thread: %.1f ms of CPU over %d s = %.3f%% of one core (target < 1%%); counted %.2f s\n",
                used / 1e6, seconds, used / (seconds * 1e9) * 100, counted / 100.0);
    std::printf("bare 5 ms sleep loop: %.1f ms of CPU over %d s = %.3f%% of one core\n", bare / 1e6, seconds,
                bare / (seconds * 1e9) * 100);
}

} // namespace

int main(int argc, char** argv) {
    // Both must agree before their speed means anything.
    for (time_t t : Dates())
        if (RoundTripOurs(t) != RoundTripLibc(t) || TextOurs(t) != TextLibc(t)) {
            std::fprintf(stderr, "the DATE converters and the C library disagree on %lld\n", (long long)t);
            return 1;
        }
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    const double ours = NsPerDate(RoundTripOurs), libc = NsPerDate(RoundTripLibc);
    std::printf("CPU per date: DecodeDATE+EncodeDATE %.1f ns, gmtime_r+timegm %.1f ns; ratio %.1f (target >= 10)\n",
                ours, libc, libc / ours);
    const double text = NsPerDate(TextOurs), strftimeNs = NsPerDate(TextLibc);
    std::printf("CPU per date: DateToString+TimeToString %.1f ns, gmtime_r+strftime x2 %.1f ns; ratio %.1f "
                "(target >= 2)\n",
                text, strftimeNs, strftimeNs / text);
    const char* seconds = std::getenv("CLOCK_SECONDS");
    const int clockSeconds = seconds != nullptr ? std::atoi(seconds) : 10;
    if (clockSeconds > 0) ClockThreadCost(clockSeconds);
    return 0;
}
