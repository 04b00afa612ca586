# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the scripts: their messages, bounded waits, and an X server of their own with a tray
# host. Sources pid-records.sh, by which the servers started here are stopped.
#   say TEXT...                  "NAME: TEXT" on stdout (stderr with say_to_stderr=1); NAME is
#                                script_name, by default the script's file name; with
#                                say_elapsed=1 the seconds since sourcing follow it: "NAME: [12 s]"
#   fail TEXT...                 say "FAILED: TEXT" on stderr, then what the function
#                                fail_details prints (when the script defines one), and exit 1
#   wait_for SECONDS COMMAND...  runs COMMAND (its output dropped) every wait_step seconds
#                                (default 0.1) until it succeeds; status 1 after SECONDS
#   start_x_server RECORD NUMBER LOG [SIZE]
#                                Xvfb on :NUMBER (no TCP, no reset, SIZE default 1280x800x24),
#                                its pid recorded in RECORD, exports DISPLAY; status 1 unless
#                                this very server answers within 10 s
#   start_tray_host RECORD LOG   a tray host (trayer) on $DISPLAY, recorded in RECORD; status 1
#                                unless it shows within 10 s

# shellcheck source=scripts/pid-records.sh
. "$(dirname "${BASH_SOURCE[0]}")/pid-records.sh"

script_name=${script_name:-$(basename "$0")}
lib_started=$SECONDS

say() {
  local prefix="$script_name:"
  [ "${say_elapsed:-0}" = 1 ] && prefix+=" [$((SECONDS - lib_started)) s]"
  if [ "${say_to_stderr:-0}" = 1 ]; then
    echo "$prefix $*" >&2
  else
    echo "$prefix $*"
  fi
}

fail() {
  say "FAILED: $*" >&2
  if declare -F fail_details >/dev/null; then fail_details >&2; fi
  exit 1
}

wait_for() {
  local deadline=$((SECONDS + $1))
  shift
  until "$@" >/dev/null 2>&1; do
    [ $SECONDS -ge "$deadline" ] && return 1
    sleep "${wait_step:-0.1}"
  done
}

start_x_server() {
  local record=$1 number=$2 log=$3 size=${4:-1280x800x24} pid
  export DISPLAY=":$number"
  # -noreset: otherwise the server resets whenever its last client leaves (a probe, a test
  # between two others) and refuses connections while it does.
  Xvfb "$DISPLAY" -screen 0 "$size" -nolisten tcp -noreset >"$log" 2>&1 &
  pid=$!
  record_pid "$record" "$pid"
  # Ours answers, not a server that already held the display (its lock file names the holder).
  wait_for 10 bash -c "[ \"\$(tr -d ' ' </tmp/.X$number-lock)\" = $pid ] && xdpyinfo"
}

start_tray_host() {
  local record=$1 log=$2
  stop_recorded "$record"  # left by an interrupted run
  trayer --edge bottom --align left --widthtype pixel --width 200 --height 28 >"$log" 2>&1 &
  record_pid "$record" $!
  wait_for 10 bash -c "xprop -root _NET_SUPPORTING_WM_CHECK >/dev/null; xdpyinfo >/dev/null; xwininfo -root -tree | grep -qi trayer"
}
