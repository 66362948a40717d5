#!/usr/bin/env bash
# The window's case of test.sh, run on a virtual display (xvfb-run): starts
# parser_gui.exe under wine64 as a user would, takes the language window with
# the keyboard (German is preselected), waits for the main window, converts
# an example through it (the input and output pasted into their fields,
# "Check Input", OK) and photographs the window with the run's result.
# test.sh compares the folder with the Linux build's.
#
# window_case.sh GUI_EXE SHOT_PNG EXAMPLE_JSON OUT_DIR
# Exit status 0 when the main window appeared and the conversion completed;
# the message says which step did not.
set -uo pipefail

gui_exe="$1" shot="$2" example="$3" out="$4"
win() { wine64 winepath -w "$1" 2>/dev/null; }
say() { printf '  %s\n' "$*"; }

# The newest visible window with this title, within `$2` seconds.
window() {
  local id="" tries=$(($2 * 5))
  for _ in $(seq "$tries"); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1 || true)"
    [ -n "$id" ] && break
    sleep 0.2
  done
  echo "$id"
}
width() { xdotool getwindowgeometry --shell "$1" 2>/dev/null | sed -n 's/^WIDTH=//p'; }
height() { xdotool getwindowgeometry --shell "$1" 2>/dev/null | sed -n 's/^HEIGHT=//p'; }
keys() { xdotool windowactivate --sync "$1" >/dev/null 2>&1 || xdotool windowfocus --sync "$1"; shift; xdotool key --delay 80 "$@"; }

# The first start of a window in a new wine prefix has shown nothing within
# 90 s at times, while the next start showed it within seconds: one more
# start is given.
lan=""
for attempt in 1 2; do
  wine64 "$gui_exe" >/dev/null 2>&1 &
  program=$!
  lan="$(window 'Zorbel WX' 60)"
  [ -n "$lan" ] && break
  kill "$program" 2>/dev/null
  wait "$program" 2>/dev/null
  say "start $attempt: the language window did not appear within 60 s"
done
[ -n "$lan" ] || { say "the language window did not appear"; exit 1; }
sleep 1
# From the language list, Tab reaches OK; space presses it.
keys "$lan" Tab space

main=""
for _ in $(seq 150); do
  id="$(window 'Zorbel WX' 1)"
  if [ -n "$id" ] && [ "$(width "$id")" -ge 800 ] 2>/dev/null; then main="$id"; break; fi
  sleep 0.2
done
[ -n "$main" ] || { say "the main window did not appear after OK"; kill "$program"; exit 1; }
sleep 2

# The fields and buttons where wine draws them (a 1920x1200 screen, its
# default theme); the bottom row is found from the window's height, which
# grows when the check has written its lines.
click() { xdotool mousemove --window "$main" "$1" "$2" click 1; sleep 0.5; }
# Pasted, not typed: xdotool's typing loses umlauts on their way into wine,
# while the clipboard carries them as a user's paste would.
type_into() {
  printf '%s' "$3" | xclip -selection clipboard
  click "$1" "$2"
  xdotool key ctrl+v
  sleep 0.3
}
type_into 550 59 "$(win "$example")"
type_into 567 209 "$(win "$out")"
click 98 $(($(height "$main") - 22))    # Check Input
sleep 1
click 210 $(($(height "$main") - 22))   # OK
for _ in $(seq 300); do
  [ -e "$out/.export-complete" ] && break
  sleep 0.2
done
sleep 2
# A long path widens the window; at the screen's corner all of it is seen.
xdotool windowmove --sync "$main" 0 0 >/dev/null 2>&1
sleep 1
import -window "$main" "$shot" 2>/dev/null
kill "$program" 2>/dev/null
wait "$program" 2>/dev/null
[ -e "$out/.export-complete" ] || { say "the conversion through the window did not complete"; exit 1; }
exit 0
