#!/usr/bin/env bash
# Tests the Windows build of scripts/windows/build.sh under wine64: the
# examples converted by parser_console.exe must give the very bytes the Linux
# build gives, the medium archive must pass the receiver's check, and the
# cases where Windows differs from Linux get a run of their own (names with
# umlauts and spaces, a folder on another drive letter, closings with CR LF
# line ends, a folder another run holds). When the window was built, an
# example is converted through it under Xvfb, and the window is photographed
# for docs/main_window_windows.png.
#
# Needs the Linux build (build/cli/parser_console) to compare against.
# Prints one line per case and exits 1 when any failed.
set -uo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
build_dir="${BUILD_DIR:-$root/build-win64}"
linux="${LINUX_PARSER:-$root/build/cli/parser_console}"
exe="$build_dir/cli/parser_console.exe"
gui_exe="$build_dir/gui/parser_gui.exe"
work="$(mktemp -d)"
# Debian's wine64 package puts its loader and server in /usr/lib/wine only
# (the commands on PATH come with the package `wine`); wineboot and winepath
# are programs that loader runs.
export PATH="$PATH:/usr/lib/wine"
export WINEPREFIX="${WINEPREFIX:-$work/wine}" WINEDEBUG=-all WINEDLLOVERRIDES="mscoree,mshtml="
trap 'wineserver -k >/dev/null 2>&1; rm -rf "$work"' EXIT

failed=0
pass() { printf 'ok    %s\n' "$1"; }
fail() { printf 'FAIL  %s\n' "$1"; failed=1; }

[ -x "$linux" ] || { echo "no Linux build at $linux (scripts/setup.sh)"; exit 1; }
[ -f "$exe" ] || { echo "no Windows build at $exe (scripts/windows/build.sh)"; exit 1; }
wine64 wineboot -i >/dev/null 2>&1

# A Windows path for a Linux one (the prefix maps / to Z:).
win() { wine64 winepath -w "$1" 2>/dev/null; }

run_win() { wine64 "$exe" "$@"; }

