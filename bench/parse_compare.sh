#!/usr/bin/env bash
# Builds parse_compare, makes two closings (about 20 MB and 100 MB) with
# gen_closing.py, runs every parser mode three times per file in a process of
# its own and prints the median wall time and peak RSS, then the edge-case
# probe. Everything it writes goes below $WORK (default /tmp/parse_compare),
# never into the repository.
#
#   bash bench/parse_compare.sh
#   EXTRA_CXXFLAGS=-march=x86-64-v3 bash bench/parse_compare.sh
#
# Wall time is taken around the process (file read, parse, teardown); parse_ms
# is the program's own figure for the parse alone. Peak RSS comes from
# /usr/bin/time -v (Debian package "time"). MB means 10^6 bytes.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WORK="${WORK:-/tmp/parse_compare}"
EXTRA_CXXFLAGS="${EXTRA_CXXFLAGS:-}"
MODES="${MODES:-load walk tape-simd tape-simd-v tape-sax dom-ordered}"
RUNS="${RUNS:-3}"
mkdir -p "$WORK"

if [ ! -x /usr/bin/time ]; then
  echo "/usr/bin/time is missing: apt-get install -y time" >&2
  exit 1
fi

bin="$WORK/parse_compare${EXTRA_CXXFLAGS:+_$(echo "$EXTRA_CXXFLAGS" | tr -c 'a-zA-Z0-9\n' '_')}"
# shellcheck disable=SC2086
g++ -O2 -std=c++20 $EXTRA_CXXFLAGS -o "$bin" "$here/parse_compare.cpp" -lsimdjson

# receipts per file: about 1.87 kB each
declare -A receipts=([20mb]=10700 [100mb]=53500)
declare -A seeds=([20mb]=1 [100mb]=2)
files=()
for tag in 20mb 100mb; do
  f="$WORK/closing_${tag}.json"
  if [ ! -s "$f" ]; then
    python3 "$here/gen_closing.py" --receipts "${receipts[$tag]}" --seed "${seeds[$tag]}" --out "$f"
  fi
  files+=("$f")
done

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

echo "compiler flags: -O2 -std=c++20 $EXTRA_CXXFLAGS"
"$bin" probe > "$WORK/probe.txt"
head -n 1 "$WORK/probe.txt"
printf '%-12s %9s %10s %9s %10s %9s %10s %8s\n' \
  mode file_MB wall_s MB/s parse_ms parse_MB/s peak_MB RSS/file
for f in "${files[@]}"; do
  size=$(stat -c %s "$f")
  cat "$f" > /dev/null   # same warm page cache for every mode
  for mode in $MODES; do
    walls=() rss=() parses=()
    for _ in $(seq "$RUNS"); do
      t0=$EPOCHREALTIME
      /usr/bin/time -v -o "$WORK/time.txt" "$bin" "$mode" "$f" > "$WORK/out.txt"
      t1=$EPOCHREALTIME
      walls+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f", b - a}')")
      rss+=("$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/time.txt")")
      p=$(grep -o 'parse_ms=[0-9.]*' "$WORK/out.txt" | cut -d= -f2 || true)
      parses+=("${p:-0}")
    done
    # the tape modes must agree on what they built
    grep -o 'checksum=[0-9a-f]*' "$WORK/out.txt" >> "$WORK/checksums_$(basename "$f").txt" || true
    w=$(printf '%s\n' "${walls[@]}" | median)
    r=$(printf '%s\n' "${rss[@]}" | median)
    p=$(printf '%s\n' "${parses[@]}" | median)
    awk -v m="$mode" -v s="$size" -v w="$w" -v r="$r" -v p="$p" 'BEGIN {
      mb = s / 1e6; pk = r * 1024 / 1e6
      printf "%-12s %9.1f %10.3f %9.0f %10.1f %10s %10.1f %8.2f\n", m, mb, w, mb / w, p,
             (p > 0 ? sprintf("%.0f", mb / (p / 1000)) : "-"), pk, pk / mb }'
  done
  sort -u "$WORK/checksums_$(basename "$f").txt" | sed "s|^|  tape $(basename "$f") |"
  rm -f "$WORK/checksums_$(basename "$f").txt"
done

echo
cat "$WORK/probe.txt"
