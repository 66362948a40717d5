#!/usr/bin/env bash
# Sets everything up, then converts the bundled example closings.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
"$root/scripts/setup.sh"
out="${1:-$root/out/example}"
"$root/build/cli/parser_console" \
  "$root/examples/closing_example.json" "$root/examples/closing_example_day2.json" -o "$out"
echo
echo "The twenty CSV files, _Parsing.log and sum_check.log are in: $out"
