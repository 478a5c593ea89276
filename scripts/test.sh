#!/usr/bin/env bash
# Installs what is missing, builds everything and runs the whole test suite:
#   1. the Release build's suite (ctest in build/);
#   2. the same suite under AddressSanitizer + UndefinedBehaviorSanitizer, with
#      reduced case counts (scripts/sanitize.sh address, in build-asan/);
#   3. each libFuzzer target for ZIRLIN_FUZZ_SECONDS (default 60) from its seed
#      corpus (scripts/fuzz.sh, in build-fuzz/).
# ZIRLIN_TEST_STAGES=release runs only the first stage, for a quick local check.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
ctest --test-dir "${ZIRLIN_BUILD_DIR:-$root/build}" --output-on-failure

if [ "${ZIRLIN_TEST_STAGES:-all}" = all ]; then
    echo "== the suite under AddressSanitizer + UndefinedBehaviorSanitizer"
    "$root/scripts/sanitize.sh" address
    echo "== fuzzing"
    "$root/scripts/fuzz.sh" "${ZIRLIN_FUZZ_SECONDS:-60}"
fi
