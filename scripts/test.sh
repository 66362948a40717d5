#!/usr/bin/env bash
# Sets everything up and runs the whole test suite twice: once on the normal
# build, once on a build with AddressSanitizer and UndefinedBehaviorSanitizer.
# The tests of the windowed program start their own virtual display
# (xvfb-run, see tests/gui/CMakeLists.txt), in both passes.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
jobs="$(nproc)"

"$root/scripts/setup.sh"
ctest --test-dir "$root/build" --output-on-failure -j "$jobs"

# Runs killed at many moments must never leave a folder the checks pass.
"$root/tests/crash_test.sh" "$root/build/cli/parser_console"

# The Debian package, installed and removed again as a user would.
"$root/scripts/package_test.sh"

# The fuzzing smoke run comes before the last pass, so the run ends on the
# test summary.
fuzz_seconds="${FUZZ_SECONDS:-60}"
if [ "$fuzz_seconds" -gt 0 ]; then
  "$root/fuzz/run.sh" "$fuzz_seconds"
fi

BUILD_DIR="$root/build-sanitize" BUILD_TYPE=Debug CMAKE_ARGS="-DPC_SANITIZE=ON" "$root/scripts/setup.sh"
ASAN_OPTIONS=detect_leaks=1:abort_on_error=1 UBSAN_OPTIONS=print_stacktrace=1:halt_on_error=1 \
  ctest --test-dir "$root/build-sanitize" --output-on-failure -j "$jobs"
