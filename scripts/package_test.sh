#!/usr/bin/env bash
# Builds the Debian package as a user would get it, installs it with apt-get,
# converts the bundled example with the installed program found on PATH,
# checks the menu entry with desktop-file-validate, and removes the package
# again (also when a step fails). Needs root (or sudo) for apt-get; the
# packages it uses are in scripts/setup.sh.
set -euo pipefail
root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${PACKAGE_BUILD_DIR:-$root/build-package}"
sudo_cmd=""
if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
export DEBIAN_FRONTEND=noninteractive

fail() { echo "package test: $*" >&2; exit 1; }

# A package runs on other machines: no code for this processor only.
cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE=Release -DPC_BUILD_TESTS=OFF -DPC_NATIVE_JSON=OFF > /dev/null
cmake --build "$build_dir" -j "${PACKAGE_JOBS:-$(nproc)}" > "$build_dir/build.log" 2>&1 || { cat "$build_dir/build.log"; fail "build failed"; }
(cd "$build_dir" && cpack -G DEB > cpack.log 2>&1) || { cat "$build_dir/cpack.log"; fail "cpack failed"; }
version="$(sed -n 's/^project(parser_console VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
deb="$build_dir/parser-console_${version}_amd64.deb"
[ -f "$deb" ] || fail "no $deb"
echo "package test: built $(basename "$deb"), depends on: $(dpkg-deb -f "$deb" Depends)"

contents="$(dpkg-deb -c "$deb")"
for path in ./usr/bin/parser_console ./usr/bin/parser_gui ./usr/share/applications/parser_gui.desktop \
  ./usr/share/icons/hicolor/48x48/apps/parser_gui.png ./usr/share/man/man1/parser_console.1.gz \
  ./usr/share/man/man1/parser_gui.1.gz ./usr/share/parser-console/examples/closing_example.json; do
  grep -q " $path\$" <<< "$contents" || fail "$path is not in the package"
done
dpkg-deb -f "$deb" Depends | grep -q libwx || fail "the dependencies name no wxWidgets library"

remove() { $sudo_cmd apt-get remove -y parser-console > /dev/null 2>&1 || true; }
trap remove EXIT
$sudo_cmd apt-get install -y "$deb" > "$build_dir/install.log" 2>&1 || { cat "$build_dir/install.log"; fail "apt-get install failed"; }

[ "$(command -v parser_console)" = /usr/bin/parser_console ] || fail "parser_console is not /usr/bin/parser_console on PATH"
[ "$(parser_console --version)" = "parser_console version $version" ] || fail "parser_console --version: $(parser_console --version)"
work="$(mktemp -d)"
(cd "$work" && parser_console /usr/share/parser-console/examples/closing_example.json -o out > console.txt) ||
  fail "the installed parser_console could not convert the example"
[ "$(ls "$work"/out/*.csv | wc -l)" -eq 20 ] || fail "the example did not give twenty files"
grep -q '^HB-KN-KASSE-01;2024-11-14T18:36:12+01:00;412;' "$work/out/cashpointclosing.csv" ||
  fail "cashpointclosing.csv lacks the example's closing"
rm -rf "$work"
desktop-file-validate /usr/share/applications/parser_gui.desktop || fail "the desktop entry does not validate"

remove
trap - EXIT
command -v parser_console > /dev/null && fail "parser_console is still installed after the removal"
echo "package test: installed, converted the example from PATH, desktop entry valid, removed"
