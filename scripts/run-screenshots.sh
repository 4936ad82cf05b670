#!/usr/bin/env bash
# Drives the whole wizard runs of the tests (tests/wizard_runs), offscreen, and
# saves a picture of every page of each, in the order the run passed them, so a
# whole wizard can be looked at page by page:
#   OUTPUT_DIR/<run>/<NN>_<page key>.png
# Usage: scripts/run-screenshots.sh [OUTPUT_DIR] [RUN...]
#   (default: build/run-screenshots, and every run: normal_local normal_network
#    update_local update_network standalone_local service_pack_local cancel_local)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${BUILD_DIR:-$root/build}
out=${1:-$build/run-screenshots}
shift || true
runs=("$@")
[ ${#runs[@]} -gt 0 ] || runs=(normal_local normal_network update_local update_network standalone_local
                               service_pack_local cancel_local)
[ -f "$build/build.ninja" ] || cmake -S "$root" -B "$build" -G Ninja >/dev/null
cmake --build "$build" -j2 --target velmor_installer_gui velmor_installer_cmd lumetra_dl sample_release
mkdir -p "$out"
out=$(cd "$out" && pwd)
for run in "${runs[@]}"; do
  # The test's own checks run too, so a picture set comes from a run that worked.
  "$root/tests/wizard_runs/run_wizard_test.sh" "$build/bin" "$root" "$run" "$out"
done
echo "Pictures in $out"
