#!/usr/bin/env bash
# The core's stages, lowest first; platform, the floor, holds what the tool
# asks of the operating system. A file may include its own stage and the
# stages below it, never one above: reading knows nothing of records, the
# twenty files nothing of the checks, and so on. The checks after a run are
# rooms of their own in the same order: the medium's pieces and the
# reconciliation know nothing of the export check, the export check nothing
# of subsetting or of the receiver's check, and the files directly in
# after_run/ (preparing a folder for an auditor, the reports) stand on all
# of them. Prints every include that reaches up and exits 1 when there is one.
set -euo pipefail
core="$(cd "$(dirname "${BASH_SOURCE[0]}")/../core" && pwd)"
stages=(platform json fileset report records
        after_run/medium after_run/reconciliation after_run/export_check after_run/subsetting after_run/receiver
        after_run)
rank() {  # rank FOLDER: the stage's floor; the top-level files stand above all
  local i
  for i in "${!stages[@]}"; do [ "${stages[$i]}" = "$1" ] && { echo "$i"; return; }; done
  echo "${#stages[@]}"
}
bad=0
while IFS= read -r file; do
  rel="${file#"$core"/}"
  own=$(rank "$(dirname "$rel")")
  while IFS= read -r inc; do
    folder="$(dirname "$inc")"
    if [ "$(rank "$folder")" -gt "$own" ]; then
      echo "core/$rel includes \"$inc\", a later stage"
      bad=1
    fi
  done < <(sed -n 's/^#include "\([^"]*\)".*/\1/p' "$file")
done < <(find "$core" -name '*.h' -o -name '*.cpp' | sort)
[ "$bad" -eq 0 ] && echo "core: no include reaches up a stage"
exit "$bad"
