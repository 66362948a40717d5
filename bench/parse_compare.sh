#!/usr/bin/env bash
# Builds parse_compare, makes two closings (about 20 MB and 100 MB) with
# gen_closing.py, runs every parser mode in a process of its own (one warm-up
# run, then RUNS measured runs per file) and prints medians, then the
# edge-case probe. Everything it writes goes below $WORK (default
# /tmp/parse_compare), never into the repository.
#
#   bash bench/parse_compare.sh
#   EXTRA_CXXFLAGS=-march=haswell bash bench/parse_compare.sh
#   HUGEPAGES=1 bash bench/parse_compare.sh    # glibc malloc on transparent huge pages
#
# wall_s is taken around the process (file read, parse, teardown); user_s and
# sys_s and the peak RSS come from /usr/bin/time -v (Debian package "time");
# parse_ms is the program's own figure for the parse alone, in a fresh
# process; warm_ms is the best of WARM further parses in one process that
# reuses its buffers, i.e. the parser's own cost without first-touch page
# faults. On a virtual machine where first touching a page is dear, or while
# other jobs share the cores, wall_s and parse_ms swing from run to run;
# user_s and warm_ms are then the steadier measures of the parser itself.
# MB means 10^6 bytes.
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
WORK="${WORK:-/tmp/parse_compare}"
EXTRA_CXXFLAGS="${EXTRA_CXXFLAGS:-}"
MODES="${MODES:-load walk tape-simd tape-simd-v tape-sax dom-ordered}"
RUNS="${RUNS:-3}"
HUGEPAGES="${HUGEPAGES:-0}"
WARM="${WARM:-5}"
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

run_env=()
if [ "$HUGEPAGES" = 1 ]; then run_env=(env GLIBC_TUNABLES=glibc.malloc.hugetlb=1); fi

echo "compiler flags: -O2 -std=c++20 $EXTRA_CXXFLAGS; huge pages: $HUGEPAGES; median of $RUNS runs"
"$bin" probe > "$WORK/probe.txt"
head -n 1 "$WORK/probe.txt"
printf '%-12s %7s %7s %6s %6s %6s %8s %8s %7s %7s %8s %8s\n' \
  mode file_MB wall_s MB/s user_s sys_s parse_ms warm_ms warm_MB/s peak_MB RSS/file user_MB/s
for f in "${files[@]}"; do
  size=$(stat -c %s "$f")
  cat "$f" > /dev/null   # same warm page cache for every mode
  for mode in $MODES; do
    "${run_env[@]}" "$bin" "$mode" "$f" > /dev/null   # warm-up
    walls=() rss=() parses=() users=() syss=()
    for _ in $(seq "$RUNS"); do
      t0=$EPOCHREALTIME
      "${run_env[@]}" /usr/bin/time -v -o "$WORK/time.txt" "$bin" "$mode" "$f" > "$WORK/out.txt"
      t1=$EPOCHREALTIME
      walls+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f", b - a}')")
      rss+=("$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/time.txt")")
      users+=("$(awk -F': ' '/User time/ {print $2}' "$WORK/time.txt")")
      syss+=("$(awk -F': ' '/System time/ {print $2}' "$WORK/time.txt")")
      p=$(grep -o 'parse_ms=[0-9.]*' "$WORK/out.txt" | cut -d= -f2 || true)
      parses+=("${p:-0}")
    done
    warm=$("${run_env[@]}" "$bin" "$mode" "$f" "$WARM" | grep -o 'warm_ms=[0-9.]*' | cut -d= -f2 || true)
    # the tape modes must agree on what they built
    grep -o 'checksum=[0-9a-f]*' "$WORK/out.txt" >> "$WORK/checksums_$(basename "$f").txt" || true
    w=$(printf '%s\n' "${walls[@]}" | median)
    r=$(printf '%s\n' "${rss[@]}" | median)
    u=$(printf '%s\n' "${users[@]}" | median)
    y=$(printf '%s\n' "${syss[@]}" | median)
    p=$(printf '%s\n' "${parses[@]}" | median)
    awk -v m="$mode" -v s="$size" -v w="$w" -v r="$r" -v u="$u" -v y="$y" -v p="$p" -v k="${warm:-0}" 'BEGIN {
      mb = s / 1e6; pk = r * 1024 / 1e6
      printf "%-12s %7.1f %7.3f %6.0f %6.2f %6.2f %8.1f %8.1f %7s %7.1f %8.2f %8s\n", m, mb, w, mb / w, u, y, p,
             k, (k > 0 ? sprintf("%.0f", mb / (k / 1000)) : "-"), pk, pk / mb,
             (u > 0 ? sprintf("%.0f", mb / u) : "-") }'
  done
  sort -u "$WORK/checksums_$(basename "$f").txt" | sed "s|^|  tape $(basename "$f") |"
  rm -f "$WORK/checksums_$(basename "$f").txt"
done

echo
cat "$WORK/probe.txt"
