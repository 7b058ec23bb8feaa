#!/usr/bin/env bash
# Runs the electrics tests under AddressSanitizer and UndefinedBehaviorSanitizer: clang,
# built into ./build-asan (or $ASAN_BUILD_DIR). Not part of CI: the instrumented build is
# slow.
#
#   scripts/asan.sh [gtest filter]
#
# Exits non-zero when a sanitizer reports an error (every report halts) or a test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${ASAN_BUILD_DIR:-$root/build-asan}
filter=${1:-'*'}
jobs=${ASAN_JOBS:-$(nproc)}
flags="-fsanitize=address,undefined -fno-sanitize-recover=undefined -fno-omit-frame-pointer"

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="$flags" -DCMAKE_C_FLAGS="$flags" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=address,undefined" \
  -DQUORLITEX_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" -j "$jobs" electrics_tests

export ASAN_OPTIONS="halt_on_error=1 detect_stack_use_after_return=1 detect_leaks=1 ${ASAN_OPTIONS:-}"
export UBSAN_OPTIONS="halt_on_error=1 print_stacktrace=1 ${UBSAN_OPTIONS:-}"
export QUORLITEX_TESTING=1 OMP_WAIT_POLICY=passive
cd "$build/electrics"
./electrics_tests --gtest_filter="$filter"
echo "AddressSanitizer and UndefinedBehaviorSanitizer: no error reported for $filter"
