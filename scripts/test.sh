#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test. Each stage prints its wall
# and CPU time as it ends, and a table of all stages closes the run.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
source "$root/scripts/stage-times.sh"
trap _stage_exit EXIT

# The GoogleTest counts are read from every test's output: a CTest test runs one suite (or one
# program), so CTest's own count is of suites.
run_tests() {
  local status=0
  (cd "$build" && ctest --output-on-failure --timeout 600 -j "$(nproc)" \
     --output-junit "$build/ctest-results.xml" --test-output-size-passed 50000000 "$@") ||
    status=$?
  if [ -f "$build/ctest-results.xml" ]; then
    python3 "$root/scripts/test-counts.py" "$build/ctest-results.xml" || true
  fi
  return $status
}

stage_run install "$root/scripts/install-deps.sh"
# The benchmarks only have to build here (they are not run), so they compile unoptimised.
QUORLITEX_BENCH_OPTIMIZATION=${QUORLITEX_BENCH_OPTIMIZATION:--O0} "$root/scripts/build.sh"
stage_run tests run_tests "$@"
# Every reader under the fuzzers for a short while: a reader that starts to crash fails here.
"$root/scripts/fuzz.sh" 20
