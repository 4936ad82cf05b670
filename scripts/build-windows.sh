#!/usr/bin/env bash
# Cross-builds the command-line programs and the engine's unit tests for 64-bit Windows
# with mingw-w64: self-contained .exe files in BUILD_DIR/bin (default build-windows).
# The C libraries the engine links are built once from Debian's source packages into
# VELMOR_WINDEPS (default /var/cache/velmor-windows-deps), outside the clone, and reused
# while the library script and the toolchain file stay the same.
#   usage: scripts/build-windows.sh [BUILD_DIR] [extra cmake arguments]
# VELMOR_WINDOWS_TARGETS (space-separated) builds only those targets; everything by default.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows}
shift || true
deps=${VELMOR_WINDEPS:-/var/cache/velmor-windows-deps}

"$root/scripts/install-deps.sh" --windows
# The libraries' CMake checks that run a test program run it through Wine: with one
# wineserver kept up for the whole build each takes a moment instead of seconds.
"$root/scripts/windows/with-wine.sh" "$root/scripts/windows/build-windows-deps.sh" "$deps"
cmake -S "$root" -B "$build" -G Ninja -DCMAKE_TOOLCHAIN_FILE="$root/scripts/windows/mingw-w64-x86_64.cmake" \
  -DWINDEPS="$deps" -DVELMOR_BUILD_BENCH=OFF "$@" >/dev/null
targets=()
for target in ${VELMOR_WINDOWS_TARGETS:-}; do targets+=(--target "$target"); done
cmake --build "$build" "${targets[@]}"
