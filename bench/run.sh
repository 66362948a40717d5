#!/usr/bin/env bash
# Converter benchmark. Builds parser_console (Release) and parse_floor,
# generates a closing of RECEIPTS receipts once (gen_closing.py, seed 1), then
# times side by side, median of RUNS runs each under /usr/bin/time -v:
#
#   ours   parser_console converting the file into the twenty CSV files
#   jq     a jq -r one-liner writing only the receipt headers as CSV
#   floor  bench/parse_floor: parse with simdjson On-Demand, touch every receipt
#
# It prints MB/s (by wall time, and by user+sys CPU time, the steadier figure on
# a shared machine), peak RSS as a multiple of the file size, and the ratios
# ours/jq and ours/floor. It then checks the twenty files against the checksum
# list bench/checksums_100k.sha256 (for the default size), and, unless
# SCALING=0, converts 10k, 50k, 100k and 200k receipts to show that time and
# memory grow linearly. Everything is written below $WORK, never into the
# repository. MB means 10^6 bytes.
#
#   bash bench/run.sh
#   RUNS=5 SCALING=0 bash bench/run.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
WORK="${WORK:-/tmp/pc_bench}"
RUNS="${RUNS:-3}"
RECEIPTS="${RECEIPTS:-100000}"
SCALING="${SCALING:-1}"
BUILD_DIR="${BUILD_DIR:-$WORK/build}"
mkdir -p "$WORK"

need=()
command -v jq > /dev/null || need+=(jq)
[ -x /usr/bin/time ] || need+=(time)
if [ ${#need[@]} -gt 0 ]; then
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update
  $sudo_cmd apt-get install -y --no-install-recommends "${need[@]}"
fi

echo "building parser_console (Release) in $BUILD_DIR ..."
cmake -S "$root" -B "$BUILD_DIR" -DCMAKE_BUILD_TYPE=Release -DPC_BUILD_GUI=OFF -DPC_BUILD_TESTS=OFF > "$WORK/cmake.log"
cmake --build "$BUILD_DIR" -j 2 --target parser_console > "$WORK/build.log" 2>&1
ours="$BUILD_DIR/cli/parser_console"
floor="$WORK/parse_floor"
g++ -O2 -march=native -std=c++20 -o "$floor" "$here/parse_floor.cpp" -lsimdjson

closing() {  # closing N: path of the generated file with N receipts
  local f="$WORK/closing_$1.json"
  if [ ! -s "$f" ]; then
    echo "generating $f ..." >&2
    python3 "$here/gen_closing.py" --receipts "$1" --seed 1 --out "$f.tmp" && mv "$f.tmp" "$f"
  fi
  echo "$f"
}

median() { sort -g | awk '{a[NR]=$1} END {print a[int((NR+1)/2)]}'; }

# measure NAME FILE COMMAND...: median of RUNS runs after one warm-up; sets
# the globals wall user sys rss (seconds, seconds, seconds, kB).
measure() {
  local name=$1 file=$2
  shift 2
  "$@" > /dev/null 2>&1 || { echo "$name failed on $file" >&2; exit 1; }
  local walls=() users=() syss=() rsss=()
  for _ in $(seq "$RUNS"); do
    local t0=$EPOCHREALTIME
    /usr/bin/time -v -o "$WORK/time.txt" "$@" > /dev/null 2>&1
    local t1=$EPOCHREALTIME
    walls+=("$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f", b - a}')")
    users+=("$(awk -F': ' '/User time/ {print $2}' "$WORK/time.txt")")
    syss+=("$(awk -F': ' '/System time/ {print $2}' "$WORK/time.txt")")
    rsss+=("$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/time.txt")")
  done
  wall=$(printf '%s\n' "${walls[@]}" | median)
  user=$(printf '%s\n' "${users[@]}" | median)
  sys=$(printf '%s\n' "${syss[@]}" | median)
  rss=$(printf '%s\n' "${rsss[@]}" | median)
}

row() {  # row NAME FILE_BYTES
  awk -v n="$1" -v s="$2" -v w="$wall" -v u="$user" -v y="$sys" -v r="$rss" 'BEGIN {
    mb = s / 1e6; pk = r * 1024 / 1e6; cpu = u + y
    printf "%-6s %8.1f %7.2f %6.2f %6.2f %8.0f %8.0f %8.0f %7.2f\n", n, mb, w, u, y, mb / w,
           (cpu > 0 ? mb / cpu : 0), pk, pk / mb }'
}
header() {
  printf '%-6s %8s %7s %6s %6s %8s %8s %8s %7s\n' tool file_MB wall_s user_s sys_s MB/s cpu_MB/s peak_MB RSS/file
}

jq_headers='.cash_point_closing.transactions[].head | [.id, .number, .type, .storno, .timestamp_start, .timestamp_end, .user.id, .user.name] | @csv'

file=$(closing "$RECEIPTS")
size=$(stat -c %s "$file")
out="$WORK/out"
mkdir -p "$out"
cat "$file" > /dev/null  # the same warm page cache for every tool

echo
echo "$RECEIPTS receipts, median of $RUNS runs"
header
declare -A mbs cpus
measure ours "$file" "$ours" -o "$out" "$file"
row ours "$size"
mbs[ours]=$(awk -v s="$size" -v w="$wall" 'BEGIN {print s / 1e6 / w}')
cpus[ours]=$(awk -v s="$size" -v u="$user" -v y="$sys" 'BEGIN {print s / 1e6 / (u + y)}')
measure jq "$file" sh -c "jq -r '$jq_headers' \"\$1\" > \"\$2\"" jq "$file" "$WORK/jq_headers.csv"
row jq "$size"
mbs[jq]=$(awk -v s="$size" -v w="$wall" 'BEGIN {print s / 1e6 / w}')
cpus[jq]=$(awk -v s="$size" -v u="$user" -v y="$sys" 'BEGIN {print s / 1e6 / (u + y)}')
measure floor "$file" "$floor" "$file"
row floor "$size"
mbs[floor]=$(awk -v s="$size" -v w="$wall" 'BEGIN {print s / 1e6 / w}')
cpus[floor]=$(awk -v s="$size" -v u="$user" -v y="$sys" 'BEGIN {print s / 1e6 / (u + y)}')
awk -v o="${mbs[ours]}" -v j="${mbs[jq]}" -v f="${mbs[floor]}" \
    -v oc="${cpus[ours]}" -v jc="${cpus[jq]}" -v fc="${cpus[floor]}" 'BEGIN {
  printf "ours/jq    %5.2f by wall time, %5.2f by CPU time (budget: at least 5)\n", o / j, oc / jc
  printf "ours/floor %5.2f by wall time, %5.2f by CPU time (budget: at least 0.5)\n", o / f, oc / fc }'

sums="$here/checksums_100k.sha256"
if [ "$RECEIPTS" = 100000 ] && [ -f "$sums" ]; then
  if (cd "$out" && sha256sum --quiet -c "$sums"); then
    echo "output: the twenty files match bench/checksums_100k.sha256"
  else
    echo "output: DIFFERS from bench/checksums_100k.sha256 (or the generator gave other bytes: sha256 of the closing is $(sha256sum < "$file" | cut -c1-16)...)"
  fi
fi

if [ "$SCALING" = 1 ]; then
  echo
  echo "scaling of ours, median of $RUNS runs"
  header
  for n in 10000 50000 100000 200000; do
    f=$(closing "$n")
    measure ours "$f" "$ours" -o "$out" "$f"
    row "${n%000}k" "$(stat -c %s "$f")"
  done
fi
