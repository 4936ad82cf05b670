#!/usr/bin/env bash
# Installs what the build needs, builds, and runs every test: once in a normal
# build, and the unit and command-line tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"

"$root/scripts/build.sh" "$root/build"
(cd "$root/build" && ctest --output-on-failure -j2 --timeout 600)

"$root/scripts/build.sh" "$root/build-asan" -DVELMOR_SANITIZE=ON -DVELMOR_BUILD_BENCH=OFF
(cd "$root/build-asan" && ctest --output-on-failure -j2 --timeout 600 -L 'unit|cli')
echo "All tests passed."
