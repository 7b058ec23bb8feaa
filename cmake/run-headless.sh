#!/usr/bin/env bash
# Runs a GL or GUI test program under Xvfb with a time limit, in fresh HOME and XDG folders.
# Usage: run-headless.sh <program> [arguments...]
# QUORLITEX_HEADLESS_TIMEOUT sets the limit in seconds (default 600).
set -uo pipefail
limit=${QUORLITEX_HEADLESS_TIMEOUT:-600}
scratch=$(mktemp -d "${TMPDIR:-/tmp}/quorlitex-headless.XXXXXX") || exit 1
trap 'rm -rf "$scratch"' EXIT
mkdir -p "$scratch/home" "$scratch/config" "$scratch/data" "$scratch/runtime"
chmod 700 "$scratch/runtime"
export HOME="$scratch/home" XDG_CONFIG_HOME="$scratch/config" XDG_DATA_HOME="$scratch/data"
export XDG_RUNTIME_DIR="$scratch/runtime"
export QT_QPA_PLATFORM=xcb QT_XCB_GL_INTEGRATION=xcb_glx

# Several runs may pick the same free display at once; Xvfb then fails to start and the run is
# tried again.
for attempt in 1 2 3; do
  timeout --kill-after=20 "$limit" \
    xvfb-run -a -s "-screen 0 3000x1800x24 +extension GLX" "$@" 2> >(tee "$scratch/stderr" >&2)
  status=$?
  wait  # for tee
  if [ "$status" -ne 0 ] && grep -q "Xvfb failed to start" "$scratch/stderr" 2>/dev/null; then
    sleep "$attempt"
    continue
  fi
  exit "$status"
done
exit "$status"
