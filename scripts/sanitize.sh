#!/usr/bin/env bash
# Builds everything under a sanitizer and runs the whole test suite with the
# reduced case counts of ZIRLIN_QUICK=1.
#   scripts/sanitize.sh [address|thread]    address (default): ASan+UBSan in build-asan
#                                           thread: TSan in build-tsan
set -euo pipefail
kind=${1:-address}
root=$(cd "$(dirname "$0")/.." && pwd)
case "$kind" in
    address) build=${ZIRLIN_SANITIZE_BUILD_DIR:-$root/build-asan} ;;
    thread)  build=${ZIRLIN_SANITIZE_BUILD_DIR:-$root/build-tsan} ;;
    *) echo "usage: $0 [address|thread]" >&2; exit 2 ;;
esac

export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release -DZIRLIN_SANITIZE="$kind" -DZIRLIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2

export ZIRLIN_QUICK=1
suppressions=$root/tests/sanitizers
export ASAN_OPTIONS=detect_leaks=1:abort_on_error=1:detect_stack_use_after_return=0
export LSAN_OPTIONS=suppressions=$suppressions/lsan.supp:print_suppressions=0
export UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1
export TSAN_OPTIONS=suppressions=$suppressions/tsan.supp:halt_on_error=1:second_deadlock_stack=1
ctest --test-dir "$build" --output-on-failure -j2
