#!/usr/bin/env bash
# Builds the libFuzzer targets of the readers with clang, AddressSanitizer and
# UndefinedBehaviorSanitizer into ./build-fuzz (or $FUZZ_BUILD_DIR), then runs each target
# for the given number of seconds on a working copy of its seed corpus (fuzz/corpus/<target>
# plus the seeds our own writers make), several targets side by side.
#
#   scripts/fuzz.sh [--build-only | --run-only] [seconds per target] [target ...]
#
# --build-only builds and stops; --run-only runs what an earlier build made (the test command
# builds first and runs the targets beside the tests).
# Targets are named as in fuzz/CMakeLists.txt without "fuzz_" (qxt_reader, archive, ...);
# none named means all. FUZZ_JOBS caps the targets run at once and the build's parallel jobs
# (default: the processor count). Exits non-zero when a target finds a crash, a leak, a
# timeout or an out-of-memory, naming the reproducer file it saved.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
do_build=1
do_run=1
case "${1:-}" in
  --build-only) do_run=0; shift ;;
  --run-only) do_build=0; shift ;;
esac
seconds=${1:-20}
shift || true
jobs=${FUZZ_JOBS:-$(nproc)}

# Longest input per target: enough for the seeds and their neighbourhood, short enough that
# a run of seconds stays meaningful.
declare -A max_len=(
  [qxt_reader]=8192
  [archive]=4096
  [csv_import]=4096
  [spreadsheet_csv]=4096
  [xml_import]=2048
  [xlsx_reader]=16384
  [number_parse]=64
  [text_file]=4096
  [part_mesh]=1024
  [image_size]=4096
  [text_coder]=1024
  [session_file]=32768  # the seeds hold whole sessions with plain (literal) blocks
  [polygon_operator]=128
  [legacy_session]=4096
  [odb_text_files]=4096
  [ecad_rule_files]=4096
  [qxe_reader]=8192
  [docu_layout]=8192
  [odb_symbols]=256  # a name and a few user-symbol lines
  [archive_listing]=2048
  [standard_table]=2048
  [updater_files]=2048
  [odb_job]=16384  # the seeds hold whole small jobs
  [compress_member]=1024
  [update_answer]=4096
  [matrix_text]=1024
  [altitude_table]=2048
  [component_matching]=8192  # the workbook seeds are whole .xlsx packages
  [configuration_sheet]=4096
)
all_targets=(qxt_reader archive csv_import spreadsheet_csv xml_import xlsx_reader number_parse
             text_file part_mesh image_size text_coder session_file
             polygon_operator legacy_session odb_text_files ecad_rule_files qxe_reader docu_layout
             odb_symbols archive_listing standard_table updater_files odb_job compress_member
             update_answer matrix_text altitude_table component_matching
             configuration_sheet)
