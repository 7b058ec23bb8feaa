#!/usr/bin/env bash
# Runs the viewer twice on one X display (started by run-headless.sh):
#  - with an argument it ends at once with exit code 0 and never shows a window;
#  - without one its window appears and, closed (SIGTERM closes the windows), it exits with 0.
set -u
viewer=$1
title="Quorlitex Viewer 3"
fail() { echo "FAILED: $*" >&2; exit 1; }
window_viewable() { xwininfo -name "$title" 2>/dev/null | grep -q "IsViewable"; }

# A refused command line.
"$viewer" "no-such-file.qxs3" &
pid=$!
for _ in $(seq 1 300); do
  kill -0 "$pid" 2>/dev/null || break
  window_viewable && fail "a window was shown for a refused command line"
  sleep 0.1
done
kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; fail "the program did not end with an argument"; }
wait "$pid"; rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc with an argument"

# A normal run: the window shows, then it is closed.
"$viewer" &
pid=$!
shown=0
for _ in $(seq 1 400); do
  kill -0 "$pid" 2>/dev/null || break
  if window_viewable; then shown=1; break; fi
  sleep 0.1
done
[ "$shown" -eq 1 ] || { kill -9 "$pid" 2>/dev/null; fail "no window appeared"; }
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the program ended on its own"
kill -TERM "$pid"
wait "$pid"; rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc after closing the window"
echo "viewer: refused argument and a shown and closed window, both exit code 0"
