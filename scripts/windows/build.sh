#!/usr/bin/env bash
# Builds parser_console (and, unless PC_WIN64_GUI=0, parser_gui) for 64-bit
# Windows on this Debian machine, and packs parser-console-<version>-win64.zip.
# Shops and tax advisers mostly run Windows; building here, with Debian's
# mingw-w64 compilers and Debian's own sources of every library at the very
# versions the Linux build uses, keeps both builds on the same code and lets
# the Windows one be tested under wine (scripts/windows/test.sh).
#
# The libraries go to a prefix outside the repository
# (PC_WIN64_PREFIX, default /var/cache/parser-console/win64), one stamp per
# library and version: a library is built again only when Debian's version
# of it changes. Long builds run under nice with JOBS (default 2) jobs.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/../.." && pwd)"
prefix="${PC_WIN64_PREFIX:-/var/cache/parser-console/win64}"
jobs="${JOBS:-2}"
gui="${PC_WIN64_GUI:-1}"
# The command line's test suite (run under wine by test.sh); PC_WIN64_TESTS=OFF
# leaves it out.
tests="${PC_WIN64_TESTS:-ON}"
build_dir="${BUILD_DIR:-$root/build-win64}"
host=x86_64-w64-mingw32
src="$prefix/src"
stamps="$prefix/stamps"
toolchain="$root/cmake/mingw-w64.cmake"
nice_run=(nice -n 10)

say() { printf '== %s\n' "$*"; }

as_root() { if [ "$(id -u)" -eq 0 ]; then "$@"; else sudo "$@"; fi; }

