# Sourced by .ci/run and scripts/test: `phase NAME CMD...` runs CMD and, when KORD_PHASE_LOG names a file,
# appends "NAME<TAB>wall-seconds<TAB>cpu-seconds" to it, the CPU being that of every process CMD ran.
# `phase_note NAME WALL CPU [beside]` appends a line of its own: "beside" marks what ran beside the
# phases (a server's lifetime and CPU), which the run's steps do not add up.

# The CPU seconds that `times` wrote into FILE for this shell's children: its second line. `times` must
# run in the shell itself: in a subshell (a command substitution) it would count only the subshell's.
kord_times_cpu() {
  awk 'NR == 2 { split($1, u, /[ms]/); split($2, s, /[ms]/); printf "%.1f", u[1] * 60 + u[2] + s[1] * 60 + s[2] }' "$1"
}

phase_note() { # phase_note NAME WALL CPU [beside]
  [ -n "${KORD_PHASE_LOG:-}" ] || return 0
  printf "%s\t%.0f\t%.0f\t%s\n" "$1" "$2" "$3" "${4:-}" >>"$KORD_PHASE_LOG"
}

phase() { # phase NAME CMD...
  local name=$1 start cpu0 times_file status=0
  shift
  echo "== $name =="
  times_file=$(mktemp)
  start=$(date +%s.%N)
  times >"$times_file"
  cpu0=$(kord_times_cpu "$times_file")
  "$@" || status=$?
  times >"$times_file"
  phase_note "$name" "$(awk -v s="$start" -v e="$(date +%s.%N)" 'BEGIN { print e - s }')" \
    "$(awk -v a="$cpu0" -v b="$(kord_times_cpu "$times_file")" 'BEGIN { print b - a }')"
  rm -f "$times_file"
  return $status
}
