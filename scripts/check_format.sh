#!/usr/bin/env bash
# Every C++ file the repository tracks keeps the house style (.clang-format),
# so that a change's diff shows what it changes and not how an editor wraps
# lines. Prints the files that drift and fails; `clang-format -i FILE` mends
# one.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
cd "$root"
command -v clang-format >/dev/null || { echo "clang-format is not installed (scripts/setup.sh installs it)" >&2; exit 1; }

drift=()
while IFS= read -r -d '' file; do
  clang-format --dry-run --Werror "$file" >/dev/null 2>&1 || drift+=("$file")
done < <(git ls-files -z -- '*.cpp' '*.h' ':!:fuzz/corpus/*' 2>/dev/null || find core cli gui tests bench fuzz tools \( -name '*.cpp' -o -name '*.h' \) -not -path 'fuzz/corpus/*' -print0)

if [ ${#drift[@]} -gt 0 ]; then
  echo "Not in the house style (.clang-format); mend with clang-format -i:" >&2
  printf '  %s\n' "${drift[@]}" >&2
  exit 1
fi
echo "All C++ files keep the house style."
