#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/pid-records.sh stops the process it recorded and nothing else: not a process that now
# has the recorded PID but started at another time, not one that is gone.
#   tests/scripts/pid_records_test.sh scripts/pid-records.sh
set -u
# shellcheck source=scripts/pid-records.sh
. "$1"

dir=$(mktemp -d /tmp/vemo-pid-records-test.XXXXXX)
children=()
trap 'kill "${children[@]}" 2>/dev/null; rm -rf "$dir"' EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
running() { [ -n "$(process_start "$1")" ]; }

sleep 30 & recorded=$!; children+=($!)
record_pid "$dir/server" "$recorded"
check "the record names the running process" [ "$(recorded_pid "$dir/server")" = "$recorded" ]
stop_recorded "$dir/server"
check "the recorded process is stopped" bash -c "! kill -0 $recorded 2>/dev/null || grep -q ') Z ' /proc/$recorded/stat"
check "the record is dropped" [ ! -e "$dir/server" ]

# The same PID with another start time is another process (the PID was reused).
sleep 30 & other=$!; children+=($!)
echo "$other 1" >"$dir/reused"
check "a reused PID names no recorded process" [ -z "$(recorded_pid "$dir/reused")" ]
stop_recorded "$dir/reused"
check "a process with a reused PID is left running" running "$other"
check "the record of a reused PID is dropped" [ ! -e "$dir/reused" ]

# A process that is gone, and no record at all: nothing to do, no complaint.
sleep 0 & gone=$!
wait "$gone"
echo "$gone 12345" >"$dir/gone"
check "a record of a process that is gone is dropped quietly" bash -c ". '$1'; stop_recorded '$dir/gone' 2>&1 | grep -q . && exit 1; [ ! -e '$dir/gone' ]"
check "a missing record is no error" bash -c ". '$1'; [ -z \"\$(stop_recorded '$dir/none' 2>&1)\" ]"

[ $failures -eq 0 ]
