#!/usr/bin/env bash
# Configures and builds the project (Release) into build/, incrementally.
#   scripts/build.sh [extra cmake --build arguments, e.g. --target ZirlinVerb_Standalone]
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
# Lets ccache share compiled objects between clones and build directories.
export CCACHE_BASEDIR="$root" CCACHE_NOHASHDIR=1
build="${ZIRLIN_BUILD_DIR:-$root/build}"
if [ ! -f "$build/build.ninja" ]; then
    cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release ${ZIRLIN_CMAKE_ARGS:-}
fi
cmake --build "$build" "$@"
