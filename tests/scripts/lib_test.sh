#!/usr/bin/env bash
# SPDX-License-Identifier: GPL-3.0-or-later
# scripts/lib.sh: messages name the script and go where the script asks, fail ends the script
# with status 1 after its details, and wait_for waits until its command succeeds, never longer
# than its bound.
#   tests/scripts/lib_test.sh scripts/lib.sh
set -u
lib=$1
dir=$(mktemp -d /tmp/vemo-lib-test.XXXXXX)
trap 'rm -rf "$dir"' EXIT
failures=0
check() {  # check DESCRIPTION COMMAND...
  if "${@:2}"; then echo "ok: $1"; else echo "FAILED: $1"; failures=$((failures + 1)); fi
}
run() {  # run SHELL_TEXT: a script that sources the library; its stdout and stderr in files
  bash -c ". '$lib'; $1" tool >"$dir/out" 2>"$dir/err"
}

run 'say hello'
check "say names the script on stdout" [ "$(cat "$dir/out")" = "tool: hello" ]
run 'script_name=other say_to_stderr=1; say hello'
check "say goes to stderr when asked, under the name given" \
  bash -c "[ ! -s '$dir/out' ] && [ \"\$(cat '$dir/err')\" = 'other: hello' ]"
run 'say_elapsed=1; say hello'
check "say_elapsed adds the seconds since the start" grep -qx 'tool: \[[0-9]* s\] hello' "$dir/out"

run 'fail_details() { echo "the log"; }; fail "it broke"; echo "went on"'
status=$?
check "fail ends the script with status 1" [ $status -eq 1 ]
check "fail says FAILED and the details on stderr" \
  bash -c "[ \"\$(cat '$dir/err')\" = \$'tool: FAILED: it broke\nthe log' ] && [ ! -s '$dir/out' ]"

touch "$dir/flag"
check "wait_for succeeds at once when the command does" bash -c ". '$lib'; wait_for 5 test -e '$dir/flag'"
(sleep 1; touch "$dir/later") &
check "wait_for waits until the command succeeds" bash -c ". '$lib'; wait_for 30 test -e '$dir/later'"
wait
check "wait_for gives up with status 1 when the time runs out" \
  bash -c ". '$lib'; wait_step=0.2; ! wait_for 1 test -e '$dir/never'"
run 'wait_for 5 sh -c "echo noise; echo more >&2"'
check "wait_for drops the command's output" bash -c "[ ! -s '$dir/out' ] && [ ! -s '$dir/err' ]"

[ $failures -eq 0 ]
