#!/usr/bin/env bash
# The automatic update of the ECAD components database, run twice on one X display (started by
# run-headless.sh, fresh HOME and XDG folders):
#  - the first run converts the two session sources of the asset folder (one as the folder
#    source "Sub/Sub.qxs3") into two .qxe files whose stored source MD5 is that of each source,
#    and ends by itself with exit code 0;
#  - the second run finds nothing new or modified, says so, writes nothing and ends with 0.
# Usage: component-update-run.sh <viewer> <session file> <other session file>
set -u
viewer=$1
fail() { echo "FAILED: $*" >&2; exit 1; }
[ -n "${XDG_DATA_HOME:-}" ] || fail "XDG_DATA_HOME is not set"
scratch=$(mktemp -d)
trap 'rm -rf "$scratch"' EXIT
source_dir="$XDG_DATA_HOME/Quorlitex/ECAD Source"
components_dir="$XDG_DATA_HOME/Quorlitex/ECAD Components"
mkdir -p "$source_dir/Sub" "$components_dir"
cp "$2" "$source_dir/first.qxs3" || fail "copy"
cp "$3" "$source_dir/Sub/Sub.qxs3" || fail "copy"

run() {
  timeout --kill-after=10 120 "$viewer" -updateComponents >"$scratch/$1.out" 2>&1
  local status=$?
  [ "$status" -eq 0 ] || { cat "$scratch/$1.out" >&2; fail "run $1 ended with $status"; }
}

run first
grep -q "Start automatic Update of ECAD Components Database..." "$scratch/first.out" ||
  { cat "$scratch/first.out" >&2; fail "the update did not start"; }
count=$(find "$components_dir" -maxdepth 1 -name '*.qxe' | wc -l)
[ "$count" -eq 2 ] || { cat "$scratch/first.out" >&2; ls -la "$components_dir" >&2; fail "$count component files instead of 2"; }
for pair in "first.qxs3:first.qxe" "Sub/Sub.qxs3:Sub.qxe"; do
  src=${pair%%:*}
  qxe=${pair##*:}
  [ -f "$components_dir/$qxe" ] || fail "$qxe missing"
  digest=$(md5sum "$source_dir/$src" | cut -c1-32)
  # The stored MD5 is narrow text in the file's header.
  grep -qaF "$digest" "$components_dir/$qxe" || fail "$qxe does not store the MD5 $digest of $src"
done
before=$(stat -c '%Y %s' "$components_dir"/*.qxe)

run second
grep -q "No New or Modified Files available." "$scratch/second.out" ||
  { cat "$scratch/second.out" >&2; fail "the second run did not report that nothing is new"; }
after=$(stat -c '%Y %s' "$components_dir"/*.qxe)
[ "$before" = "$after" ] || fail "the second run changed component files"
echo "component update: both runs passed"
