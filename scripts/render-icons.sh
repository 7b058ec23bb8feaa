#!/usr/bin/env bash
# Renders the program's images from their SVG sources with rsvg-convert (librsvg2-bin).
#
#   scripts/render-icons.sh          writes QuorlitexGUI/resources/Images/
#   scripts/render-icons.sh --check  renders into a scratch folder and fails when a file in
#                                    Images/ differs from what its source gives
#
# Every source declares its size in its width and height attributes: NAME.svg becomes
# NAME.png at that size and NAME@2x.png at twice it (the high-density file Qt picks up),
# except the large pictures (wider than 64 px), which have no @2x file. Sources listed in
# svg_kept are copied as SVG, since the program loads them through Qt's SVG module.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src="$root/QuorlitexGUI/resources/icons-src"
dest="$root/QuorlitexGUI/resources/Images"
svg_kept=(info docking_undock)

check=0
if [ "${1:-}" = "--check" ]; then check=1; fi
if ! command -v rsvg-convert >/dev/null; then
  echo "rsvg-convert is missing (Debian package librsvg2-bin)" >&2
  exit 2
fi

out="$dest"
if [ $check -eq 1 ]; then
  out="$(mktemp -d)"
fi

is_kept() {
  local n
  for n in "${svg_kept[@]}"; do [ "$n" = "$1" ] && return 0; done
  return 1
}

attr() {  # attr NAME FILE: the number of the first NAME="..." attribute of the <svg> element
  sed -n "s/.*<svg [^>]*\b$1=\"\([0-9]*\)\".*/\1/p" "$2" | head -n 1
}

expected=()
jobs_file="$(mktemp)"
cleanup() {
  rm -f "$jobs_file"
  if [ $check -eq 1 ]; then rm -rf "$out"; fi
}
trap cleanup EXIT
for file in "$src"/*.svg; do
  name="$(basename "$file" .svg)"
  if is_kept "$name"; then
    cp "$file" "$out/$name.svg"
    expected+=("$name.svg")
    continue
  fi
  w="$(attr width "$file")"
  h="$(attr height "$file")"
  if [ -z "$w" ] || [ -z "$h" ]; then
    echo "$file: no width or height" >&2
    exit 1
  fi
  printf '%s %s "%s" "%s"\n' "$w" "$h" "$file" "$out/$name.png" >>"$jobs_file"
  expected+=("$name.png")
  if [ "$w" -le 64 ] && [ "$h" -le 64 ]; then
    printf '%s %s "%s" "%s"\n' $((w * 2)) $((h * 2)) "$file" "$out/$name@2x.png" >>"$jobs_file"
    expected+=("$name@2x.png")
  fi
done
# One rsvg-convert per file, RENDER_JOBS (default 4) at a time; the order does not matter.
xargs -P "${RENDER_JOBS:-4}" -L 1 sh -c 'rsvg-convert --width "$0" --height "$1" --format png --output "$3" "$2"' \
  <"$jobs_file"

if [ $check -eq 1 ]; then
  status=0
  for f in "${expected[@]}"; do
    if ! cmp -s "$out/$f" "$dest/$f"; then
      echo "Images/$f differs from its source; run scripts/render-icons.sh" >&2
      status=1
    fi
  done
  for f in "$dest"/*; do
    base="$(basename "$f")"
    if [ ! -e "$out/$base" ]; then
      echo "Images/$base has no source in icons-src/" >&2
      status=1
    fi
  done
  exit $status
fi
echo "rendered ${#expected[@]} files into $dest"
