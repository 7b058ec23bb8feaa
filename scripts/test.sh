#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Each stage prints its wall
# and CPU time as it ends, and a table of all stages closes the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
source "$root/scripts/stage-times.sh"
trap _stage_exit EXIT

run_tests() {
  (cd "$build" && ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@")
}

stage_run install "$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
stage_run tests run_tests "$@"
# Every reader under the fuzzers for a short while: a reader that starts to crash fails here.
"$root/scripts/fuzz.sh" 20
