# Wall and CPU time of the stages of a script (sourced by test.sh and fuzz.sh).
#
#   stage_run <name> <command ...>    runs the command as one stage
#   stage_begin <name> ... stage_end  the same around several commands
#   stage_table                       the table of every stage recorded so far
#
# CPU time is user + system time of the processes the stage started and waited for (from
# /proc). Stages are appended to $QUORLITEX_STAGE_LOG, so that a script started by another
# one (fuzz.sh by test.sh) adds its stages to the caller's table.

if [ -z "${QUORLITEX_STAGE_LOG:-}" ]; then
  QUORLITEX_STAGE_LOG=$(mktemp "${TMPDIR:-/tmp}/quorlitex-stages.XXXXXX")
  export QUORLITEX_STAGE_LOG
  QUORLITEX_STAGE_LOG_OWNER=$$
  _stage_start=$EPOCHREALTIME
  read -r _stage_load0 _ </proc/loadavg
fi

# Sets _stage_user and _stage_sys to the user and system seconds of this shell's finished
# children (and their children), read without starting a process.
_stage_ticks=$(getconf CLK_TCK 2>/dev/null || echo 100)
_stage_cpu() {
  local stat fields
  read -r stat </proc/$BASHPID/stat
  read -r -a fields <<<"${stat##*) }"
  # cutime and cstime: fields 16 and 17 of stat, counted here from field 3.
  _stage_user=$(awk -v t="${fields[13]}" -v h="$_stage_ticks" 'BEGIN { printf "%.2f", t / h }')
  _stage_sys=$(awk -v t="${fields[14]}" -v h="$_stage_ticks" 'BEGIN { printf "%.2f", t / h }')
}

_stage_clock() {
  local m s
  m=$1
  awk -v x="$m" 'BEGIN { x = int(x + 0.5); printf "%d:%02d:%02d", x / 3600, (x % 3600) / 60, x % 60 }'
}

stage_begin() {
  _stage_name=$1
  _stage_wall0=$EPOCHREALTIME
  _stage_cpu
  _stage_user0=$_stage_user _stage_sys0=$_stage_sys
}

# stage_end [status]: closes the open stage; a non-zero status marks it failed.
stage_end() {
  local status=${1:-0} wall user sys user1 sys1 wall1=$EPOCHREALTIME
  _stage_cpu
  user1=$_stage_user sys1=$_stage_sys
  wall=$(awk -v a="$_stage_wall0" -v b="$wall1" 'BEGIN { printf "%.1f", b - a }')
  user=$(awk -v a="$_stage_user0" -v b="$user1" 'BEGIN { printf "%.1f", b - a }')
  sys=$(awk -v a="$_stage_sys0" -v b="$sys1" 'BEGIN { printf "%.1f", b - a }')
  printf '%s\t%s\t%s\t%s\t%s\n' "$_stage_name" "$wall" "$user" "$sys" "$status" >>"$QUORLITEX_STAGE_LOG"
  local cpu
  cpu=$(awk -v u="$user" -v s="$sys" 'BEGIN { printf "%.1f", u + s }')
  # Free disk space too: a full disk shows up as odd failures (a linker's bus error).
  local free
  free=$(df -h --output=avail . 2>/dev/null | tail -n 1 | tr -d ' ')
  printf '== stage %s %s: wall %s, CPU %s (user %s + system %s), disk free %s\n' "$_stage_name" \
    "$([ "$status" = 0 ] && echo done || echo "FAILED ($status)")" \
    "$(_stage_clock "$wall")" "$(_stage_clock "$cpu")" "$(_stage_clock "$user")" \
    "$(_stage_clock "$sys")" "${free:-?}"
}

stage_run() {
  local name=$1 status=0
  shift
  stage_begin "$name"
  "$@" || status=$?
  stage_end "$status"
  return "$status"
}

stage_table() {
  [ -s "$QUORLITEX_STAGE_LOG" ] || return 0
  echo
  echo "Stage times (h:mm:ss; CPU = user + system of every process the stage ran):"
  # The total's wall time is the time since the first stage began: stages that ran side by
  # side (the tests and the fuzz runs) count once.
  local elapsed=0
  if [ -n "${_stage_start:-}" ]; then
    elapsed=$(awk -v a="$_stage_start" -v b="$EPOCHREALTIME" 'BEGIN { printf "%.1f", b - a }')
  fi
  awk -F '\t' -v elapsed="$elapsed" '
    function clock(x) { x = int(x + 0.5); return sprintf("%d:%02d:%02d", x / 3600, (x % 3600) / 60, x % 60) }
    BEGIN { printf "  %-12s %9s %9s %9s %9s\n", "stage", "wall", "CPU", "user", "system" }
    {
      printf "  %-12s %9s %9s %9s %9s  %s\n", $1, clock($2), clock($3 + $4), clock($3), clock($4),
             ($5 == 0 ? "" : "FAILED")
      w += $2; u += $3; s += $4
    }
    END {
      if (elapsed > 0) w = elapsed
      printf "  %-12s %9s %9s %9s %9s\n", "total", clock(w), clock(u + s), clock(u), clock(s)
    }
  ' "$QUORLITEX_STAGE_LOG"
  local load1 _
  read -r load1 _ </proc/loadavg
  printf '  (%s processors; load average %s at the start, %s at the end)\n' "$(nproc)" \
    "${_stage_load0:-?}" "$load1"
}

# The table is printed by the script that started the log, when it exits.
_stage_exit() {
  local status=$?
  if [ "${QUORLITEX_STAGE_LOG_OWNER:-}" = "$$" ]; then
    stage_table
    rm -f "$QUORLITEX_STAGE_LOG"
  fi
  return $status
}
