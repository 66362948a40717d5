#!/usr/bin/env bash
# Makes sure a German UTF-8 locale exists for the start-up tests: the
# machine's own when it has one, else one made with localedef into DIR (the
# tests then find it through LOCPATH). Needs the locale sources of Debian's
# "locales" package.
set -euo pipefail
dir="${1:?usage: make_german_locale.sh DIR}"
if locale -a | grep -qiE '^de_DE\.utf-?8$'; then exit 0; fi
[ -d "$dir/de_DE.UTF-8" ] && exit 0
mkdir -p "$dir"
# localedef reports warnings with status 1 even when it wrote the locale.
localedef -i de_DE -f UTF-8 "$dir/de_DE.UTF-8" || [ -d "$dir/de_DE.UTF-8" ]
