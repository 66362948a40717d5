#!/usr/bin/env bash
# Kills conversions, in-place subsets and the steps after a conversion
# (index.xml, the export check, the archive, the report) at many moments and
# checks what each leaves behind: either the folder is untouched and still matches its
# completion marker byte for byte, or the check calls it incomplete. A
# folder that passes the check while it is not the export must never
# happen. After each kill a run to the end gives files byte-identical to an
# undisturbed run.
#
# A single closing is converted under temporary names until it has been
# read to its end: a run killed then leaves the folder as it was (no folder,
# or the earlier export untouched) beside its temporaries, a run stopped by
# SIGTERM not even those, and the next run removes what a killed one left.
#
# usage: tests/crash_test.sh PARSER_CONSOLE [RECEIPTS]
set -euo pipefail

bin="$(realpath "$1")"
receipts="${2:-20000}"
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
work="$(mktemp -d)"
trap 'rm -rf "$work"' EXIT
cd "$work"

python3 "$root/bench/gen_closing.py" --receipts "$receipts" --seed 3 --out big.json >/dev/null
z_nr="$(python3 -c 'import json, sys; print(json.load(open(sys.argv[1]))["cash_point_closing"]["number"])' big.json)"

files=(allocation_groups.csv businesscases.csv cash_per_currency.csv cashpointclosing.csv cashregister.csv
       datapayment.csv itemamounts.csv lines.csv lines_vat.csv location.csv pa.csv payment.csv references.csv
       slaves.csv subitems.csv transactions.csv transactions_tse.csv transactions_vat.csv tse.csv vat.csv)

sums() { (cd "$1" && sha256sum "${files[@]}"); }
now_ms() { date +%s%3N; }

# The reference: undisturbed runs, and how long they take.
start=$(now_ms)
"$bin" big.json -o ref >/dev/null 2>&1
convert_ms=$(( $(now_ms) - start ))
start=$(now_ms)
"$bin" big.json -o ref_sub --subset-dir ref_sub --subset-znr "$z_nr" "$z_nr" >/dev/null 2>&1
total_ms=$(( $(now_ms) - start ))
audit=(--index-xml --validate --archive medium.zip --report run.json)
start=$(now_ms)
"$bin" big.json -o ref_audit "${audit[@]}" >/dev/null 2>&1 || true
audit_ms=$(( $(now_ms) - start ))
rm -f medium.zip run.json
sums ref > ref.sums
sums ref_sub > ref_sub.sums
echo "crash test: $receipts receipts, conversion ${convert_ms} ms, with subset in place ${total_ms} ms," \
  "with the steps after it ${audit_ms} ms"

failures=0
fail() { echo "FAIL: $*"; failures=$((failures + 1)); }

# What a killed run left in `dir`: complete and unchanged, or named incomplete.
judge() {
  local dir="$1" reference="$2" what="$3"
  local report
  [ -d "$dir" ] || return 0  # killed before it made the folder
  report="$("$bin" --validate-only "$dir" 2>&1 || true)"
  if [ -f "$dir/.export-complete" ] && ! grep -q "Export incomplete" <<<"$report"; then
    # The check passes it: then it must be the export, byte for byte.
    sums "$dir" | cmp -s - "$reference" || fail "$what: the check passes a folder that differs from the export"
  elif ! grep -q "Export incomplete" <<<"$report"; then
    fail "$what: no marker, yet the check does not call the folder incomplete"
  fi
}

# kill_at DELAY_MS SIGNAL ARGS...: starts a run, sends SIGNAL after DELAY_MS.
kill_at() {
  local delay_ms="$1" signal="$2"
  shift 2
  "$bin" "$@" >/dev/null 2>&1 &
  local pid=$!
  sleep "$(awk -v ms="$delay_ms" 'BEGIN { printf "%.3f", ms / 1000 }')"
  kill "-$signal" "$pid" 2>/dev/null || true
  wait "$pid" 2>/dev/null || true
}

# The files a run writes under temporary names while it reads its closing.
parts() { find "$1" -name '*.part-*' 2>/dev/null | sort; }

