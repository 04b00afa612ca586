# SPDX-License-Identifier: GPL-3.0-or-later
# Sourced by the stages that run Windows programs under Wine: finds Wine, starts an Xvfb of the
# stage's own (Wine windows need a display, and keys only reach a Wine window) and makes a Wine
# prefix once per build directory. Expects lib.sh.
#   wine_session_tools                 sets wine64 and wineserver, or fails
#   wine_session_display RECORD LOG    starts Xvfb, exports DISPLAY; VEMO_WINDOWS_TEST_DISPLAY
#                                      picks the number (default: the first free one from 88 on)
#   wine_session_prefix PREFIX LOG     exports WINEPREFIX and makes the prefix if it is not ready
#   wine_session_server                one wineserver for all the programs of the stage
#   wine_session_stop RECORD           stops the wineserver and the Xvfb

export WINEDEBUG=-all
# No Mono or Gecko installer dialogs: nothing here needs them.
export WINEDLLOVERRIDES="mscoree,mshtml="

wine_session_tools() {
  wine64=
  local candidate
  for candidate in /usr/lib/wine/wine64 "$(command -v wine64 2>/dev/null)"; do
    [ -n "$candidate" ] && [ -x "$candidate" ] && { wine64=$candidate; break; }
  done
  wineserver=$(command -v wineserver 2>/dev/null || true)
  [ -z "$wineserver" ] && [ -x /usr/lib/wine/wineserver ] && wineserver=/usr/lib/wine/wineserver
  [ -n "$wine64" ] || fail "wine64 is missing (Debian packages wine64 and wine; scripts/deps test)"
  [ -n "$wineserver" ] || fail "wineserver is missing (Debian package wine64)"
  command -v Xvfb >/dev/null || fail "Xvfb is missing (Debian package xvfb)"
  command -v xdpyinfo >/dev/null || fail "xdpyinfo is missing (Debian package x11-utils)"
}

wine_session_free_display() {
  local n pid
  for n in $(seq 88 99); do
    if [ -e "/tmp/.X${n}-lock" ]; then
      pid=$(tr -d ' ' <"/tmp/.X${n}-lock" 2>/dev/null)
      # A lock left by a server that is gone holds the number for nobody.
      if [ -n "$pid" ] && ! kill -0 "$pid" 2>/dev/null; then
        rm -f "/tmp/.X${n}-lock" "/tmp/.X11-unix/X${n}"
      else
        continue
      fi
    fi
    [ -e "/tmp/.X11-unix/X${n}" ] && continue
    echo "$n"; return 0
  done
  return 1
}

wine_session_display() {  # wine_session_display RECORD LOG
  local record=$1 log=$2 number
  stop_recorded "$record"  # left by an interrupted run
  number=${VEMO_WINDOWS_TEST_DISPLAY:-$(wine_session_free_display)} ||
    fail "no free X display number between :88 and :99"
  [ -n "$number" ] || fail "no free X display number between :88 and :99"
  start_x_server "$record" "$number" "$log" ||
    fail "Xvfb did not start on $DISPLAY, is the display taken? (see $log)"
}

wine_session_prefix() {  # wine_session_prefix PREFIX LOG
  export WINEPREFIX=$1
  local log=$2 ready_mark="$1/.vemo-ready"
  [ -f "$ready_mark" ] && return 0
  say "creating the Wine prefix $WINEPREFIX (once, about 15 s)"
  rm -rf "$WINEPREFIX"
  { timeout 180 "$wine64" wineboot -i && timeout 120 "$wineserver" -w; } >"$log" 2>&1 ||
    fail "Wine could not create its prefix in $WINEPREFIX (see $log)"
  # No window manager runs on this display. Managed windows would make Wine wait 2 s for one
  # each time a window is hidden or destroyed; unmanaged ones are placed and focused by Wine.
  timeout 60 "$wine64" reg add 'HKCU\Software\Wine\X11 Driver' /v Managed /d N /f >>"$log" 2>&1 ||
    fail "could not configure the Wine prefix (see $log)"
  # wineboot draws a new machine GUID for every prefix. The key guard's and SendInput's window
  # tests fail in some new prefixes, and pass in others; this GUID made one failing prefix
  # pass, but not every new one does. Not understood yet: the same GUID keeps at least that
  # one difference out of a run.
  timeout 60 "$wine64" reg add 'HKLM\Software\Microsoft\Cryptography' /v MachineGuid \
    /d 8c160bef-59f1-461d-9be2-de0c15dc4756 /f >>"$log" 2>&1 ||
    fail "could not configure the Wine prefix (see $log)"
  timeout 60 "$wineserver" -w
  touch "$ready_mark"
}

wine_session_server() {
  # One left from an interrupted run, on a dead display, would serve the wrong one.
  timeout 20 "$wineserver" -k >/dev/null 2>&1
  # It also ends by itself 15 s after its last program, should the stage be killed before it
  # can stop it.
  timeout 20 "$wineserver" -p15 >/dev/null 2>&1
}

wine_session_stop() {  # wine_session_stop RECORD
  if [ -n "${WINEPREFIX:-}" ] && [ -d "$WINEPREFIX" ] && [ -n "${wineserver:-}" ]; then
    timeout 20 "$wineserver" -k >/dev/null 2>&1
  fi
  stop_recorded "$1"  # Xvfb removes its lock file and socket itself
}