compare_folders() {  # compare_folders LINUX_DIR WINDOWS_DIR: the twenty files byte for byte
  local a="$1" b="$2" f bad=0
  for f in "$a"/*.csv; do
    cmp -s "$f" "$b/$(basename "$f")" || { echo "  differs: $(basename "$f")"; bad=1; }
  done
  [ "$(ls "$a"/*.csv | wc -l)" -eq "$(ls "$b"/*.csv 2>/dev/null | wc -l)" ] || bad=1
  return "$bad"
}

# Each example in both forms of the export, with the check, the archive and
# the report, on both systems.
for example in closing_example closing_every_position; do
  for profile in "" "--profile strict"; do
    name="$example${profile:+-strict}"
    mkdir -p "$work/linux/$name" "$work/windows/$name"
    "$linux" $profile --validate --index-xml --archive "$work/linux/$name.zip" --report "$work/linux/$name.json" \
      -o "$work/linux/$name" "$root/examples/$example.json" >/dev/null 2>&1
    run_win $profile --validate --index-xml --archive "$(win "$work/windows/$name.zip")" \
      --report "$(win "$work/windows/$name.json")" -o "$(win "$work/windows/$name")" \
      "$(win "$root/examples/$example.json")" >"$work/$name.out" 2>&1
    status=$?
    if [ "$status" -le 1 ] && compare_folders "$work/linux/$name" "$work/windows/$name"; then
      pass "$name: the twenty files equal the Linux build's"
    else
      fail "$name: exit $status or files differ"; sed 's/^/  /' "$work/$name.out" | tail -5
    fi
    # The receiver's check of the Windows archive says what Linux's says of
    # it: nothing for most examples; the findings the every-position example
    # is made to carry in the classic profile.
    run_win --validate-only "$(win "$work/windows/$name.zip")" >"$work/$name.check" 2>&1
    status=$?
    "$linux" --validate-only "$work/windows/$name.zip" >"$work/$name.linux-check" 2>&1
    linux_status=$?
    if [ "$status" -eq "$linux_status" ] &&
      [ "$(grep '^Rules:' "$work/$name.check" | tr -d '\r')" = "$(grep '^Rules:' "$work/$name.linux-check")" ]; then
      pass "$name: --validate-only of the archive finds what Linux finds (exit $status)"
    else
      fail "$name: --validate-only of the archive (exit $status, Linux $linux_status)"
      tail -5 "$work/$name.check" | sed 's/^/  /'
    fi
  done
done

# Names with umlauts and spaces, in the input and in the output folder.
odd="$work/Kasse Müller/Tagesabschlüsse"
mkdir -p "$odd" && cp "$root/examples/closing_example.json" "$odd/Abschluss März.json"
if run_win -o "$(win "$odd/Ausgabe Größe")" "$(win "$odd/Abschluss März.json")" >/dev/null 2>&1 &&
  compare_folders "$work/linux/closing_example" "$odd/Ausgabe Größe"; then
  pass "umlauts and spaces in names"
else
  fail "umlauts and spaces in names"
fi

# The same names for everything else a run writes: the run must end as it
# does with plain names (a folder tested through a garbled name reads as
# missing, and the checks then report faults that are not there).
cp "$root/examples/closing_example_day2.json" "$odd/Abschluss April.json"
"$linux" --validate --index-xml --subset-dir "$work/plain-sub" --subset-znr 412 412 -o "$work/plain" \
  "$root/examples/closing_example.json" "$root/examples/closing_example_day2.json" >/dev/null 2>&1
linux_status=$?
run_win --validate --index-xml --archive "$(win "$odd/Datenträger Größe.zip")" \
  --report "$(win "$odd/Bericht März.json")" --summary "$(win "$odd/Übergabe.html")" \
  --subset-dir "$(win "$odd/Teil Ä")" --subset-znr 412 412 -o "$(win "$odd/Ausgabe Öl")" \
  "$(win "$odd/Abschluss März.json")" "$(win "$odd/Abschluss April.json")" >"$work/odd.out" 2>&1
status=$?
missing=""
for made in "Datenträger Größe.zip" "Bericht März.json" "Übergabe.html" "Teil Ä/lines.csv" "Ausgabe Öl/index.xml" \
  "Ausgabe Öl/.export-complete" "Teil Ä/.export-complete"; do
  [ -e "$odd/$made" ] || missing="$missing, $made"
done
if [ "$status" -eq "$linux_status" ] && [ -z "$missing" ] && ! grep -q "Cannot\|Could not\|False" "$work/odd.out" &&
  compare_folders "$work/plain-sub" "$odd/Teil Ä"; then
  pass "umlauts and spaces in the names of the archive, report, hand-over page and subset (exit $status)"
else
  fail "umlauts and spaces in the names of the archive, report, hand-over page and subset (exit $status, Linux $linux_status${missing:+; missing${missing#,}})"
  grep "Cannot\|Could not\|False" "$work/odd.out" | sed 's/^/  /' | head -5
fi

# A folder on a drive letter of its own.
mkdir -p "$work/drive_d" && ln -sfn "$work/drive_d" "$WINEPREFIX/dosdevices/d:"
cp "$root/examples/closing_example.json" "$work/drive_d/"
if run_win -o 'D:\out' 'D:\closing_example.json' >/dev/null 2>&1 &&
  compare_folders "$work/linux/closing_example" "$work/drive_d/out"; then
  pass "a folder on drive D:"
else
  fail "a folder on drive D:"
fi

# Closings saved with CR LF line ends read as the same closings.
sed 's/$/\r/' "$root/examples/closing_example.json" >"$work/crlf.json"
if run_win -o "$(win "$work/crlf")" "$(win "$work/crlf.json")" >/dev/null 2>&1 &&
  compare_folders "$work/linux/closing_example" "$work/crlf"; then
  pass "closings with CR LF line ends"
else
  fail "closings with CR LF line ends"
fi

# A folder another run holds is refused, not written into.
mkdir -p "$work/locked"
python3 - "$work/locked/.export-lock" <<'PY' &
import fcntl, sys, time
f = open(sys.argv[1], "w"); fcntl.lockf(f, fcntl.LOCK_EX); time.sleep(20)
PY
holder=$!
sleep 1
if run_win -o "$(win "$work/locked")" "$(win "$root/examples/closing_example.json")" >"$work/locked.out" 2>&1; then
  fail "a folder another run holds (the run went ahead)"
elif grep -q "in use by another run" "$work/locked.out"; then
  pass "a folder another run holds is refused"
else
  fail "a folder another run holds"; tail -3 "$work/locked.out" | sed 's/^/  /'
fi
kill "$holder" 2>/dev/null

# The command line's gtest suite, built for Windows by build.sh: the same
# cases as on Linux, but those that stage what only Linux has (FIFOs, signals
# sent by a shell, a small tmpfs, a pseudo-terminal) are not compiled, and a
# case needing a symbolic link skips itself where wine makes none.
tests_exe="$build_dir/tests/cli/cli_tests.exe"
if [ -f "$tests_exe" ]; then
  started=$(date +%s)
  wine64 "$tests_exe" --gtest_color=no >"$work/cli_tests.out" 2>&1
  status=$?
  summary="$(grep -E '^\[ +(PASSED|SKIPPED|FAILED) +\] [0-9]+ tests?' "$work/cli_tests.out" |
    sed -E 's/^\[ *([A-Z]+) *\] ([0-9]+) tests?.*/\2 \L\1,/' | tr '\n' ' ')"
  if [ "$status" -eq 0 ]; then
    pass "the command line's gtest suite ($summary$(($(date +%s) - started)) s)"
  else
    fail "the command line's gtest suite (exit $status; $summary)"
    grep -E '^\[  FAILED  \] [A-Za-z]' "$work/cli_tests.out" | sed 's/, where .*//; s/ ([0-9]* ms)//' | sort -u | sed 's/^/  /'
    # What each failing case said, so a failure in CI can be read from its log.
    tr -d '\r' <"$work/cli_tests.out" | grep -A12 -E ': Failure$' | head -80 | sed 's/^/    /'
  fi
  grep -E '^\[  SKIPPED \] [A-Za-z]' "$work/cli_tests.out" | sed 's/ ([0-9]* ms)//' | sort -u | sed 's/^\[  SKIPPED \]/  skipped:/'
  [ -n "${KEEP_TEST_LOG:-}" ] && cp "$work/cli_tests.out" "$KEEP_TEST_LOG"
else
  echo "skip  the command line's gtest suite (not built: PC_WIN64_TESTS=OFF)"
fi

# The window, as a user would take it: the language window, the main window,
# an example converted through it from and into names with umlauts and spaces
# (its files must equal the Linux build's), photographed with the run's
# result for the documentation.
if [ -f "$gui_exe" ]; then
  if command -v xvfb-run >/dev/null && command -v xdotool >/dev/null && command -v xclip >/dev/null &&
    command -v import >/dev/null; then
    xvfb-run -a -s "-screen 0 1920x1200x24" bash "$root/scripts/windows/window_case.sh" "$gui_exe" "$work/shot.png" \
      "$odd/Abschluss März.json" "$odd/Fenster Ausgabe Öl" >"$work/window.out" 2>&1
    status=$?
    if [ "$status" -eq 0 ] && compare_folders "$work/linux/closing_example" "$odd/Fenster Ausgabe Öl"; then
      pass "the window: an example converted through it, names with umlauts and spaces, equals the Linux build's"
      cp "$work/shot.png" "$root/docs/main_window_windows.png"
    else
      fail "the window (exit $status)"; sed 's/^/  /' "$work/window.out" | tail -5
    fi
  else
    fail "the window: needs xvfb-run, xdotool, xclip and ImageMagick's import (scripts/windows/build.sh installs them)"
  fi
else
  echo "skip  the window (not built: PC_WIN64_GUI=0)"
fi

exit "$failed"
