#!/usr/bin/env bash
# test.sh -- installs what is missing, builds and runs every test: the
# RelWithDebInfo build, the AddressSanitizer + UndefinedBehaviorSanitizer
# build, and a short run of each fuzz target.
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
