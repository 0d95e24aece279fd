// extended_bench.cpp -- dates and pronounceable words against their peers:
// SLogf("%T %t") against gmtime_r + strftime on the same moments, and
// Konoize of a 32-bit value against snprintf("%08x") of it.
//
// Targets: the date line at least 2x faster than its peer, Konoize at least
// as fast as its peer. Each pair runs in the same program, so the ratio of
// their times is the figure.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstring>
#include <ctime>
#include <random>
#include <vector>

#include "output/output.h"
#include "text/text.h"
#include "time/time.h"

namespace {

constexpr size_t kValues = 4096; // a power of two, cycled through

char dest[kLogMax + 1];

// Moments spread over 1970-2099, where the two calendars agree.
const std::vector<DATE> kDates = [] {
    std::vector<DATE> v(kValues);
    std::mt19937_64 rng(20090629);
    for (DATE& d : v) d = rng() % 4102444800; // up to 2100-01-01
    return v;
}();

const std::vector<int32_t> kWords = [] {
    std::vector<int32_t> v(kValues);
    std::mt19937 rng(20090629);
    for (int32_t& w : v) w = int32_t(rng());
    return v;
}();

const char* volatile dateFormat = "%T %t";

void PeerDateLine(DATE date, char* out, size_t size) {
    const time_t t = time_t(date);
    struct tm parts;
    gmtime_r(&t, &parts);
    strftime(out, size, "%Y/%m/%d %H:%M:%S", &parts);
}

void BM_SLogf_DateTime(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        const DATE d = kDates[i++ & (kValues - 1)];
        SLogf(dest, dateFormat, d, d);
        benchmark::DoNotOptimize(dest);
    }
}
void BM_GmtimeStrftime_DateTime(benchmark::State& state) {
    size_t i = 0;
    for (auto _ : state) {
        PeerDateLine(kDates[i++ & (kValues - 1)], dest, sizeof dest);
        benchmark::DoNotOptimize(dest);
    }
}

void BM_Konoize(benchmark::State& state) {
    size_t i = 0;
    char word[9];
    for (auto _ : state) {
        Konoize(kWords[i++ & (kValues - 1)], word, 4);
        benchmark::DoNotOptimize(word);
    }
}
void BM_Snprintf_Hex8(benchmark::State& state) {
    size_t i = 0;
    char hex[9];
    for (auto _ : state) {
        snprintf(hex, sizeof hex, "%08x", unsigned(kWords[i++ & (kValues - 1)]));
        benchmark::DoNotOptimize(hex);
    }
}

BENCHMARK(BM_SLogf_DateTime);
BENCHMARK(BM_GmtimeStrftime_DateTime);
BENCHMARK(BM_Konoize);
BENCHMARK(BM_Snprintf_Hex8);

// The date lines are compared only where both print the same bytes.
bool SameDateLines() {
    char theirs[64];
    for (DATE d : kDates) {
        SLogf(dest, dateFormat, d, d);
        PeerDateLine(d, theirs, sizeof theirs);
        if (strcmp(dest, theirs) != 0) {
            fprintf(stderr, "date %llu: \"%s\" against \"%s\"\n", (unsigned long long)d, dest, theirs);
            return false;
        }
    }
    return true;
}

} // namespace

int main(int argc, char** argv) {
    if (!SameDateLines()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
