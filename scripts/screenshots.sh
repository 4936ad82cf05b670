#!/usr/bin/env bash
# Draws the wizard of a normal installation under Xvfb on the sample release and
# saves a PNG of every page (and of the cancel question) into a folder, so the
# pages can be looked at without a desktop.
# Usage: scripts/screenshots.sh [OUTPUT_DIR]   (default: build/screenshots)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
out=${1:-$build/screenshots}
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target wizard_screenshots sample_release
mkdir -p "$out"
xvfb-run -a -s "-screen 0 1280x800x24" "$build/bin/wizard_screenshots" "$build/bin" "$out"
echo "Pictures in $out"
