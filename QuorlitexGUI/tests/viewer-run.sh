#!/usr/bin/env bash
# Runs the viewer on one X display (started by run-headless.sh, fresh HOME and XDG folders):
#  - with a refused command line ("a b") it ends at once with exit code 0 and never shows a
#    window; "-update" shows no window either and ends on its own (no service reachable);
#  - with a missing file its window opens and the log says why the file cannot be opened;
#  - with a session file it loads it, logs the success line with the absolute path and, on
#    SIGTERM, logs "Exiting...", exits with 0 and leaves no trail file;
#  - without an argument its window appears and, closed by SIGTERM, it exits with 0.
# Usage: viewer-run.sh <viewer> <session file>
set -u
viewer=$1
session=$(cd "$(dirname "$2")" && pwd)/$(basename "$2")
fail() { echo "FAILED: $*" >&2; exit 1; }
# Any viewable top-level window whose title starts with the program's name.
window_viewable() {
  local id
  for id in $(xwininfo -root -tree 2>/dev/null | grep '"Quorlitex Viewer' | awk '{print $1}'); do
    xwininfo -id "$id" 2>/dev/null | grep -q "IsViewable" && return 0
  done
  return 1
}
# Waits up to 40 s for the window of the running program <pid>.
window_shown() {
  for _ in $(seq 1 400); do
    kill -0 "$1" 2>/dev/null || return 1
    window_viewable && return 0
    sleep 0.1
  done
  return 1
}
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT

refused() {
  "$viewer" "$@" >"$scratch/refused.out" 2>&1 &
  local pid=$!
  for _ in $(seq 1 300); do
    kill -0 "$pid" 2>/dev/null || break
    window_viewable && fail "a window was shown for the command line $*"
    sleep 0.1
  done
  kill -0 "$pid" 2>/dev/null && { kill -9 "$pid"; fail "the program did not end with $*"; }
  wait "$pid"; local rc=$?
  [ "$rc" -eq 0 ] || { cat "$scratch/refused.out" >&2; fail "exit code $rc with $*"; }
}
refused a b
# A missing file: the window opens all the same and the log names the file and the reason.
"$viewer" missing.qxs3 >"$scratch/missing.out" 2>&1 &
pid=$!
window_shown "$pid" || { kill -9 "$pid" 2>/dev/null; cat "$scratch/missing.out" >&2; fail "no window for a missing file"; }
kill -TERM "$pid"
wait "$pid"
grep -q "Cannot open missing.qxs3: the file does not exist." "$scratch/missing.out" ||
  { cat "$scratch/missing.out" >&2; fail "no reason logged for a missing file"; }
# "-update" shows no window; when the update service cannot be reached (a closed local port)
# the program ends on its own, without a message.
mkdir -p "$XDG_CONFIG_HOME/Quorlitex"
printf '[Online]\nUpdateService=https://127.0.0.1:9/update\nRequestTimeout=5000\n' \
  >"$XDG_CONFIG_HOME/Quorlitex/Quorlitex Viewer 3.conf"
refused -update
rm -f "$XDG_CONFIG_HOME/Quorlitex/Quorlitex Viewer 3.conf"

# A session named on the command line, by a relative path.
(cd "$(dirname "$session")" && exec "$viewer" "$(basename "$session")") >"$scratch/load.out" 2>&1 &
pid=$!
loaded=0
for _ in $(seq 1 900); do
  kill -0 "$pid" 2>/dev/null || break
  if grep -q "Session $session successfully loaded after" "$scratch/load.out"; then loaded=1; break; fi
  sleep 0.1
done
[ "$loaded" -eq 1 ] || { kill -9 "$pid" 2>/dev/null; cat "$scratch/load.out" >&2; fail "no success line for $session"; }
sleep 1
kill -0 "$pid" 2>/dev/null || fail "the program ended on its own after loading"
kill -TERM "$pid"
wait "$pid"; rc=$?
[ "$rc" -eq 0 ] || fail "exit code $rc after SIGTERM"
grep -q "Exiting\.\.\." "$scratch/load.out" || { cat "$scratch/load.out" >&2; fail "no \"Exiting...\" line"; }
trails=$(find "$HOME" "${XDG_DATA_HOME:-$HOME/.local/share}" -name 'trail_*.txt' 2>/dev/null)
[ -z "$trails" ] || fail "trail file left behind: $trails"

# A normal run: the window shows, then it is closed.
"$viewer" >"$scratch/plain.out" 2>&1 &
pid=$!
window_shown "$pid" || { kill -9 "$pid" 2>/dev/null; cat "$scratch/plain.out" >&2; fail "no window appeared"; }
sleep 1
kill -0 "$pid" 2>/dev/null || { cat "$scratch/plain.out" >&2; fail "the program ended on its own"; }
kill -TERM "$pid"
wait "$pid"; rc=$?
[ "$rc" -eq 0 ] || { cat "$scratch/plain.out" >&2; fail "exit code $rc after closing the window"; }
echo "viewer: refused command lines, a loaded session, a shown and closed window, exit code 0"
