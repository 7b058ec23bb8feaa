#!/usr/bin/env bash
# Installs what is missing, builds everything and starts the program: with the arguments given,
# or, without any, on a copy of the example session of examples/.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}

"$root/scripts/install-deps.sh"
"$root/scripts/build.sh"

viewer="$build/QuorlitexGUI/QuorlitexViewer"
if [ -x "$viewer" ]; then
  # Without an argument: the small computed example (two boxes on a plate, their paths).
  if [ $# -eq 0 ]; then
    example=$("$root/scripts/example-session.sh")
    echo "Opening the example session $example (start the program without it: $viewer)"
    exec "$viewer" "$example"
  fi
  exec "$viewer" "$@"
fi
echo "The viewer program was not built: $viewer is missing." >&2
echo "See the build output above; build it alone with: ninja -C $build QuorlitexViewer" >&2
exit 1
