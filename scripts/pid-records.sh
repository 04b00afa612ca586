# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts that start servers, so that they stop exactly what they started, also
# what an interrupted run left behind. A record is a file holding "PID START", START being the
# process's start time (/proc/PID/stat field 22): a PID alone may belong to another process by
# the time it is read; together they name one process.

pid_record_dir=/tmp/vemo-test-servers

# The start time of a running process (none for a zombie or a process that is gone).
process_start() {
  local stat
  stat=$(cat "/proc/$1/stat" 2>/dev/null) || return 1
  stat=${stat##*) }  # after "PID (name) ": the state is field 1, the start time field 20
  # shellcheck disable=SC2086
  set -- $stat
  [ "$1" != Z ] && [ "$1" != X ] && [ -n "${20:-}" ] && echo "${20}"
}

# record_pid FILE PID
record_pid() {
  local start
  start=$(process_start "$2") || return 1
  mkdir -p "$(dirname "$1")"
  echo "$2 $start" >"$1.new" && mv -f "$1.new" "$1"
}

# recorded_pid FILE: prints the PID recorded in FILE while that very process still runs.
recorded_pid() {
  local pid start
  [ -f "$1" ] && read -r pid start <"$1" || return 1
  [ -n "$pid" ] && [ -n "$start" ] && [ "$(process_start "$pid")" = "$start" ] && echo "$pid"
}

# stop_pid PID: SIGTERM, then SIGKILL if it still runs after 5 s.
stop_pid() {
  local start
  start=$(process_start "$1") || return 0
  kill "$1" 2>/dev/null
  for _ in $(seq 50); do
    [ "$(process_start "$1")" = "$start" ] || return 0
    sleep 0.1
  done
  kill -9 "$1" 2>/dev/null
}

# stop_recorded FILE: stops the process recorded in FILE if it still runs, and drops the record.
stop_recorded() {
  local pid
  pid=$(recorded_pid "$1") && stop_pid "$pid"
  rm -f "$1"
}
