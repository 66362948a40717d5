#!/usr/bin/env bash
# Installs the Debian packages the build needs, only those still missing, then
# configures and builds. Safe to run again: nothing is installed twice.
set -euo pipefail

root="$(cd "$(dirname "${BASH_SOURCE[0]}")/.." && pwd)"
build_dir="${BUILD_DIR:-$root/build}"
build_type="${BUILD_TYPE:-Release}"

packages=(
  build-essential cmake pkg-config
  libsimdjson-dev libspdlog-dev libfmt-dev libcli11-dev libssl-dev
  libgtest-dev libgmock-dev libxml2-dev nlohmann-json3-dev libarchive-dev zlib1g-dev
  openssl python3
  libwxgtk3.2-dev xvfb xauth
  clang libclang-rt-14-dev clang-format
  help2man desktop-file-utils locales
  chromium poppler-utils fonts-dejavu-core
)
packages+=(${EXTRA_PACKAGES:-})

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -gt 0 ]; then
  echo "Installing missing packages: ${missing[*]}"
  sudo_cmd=""
  if [ "$(id -u)" -ne 0 ]; then sudo_cmd="sudo"; fi
  export DEBIAN_FRONTEND=noninteractive
  $sudo_cmd apt-get update
  $sudo_cmd apt-get install -y --no-install-recommends "${missing[@]}"
fi

cmake -S "$root" -B "$build_dir" -DCMAKE_BUILD_TYPE="$build_type" ${CMAKE_ARGS:-}
cmake --build "$build_dir" -j "$(nproc)"
