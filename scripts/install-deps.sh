#!/usr/bin/env bash
# Installs the Debian packages that are missing, in sets:
#
#   scripts/install-deps.sh           what the Qt-free programs need to build and the
#                                     sample release to run (scripts/run-sample.sh)
#   scripts/install-deps.sh --tests   that, and what the wizard, the tests and the
#                                     benchmarks need (scripts/test.sh), with the
#                                     Windows cross toolchain and Wine
#   scripts/install-deps.sh --windows the programs' set and the Windows cross toolchain
#                                     and Wine (scripts/build-windows.sh)
#
# apt's own output goes to build/install-deps.log; the console gets one line saying
# what is installed, and the end of the log when apt fails.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)

# The compiler and build tools, the libraries of the engine (libzip's CMake files
# name its zipcmp, zipmerge and ziptool programs), Python for the sample release.
programs_set=(
  g++ cmake ninja-build pkg-config
  libcurl4-openssl-dev libpugixml-dev libzip-dev zipcmp zipmerge ziptool
  nlohmann-json3-dev libfmt-dev libssl-dev
  python3
)
# The wizard (Qt 6, fonts for its pictures, a virtual display), the test frameworks
# and the parts the tests meet for real (HTTP servers, proxies, Ansible), clang for
# the fuzz targets, and the build's compiler cache.
tests_set=(
  build-essential ccache
  qt6-base-dev fonts-dejavu-core xvfb xauth
  libcpp-httplib-dev libgtest-dev libgmock-dev
  clang libclang-rt-14-dev
  tinyproxy squid nginx curl openssl
  ansible-core
)
# The Windows cross build and its tests under Wine (scripts/build-windows.sh,
# scripts/test-windows.sh); dpkg-dev fetches the libraries' Debian sources.
windows_set=(
  g++-mingw-w64-x86-64-posix mingw-w64-tools libz-mingw-w64-dev wine wine64 winbind
  libgnutls30 googletest dpkg-dev
)

packages=("${programs_set[@]}")
what="the build tools and the libraries of the command-line installer"
for arg in "$@"; do
  case "$arg" in
    --tests)
      packages+=("${tests_set[@]}" "${windows_set[@]}")
      what="the build tools, the libraries, the wizard's Qt, the tests' tools and the Windows cross toolchain"
      ;;
    --windows)
      packages+=("${windows_set[@]}")
      what="the build tools, the libraries and the Windows cross toolchain with Wine"
      ;;
    *) echo "Usage: $0 [--tests] [--windows]" >&2; exit 2 ;;
  esac
done

missing=()
for p in "${packages[@]}"; do
  dpkg-query -W -f='${Status}' "$p" 2>/dev/null | grep -q "install ok installed" || missing+=("$p")
done
if [ ${#missing[@]} -eq 0 ]; then
  exit 0
fi

sudo=()
if [ "$(id -u)" -ne 0 ]; then sudo=(sudo); fi
mkdir -p "$root/build"
log="$root/build/install-deps.log"
echo "Installing ${#missing[@]} packages ($what): ${missing[*]} (apt's output: $log)"
{
  "${sudo[@]}" apt-get update &&
    "${sudo[@]}" env DEBIAN_FRONTEND=noninteractive apt-get install -y --no-install-recommends "${missing[@]}"
} >"$log" 2>&1 || {
  status=$?
  echo "apt-get failed (status $status); the end of $log:" >&2
  tail -n 20 "$log" >&2
  exit "$status"
}
