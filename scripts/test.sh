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
# Every reader under the fuzzers for a short while: a reader that starts to crash fails here.
# The targets run beside the tests (each its 20 seconds); their report follows the tests'.
# A failed fuzz build still lets the tests run.
fuzz_status=0 fuzz_pid=
"$root/scripts/fuzz.sh" --build-only || fuzz_status=$?
if [ "$fuzz_status" = 0 ]; then
  fuzz_log=$(mktemp "${TMPDIR:-/tmp}/quorlitex-fuzz-runs.XXXXXX")
  ("$root/scripts/fuzz.sh" --run-only 20 >"$fuzz_log" 2>&1) &
  fuzz_pid=$!
fi
# In a subshell of its own, so that the tests' CPU time leaves out the fuzz runs'.
tests_status=0
(stage_run tests run_tests "$@") || tests_status=$?
if [ -n "$fuzz_pid" ]; then
  wait "$fuzz_pid" || fuzz_status=$?
  cat "$fuzz_log"
  rm -f "$fuzz_log"
fi
[ "$tests_status" = 0 ] && [ "$fuzz_status" = 0 ]
