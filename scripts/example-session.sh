#!/usr/bin/env bash
# Prints the path of the user's copy of the example session, made from examples/ when there is
# none yet (saving it never changes the repository's file; an edited copy is kept).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
folder="${XDG_DATA_HOME:-$HOME/.local/share}/Quorlitex/Examples"
copy="$folder/two_boxes_plate.qxs3"
if [ ! -f "$copy" ]; then
  mkdir -p "$folder"
  cp "$root/examples/two_boxes_plate.qxs3" "$copy"
fi
echo "$copy"
