#!/usr/bin/env bash
# Converter benchmark. Builds parser_console (Release) and parse_floor,
# generates a closing of RECEIPTS receipts once (gen_closing.py, seed 1), then
# times side by side, median of RUNS runs each under /usr/bin/time -v:
#
#   ours-1t  parser_console converting the file into the twenty CSV files on
#            one thread (--threads 1)
#   ours-2t  the same on two threads (--threads 2)
#   valid    the same conversion with --validate: the export check's cost is
#            its time less ours-1t's
#   jq       a jq -r one-liner writing only the receipt headers as CSV
#   floor    bench/parse_floor: parse with simdjson On-Demand, touch every receipt
#
# Then bench/signature_cost checks the converted folder with and without the
# signature rules (tse-*), on one thread and on two, and prints what they cost
# in all and per signature row, beside the conversion on one thread.
#
# A binary without --threads gives one row "ours" instead of the first two.
# It prints MB/s (by wall time, and by user+sys CPU time, the steadier figure
# on a shared machine), peak RSS as a multiple of the file size, and the
# ratios to jq and to floor. It then checks the twenty files against the
# checksum list bench/checksums_100k.sha256 (for the default size); converts
# DAYS closings of DAY_RECEIPTS receipts each (about 0.5 MB a file,
# gen_closing.py --days) in one run, sets its cost per MB beside the single
# file's and checks its files against bench/checksums_365x250.sha256; and,
# unless SCALING=0, converts 10k to 400k receipts to show that time and memory
# grow linearly (time) and stay flat (memory); last, unless BIG=0, converts
# a closing of about 2 GB (generated once, skipped when less than 10 GB are
# free). Everything is written below $WORK, never into the repository. MB
# means 10^6 bytes.
#
#   bash bench/run.sh
#   RUNS=5 SCALING=0 DAYS=0 bash bench/run.sh
set -euo pipefail

here="$(cd "$(dirname "${BASH_SOURCE[0]}")" && pwd)"
root="$(cd "$here/.." && pwd)"
WORK="${WORK:-/tmp/pc_bench}"
RUNS="${RUNS:-3}"
RECEIPTS="${RECEIPTS:-100000}"
SCALING="${SCALING:-1}"
SCALING_SIZES="${SCALING_SIZES:-10000 50000 100000 200000 400000}"
DAYS="${DAYS:-365}"
DAY_RECEIPTS="${DAY_RECEIPTS:-250}"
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
cmake --build "$BUILD_DIR" -j 2 --target parser_console tse_sign signature_cost > "$WORK/build.log" 2>&1
ours="$BUILD_DIR/cli/parser_console"
# The generator signs every receipt with the examples' test module.
export TSE_SIGN="$BUILD_DIR/tools/tse_signer/tse_sign"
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
  local status=0
  "$@" > /dev/null 2>&1 || status=$?
  if [ "$status" -ne 0 ] && ! { [ "${ALLOW_FINDINGS:-0}" = 1 ] && [ "$status" -eq 1 ]; }; then
    echo "$name failed on $file (exit status $status)" >&2
    exit 1
  fi
  local walls=() users=() syss=() rsss=()
  for _ in $(seq "$RUNS"); do
    local t0=$EPOCHREALTIME
    /usr/bin/time -v -o "$WORK/time.txt" "$@" > /dev/null 2>&1 || true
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
    printf "%-8s %8.1f %7.2f %6.2f %6.2f %8.0f %8.0f %8.0f %7.2f\n", n, mb, w, u, y, mb / w,
           (cpu > 0 ? mb / cpu : 0), pk, pk / mb }'
}
header() {
  printf '%-8s %8s %7s %6s %6s %8s %8s %8s %7s\n' tool file_MB wall_s user_s sys_s MB/s cpu_MB/s peak_MB RSS/file
}

jq_headers='.cash_point_closing.transactions[].head | [.id, .number, .type, .storno, .timestamp_start, .timestamp_end, .user.id, .user.name] | @csv'

file=$(closing "$RECEIPTS")
size=$(stat -c %s "$file")
out="$WORK/out"
mkdir -p "$out"
cat "$file" > /dev/null  # the same warm page cache for every tool

threads=()
if "$ours" --help 2>/dev/null | grep -q -- '--threads'; then threads=(1 2); fi

declare -A mbs cpus walls cpusecs
# keep NAME FILE_BYTES: prints the row of the last measure and keeps its figures.
keep() {
  row "$1" "$2"
  mbs[$1]=$(awk -v s="$2" -v w="$wall" 'BEGIN {print s / 1e6 / w}')
  cpus[$1]=$(awk -v s="$2" -v u="$user" -v y="$sys" 'BEGIN {print s / 1e6 / (u + y)}')
  walls[$1]=$wall
  cpusecs[$1]=$(awk -v u="$user" -v y="$sys" 'BEGIN {print u + y}')
}

