#!/usr/bin/env bash
# Renders the program's images from their SVG sources with rsvg-convert (librsvg2-bin).
#
#   scripts/render-icons.sh          writes QuorlitexGUI/resources/Images/
#   scripts/render-icons.sh --check  renders into a scratch folder and fails when a file in
#                                    Images/ differs from what its source gives
#
# The check remembers what each source gave (the rendered file's hash, keyed by the renderer's
# version, the size and the source's hash) in QUORLITEX_ICON_CACHE (default
# ~/.cache/quorlitex-icons), so that an unchanged source is not rendered again.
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

size_of() {  # size_of FILE: sets w and h from the width="..." and height="..." of its <svg> element
  local line re_w='<svg [^>]*[[:space:]]width="([0-9]+)"' re_h='<svg [^>]*[[:space:]]height="([0-9]+)"'
  w="" h=""
  while IFS= read -r line || [ -n "$line" ]; do
    [ -z "$w" ] && [[ $line =~ $re_w ]] && w=${BASH_REMATCH[1]}
    [ -z "$h" ] && [[ $line =~ $re_h ]] && h=${BASH_REMATCH[1]}
    [ -n "$w" ] && [ -n "$h" ] && return
  done <"$1"
}

expected=()
jobs_file="$(mktemp)"
cleanup() {
  rm -f "$jobs_file"
  if [ $check -eq 1 ]; then rm -rf "$out"; fi
}
trap cleanup EXIT

declare -A cached_hash job_key
if [ $check -eq 1 ]; then
  # One folder per renderer version; an entry per source hash and size.
  cache="${QUORLITEX_ICON_CACHE:-${XDG_CACHE_HOME:-$HOME/.cache}/quorlitex-icons}"
  cache="$cache/$(rsvg-convert --version | sha256sum | cut -c1-16)"
  mkdir -p "$cache"
  declare -A source_hash dest_hash
  while read -r hash path; do source_hash[$path]=$hash; done < <(sha256sum "$src"/*.svg)
  while read -r hash path; do dest_hash[${path##*/}]=$hash; done < <(sha256sum "$dest"/*)
fi
# job W H SOURCE NAME: NAME rendered from SOURCE at W x H, unless the check knows its hash.
job() {
  if [ $check -eq 1 ]; then
    local key="${source_hash[$3]}_$1x$2"
    if [ -f "$cache/$key" ]; then
      cached_hash[$4]="$(<"$cache/$key")"
      return
    fi
    job_key[$4]=$key
  fi
  printf '%s %s "%s" "%s"\n' "$1" "$2" "$3" "$out/$4" >>"$jobs_file"
}
for file in "$src"/*.svg; do
  name="${file##*/}"
  name="${name%.svg}"
  if is_kept "$name"; then
    cp "$file" "$out/$name.svg"
    expected+=("$name.svg")
    continue
  fi
  size_of "$file"
  if [ -z "$w" ] || [ -z "$h" ]; then
    echo "$file: no width or height" >&2
    exit 1
  fi
  job "$w" "$h" "$file" "$name.png"
  expected+=("$name.png")
  if [ "$w" -le 64 ] && [ "$h" -le 64 ]; then
    job $((w * 2)) $((h * 2)) "$file" "$name@2x.png"
    expected+=("$name@2x.png")
  fi
done
# One rsvg-convert per file, RENDER_JOBS (default 4) at a time; the order does not matter.
xargs -r -P "${RENDER_JOBS:-4}" -L 1 sh -c 'rsvg-convert --width "$0" --height "$1" --format png --output "$3" "$2"' \
  <"$jobs_file"

if [ $check -eq 1 ]; then
  # Remember what was rendered (each entry written whole, then renamed into place).
  for f in "${!job_key[@]}"; do
    [ -f "$out/$f" ] || continue
    sha256sum "$out/$f" | cut -c1-64 >"$cache/${job_key[$f]}.$$"
    mv "$cache/${job_key[$f]}.$$" "$cache/${job_key[$f]}"
  done
  status=0
  for f in "${expected[@]}"; do
    if [ -n "${cached_hash[$f]:-}" ]; then
      if [ "${dest_hash[$f]:-}" != "${cached_hash[$f]}" ]; then
        echo "Images/$f differs from its source; run scripts/render-icons.sh" >&2
        status=1
      fi
    elif ! cmp -s "$out/$f" "$dest/$f"; then
      echo "Images/$f differs from its source; run scripts/render-icons.sh" >&2
      status=1
    fi
  done
  declare -A is_expected
  for f in "${expected[@]}"; do is_expected[$f]=1; done
  for f in "$dest"/*; do
    base="$(basename "$f")"
    if [ -z "${is_expected[$base]:-}" ]; then
      echo "Images/$base has no source in icons-src/" >&2
      status=1
    fi
  done
  exit $status
fi
echo "rendered ${#expected[@]} files into $dest"
