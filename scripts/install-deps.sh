#!/usr/bin/env bash
# Installs the Debian packages the build and the tests need, only when some are missing.
#   usage: install-deps.sh [--windows]   (--windows: the cross toolchain and Wine as well)
set -euo pipefail

packages=(
  build-essential cmake ninja-build pkg-config ccache
  qt6-base-dev fonts-dejavu-core xvfb xauth
  libcurl4-openssl-dev libpugixml-dev libzip-dev zipcmp zipmerge ziptool
  nlohmann-json3-dev libfmt-dev libssl-dev libcpp-httplib-dev
  libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  tinyproxy squid nginx curl python3
  ansible-core
)
if [ "${1:-}" = --windows ]; then
  # The Windows cross build and its tests under Wine (scripts/build-windows.sh).
  packages+=(g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine wine64 winbind
    libgnutls30 googletest dpkg-dev)
fi

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done

if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=""
if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
echo "Installing: ${missing[*]}"
$sudo apt-get update
DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends "${missing[@]}"
