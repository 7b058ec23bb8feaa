#!/usr/bin/env bash
# Configures and builds the project in ./build (or $BUILD_DIR), printing each stage's times.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/quorlitex-ccache}
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_INODECACHE=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
export CCACHE_BASEDIR=$root

source "$root/scripts/stage-times.sh"
trap _stage_exit EXIT
# The benchmarks are optimised unless the caller says otherwise (the test command only checks
# that they build); named on every configure, so that a build after the test command has them
# optimised again.
configure() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DQUORLITEX_BENCH_OPTIMIZATION="${QUORLITEX_BENCH_OPTIMIZATION:--O2}" "$@" >/dev/null
}
stage_run configure configure "$@"
stage_run build cmake --build "$build"
