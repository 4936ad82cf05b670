#!/usr/bin/env bash
# Builds the project and runs every benchmark, or only those named:
#   scripts/bench.sh [tail_bench|meter_bench|download_bench ...]
# Benchmarks compare against the tool a user would pick instead and print ratios.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --tests
"$root/scripts/build.sh" "$root/build"
# The inspector benchmark compares with "zip -r"; zip is needed only here.
if ! command -v zip >/dev/null 2>&1; then
  sudo=""
  if [ "$(id -u)" -ne 0 ]; then sudo="sudo"; fi
  $sudo apt-get update && DEBIAN_FRONTEND=noninteractive $sudo apt-get install -y --no-install-recommends zip
fi
cd "$root/build/bin"
if [ $# -eq 0 ]; then
  set -- $(cd "$root/bench" && ls *.cc | sed 's/\.cc$//')
fi
for bench in "$@"; do
  echo "=== $bench"
  "./$bench"
done
