#!/usr/bin/env bash
# test.sh -- installs what is missing, builds and runs every test: the
# RelWithDebInfo build, the AddressSanitizer + UndefinedBehaviorSanitizer
# build, a ThreadSanitizer build of the threaded time tests, and a short run
# of each fuzz target.
set -euo pipefail
cd "$(dirname "$0")/.."

jobs=$(nproc)
fuzz_seconds=${FUZZ_SECONDS:-20}

scripts/deps.sh

for preset in default asan; do
  echo "=== $preset build"
  cmake --preset "$preset" >/dev/null
  cmake --build --preset "$preset" -j "$jobs"
  echo "=== $preset tests"
  ctest --preset "$preset" -j "$jobs"
done

# ThreadSanitizer: only the tests whose threads share words without a lock
# (the clock thread's counter, flag and time-zone difference; the random
# generator's state), in a build of their own.
echo "=== tsan build (clock, time and random-generator tests)"
cmake -S . -B build/tsan -DCMAKE_BUILD_TYPE=RelWithDebInfo -DKAV_BENCH=OFF \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_C_FLAGS="-fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" >/dev/null
cmake --build build/tsan -j "$jobs" --target clock_test time_test crc_test
echo "=== tsan tests"
TSAN_OPTIONS=halt_on_error=1 build/tsan/runtime/time/clock_test
TSAN_OPTIONS=halt_on_error=1 build/tsan/runtime/time/time_test
TSAN_OPTIONS=halt_on_error=1 build/tsan/runtime/crc/crc_test --gtest_filter='Random.*'

echo "=== fuzz targets (${fuzz_seconds}s each)"
cmake -S . -B build/fuzz -DCMAKE_BUILD_TYPE=RelWithDebInfo -DCMAKE_C_COMPILER=clang \
  -DCMAKE_CXX_COMPILER=clang++ -DKAV_FUZZ=ON -DKAV_SANITIZE=ON -DKAV_BENCH=OFF >/dev/null
fuzzers=$(cd tests/fuzz && ls *_fuzz.cpp 2>/dev/null | sed 's/\.cpp$//')
if [ -n "$fuzzers" ]; then
  cmake --build build/fuzz -j "$jobs" --target $fuzzers
  passed=0
  for f in $fuzzers; do
    corpus=$(mktemp -d)
    # New inputs go to a scratch directory; the seed corpus in the repository
    # (tests/fuzz/corpus/<target>/) is only read.
    seeds=()
    [ -d "tests/fuzz/corpus/$f" ] && seeds=("tests/fuzz/corpus/$f")
    if build/fuzz/tests/fuzz/$f -max_total_time="$fuzz_seconds" -rss_limit_mb=4096 "$corpus" "${seeds[@]}" \
         >build/fuzz/$f.log 2>&1; then
      passed=$((passed + 1))
    else
      tail -40 build/fuzz/$f.log
      rm -rf "$corpus"
      echo "fuzz: $f found a fault"
      exit 1
    fi
    rm -rf "$corpus"
  done
  echo "fuzz: $passed passed, 0 failed"
fi