echo
echo "$RECEIPTS receipts ($(awk -v s="$size" 'BEGIN {printf "%.1f", s / 1e6}') MB), median of $RUNS runs"
header
names=()
if [ ${#threads[@]} -eq 0 ]; then
  measure ours "$file" "$ours" -o "$out" "$file"
  keep ours "$size"
  names+=(ours)
  base=ours
else
  for t in "${threads[@]}"; do
    measure "ours-${t}t" "$file" "$ours" --threads "$t" -o "$out" "$file"
    keep "ours-${t}t" "$size"
    names+=("ours-${t}t")
  done
  base=ours-1t
fi
out_valid="$WORK/out_validate"
mkdir -p "$out_valid"
ALLOW_FINDINGS=1 measure valid "$file" "$ours" --validate -o "$out_valid" "$file"
keep valid "$size"
measure jq "$file" sh -c "jq -r '$jq_headers' \"\$1\" > \"\$2\"" jq "$file" "$WORK/jq_headers.csv"
keep jq "$size"
measure floor "$file" "$floor" "$file"
keep floor "$size"
for n in "${names[@]}"; do
  awk -v n="$n" -v o="${mbs[$n]}" -v j="${mbs[jq]}" -v f="${mbs[floor]}" \
      -v oc="${cpus[$n]}" -v jc="${cpus[jq]}" -v fc="${cpus[floor]}" 'BEGIN {
    printf "%-8s /jq    %5.2f by wall time, %5.2f by CPU time\n", n, o / j, oc / jc
    printf "%-8s /floor %5.2f by wall time, %5.2f by CPU time\n", n, o / f, oc / fc }'
done
echo "budgets: at least 10 times jq by wall time; at least 1/3 of floor"
awk -v vw="${walls[valid]}" -v vc="${cpusecs[valid]}" -v ow="${walls[$base]}" -v oc="${cpusecs[$base]}" 'BEGIN {
  printf "--validate adds %.2f s wall, %.2f s CPU to the conversion'"'"'s %.2f s wall, %.2f s CPU\n", vw - ow, vc - oc, ow, oc }'

echo
echo "signature rules on the converted folder (bench/signature_cost, median of $RUNS runs):"
"$BUILD_DIR/bench/signature_cost" "$out" "$RUNS"
awk -v ow="${walls[$base]}" 'BEGIN {printf "conversion on one thread (%s): %.2f s wall (budget: the rules on two threads take at most that)\n", "'"$base"'", ow}'

sums="$here/checksums_100k.sha256"
if [ "$RECEIPTS" = 100000 ] && [ -f "$sums" ]; then
  if (cd "$out" && sha256sum --quiet -c "$sums"); then
    echo "output: the twenty files match bench/checksums_100k.sha256"
  else
    echo "output: DIFFERS from bench/checksums_100k.sha256 (or the generator gave other bytes: sha256 of the closing is $(sha256sum < "$file" | cut -c1-16)...)"
  fi
  if [ ${#threads[@]} -gt 0 ]; then
    "$ours" --threads 1 -o "$out" "$file" > /dev/null 2>&1
    if (cd "$out" && sha256sum --quiet -c "$sums"); then
      echo "output: one thread gives the same twenty files"
    else
      echo "output: one thread DIFFERS from bench/checksums_100k.sha256"
    fi
  fi
fi

if [ "$DAYS" -gt 0 ]; then
  days="$WORK/days_${DAYS}x${DAY_RECEIPTS}"
  if [ ! -d "$days" ]; then
    echo "generating $days ..." >&2
    python3 "$here/gen_closing.py" --receipts "$DAY_RECEIPTS" --seed 1 --days "$DAYS" --out "$days.tmp" && mv "$days.tmp" "$days"
  fi
  day_files=("$days"/day_*.json)
  day_bytes=$(cat "${day_files[@]}" | wc -c)
  cat "${day_files[@]}" > /dev/null
  out_days="$WORK/out_days"
  mkdir -p "$out_days"
  echo
  echo "$DAYS files of $DAY_RECEIPTS receipts in one run, median of $RUNS runs"
  header
  day_names=()
  if [ ${#threads[@]} -eq 0 ]; then
    measure days "$days" "$ours" -q -o "$out_days" "${day_files[@]}"
    keep days "$day_bytes"
    day_names+=(days:ours)
  else
    for t in "${threads[@]}"; do
      measure "days-${t}t" "$days" "$ours" -q --threads "$t" -o "$out_days" "${day_files[@]}"
      keep "days-${t}t" "$day_bytes"
      day_names+=("days-${t}t:ours-${t}t")
    done
  fi
  for pair in "${day_names[@]}"; do
    d=${pair%%:*} o=${pair##*:}
    awk -v d="$d" -v o="$o" -v dc="${cpus[$d]}" -v oc="${cpus[$o]}" -v dw="${mbs[$d]}" -v ow="${mbs[$o]}" 'BEGIN {
      printf "%-8s costs %.2f times the single file per MB by CPU time, %.2f by wall time (budget: at most 1)\n",
             d, oc / dc, ow / dw }'
  done
  day_sums="$here/checksums_${DAYS}x${DAY_RECEIPTS}.sha256"
  if [ -f "$day_sums" ]; then
    if (cd "$out_days" && sha256sum --quiet -c "$day_sums"); then
      echo "output: the twenty files match bench/$(basename "$day_sums")"
    else
      echo "output: DIFFERS from bench/$(basename "$day_sums")"
    fi
  fi
fi

if [ "$SCALING" = 1 ]; then
  echo
  echo "scaling of ${base}, median of $RUNS rounds over the sizes"
  header
  opts=()
  [ ${#threads[@]} -gt 0 ] && opts=(--threads 1)
  # The sizes take turns, one run of each per round, so that a machine whose
  # speed drifts during the minutes this takes slows every size alike
  # instead of looking like a cost that grows with the size. Each size has
  # its own output folder: a run that replaced a larger size's files would
  # pay for freeing them.
  declare -A round_walls round_users round_syss round_rsss
  for n in $SCALING_SIZES; do
    f=$(closing "$n")
    mkdir -p "$WORK/out_$n"
    "$ours" "${opts[@]}" -o "$WORK/out_$n" "$f" > /dev/null 2>&1 || { echo "$base failed on $f" >&2; exit 1; }
  done
  for _ in $(seq "$RUNS"); do
    for n in $SCALING_SIZES; do
      f=$(closing "$n")
      t0=$EPOCHREALTIME
      /usr/bin/time -v -o "$WORK/time.txt" "$ours" "${opts[@]}" -o "$WORK/out_$n" "$f" > /dev/null 2>&1 || true
      t1=$EPOCHREALTIME
      round_walls[$n]+="$(awk -v a="$t0" -v b="$t1" 'BEGIN {printf "%.4f", b - a}') "
      round_users[$n]+="$(awk -F': ' '/User time/ {print $2}' "$WORK/time.txt") "
      round_syss[$n]+="$(awk -F': ' '/System time/ {print $2}' "$WORK/time.txt") "
      round_rsss[$n]+="$(awk -F': ' '/Maximum resident set size/ {print $2}' "$WORK/time.txt") "
    done
  done
  scaled=()
  for n in $SCALING_SIZES; do
    f=$(closing "$n")
    wall=$(printf '%s\n' ${round_walls[$n]} | median)
    user=$(printf '%s\n' ${round_users[$n]} | median)
    sys=$(printf '%s\n' ${round_syss[$n]} | median)
    rss=$(printf '%s\n' ${round_rsss[$n]} | median)
    keep "${n%000}k" "$(stat -c %s "$f")"
    scaled+=("$(awk -v c="${cpus[${n%000}k]}" -v r="$rss" 'BEGIN {print c, r * 1024 / 1e6}')")
  done
  # The receipts are read a piece at a time: peak memory is meant to stay
  # flat whatever the file's size, and CPU time per MB constant.
  printf '%s\n' "${scaled[@]}" | awk '
    NR == 1 {cmin = cmax = $1; rmin = rmax = $2}
    {if ($1 < cmin) cmin = $1; if ($1 > cmax) cmax = $1; if ($2 < rmin) rmin = $2; if ($2 > rmax) rmax = $2}
    END {printf "spread over the sizes: CPU MB/s %.1f%% (budget: within 10%%), peak memory %.0f to %.0f MB (budget: flat)\n",
                100 * (cmax - cmin) / cmin, rmin, rmax}'
fi

# A closing of about 2 GB (a month in one document), generated once and
# never committed; skipped when the disk holding WORK has less than 10 GB
# free. BIG=0 skips it.
if [ "${BIG:-1}" = 1 ]; then
  free_kb=$(df -Pk "$WORK" | awk 'NR == 2 {print $4}')
  if [ "$free_kb" -lt $((10 * 1024 * 1024)) ]; then
    echo
    echo "2 GB case skipped: less than 10 GB free below $WORK"
  else
    big=$(closing "${BIG_RECEIPTS:-1100000}")
    echo
    echo "a closing of $(awk -v s="$(stat -c %s "$big")" 'BEGIN {printf "%.0f", s / 1e6}') MB, median of $RUNS runs"
    header
    measure big "$big" "$ours" -q -o "$WORK/out_big" "$big"
    keep big "$(stat -c %s "$big")"
  fi
fi
