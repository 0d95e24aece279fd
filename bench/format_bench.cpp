// format_bench.cpp -- the format engine against the system's snprintf and,
// when it is installed, {fmt}'s run-time-parsed format_to, on the same texts.
#include <benchmark/benchmark.h>

#include <cstdio>
#include <cstdlib>
#include <cstring>

#include "output/output.h"

#if defined(KAV_HAVE_FMT)
#include <fmt/format.h>
#endif

namespace {

// Measures how fast SLogf, snprintf and optionally {fmt} turn the same arguments into the same
// text, with two directive-heavy formats and one plain line. The timed loops write to this one
// shared buffer and read their format through a volatile pointer. Before any timing, main has
// SameOutputs compare the engines' results, and a mismatch ends the program with status 1.
char dest[kLogMax + 1];

// The same output asked of each engine, in each one's own notation.
const char* const kFormat1 = "%s: %d items, %08x\n";
// Covers left-aligned padding, right-aligned padding and a 64-bit value: "kavriondb" gets 11
// trailing spaces, and 42 gets 3 leading ones.
const char* const kFormat2 = "%-20s|%5u|%lld\n";
const char* const kPlain = "Installing the server files into the installation directory\n";
// 60 characters plus the terminating zero. The literal is repeated because sizeof kPlain would
// give the size of a pointer, so both copies must change together.
static_assert(sizeof "Installing the server files into the installation directory\n" == 61);

// With these values the first format gives "images: 1234 items, 0000beef".
const char* const kName = "images";
const int kCount = 1234;
const unsigned kMask = 0xBEEF;
const char* const kDb = "kavriondb";
const unsigned kPort = 42;
const long long kBig = 1099511627776LL;

// Runtime formats: keep them opaque to the compiler.
const char* volatile format1 = kFormat1;
// The pointer itself is volatile, not the characters, so it is loaded again on each iteration and
// the compiler cannot specialise the call for a known format.
const char* volatile format2 = kFormat2;
const char* volatile plain = kPlain;

void BM_SLogf_Directives1(benchmark::State& state) {
    for (auto _ : state) {
        SLogf(dest, format1, kName, kCount, kMask);
        benchmark::DoNotOptimize(dest);
    }
}
void BM_Snprintf_Directives1(benchmark::State& state) {
    for (auto _ : state) {
        snprintf(dest, sizeof dest, format1, kName, kCount, kMask);
        benchmark::DoNotOptimize(dest);
    }
}

void BM_SLogf_Directives2(benchmark::State& state) {
    for (auto _ : state) {
        SLogf(dest, format2, kDb, kPort, kBig);
        benchmark::DoNotOptimize(dest);
    }
}
void BM_Snprintf_Directives2(benchmark::State& state) {
    for (auto _ : state) {
        snprintf(dest, sizeof dest, format2, kDb, kPort, kBig);
        benchmark::DoNotOptimize(dest);
    }
}

void BM_SLogf_Plain(benchmark::State& state) {
    for (auto _ : state) {
        SLogf(dest, plain);
        benchmark::DoNotOptimize(dest);
    }
}
void BM_Snprintf_Plain(benchmark::State& state) {
    for (auto _ : state) {
        // The text is passed as the format, so snprintf has to scan it for directives; it has
        // none, and the surplus 0 is ignored.
        snprintf(dest, sizeof dest, plain, 0);
        benchmark::DoNotOptimize(dest);
    }
}

BENCHMARK(BM_SLogf_Directives1);
BENCHMARK(BM_Snprintf_Directives1);
BENCHMARK(BM_SLogf_Directives2);
BENCHMARK(BM_Snprintf_Directives2);
BENCHMARK(BM_SLogf_Plain);
BENCHMARK(BM_Snprintf_Plain);

#if defined(KAV_HAVE_FMT)
// These must mirror kFormat1 and kFormat2 field by field, or SameOutputs stops the program.
const char* volatile fmt1 = "{}: {} items, {:08x}\n";
const char* volatile fmt2 = "{:<20}|{:>5}|{}\n";

// format_to returns the position after the last character and writes no terminator, so the
// assignment of 0 through it ends the string.
void BM_Fmt_Directives1(benchmark::State& state) {
    for (auto _ : state) {
        *fmt::format_to(dest, fmt::runtime(fmt1), kName, kCount, kMask) = 0;
        benchmark::DoNotOptimize(dest);
    }
}
void BM_Fmt_Directives2(benchmark::State& state) {
    for (auto _ : state) {
        *fmt::format_to(dest, fmt::runtime(fmt2), kDb, kPort, kBig) = 0;
        benchmark::DoNotOptimize(dest);
    }
}
// The plain text has no braces, so it serves unchanged as a {fmt} format.
void BM_Fmt_Plain(benchmark::State& state) {
    for (auto _ : state) {
        *fmt::format_to(dest, fmt::runtime(plain)) = 0;
        benchmark::DoNotOptimize(dest);
    }
}
BENCHMARK(BM_Fmt_Directives1);
BENCHMARK(BM_Fmt_Directives2);
BENCHMARK(BM_Fmt_Plain);
#endif

// The engines are compared only where they print the same bytes.
bool SameOutputs() {
    char ours[kLogMax + 1], theirs[kLogMax + 1];
    bool same = true;
    // Compares whatever the two buffers hold now, so both must be refilled before each call. It
    // records a mismatch without returning early, so one run reports all differing pairs.
    auto check = [&](const char* what) {
        if (strcmp(ours, theirs) == 0) return;
        fprintf(stderr, "%s differs: \"%s\" against \"%s\"\n", what, ours, theirs);
        same = false;
    };
    SLogf(ours, kFormat1, kName, kCount, kMask);
    snprintf(theirs, sizeof theirs, kFormat1, kName, kCount, kMask);
    check("format 1, snprintf");
    SLogf(ours, kFormat2, kDb, kPort, kBig);
    snprintf(theirs, sizeof theirs, kFormat2, kDb, kPort, kBig);
    check("format 2, snprintf");
    SLogf(ours, kPlain);
    snprintf(theirs, sizeof theirs, "%s", kPlain);
    check("plain, snprintf");
#if defined(KAV_HAVE_FMT)
    // Formatted again because ours holds the plain text by now.
    SLogf(ours, kFormat1, kName, kCount, kMask);
    *fmt::format_to(theirs, fmt::runtime(fmt1), kName, kCount, kMask) = 0;
    check("format 1, fmt");
    SLogf(ours, kFormat2, kDb, kPort, kBig);
    *fmt::format_to(theirs, fmt::runtime(fmt2), kDb, kPort, kBig) = 0;
    check("format 2, fmt");
#endif
    return same;
}

} // namespace

int main(int argc, char** argv) {
    if (!SameOutputs()) return 1;
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();
    return 0;
}
