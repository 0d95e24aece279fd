// crc_bench.cpp -- CRC32r and CRC32 on each path this processor can run,
// against zlib's crc32 on the same buffers, and the ratios of the two.
#include <benchmark/benchmark.h>
#include <zlib.h>

#include <time.h>

#include <algorithm>
#include <cstdio>
#include <random>
#include <vector>

#include "crc/crc.h"

namespace {

// Times CRC32r and CRC32 over one pseudorandom buffer, first as Google Benchmark cases and then in
// a CPU-time table that sets them against zlib. CrcUsePath selects the implementation beforehand,
// since the checksum calls carry no path themselves, so each measurement must select its path
// first. main times nothing if a path that can run gives a CRC32r value different from zlib's.
constexpr size_t kMiB = 1 << 20;

// Filled once, on the first call, from a fixed seed, so each run measures the same bytes. It holds
// kMiB bytes, so no caller may pass a larger n.
const std::vector<uint8_t>& Buffer() {
    static const std::vector<uint8_t> buffer = [] {
        std::vector<uint8_t> b(kMiB);
        std::mt19937 rng(7);
        for (uint8_t& byte : b) byte = uint8_t(rng());
        return b;
    }();
    return buffer;
}

uint32_t RunCRC32r(const uint8_t* p, size_t n) { return CRC32r(p, n); }
uint32_t RunCRC32(const uint8_t* p, size_t n) { return CRC32(0xFFFFFFFF, p, n); }
// zlib takes the running checksum first, 0 for a fresh one; the length cast loses nothing at the
// sizes used here.
uint32_t RunZlib(const uint8_t* p, size_t n) { return uint32_t(crc32(0, p, uInt(n))); }

using Crc = uint32_t (*)(const uint8_t*, size_t);

void BM_Crc(benchmark::State& state, Crc crc, CrcPath path, size_t n) {
    // Selected here and not in Register, because the cases run after all of them are registered
    // and each must replace the path left by another.
    if (CrcUsePath(path) != 0) {
        state.SkipWithError("this processor cannot run the path");
        return;
    }
    const uint8_t* p = Buffer().data();
    for (auto _ : state) benchmark::DoNotOptimize(crc(p, n));
    state.SetBytesProcessed(int64_t(state.iterations()) * int64_t(n));
}

void Register() {
    const struct {
        const char* name;
        CrcPath path;
    } paths[] = {{"table", CrcPath::kTable}, {"pclmul", CrcPath::kPclmul}, {"vpclmul", CrcPath::kVpclmul}};
    for (size_t n : {size_t(64), kMiB}) {
        for (const auto& path : paths) {
            benchmark::RegisterBenchmark(("CRC32r/" + std::string(path.name) + "/" + std::to_string(n)).c_str(),
                                         BM_Crc, RunCRC32r, path.path, n);
            benchmark::RegisterBenchmark(("CRC32/" + std::string(path.name) + "/" + std::to_string(n)).c_str(),
                                         BM_Crc, RunCRC32, path.path, n);
        }
        // RunZlib does not depend on the path; kTable just fills the parameter of BM_Crc.
        benchmark::RegisterBenchmark(("zlib crc32/" + std::to_string(n)).c_str(), BM_Crc, RunZlib,
                                     CrcPath::kTable, n);
    }
}

// CPU time of this thread in nanoseconds: the machine is shared, so wall
// time would count the other programs too.
double ThreadNs() {
    timespec ts;
    clock_gettime(CLOCK_THREAD_CPUTIME_ID, &ts);
    return double(ts.tv_sec) * 1e9 + double(ts.tv_nsec);
}

// Nanoseconds of CPU per call on n bytes, best of a few rounds.
double NsPerCall(Crc crc, size_t n) {
    // Short inputs get more calls per round: 64 bytes gives 67108864 / 64 / 8 = 131072 loops,
    // while 1 MiB gives 8, which is raised to 20.
    const int loops = int(std::max<size_t>(20, (size_t(64) << 20) / n / 8));
    const uint8_t* p = Buffer().data();
    double best = 1e30;
    for (int round = 0; round < 7; ++round) {
        const double start = ThreadNs();
        for (int i = 0; i < loops; ++i) benchmark::DoNotOptimize(crc(p, n));
        // The minimum is kept because interruptions and cold caches add time to a round.
        best = std::min(best, (ThreadNs() - start) / loops);
    }
    return best;
}

// A positive target is printed for the reader and does not affect the exit code; 0 prints none.
// With ours at 50 ns and zlib at 200 ns the ratio is 4.00, so above 1 means faster than zlib.
void Ratio(const char* what, Crc crc, CrcPath path, size_t n, double target) {
    if (CrcUsePath(path) != 0) {
        std::printf("%-40s path not available on this processor\n", what);
        return;
    }
    const double ours = NsPerCall(crc, n), zlib = NsPerCall(RunZlib, n);
    std::printf("%-40s %10.1f ns  zlib %10.1f ns  zlib/ours = %5.2f", what, ours, zlib, zlib / ours);
    if (target > 0) std::printf(" (target >= %g)", target);
    std::printf("\n");
}

} // namespace

int main(int argc, char** argv) {
    // The checksums must agree before their speed means anything.
    for (CrcPath path : {CrcPath::kTable, CrcPath::kPclmul, CrcPath::kVpclmul})
        if (CrcUsePath(path) == 0 && RunCRC32r(Buffer().data(), kMiB) != RunZlib(Buffer().data(), kMiB)) {
            std::fprintf(stderr, "CRC32r and zlib's crc32 disagree on path %d\n", int(path));
            return 1;
        }
    Register();
    benchmark::Initialize(&argc, argv);
    if (benchmark::ReportUnrecognizedArguments(argc, argv)) return 1;
    benchmark::RunSpecifiedBenchmarks();
    benchmark::Shutdown();

    std::printf("CPU per call, best of 7 rounds, against zlib %s:\n", zlibVersion());
    // The path is passed again for each row because the benchmarks and earlier rows leave their
    // own selected.
    Ratio("CRC32r 1 MiB, chosen path", RunCRC32r, CrcBestPath(), kMiB, 4);
    Ratio("CRC32r 1 MiB, 128-bit path forced", RunCRC32r, CrcPath::kPclmul, kMiB, 2);
    Ratio("CRC32r 1 MiB, table path forced", RunCRC32r, CrcPath::kTable, kMiB, 0);
    Ratio("CRC32 1 MiB, chosen path", RunCRC32, CrcBestPath(), kMiB, 2);
    Ratio("CRC32 1 MiB, 128-bit path forced", RunCRC32, CrcPath::kPclmul, kMiB, 0);
    Ratio("CRC32r 64 bytes, chosen path", RunCRC32r, CrcBestPath(), 64, 1);
    Ratio("CRC32 64 bytes, chosen path", RunCRC32, CrcBestPath(), 64, 0);
    return 0;
}
