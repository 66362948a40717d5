#!/usr/bin/env bash
# Builds the fuzzing targets with clang (libFuzzer, AddressSanitizer,
# UndefinedBehaviorSanitizer, LeakSanitizer) and runs each for SECONDS
# (default 60). Exits non-zero when a target finds a crash, a hang, a leak or
# a sanitizer report; the input that caused it is kept under
# build-fuzz/artifacts/.
#
#   fuzz/run.sh [SECONDS]
#   FUZZ_PARALLEL=1   run the targets at once (one core each)
#   FUZZ_MINIMISE=1   afterwards, replace the corpus in fuzz/corpus/ by a
#                     minimised one that also holds the new finds
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
seconds="${1:-60}"
build="${FUZZ_BUILD_DIR:-$root/build-fuzz}"
targets=(conversion subsetting medium)

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -DCMAKE_BUILD_TYPE=RelWithDebInfo \
  -DPC_FUZZ=ON -DPC_BUILD_TESTS=OFF -DPC_BUILD_GUI=OFF >/dev/null
cmake --build "$build" -j 2 --target fuzz_conversion fuzz_subsetting fuzz_medium

scratch_base=/tmp
[ -d /dev/shm ] && [ -w /dev/shm ] && scratch_base=/dev/shm
export PC_FUZZ_SCRATCH="$scratch_base"
export ASAN_OPTIONS="${ASAN_OPTIONS:-detect_leaks=1}"
export UBSAN_OPTIONS="${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1}"

run_target() {
  local target="$1"
  local work="$build/corpus/$target" artifacts="$build/artifacts/$target"
  mkdir -p "$work" "$artifacts"
  # New finds go to the first corpus folder, the build's; the committed
  # corpus is only read.
  "$build/fuzz/fuzz_$target" -max_total_time="$seconds" -timeout=5 -rss_limit_mb=2048 -max_len=16384 \
    -dict="$root/fuzz/closing.dict" -artifact_prefix="$artifacts/" -print_final_stats=1 \
    "$work" "$root/fuzz/corpus/$target" >"$build/fuzz_$target.log" 2>&1
}

status=0
if [ "${FUZZ_PARALLEL:-0}" = 1 ]; then
  pids=()
  for t in "${targets[@]}"; do run_target "$t" & pids+=($!); done
  for p in "${pids[@]}"; do wait "$p" || status=1; done
else
  for t in "${targets[@]}"; do run_target "$t" || status=1; done
fi

for t in "${targets[@]}"; do
  runs="$(grep -ao 'stat::number_of_executed_units: *[0-9]*' "$build/fuzz_$t.log" | grep -o '[0-9]*$' || true)"
  echo "fuzz_$t: ${runs:-?} executions in ${seconds} s (log: $build/fuzz_$t.log)"
  if grep -aqE 'ERROR: (AddressSanitizer|LeakSanitizer|libFuzzer)|runtime error:|SUMMARY: ' "$build/fuzz_$t.log"; then
    grep -aE -A30 'ERROR: |runtime error:' "$build/fuzz_$t.log" | head -60
    status=1
  fi
done

if [ "${FUZZ_MINIMISE:-0}" = 1 ]; then
  for t in "${targets[@]}"; do
    merged="$build/merged/$t"
    rm -rf "$merged" && mkdir -p "$merged"
    "$build/fuzz/fuzz_$t" -merge=1 -timeout=5 -rss_limit_mb=2048 -max_len=16384 "$merged" \
      "$root/fuzz/corpus/$t" "$build/corpus/$t" >"$build/merge_$t.log" 2>&1
    rm -rf "$root/fuzz/corpus/$t" && cp -r "$merged" "$root/fuzz/corpus/$t"
    echo "fuzz_$t: corpus of $(ls "$root/fuzz/corpus/$t" | wc -l) inputs"
  done
fi
exit "$status"
