#!/usr/bin/env bash
# Runs a GL or GUI test program under Xvfb with a time limit, in fresh HOME and XDG folders.
# Usage: run-headless.sh <program> [arguments...]
# QUORLITEX_HEADLESS_TIMEOUT sets the limit in seconds (default 600), QUORLITEX_HEADLESS_SCREEN
# the screen as WIDTHxHEIGHT (default 3000x1800).
set -uo pipefail
limit=${QUORLITEX_HEADLESS_TIMEOUT:-600}
screen=${QUORLITEX_HEADLESS_SCREEN:-3000x1800}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorlitex-headless.XXXXXX") || exit 1
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_RUNTIME_DIR="$scratch/runtime"
export QT_QPA_PLATFORM=xcb QT_XCB_GL_INTEGRATION=xcb_glx

# A display number of this run's own, reserved by making its directory (atomic), so that runs
# started together never share one; a reservation whose run has ended is taken over.
reservations=${TMPDIR:-/tmp}
display=""
release_display() { [ -n "$display" ] && rm -rf "$reservations/quorlitex-display-$display"; }
trap 'release_display; rm -rf "$scratch"' EXIT
reserve_display() {
  local n dir owner
  for n in $(seq 100 999); do
    [ -n "$display" ] && [ "$n" -le "$display" ] && continue
    [ -e "/tmp/.X$n-lock" ] && continue
    dir="$reservations/quorlitex-display-$n"
    if ! mkdir "$dir" 2>/dev/null; then
      owner=$(cat "$dir/pid" 2>/dev/null)
      [ -n "$owner" ] && kill -0 "$owner" 2>/dev/null && continue
      # Only a reservation older than a minute: a fresh one may not hold its owner yet.
      [ -n "$(find "$dir" -maxdepth 0 -mmin +1 2>/dev/null)" ] || continue
      rm -rf "$dir"
      mkdir "$dir" 2>/dev/null || continue
    fi
    echo $$ >"$dir/pid"
    release_display
    display=$n
    return 0
  done
  return 1
}

# Another X server may still take the number first; Xvfb then fails to start and the run is
# tried again on the next free number. -noreset: by default the server resets when its last
# client leaves, and a program started during that reset cannot connect (scripts that run
# several programs one after another on the display).
for attempt in 1 2 3; do
  reserve_display || { echo "no free X display" >&2; exit 1; }
  timeout --kill-after=20 "$limit" \
    xvfb-run -n "$display" -s "-screen 0 ${screen}x24 +extension GLX -noreset" "$@" 2> >(tee "$scratch/stderr" >&2)
  status=$?
  wait  # for tee
  if [ "$status" -ne 0 ] && grep -q "Xvfb failed to start" "$scratch/stderr" 2>/dev/null; then
    sleep "$attempt"
    continue
  fi
  exit "$status"
done
exit "$status"
