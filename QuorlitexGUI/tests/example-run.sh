#!/usr/bin/env bash
# The example session that ./scripts/run.sh opens without an argument: the user's copy is made
# once (an edited copy is kept), and the viewer loads it.
# Usage: example-run.sh <viewer> <repository root>
set -u
viewer=$1
root=$2
fail() { echo "FAILED: $*" >&2; exit 1; }
copy=$("$root/scripts/example-session.sh") || fail "no copy of the example"
[ -f "$copy" ] || fail "the copy $copy is missing"
cmp -s "$copy" "$root/examples/two_boxes_plate.qxs3" || fail "the copy differs from the example"
printf 'edited' >>"$copy"
[ "$("$root/scripts/example-session.sh")" = "$copy" ] || fail "another copy the second time"
grep -q edited "$copy" || fail "the edited copy was replaced"
rm -f "$copy"
copy=$("$root/scripts/example-session.sh")
"$viewer" "$copy" >"$copy.out" 2>&1 &
pid=$!
for _ in $(seq 1 900); do
  kill -0 "$pid" 2>/dev/null || break
  grep -q "Session $copy successfully loaded after" "$copy.out" && break
  sleep 0.1
done
grep -q "Session $copy successfully loaded after" "$copy.out" ||
  { kill -9 "$pid" 2>/dev/null; cat "$copy.out" >&2; fail "the example did not load"; }
kill -TERM "$pid"
wait "$pid" || fail "exit code $? after SIGTERM"
echo "example: copied once, kept when edited, loaded by the viewer"