# kill_and_rerun DIR WHAT I OF: kills a conversion into DIR at I/OF of the
# last run's time (SIGTERM on even I, SIGKILL on odd), judges what it left,
# then runs to the end, which must give the undisturbed files and leave no
# temporaries. The run to the end times the next kill: the machine's load
# changes. Sets left_marker and left_parts (1 or 0) for the caller to count.
kill_and_rerun() {
  local dir="$1" what="$2" i="$3" of="$4"
  local signal
  signal=$([ $((i % 2)) -eq 0 ] && echo TERM || echo KILL)
  kill_at $(( convert_ms * i / of )) "$signal" big.json -o "$dir"
  judge "$dir" ref.sums "$what killed with SIG$signal at $i/$of"
  left_marker=0
  [ ! -f "$dir/.export-complete" ] || left_marker=1
  left_parts=0
  [ -z "$(parts "$dir")" ] || left_parts=1
  if [ "$signal" = TERM ]; then
    # SIGTERM lets the run clean up: no temporaries, and no empty folder of
    # its own making.
    [ -z "$(parts "$dir")" ] || fail "$what stopped by SIGTERM at $i/$of left $(parts "$dir" | tr '\n' ' ')"
    if [ -d "$dir" ] && [ "$left_marker" -eq 0 ] && [ -z "$(ls -A "$dir")" ]; then
      fail "$what stopped by SIGTERM at $i/$of left the empty folder it made"
    fi
  fi
  local start
  start=$(now_ms)
  "$bin" big.json -o "$dir" >/dev/null 2>&1 || fail "$what after kill $i did not finish"
  convert_ms=$(( $(now_ms) - start ))
  sums "$dir" | cmp -s - ref.sums || fail "$what after kill $i differs from the undisturbed run"
  [ -z "$(parts "$dir")" ] || fail "$what after kill $i and a new run left temporaries: $(parts "$dir" | tr '\n' ' ')"
}

# Into the export of the run before (from the second kill on): a run killed
# while it reads leaves that export untouched beside its temporaries.
killed=0
staged=0
for i in $(seq 1 20); do
  kill_and_rerun out "conversion" "$i" 21
  killed=$((killed + 1 - left_marker))
  staged=$((staged + left_parts))
done

# Into a folder that does not exist yet: a run killed while it reads leaves
# a folder of temporaries the check calls incomplete; one stopped by SIGTERM
# leaves no folder at all.
fresh_staged=0
for i in $(seq 1 10); do
  rm -rf fresh
  kill_and_rerun fresh "conversion into a new folder" "$i" 11
  fresh_staged=$((fresh_staged + left_parts))
done

subset_killed=0
# The subset is the short last part of the run, and the times vary from run
# to run: the kills spread over the end of the conversion and beyond.
for i in $(seq 1 10); do
  signal=$([ $((i % 2)) -eq 0 ] && echo TERM || echo KILL)
  kill_at $(( total_ms * (60 + 5 * i) / 100 )) "$signal" big.json -o sub --subset-dir sub --subset-znr "$z_nr" "$z_nr"
  judge sub ref_sub.sums "in-place subset killed with SIG$signal at $i/11"
  [ -f sub/.export-complete ] || subset_killed=$((subset_killed + 1))
  "$bin" big.json -o sub --subset-dir sub --subset-znr "$z_nr" "$z_nr" >/dev/null 2>&1 ||
    fail "subset after kill $i did not finish"
  sums sub | cmp -s - ref_sub.sums || fail "subset after kill $i differs from the undisturbed run"
done

# Temporaries the tool writes and a killed run may leave: all of them gone
# after the next run.
leftovers() { find . -name '*.part-*' -newer big.json 2>/dev/null | sort; }

audit_killed=0
# The kills spread over the end of the conversion and the steps after it.
for i in $(seq 1 10); do
  signal=$([ $((i % 2)) -eq 0 ] && echo TERM || echo KILL)
  kill_at $(( convert_ms * 9 / 10 + (audit_ms - convert_ms * 9 / 10) * i / 11 )) "$signal" big.json -o aud "${audit[@]}"
  judge aud ref.sums "audit steps killed with SIG$signal at $i/11"
  [ -f run.json ] || audit_killed=$((audit_killed + 1))
  if [ "$signal" = TERM ] && [ -n "$(leftovers)" ]; then
    fail "audit steps stopped by SIGTERM at $i/11 left $(leftovers | tr '\n' ' ')"
  fi
  rm -f run.json
  "$bin" big.json -o aud "${audit[@]}" >/dev/null 2>&1 || true
  [ -f run.json ] || fail "audit run after kill $i wrote no report"
  sums aud | cmp -s - ref.sums || fail "audit run after kill $i differs from the undisturbed run"
  [ -z "$(leftovers)" ] || fail "after kill $i and a new run, temporaries are left: $(leftovers | tr '\n' ' ')"
  rm -f run.json medium.zip
done

echo "crash test: $killed of 20 conversions, $subset_killed of 10 subsets and $audit_killed of 10 runs with" \
  "the steps after the conversion were caught mid-way; $staged of 20 conversions into an export and" \
  "$fresh_staged of 10 into a new folder were killed with their files under temporary names;" \
  "$failures failure(s)"
[ "$failures" -eq 0 ]
