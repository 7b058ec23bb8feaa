#!/usr/bin/env bash
# Runs the multi-threaded tests under ThreadSanitizer: clang with LLVM's OpenMP runtime and
# its Archer tool (so that the sanitizer sees OpenMP's barriers and joins), built into
# ./build-tsan (or $TSAN_BUILD_DIR). Not part of CI: the instrumented build is slow.
#
#   scripts/tsan.sh [gtest filter]
#
# The default filter covers the parallel pair-distance computation and the ECAD merger.
# Exits non-zero when the sanitizer reports a race (halt_on_error) or a test fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${TSAN_BUILD_DIR:-$root/build-tsan}
filter=${1:-'PairDistancesTest.*:PrimitiveGridTest.*:EcadElementMergerTest.*'}
jobs=${TSAN_JOBS:-$(nproc)}
archer=$(ls /usr/lib/llvm-*/lib/libarcher.so 2>/dev/null | sort -V | tail -1 || true)
if [[ -z "$archer" ]]; then
  echo "libarcher.so not found (Debian package libomp-dev)" >&2
  exit 1
fi

cmake -S "$root" -B "$build" -G Ninja \
  -DCMAKE_C_COMPILER=clang -DCMAKE_CXX_COMPILER=clang++ \
  -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DCMAKE_CXX_FLAGS_RELWITHDEBINFO="-O1 -g" -DCMAKE_C_FLAGS_RELWITHDEBINFO="-O1 -g" \
  -DCMAKE_CXX_FLAGS="-fsanitize=thread" -DCMAKE_C_FLAGS="-fsanitize=thread" \
  -DCMAKE_EXE_LINKER_FLAGS="-fsanitize=thread" \
  -DQUORLITEX_BUILD_BENCH=OFF >/dev/null
ninja -C "$build" -j "$jobs" QuorlitexCore_tests

export OMP_TOOL_LIBRARIES="$archer"
export TSAN_OPTIONS="halt_on_error=1 ignore_noninstrumented_modules=1 second_deadlock_stack=1 ${TSAN_OPTIONS:-}"
export OMP_NUM_THREADS=${OMP_NUM_THREADS:-4}
"$build/QuorlitexCore/QuorlitexCore_tests" --gtest_filter="$filter"
echo "ThreadSanitizer: no race reported for $filter"
