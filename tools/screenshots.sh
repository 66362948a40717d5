#!/usr/bin/env bash
# Starts the real parser_gui on a virtual display, goes through it as a user
# would (mouse clicks and typing with xdotool) and saves screenshots of each
# window under docs/. Needs a built program (build/gui/parser_gui), xvfb,
# xdotool, ImageMagick and python3 (apt-get install xvfb xauth xdotool
# imagemagick python3); the German window is shown under a German locale.
#
# The click positions are those of the default GTK theme and fonts of a
# Debian 12 machine; the bottom button row is found from the window height.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
program="${PARSER_GUI:-$root/build/gui/parser_gui}"
docs="$root/docs"

if [ -z "${PC_ON_VIRTUAL_DISPLAY:-}" ]; then
  exec xvfb-run -a -s "-screen 0 1600x1100x24" env PC_ON_VIRTUAL_DISPLAY=1 NO_AT_BRIDGE=1 "$0" "$@"
fi

[ -x "$program" ] || { echo "No program at $program: build it first" >&2; exit 1; }
mkdir -p "$docs"
# A fixed folder, so the pictures show the same paths each time.
work="${TMPDIR:-/tmp}/parser_gui_demo"
rm -rf "$work"
trap 'rm -rf "$work"' EXIT
mkdir -p "$work/closings"
cp "$root/examples/closing_example.json" "$root/examples/closing_example_day2.json" "$work/closings/"

# The newest visible window with this exact title.
window() {
  local id=""
  for _ in $(seq 50); do
    id="$(xdotool search --onlyvisible --name "^$1\$" 2>/dev/null | tail -1 || true)"
    [ -n "$id" ] && break
    sleep 0.2
  done
  [ -n "$id" ] || { echo "window '$1' did not appear" >&2; exit 1; }
  echo "$id"
}
height() { xdotool getwindowgeometry --shell "$1" | sed -n 's/^HEIGHT=//p'; }
width() { xdotool getwindowgeometry --shell "$1" | sed -n 's/^WIDTH=//p'; }
click() { xdotool mousemove --window "$1" "$2" "$3" click 1; sleep 0.4; }
type_into() { click "$1" "$2" "$3"; xdotool type --delay 5 "$4"; sleep 0.2; }
replace_into() { click "$1" "$2" "$3"; xdotool key ctrl+a; xdotool type --delay 5 "$4"; sleep 0.2; }
shot() { sleep 0.6; import -window "$1" "$docs/$2"; echo "saved docs/$2"; }
# The main window after the language window: the one 1000 pixels wide.
main_window() {
  local id
  for _ in $(seq 50); do
    id="$(window 'Zorbel WX')"
    [ "$(width "$id")" -ge 1000 ] && { echo "$id"; return; }
    sleep 0.2
  done
  echo "main window did not appear" >&2; exit 1
}

# A closing large enough to show a run in progress (about 220 MB).
mkdir -p "$work/large"
python3 "$root/bench/gen_closing.py" --receipts 120000 --seed 1 --out "$work/large/large.json"

# The German window under a German locale, for the dates in German form;
# made with localedef when the machine has none.
bash "$root/tests/gui/make_german_locale.sh" "$work/locale"
[ -d "$work/locale/de_DE.UTF-8" ] && export LOCPATH="$work/locale"

# German: language window, main window, a single file converted, a large one
# in progress and cancelled, subset panel.
cd "$work/closings"
LC_ALL=de_DE.UTF-8 "$program" > "$work/de.log" 2>&1 &
program_pid=$!
lan="$(window 'Zorbel WX')"
shot "$lan" language_window.png
click "$lan" 273 107                       # OK
main="$(main_window)"
shot "$main" main_window_de.png
type_into "$main" 650 65 "$work/closings/closing_example.json"
type_into "$main" 650 234 "$work/out"
click "$main" 113 $(( $(height "$main") - 28 ))   # Überprüfe Eingabe
click "$main" 243 $(( $(height "$main") - 28 ))   # OK
sleep 3                                    # the run starts one second after OK
shot "$main" run_result_de.png
replace_into "$main" 650 65 "$work/large/large.json"
click "$main" 113 $(( $(height "$main") - 28 ))   # Überprüfe Eingabe
click "$main" 243 $(( $(height "$main") - 28 ))   # OK
sleep 2.5                                  # started, read, converting
shot "$main" run_progress_de.png
click "$main" 347 $(( $(height "$main") - 28 ))   # Abbrechen: stops the run
sleep 2
shot "$main" run_cancelled_de.png
click "$main" 143 300                      # Subset
shot "$main" subset_panel_de.png
click "$main" 347 $(( $(height "$main") - 28 ))   # Abbrechen
wait "$program_pid" || true

# English: file selection window, list mode with a subset.
unset LOCPATH
"$program" > "$work/en.log" 2>&1 &
program_pid=$!
lan="$(window 'Zorbel WX')"
click "$lan" 242 58                        # open the language list
click "$lan" 200 123                       # ENG
shot "$lan" language_window_en.png
click "$lan" 273 107                       # OK
main="$(main_window)"
shot "$main" main_window_en.png
click "$main" 935 119                      # Select Files
files="$(window 'Json File Selection')"
click "$files" 57 $(( $(height "$files") - 28 ))  # Select All
shot "$files" file_selection_window.png
click "$files" 401 $(( $(height "$files") - 28 )) # Apply + Close
type_into "$main" 650 234 "$work/out-list"
click "$main" 143 300                      # Subset
type_into "$main" 630 359 "$work/out-list/z412-413"
type_into "$main" 176 410 "412"
type_into "$main" 315 410 "413"
click "$main" 91 $(( $(height "$main") - 28 ))    # Check Input
click "$main" 199 $(( $(height "$main") - 28 ))   # OK
sleep 3
shot "$main" subset_result_en.png
click "$main" 293 $(( $(height "$main") - 28 ))   # Cancel
wait "$program_pid" || true
