#!/usr/bin/env bash
# Builds the libFuzzer targets (clang, address and undefined-behaviour
# sanitizers) in build-fuzz and runs one target or all of them.
#
# Usage: scripts/fuzz.sh [TARGET|all] [SECONDS]
#   TARGET   a name from fuzz/CMakeLists.txt (base64, catalogue, ...); all by default
#   SECONDS  time per target; 60 by default
# Environment:
#   FUZZ_BUILD_DIR  build directory (default: build-fuzz)
#   FUZZ_RUNS       stop after this many executions instead of at the time limit
#   FUZZ_JOBS       build jobs, and targets run side by side (default: 2)
#
# Inputs a run finds new go to build-fuzz/corpus/TARGET; the seeds in
# fuzz/corpus/TARGET are read, never written. A crash, sanitizer report,
# time-out or out-of-memory leaves its input in build-fuzz/artifacts/TARGET and
# ends this script with a failure.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
build=${FUZZ_BUILD_DIR:-$root/build-fuzz}
target=${1:-all}
seconds=${2:-60}

CC=clang CXX=clang++ cmake -S "$root" -B "$build" -G Ninja -DVELMOR_FUZZ=ON >/dev/null
if [ "$target" = all ]; then
  cmake --build "$build" -j "${FUZZ_JOBS:-2}"
  targets=$(sed -n '/^set(VELMOR_FUZZ_TARGETS/,/)/p' "$root/fuzz/CMakeLists.txt" |
            sed 's/set(VELMOR_FUZZ_TARGETS//; s/)//' | tr -s ' \n' '\n' | sed '/^$/d')
else
  cmake --build "$build" -j "${FUZZ_JOBS:-2}" --target "fuzz_$target"
  targets=$target
fi

run_one() {
  local name=$1
  local corpus="$build/corpus/$name" artifacts="$build/artifacts/$name/"
  mkdir -p "$corpus" "$artifacts"
  local limits=(-max_total_time="$seconds")
  if [ -n "${FUZZ_RUNS:-}" ]; then limits=(-runs="$FUZZ_RUNS"); fi
  local dict=()
  if [ -f "$root/fuzz/dict/$name.dict" ]; then dict=(-dict="$root/fuzz/dict/$name.dict"); fi
  echo "== fuzz_$name: ${FUZZ_RUNS:+$FUZZ_RUNS runs}${FUZZ_RUNS:-$seconds s}"
  # A sanitizer report ends the process with a failure; UBSan's must not be
  # taken for a mere warning.
  UBSAN_OPTIONS=${UBSAN_OPTIONS:-print_stacktrace=1:halt_on_error=1} \
    "$build/bin/fuzz_$name" "${limits[@]}" -rss_limit_mb=2048 -timeout=10 -print_final_stats=1 \
    "${dict[@]}" -artifact_prefix="$artifacts" "$corpus" "$root/fuzz/corpus/$name"
}

for name in $targets; do
  if [ ! -x "$build/bin/fuzz_$name" ]; then
    echo "no fuzz target named '$name'" >&2
    exit 2
  fi
done

# The targets run FUZZ_JOBS at a time, each into its own log, printed whole when
# it ends so that the lines of two targets never interleave.
logs=$(mktemp -d)
trap 'rm -rf "$logs"' EXIT
failed=()
declare -A running=()
# Waits for the next running target to end and prints its log.
reap_one() {
  local status=0 ended=
  wait -n -p ended "${!running[@]}" || status=$?
  local name=${running[$ended]}
  unset "running[$ended]"
  [ "$status" -eq 0 ] || failed+=("$name")
  cat "$logs/$name.log"
}
for name in $targets; do
  while [ ${#running[@]} -ge "${FUZZ_JOBS:-2}" ]; do reap_one; done
  run_one "$name" >"$logs/$name.log" 2>&1 &
  running[$!]=$name
done
while [ ${#running[@]} -gt 0 ]; do reap_one; done
if [ ${#failed[@]} -gt 0 ]; then
  echo "Fuzz targets that failed: ${failed[*]} (inputs in $build/artifacts)" >&2
  exit 1
fi
echo "Every fuzz target ran clean."
