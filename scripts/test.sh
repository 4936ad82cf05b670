#!/usr/bin/env bash
# Installs what the build needs, builds, and runs every test: once in a normal
# build, followed by the README's sample installation (locally and over HTTP);
# the unit and command-line tests again under AddressSanitizer and
# UndefinedBehaviorSanitizer; the threaded tests (child-process control, the
# shared logger) under ThreadSanitizer; and a short run of every fuzz target (its
# seeds and reproducers of past faults first, then about 15 seconds of new inputs); and
# the Windows cross build with its tests under Wine (scripts/test-windows.sh: the
# toolchain, Wine and the Windows libraries are installed or built when missing).
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh" --tests

"$root/scripts/build.sh" "$root/build"
(cd "$root/build" && ctest --output-on-failure -j2 --timeout 600)
# The README's main command, in both of its forms, must work as documented.
"$root/scripts/run-sample.sh" >"$root/build/run-sample.log" 2>&1 || { cat "$root/build/run-sample.log"; exit 1; }
"$root/scripts/run-sample.sh" --network >"$root/build/run-sample-network.log" 2>&1 ||
  { cat "$root/build/run-sample-network.log"; exit 1; }

# The sanitizer build makes only what its tests run: the unit tests, and the
# command-line tests with the programs they start (the wizard they hand over to
# is the normal build's: the wizard's own code is checked by its own tests).
cmake -S "$root" -B "$root/build-asan" -G Ninja -DVELMOR_SANITIZE=ON -DVELMOR_BUILD_BENCH=OFF \
  -DVELMOR_GUI_PROGRAM_DIR="$root/build/bin" >/dev/null
cmake --build "$root/build-asan" --target engine_unit_tests cli_tests
(cd "$root/build-asan" && ctest --output-on-failure -j2 --timeout 600 -L 'unit|cli')
cmake -S "$root" -B "$root/build-tsan" -G Ninja -DVELMOR_TSAN=ON -DVELMOR_BUILD_BENCH=OFF >/dev/null
cmake --build "$root/build-tsan" --target threaded_tests
(cd "$root/build-tsan" && TSAN_OPTIONS=halt_on_error=1 ctest --output-on-failure -j2 --timeout 600 -L tsan)
FUZZ_SMOKE_SECONDS=${FUZZ_SMOKE_SECONDS:-15}
"$root/scripts/fuzz.sh" all "$FUZZ_SMOKE_SECONDS"
"$root/scripts/test-windows.sh" "$root/build-windows"
echo "All tests passed."
