#!/bin/sh
# heap_bench.sh -- runs heap_bench against glibc's malloc, against glibc's checking
# allocator, and against glibc's malloc with a second thread alive.
#
# Usage: bench/heap_bench.sh [path/to/heap_bench [benchmark options...]]
set -eu
bench=${1:-build/default/bench/heap_bench}
[ $# -gt 0 ] && shift
debug=/lib/x86_64-linux-gnu/libc_malloc_debug.so.0

echo "== VxMalloc against glibc malloc"
"$bench" "$@" 2>&1 | sed -n -e '/^Load Average/p' -e '/^CPU ns per pair/,$p'
if [ -e "$debug" ]; then
    echo "== VxMalloc against glibc's checking allocator (malloc.check=3)"
    LD_PRELOAD=$debug GLIBC_TUNABLES=glibc.malloc.check=3 "$bench" "$@" 2>&1 | sed -n -e '/^Load Average/p' -e '/^CPU ns per pair/,$p'
else
    echo "== $debug not found: no run against the checking allocator"
fi
echo "== VxMalloc against glibc malloc, a second thread alive"
"$bench" --second_thread "$@" 2>&1 | sed -n -e '/^Load Average/p' -e '/^CPU ns per pair/,$p'
