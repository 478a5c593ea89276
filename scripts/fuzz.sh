#!/usr/bin/env bash
# Builds the libFuzzer targets with clang (ASan+UBSan, in build-fuzz) and runs
# each for SECONDS (default 60) from its seed corpus. New interesting inputs
# collect in build-fuzz/fuzz-corpus, failing ones in build-fuzz/fuzz-artifacts;
# copy a failing input into tests/fuzz/regressions/<target>/ once it is fixed,
# and the plug-in test suite replays it from then on.
#   scripts/fuzz.sh [SECONDS]
set -euo pipefail
seconds=${1:-60}
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ZIRLIN_FUZZ_BUILD_DIR:-$root/build-fuzz}
targets=(state parameter-text render-input)

export CCACHE_BASEDIR=$root CCACHE_NOHASHDIR=1
CC=clang-14 CXX=clang++-14 cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DZIRLIN_BUILD_FUZZERS=ON -DZIRLIN_BUILD_TESTS=OFF -DZIRLIN_BUILD_BENCH=OFF >/dev/null
cmake --build "$build" -j2 --target "${targets[@]/#/zirlin-fuzz-}"

status=0
for target in "${targets[@]}"; do
    corpus=$build/fuzz-corpus/$target
    artifacts=$build/fuzz-artifacts/$target
    mkdir -p "$corpus" "$artifacts"
    echo "== $target: ${seconds} s"
    if ! DISPLAY= "$build/tests/fuzz/zirlin-fuzz-$target" -max_total_time="$seconds" -timeout=30 -rss_limit_mb=4096 \
            -artifact_prefix="$artifacts/" "$corpus" "$root/tests/fuzz/corpus/$target" "$root/tests/fuzz/regressions/$target"; then
        echo "!! $target failed; the input is in $artifacts" >&2
        status=1
    fi
done
exit $status