install_tools() {
  local packages=(g++-mingw-w64-x86-64-posix gcc-mingw-w64-x86-64-posix mingw-w64-tools binutils-mingw-w64-x86-64
                  wine64 dpkg-dev cmake make pkg-config zip perl python3 xvfb xauth)
  # test.sh takes the window as a user would (keys, clicks) and photographs it.
  [ "$gui" = 1 ] && packages+=(xdotool xclip imagemagick)
  local missing=()
  for p in "${packages[@]}"; do
    dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
  done
  if [ ${#missing[@]} -gt 0 ]; then
    say "installing ${missing[*]}"
    DEBIAN_FRONTEND=noninteractive as_root apt-get install -y --no-install-recommends "${missing[@]}"
  fi
}

# Debian's source packages, from the same suites as the binary ones, listed
# in a file of their own so the system's list stays as it is.
enable_sources() {
  local list=/etc/apt/sources.list.d/parser-console-win64-src.sources
  [ -f "$list" ] && return
  say "adding the source packages' list $list"
  sed -n '/^Types:/,$p' /etc/apt/sources.list.d/debian.sources | sed 's/^Types: deb$/Types: deb-src/' |
    as_root tee "$list" >/dev/null
  as_root apt-get update
}

# The source version of the installed binary package `$1`: the version the
# Linux build links.
version_of() { dpkg-query -W -f='${source:Version}' "$1"; }

# Unpacks source package `$1` at version `$2` into folder `$3`. When that
# version's source cannot be fetched (a security update whose source the
# mirror lacks), the nearest version that can is taken, and said so: the
# version built is written to `$3/version`.
unpack() {
  local folder="$3" v
  [ -d "$folder/tree" ] && return
  rm -rf "$folder" && mkdir -p "$folder"
  # The asked version first, then the others from the nearest below it down,
  # and only then those above it.
  local others below=() above=()
  others=$(apt-cache showsrc "$1" | sed -n 's/^Version: //p' | sort -uV)
  for v in $others; do
    [ "$v" = "$2" ] && continue
    if dpkg --compare-versions "$v" lt "$2"; then below=("$v" "${below[@]}"); else above+=("$v"); fi
  done
  for v in "$2" "${below[@]}" "${above[@]}"; do
    if (cd "$folder" && apt-get source --download-only "$1=$v" >&2); then
      [ "$v" = "$2" ] || say "WARNING: the source of $1 $2 cannot be fetched here; building $1 $v instead" >&2
      (cd "$folder" && dpkg-source --no-check -x ./*.dsc tree >&2)
      echo "$v" >"$folder/version"
      return
    fi
    rm -f "$folder"/*
  done
  say "no source of $1 can be fetched" >&2
  return 1
}

cmake_dep() {  # cmake_dep SOURCE_FOLDER [cmake options]
  local tree="$1"; shift
  "${nice_run[@]}" cmake -S "$tree" -B "$tree/build-win64" -DCMAKE_TOOLCHAIN_FILE="$toolchain" \
    -DPC_WIN64_PREFIX="$prefix" -DCMAKE_INSTALL_PREFIX="$prefix" -DCMAKE_BUILD_TYPE=Release \
    -DBUILD_SHARED_LIBS=OFF -DCMAKE_CROSSCOMPILING_EMULATOR= "$@" >&2
  "${nice_run[@]}" cmake --build "$tree/build-win64" -j "$jobs" >&2
  cmake --install "$tree/build-win64" >&2
}

# Debian's zlib source keeps no Windows makefile: the library is its dozen
# files.
build_zlib() {
  local f objects=()
  for f in adler32 compress crc32 deflate gzclose gzlib gzread gzwrite infback inffast inflate inftrees trees \
    uncompr zutil; do
    "${nice_run[@]}" $host-gcc-posix -O2 -c "$1/$f.c" -o "$1/$f.o"
    objects+=("$1/$f.o")
  done
  rm -f "$1/libz.a" && $host-ar rcs "$1/libz.a" "${objects[@]}"
  install -D -m644 "$1/libz.a" "$prefix/lib/libz.a"
  install -D -m644 -t "$prefix/include" "$1/zlib.h" "$1/zconf.h"
}

# The programs ask libcrypto for digests, keys and certificates only: the
# engines, loadable modules and the old or regional ciphers left out shorten
# the longest build but one by a good part. Objects an earlier, stopped run
# left behind were compiled with other options; kept, they left references to
# the engines in libcrypto.a, so the build starts clean.
build_openssl() {
  (cd "$1" && "${nice_run[@]}" ./Configure mingw64 no-shared no-tests no-engine no-dso no-module no-legacy no-comp \
    no-idea no-mdc2 no-rc5 no-camellia no-seed no-whirlpool no-aria no-sm2 no-sm3 no-sm4 no-srp no-ssl3 \
    --cross-compile-prefix=$host- --prefix="$prefix" --libdir=lib >&2 &&
    make clean >&2 && "${nice_run[@]}" make -j "$jobs" build_libs >&2 && make install_dev >&2)
}

build_libxml2() {
  cmake_dep "$1" -DLIBXML2_WITH_PYTHON=OFF -DLIBXML2_WITH_ICONV=OFF -DLIBXML2_WITH_LZMA=OFF -DLIBXML2_WITH_ZLIB=OFF \
    -DLIBXML2_WITH_TESTS=OFF -DLIBXML2_WITH_PROGRAMS=OFF -DLIBXML2_WITH_HTTP=OFF -DLIBXML2_WITH_FTP=OFF
}

build_libarchive() {
  cmake_dep "$1" -DENABLE_TEST=OFF -DENABLE_TAR=OFF -DENABLE_CPIO=OFF -DENABLE_CAT=OFF -DENABLE_OPENSSL=OFF \
    -DENABLE_LIBXML2=OFF -DENABLE_EXPAT=OFF -DENABLE_LZMA=OFF -DENABLE_ZSTD=OFF -DENABLE_BZip2=OFF \
    -DENABLE_LZ4=OFF -DENABLE_LZO=OFF -DENABLE_LIBB2=OFF -DENABLE_ICONV=OFF -DENABLE_ACL=OFF -DENABLE_XATTR=OFF \
    -DENABLE_ZLIB=ON -DENABLE_CNG=ON
  # Only the static library is to be found by the project.
  rm -f "$prefix/lib/libarchive.dll.a" "$prefix/bin/libarchive.dll"
  cp "$prefix/lib/libarchive_static.a" "$prefix/lib/libarchive.a"
}

build_fmt() { cmake_dep "$1" -DFMT_TEST=OFF -DFMT_DOC=OFF; }
build_spdlog() { cmake_dep "$1" -DSPDLOG_FMT_EXTERNAL=ON -DSPDLOG_BUILD_EXAMPLE=OFF -DSPDLOG_BUILD_TESTS=OFF; }
build_simdjson() { cmake_dep "$1" -DSIMDJSON_DEVELOPER_MODE=OFF -DSIMDJSON_ENABLE_THREADS=ON; }
build_cli11() { cmake_dep "$1" -DCLI11_BUILD_TESTS=OFF -DCLI11_BUILD_EXAMPLES=OFF -DCLI11_BUILD_DOCS=OFF; }
build_nlohmann() { cmake_dep "$1" -DJSON_BuildTests=OFF; }
build_googletest() { cmake_dep "$1" -Dgtest_force_shared_crt=OFF; }

build_wxwidgets() {
  local out="$1/build-win64"
  mkdir -p "$out"
  # Debian's source leaves out wxWidgets' own copies of zlib, libpng, libjpeg,
  # libtiff and expat: zlib comes from the prefix; the window shows no PNG,
  # JPEG, TIFF or SVG image (its icon is an .ico, which Windows itself reads) and
  # uses no XML, HTML or the other optional libraries, so they stay out.
  (cd "$out" && CPPFLAGS="-I$prefix/include" LDFLAGS="-L$prefix/lib" "${nice_run[@]}" ../configure --host=$host \
    --build=x86_64-linux-gnu --prefix="$prefix" --disable-shared --with-msw --enable-unicode --with-zlib=sys \
    --without-libpng --without-libjpeg --without-libtiff --without-expat --disable-xrc \
    --disable-svg --disable-html --disable-richtext --disable-stc --disable-aui --disable-propgrid --disable-ribbon \
    --disable-webview --disable-mediactrl >&2 &&
    "${nice_run[@]}" make -j "$jobs" >&2 && make install >&2)
}

# dep SOURCE_PACKAGE BINARY_PACKAGE BUILDER: built once per version.
dep() {
  local version stamp tree start folder
  version="$(version_of "$2")"
  stamp="$stamps/$1-$version"
  if [ -f "$stamp" ]; then
    say "$1 $version: built already"
    return
  fi
  start=$(date +%s)
  say "$1 $version: building"
  # A Debian version's epoch ("1:") would put a colon into every path of the
  # build, which make reads as a rule's separator.
  folder="$src/$1-${version//:/_}"
  unpack "$1" "$version" "$folder"
  tree="$folder/tree"
  "$3" "$tree"
  mkdir -p "$stamps" && rm -f "$stamps/$1"-* && date -u +%FT%TZ >"$stamp"
  install -D -m644 "$tree/debian/copyright" "$prefix/licences/$1.txt"
  say "$1 $version (source $(cat "$folder/version")): $(($(date +%s) - start)) s"
}

build_dependencies() {
  mkdir -p "$prefix" "$src"
  dep zlib zlib1g-dev build_zlib
  dep openssl libssl-dev build_openssl
  dep libxml2 libxml2-dev build_libxml2
  dep libarchive libarchive-dev build_libarchive
  dep fmtlib libfmt-dev build_fmt
  dep spdlog libspdlog-dev build_spdlog
  dep simdjson libsimdjson-dev build_simdjson
  dep cli11 libcli11-dev build_cli11
  dep nlohmann-json3 nlohmann-json3-dev build_nlohmann
  dep googletest libgtest-dev build_googletest
  # The longest build, last: the command line is usable without it.
  [ "$gui" = 1 ] && dep wxwidgets3.2 libwxgtk3.2-dev build_wxwidgets
  return 0
}

build_project() {
  local gui_flag=OFF
  [ "$gui" = 1 ] && gui_flag=ON
  "${nice_run[@]}" cmake -S "$root" -B "$build_dir" -DCMAKE_TOOLCHAIN_FILE="$toolchain" -DPC_WIN64_PREFIX="$prefix" \
    -DCMAKE_BUILD_TYPE=Release -DPC_NATIVE_JSON=OFF -DPC_BUILD_GUI=$gui_flag -DPC_BUILD_TESTS="$tests" ${CMAKE_ARGS:-}
  "${nice_run[@]}" cmake --build "$build_dir" -j "$jobs"
}

package() {
  local version name stage
  version="$(sed -n 's/^project(parser_console VERSION \([0-9.]*\).*/\1/p' "$root/CMakeLists.txt")"
  name="parser-console-$version-win64"
  stage="$build_dir/$name"
  rm -rf "$stage" && mkdir -p "$stage/examples" "$stage/licences"
  cp "$build_dir/cli/parser_console.exe" "$stage/"
  [ -f "$build_dir/gui/parser_gui.exe" ] && cp "$build_dir/gui/parser_gui.exe" "$stage/"
  cp "$root"/examples/closing_example.json "$root"/examples/closing_example_day2.json \
    "$root"/examples/closing_every_position.json "$stage/examples/"
  cp "$root/data/gdpdu-01-09-2004.dtd" "$stage/"
  cp "$root/scripts/windows/README-windows.txt" "$stage/README.txt"
  cp "$prefix"/licences/*.txt "$stage/licences/"
  # Line ends as Windows' editors expect them.
  sed -i 's/$/\r/' "$stage/README.txt"
  (cd "$build_dir" && rm -f "$name.zip" && zip -qr "$name.zip" "$name")
  say "written $build_dir/$name.zip"
}

start=$(date +%s)
install_tools
enable_sources
build_dependencies
say "dependencies: $(($(date +%s) - start)) s, $(du -sh "$prefix" | cut -f1) in $prefix"
build_project
package
say "all: $(($(date +%s) - start)) s"
