#!/usr/bin/env bash
# Regenerates the export check's lists of country codes (ISO 3166-1 alpha-3)
# and currency codes (ISO 4217) in data/ from Debian's iso-codes package.
# The lists are kept in the repository, so that a build and the check need
# no package at run time and a change of the lists shows in review.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
src=/usr/share/iso-codes/json
[ -r "$src/iso_3166-1.json" ] || { echo "install the Debian package iso-codes first" >&2; exit 1; }
python3 - "$src" "$root/data" <<'PY'
import json, sys
src, out = sys.argv[1], sys.argv[2]
def write(name, codes, what):
    with open(f"{out}/{name}", "w", encoding="ascii") as f:
        f.write(f"# {what}, one per line; regenerate with tools/update_code_lists.sh\n")
        f.writelines(c + "\n" for c in sorted(set(codes)))
write("country_codes.txt", [c["alpha_3"] for c in json.load(open(f"{src}/iso_3166-1.json"))["3166-1"]],
      "ISO 3166-1 alpha-3 country codes")
write("currency_codes.txt", [c["alpha_3"] for c in json.load(open(f"{src}/iso_4217.json"))["4217"]],
      "ISO 4217 currency codes")
PY
