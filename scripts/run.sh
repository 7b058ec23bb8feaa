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
echo "The viewer program was not built: $viewer is missing." >&2
echo "See the build output above; build it alone with: ninja -C $build QuorlitexViewer" >&2
exit 1