targets=("$@")
if [ ${#targets[@]} -eq 0 ]; then targets=("${all_targets[@]}"); fi
for t in "${targets[@]}"; do
  if [ -z "${max_len[$t]:-}" ]; then
    echo "fuzz.sh: unknown target '$t' (known: ${all_targets[*]})" >&2
    exit 2
  fi
done

export CCACHE_DIR=${CCACHE_DIR:-$HOME/.cache/quorlitex-ccache}
export CCACHE_SLOPPINESS=pch_defines,time_macros,include_file_mtime,include_file_ctime
export CCACHE_INODECACHE=true
export CCACHE_MAXSIZE=${CCACHE_MAXSIZE:-5G}
export CCACHE_BASEDIR=$root

cc=$(command -v clang-14 || command -v clang)
cxx=$(command -v clang++-14 || command -v clang++)
source "$root/scripts/stage-times.sh"
trap _stage_exit EXIT
build_targets=(fuzz_seeds)
for t in "${targets[@]}"; do build_targets+=("fuzz_$t"); done
# No precompiled headers here: clang's command line names the header by its absolute path, so
# the compiler cache could not serve a checkout in another folder.
fuzz_build() {
  cmake -S "$root" -B "$build" -G Ninja -DCMAKE_BUILD_TYPE=Release \
    -DCMAKE_C_COMPILER="$cc" -DCMAKE_CXX_COMPILER="$cxx" -DQUORLITEX_BUILD_FUZZ=ON \
    -DCMAKE_DISABLE_PRECOMPILE_HEADERS=ON >/dev/null
  cmake --build "$build" --parallel "$jobs" --target "${build_targets[@]}"
}
if [ "$do_build" = 1 ]; then
  stage_run "fuzz build" fuzz_build
fi
if [ "$do_run" = 0 ]; then
  exit 0
fi
for t in "${build_targets[@]}"; do
  if [ ! -x "$build/fuzz/$t" ]; then
    echo "fuzz.sh: $build/fuzz/$t is not built (run scripts/fuzz.sh --build-only first)" >&2
    exit 2
  fi
done
stage_begin "fuzz runs"

# Working copies: the repository's corpus never grows.
work=$build/run
rm -rf "$work"
mkdir -p "$work/corpus" "$work/artifacts" "$work/logs" "$work/tmp"
for t in "${targets[@]}"; do
  mkdir -p "$work/corpus/$t" "$work/artifacts/$t"
  if [ -d "$root/fuzz/corpus/$t" ]; then cp -R "$root/fuzz/corpus/$t/." "$work/corpus/$t/"; fi
done
export ASAN_OPTIONS=${ASAN_OPTIONS:-detect_leaks=1:abort_on_error=0}
export UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}
# The seeds made by our writers; they go where the targets will look.
(cd "$work/tmp" && "$build/fuzz/fuzz_seeds" "$work/corpus") >"$work/logs/seeds.log" 2>&1 || {
  echo "fuzz.sh: making the seeds failed:" >&2
  cat "$work/logs/seeds.log" >&2
  stage_end 1
  exit 1
}

run_target() {
  local t=$1
  # Each target's input files live in its own temporary folder.
  mkdir -p "$work/tmp/$t"
  local status=0
  TMPDIR="$work/tmp/$t" "$build/fuzz/fuzz_$t" "$work/corpus/$t" \
    -max_total_time="$seconds" -max_len="${max_len[$t]}" -rss_limit_mb=2048 -timeout=10 \
    -artifact_prefix="$work/artifacts/$t/" -print_final_stats=1 \
    >"$work/logs/$t.log" 2>&1 || status=$?
  echo "$status" >"$work/logs/$t.status"
}

echo "Fuzzing ${#targets[@]} target(s) for ${seconds} s each, up to $jobs at once"
running=0
for t in "${targets[@]}"; do
  run_target "$t" &
  running=$((running + 1))
  if [ "$running" -ge "$jobs" ]; then
    wait -n || true
    running=$((running - 1))
  fi
done
wait || true

failed=0
for t in "${targets[@]}"; do
  status=$(cat "$work/logs/$t.status" 2>/dev/null || echo "?")
  shopt -s nullglob
  findings=("$work/artifacts/$t"/{crash,leak,timeout,oom}-*)
  shopt -u nullglob
  runs=$(grep -o 'stat::number_of_executed_units: *[0-9]*' "$work/logs/$t.log" | grep -o '[0-9]*$' || true)
  if [ "$status" = "0" ] && [ ${#findings[@]} -eq 0 ]; then
    printf '  %-16s ok (%s runs)\n' "$t" "${runs:-?}"
    continue
  fi
  failed=1
  if [ ${#findings[@]} -eq 0 ]; then
    printf '  %-16s FAILED: exit status %s, no reproducer saved\n' "$t" "$status"
  fi
  for f in "${findings[@]}"; do
    kind=$(basename "$f")
    kind=${kind%%-*}
    printf '  %-16s FAILED: %s, reproducer %s\n' "$t" "$kind" "$f"
  done
  echo "    log: $work/logs/$t.log; to reproduce: $build/fuzz/fuzz_$t <reproducer>"
  grep -m1 -E 'ERROR: |fuzz check failed|runtime error:|terminate called|SUMMARY:' \
    "$work/logs/$t.log" | sed 's/^/    /' || true
done
stage_end $failed
exit $failed
