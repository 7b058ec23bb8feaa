#!/usr/bin/env bash
# Installs what is missing, builds everything and runs every test.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"
(cd "$build" && ctest --output-on-failure --timeout 600 -j "$(nproc)" "$@")
# Every reader under the fuzzers for a short while: a reader that starts to crash fails here.
"$root/scripts/fuzz.sh" 20
