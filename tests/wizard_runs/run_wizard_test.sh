#!/usr/bin/env bash
# Drives the real wizard from its first page to its last with a sample test
# configuration (sample/test_configs) over the sample release, offscreen, and
# checks the result from outside: the pages the driver passed, the installed
# tree, the installation record, the installer log, the MATLAB set-up of the DSP
# tool and, over the network, the requests the server answered.
#
#   run_wizard_test.sh BIN_DIR SOURCE_DIR local     from the local installer source
#   run_wizard_test.sh BIN_DIR SOURCE_DIR network   from the sample's HTTP server
set -euo pipefail
bin_dir=$1
source_dir=$2
mode=$3

work=$(mktemp -d /tmp/velmor-wizard.XXXXXX)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  for f in "$work/out.txt" "$work/err.txt"; do
    [ -f "$f" ] && { echo "--- $f (last lines)" >&2; tail -n 40 "$f" >&2; }
  done
  exit 1
}

release_args=()
if [ "$mode" = network ]; then
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  release_args=(--base-url "http://127.0.0.1:$port")
fi
"$source_dir/scripts/build-sample-release.sh" "$work/release" "${release_args[@]}" >/dev/null
installer="$work/release/installer"
for program in velmor_installer_gui velmor_installer_cmd lumetra_dl; do cp "$bin_dir/$program" "$installer/"; done
cp "$bin_dir"/*.png "$installer/" 2>/dev/null || true

if [ "$mode" = network ]; then
  python3 "$source_dir/sample/serve_release.py" "$work/release/htdocs" "$port" >"$work/server.log" 2>&1 &
  server_pid=$!
  for _ in $(seq 1 100); do
    python3 -c 'import socket, sys; socket.create_connection(("127.0.0.1", int(sys.argv[1])), 0.2)' "$port" \
      2>/dev/null && break
    sleep 0.1
  done
fi

target="$work/target"
matlab="$work/release/matlab"
sed -e "s|@SOURCE_DIR@|$work/release/source/linux|" -e "s|@TARGET_DIR@|$target|" \
    -e "s|@CACHE_DIR@|$work/cache|" -e "s|@MATLAB_DIR@|$matlab|" \
    "$source_dir/sample/test_configs/normal_$mode.ini" >"$work/test.ini"

mkdir -m 700 "$work/xdg"
status=0
HOME="$work/home" XDG_RUNTIME_DIR="$work/xdg" QT_QPA_PLATFORM=offscreen \
  timeout 900 "$installer/velmor_installer_gui" --gui --test "$work/test.ini" \
  >"$work/out.txt" 2>"$work/err.txt" </dev/null || status=$?
[ "$status" -eq 0 ] || fail "the wizard ended with status $status"

# The driver passed every page of the normal wizard, in order.
expected=(welcome_page license_page installer_setup_page destination_page select_component_page
          sylvar_setup_page summary_page download_and_install_page)
passed=$(grep -o 'Info: \*\*\*\*\*\* [a-z_]* \*\*\*\*\*\*' "$work/out.txt" | awk '{print $3}' | tr '\n' ' ')
[ "$passed" = "${expected[*]} " ] || fail "pages passed: '$passed', expected '${expected[*]} '"

# Both products are installed, with their markers, and the record names them.
record="$target/installer/velmor_installer.ini"
[ -f "$record" ] || fail "no installation record $record"
for product in lumetra sylvar; do
  grep -q "^\[$product\]" "$record" || fail "the record has no section [$product]"
  marker=$(sed -n "/^\[$product\]/,/^\[/s/^instanceguid *= *//p" "$record" | head -n 1)
  [ -n "$marker" ] && [ -f "$marker" ] || fail "marker of $product missing: '$marker'"
done
[ -x "$target/installer/velmor_installer_cmd" ] || fail "the installer was not copied into the installation"

log=$(ls "$target"/velmor_installer_*.log 2>/dev/null | head -n 1)
[ -n "$log" ] || fail "no installer log in $target"
grep -q '^\*\*\* Report success to ' "$log" || fail "the log does not show the success report"
grep -q 'Installation failed' "$log" && fail "the log shows a failed installation"

if [ "$mode" = local ]; then
  # The DSP tool was set up for the chosen MATLAB: its set-up script ran the
  # stand-in with the tool's statement, and the set-up log says so.
  grep -qx "setupSylvarPath('install',false);exit" "$matlab/bin/matlab_calls.txt" 2>/dev/null ||
    fail "the stand-in MATLAB was not run by the set-up: $(cat "$matlab/bin/matlab_calls.txt" 2>/dev/null)"
  grep -q '^\* Setup MATLAB path for Sylvar' "$target/lumetra/sylvar/sylvar_setup.log" ||
    fail "no MATLAB set-up log"
else
  # Every file of the two products came from the server.
  [ -z "$(ls "$matlab/bin/matlab_calls.txt" 2>/dev/null)" ] || fail "MATLAB ran although its set-up was skipped"
  files=$(find "$work/cache" -type f | wc -l)
  [ "$files" -gt 0 ] || fail "nothing was downloaded into $work/cache"
  gets=$(grep -c '"GET /tavrel/12.1/177/linux/' "$work/server.log" || true)
  [ "$gets" -ge "$files" ] || fail "$files files downloaded but only $gets file requests answered"
fi
echo "PASS: the $mode wizard installed lumetra and sylvar"
