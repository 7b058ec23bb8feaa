#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the program.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

viewer="$build/QuorlitexGUI/QuorlitexViewer"
if [ -x "$viewer" ]; then
  exec "$viewer" "$@"
fi
echo "The viewer program is not part of the build yet."
echo "Built so far: the foundation and geometry libraries with their tests"
echo "($build/foundation/foundation_tests, $build/KestGeometry/KestGeometry_tests)"
echo "and the benchmarks in $build/bench."
