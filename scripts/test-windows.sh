#!/usr/bin/env bash
# The Windows stage of the test command: the cross build (scripts/build-windows.sh,
# with the Windows libraries taken from their cache directory, or built into it when
# it is missing or stale) and its tests run under Wine through ctest, with one Wine
# prefix booted once and one wineserver for every test process.
#   usage: scripts/test-windows.sh [BUILD_DIR]      (default build-windows)
# Without the cross compiler or Wine the stage is left out with a message; with the
# environment variable CI set that is a failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${1:-$root/build-windows}
labels=${VELMOR_WINDOWS_TEST_LABELS:-^(windows|windows_unit|windows_runs)$}

started=$SECONDS
"$root/scripts/install-deps.sh" --windows || true
missing=()
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing+=("the mingw-w64 cross compiler (g++-mingw-w64-x86-64-posix)")
[ -x /usr/lib/wine/wine64 ] || missing+=("Wine (/usr/lib/wine/wine64)")
command -v wineserver >/dev/null || missing+=("wineserver")
if [ ${#missing[@]} -gt 0 ]; then
  if [ -n "${CI:-}" ]; then
    echo "test-windows: missing with CI set: ${missing[*]}" >&2
    exit 1
  fi
  echo "test-windows: left out, missing: ${missing[*]} (scripts/install-deps.sh --windows installs them)"
  exit 0
fi

# Only what the stage runs: the programs the whole runs install with, the engine's
# unit tests, and the real-API tests with their child program.
VELMOR_WINDOWS_TARGETS=${VELMOR_WINDOWS_TARGETS-velmor_installer_cmd lumetra_dl inspector engine_unit_tests win32_platform_tests win32_test_child} \
  "$root/scripts/build-windows.sh" "$build"
built=$SECONDS
status=0
"$root/scripts/windows/with-wine.sh" ctest --test-dir "$build" -L "$labels" --output-on-failure -j2 --timeout 900 ||
  status=$?
echo "test-windows: build $((built - started)) s, tests under Wine $((SECONDS - built)) s"
exit $status
