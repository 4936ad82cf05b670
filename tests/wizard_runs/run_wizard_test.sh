#!/usr/bin/env bash
# Drives the real wizard from its first page to its last with a sample test
# configuration (sample/test_configs/<run>.ini) over the sample release,
# offscreen, and checks the result from outside: the exit status, the pages the
# driver passed, the pictures the wizard loaded (each one is in the sample
# release beside the program), the installed tree, the installation record, the installer log,
# the MATLAB set-up of the DSP tool and, over the network, the requests the
# server answered.
#
#   run_wizard_test.sh BIN_DIR SOURCE_DIR RUN [PICTURES_DIR]
#
# RUN is one of
#   normal_local, normal_network    a new installation from the local installer
#                                   source or from the sample's HTTP server
#   update_local, update_network    the installation's own copy of the wizard in
#                                   update mode: removes a product, adds another
#   standalone_local                the standalone wizard from an unpacked medium
#   service_pack_local              a service-pack wizard from an unpacked medium,
#                                   applied to an earlier installation
#   cancel_local                    a normal run cancelled while a product installs
# The driver saves a picture of every page it passes into PICTURES_DIR/RUN (by
# default a directory of the run, removed with it), and the pictures are checked
# against the pages passed.
set -euo pipefail
bin_dir=$1
source_dir=$2
run=$3
pictures=${4:-}
mode=${run##*_}

work=$(mktemp -d /tmp/velmor-wizard.XXXXXX)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL ($run): $*" >&2
  for f in "$work/out.txt" "$work/err.txt" "$work/cmd.txt"; do
    [ -f "$f" ] && { echo "--- $f (last lines)" >&2; tail -n 40 "$f" >&2; }
  done
  exit 1
}

# ---------------------------------------------------------------- set-up

release_args=()
if [ "$mode" = network ]; then
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  release_args=(--base-url "http://127.0.0.1:$port")
fi
"$source_dir/scripts/build-sample-release.sh" "$work/release" "${release_args[@]}" >/dev/null
installer="$work/release/installer"
# Only the programs come from the build: every other file beside them is the sample release's own.
for program in velmor_installer_gui velmor_installer_cmd lumetra_dl; do cp "$bin_dir/$program" "$installer/"; done
source="$work/release/source/linux"
target="$work/target"
matlab="$work/release/matlab"
record="$target/installer/velmor_installer.ini"

if [ "$mode" = network ]; then
  python3 "$source_dir/sample/serve_release.py" "$work/release/htdocs" "$port" >"$work/server.log" 2>&1 &
  server_pid=$!
  python3 "$source_dir/sample/wait_for_port.py" "$port" || fail "the sample's server did not start: $(cat "$work/server.log")"
fi

# An unpacked medium: the installer source with the installer two levels below
# it, where the standalone and service-pack wizards look for their files.
make_medium() {  # patch_only
  local medium="$work/medium"
  cp -r "$source" "$medium"
  mkdir -p "$medium/installer"
  cp -r "$installer" "$medium/installer/linux"
  sed -i "s|patch_only=\"\"|patch_only=\"$1\"|" "$medium/installer/linux/release.xml"
  echo "$medium/installer/linux"
}

# An installation made by the command-line installer, as a later wizard finds it.
install_first() {  # product...
  local args=()
  for product in "$@"; do args+=("--install=$product"); done
  HOME="$work/home" "$installer/velmor_installer_cmd" "${args[@]}" --source="$source" --target="$target" \
    >"$work/cmd.txt" 2>&1 </dev/null || fail "the first installation with the command-line installer failed"
  [ -f "$record" ] || fail "the first installation wrote no record"
}

# Runs the wizard PROGRAM with ARGS and the run's configuration; sets `status`.
run_wizard() {  # program args...
  local program=$1
  shift
  sed -e "s|@SOURCE_DIR@|$source|" -e "s|@TARGET_DIR@|$target|" \
      -e "s|@CACHE_DIR@|$work/cache|" -e "s|@MATLAB_DIR@|$matlab|" \
      "$source_dir/sample/test_configs/$run.ini" >"$work/test.ini"
  mkdir -p -m 700 "$work/xdg"
  [ -n "$pictures" ] || pictures="$work/pictures"
  mkdir -p "$pictures/$run"
  rm -f "$pictures/$run"/*.png
  status=0
  env HOME="$work/home" XDG_RUNTIME_DIR="$work/xdg" QT_QPA_PLATFORM=offscreen VINST_TEST_PICTURES="$pictures/$run" \
      "${wizard_env[@]}" timeout 900 "$program" "$@" --test "$work/test.ini" \
    >"$work/out.txt" 2>"$work/err.txt" </dev/null || status=$?
  check_pictures
}
wizard_env=()

# ---------------------------------------------------------------- checks

# Every picture the wizard asked for (its debug lines name each one) is in the
# directory it was started from, the window icon and the first page's among them.
check_pictures() {
  local asked path missing=""
  asked=$(sed -n 's/^DEBUG: Picture: //p' "$work/out.txt" | sort -u)
  for path in logo.png page_welcome.png; do
    grep -q "/$path\$" <<<"$asked" || fail "the wizard did not name the picture $path among those it loads"
  done
  while IFS= read -r path; do
    # A medium's wizard removes its unpacked files at the end: its pictures are
    # those of the installer directory the medium was made from.
    [ -d "$(dirname "$path")" ] || path="$installer/$(basename "$path")"
    [ -s "$path" ] || missing="$missing $path"
  done <<<"$asked"
  [ -z "$missing" ] || fail "pictures the wizard loads are missing:$missing"
}

check_status() {  # expected
  [ "$status" -eq "$1" ] || fail "the wizard ended with status $status, expected $1"
}

check_pages() {  # page key...
  local passed
  passed=$(grep -o 'Info: \*\*\*\*\*\* [a-z_]* \*\*\*\*\*\*' "$work/out.txt" | awk '{print $3}' | tr '\n' ' ')
  [ "$passed" = "$* " ] || fail "pages passed: '$passed', expected '$* '"
  # One picture of each page, in the order passed.
  local expected="" n=0 page
  for page in "$@"; do n=$((n + 1)); expected="$expected$(printf '%02d_%s.png' "$n" "$page") "; done
  local saved
  saved=$(ls "$pictures/$run" | tr '\n' ' ')
  [ "$saved" = "$expected" ] || fail "pictures saved: '$saved', expected '$expected'"
}

marker_of() {  # product
  sed -n "/^\[$1\]/,/^\[/s/^instanceguid *= *//p" "$record" | head -n 1
}

# The products are installed with their markers, and the record names them.
check_installed() {  # product...
  [ -f "$record" ] || fail "no installation record $record"
  for product in "$@"; do
    grep -q "^\[$product\]" "$record" || fail "the record has no section [$product]"
    local marker
    marker=$(marker_of "$product")
    [ -n "$marker" ] && [ -f "$marker" ] || fail "marker of $product missing: '$marker'"
  done
  [ -x "$target/installer/velmor_installer_cmd" ] || fail "the installer was not copied into the installation"
}

# The product's files are gone from the target, its marker with them.
check_removed() {  # product directory-below-target
  [ ! -e "$target/$2" ] || [ -z "$(find "$target/$2" -type f)" ] || fail "files of $1 remain in $target/$2"
  local marker
  marker=$(marker_of "$1")
  [ -z "$marker" ] || [ ! -e "$marker" ] || fail "the marker of the removed $1 remains: $marker"
}

check_log() {  # text the log must hold
  local log
  log=$(ls "$target"/velmor_installer_*.log 2>/dev/null | head -n 1)
  [ -n "$log" ] || fail "no installer log in $target"
  grep -q '^\*\*\* Report success to ' "$log" || fail "the log does not show the success report"
  grep -q 'Installation failed' "$log" && fail "the log shows a failed installation"
  if [ $# -gt 0 ]; then grep -qF "$1" "$log" || fail "the log does not hold '$1'"; fi
  return 0
}

# Every file the wizard fetched came from the server.
check_downloads() {
  local files gets
  files=$(find "$work/cache" -type f | wc -l)
  [ "$files" -gt 0 ] || fail "nothing was downloaded into $work/cache"
  gets=$(grep -c '"GET /tavrel/12.1/177/linux/' "$work/server.log" || true)
  [ "$gets" -ge "$files" ] || fail "$files files downloaded but only $gets file requests answered"
}

# The DSP tool was set up for the chosen MATLAB: its set-up script ran the
# stand-in with the tool's statement, and the set-up log says so.
check_matlab_setup() {
  grep -qx "setupSylvarPath('install',false);exit" "$matlab/bin/matlab_calls.txt" 2>/dev/null ||
    fail "the stand-in MATLAB was not run by the set-up: $(cat "$matlab/bin/matlab_calls.txt" 2>/dev/null)"
  grep -q '^\* Setup MATLAB path for Sylvar' "$target/lumetra/sylvar/sylvar_setup.log" ||
    fail "no MATLAB set-up log"
}

# The record names the medium (two directories above the wizard) as the source.
check_source_is_medium() {
  local dir
  dir=$(sed -n 's/^installer_dir *= *//p' "$record" | head -n 1)
  [ -n "$dir" ] && [ "$(realpath -m "$dir")" = "$(realpath -m "$work/medium")" ] ||
    fail "the record does not name the medium as the source: installer_dir = '$dir'"
}

check_no_matlab_run() {
  [ ! -e "$matlab/bin/matlab_calls.txt" ] || fail "MATLAB ran although its set-up was skipped"
}

# No program of the run is left: nothing whose command line names its directory.
check_no_process_left() {
  local pid left=""
  for pid in $(ls /proc | grep -E '^[0-9]+$'); do
    [ "$pid" = "$$" ] && continue
    if tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline" | grep -qF "$work/"; then
      left="$left $pid: $(tr '\0' ' ' 2>/dev/null <"/proc/$pid/cmdline")"
    fi
  done
  [ -z "$left" ] || fail "processes of the run are left:$left"
}

# Every product whose marker is in the target is whole: each file its installer
# listed is there. A product cut off half-way has no marker.
check_whole_products() {
  local list file
  for list in $(find "$target" -name '.*_install_files.txt' 2>/dev/null); do
    local marker_listed=""
    while IFS= read -r file; do
      case "$file" in */instanceguid*.txt) marker_listed=$file ;; esac
    done <"$list"
    [ -n "$marker_listed" ] || continue  # cut off before its marker: not installed
    while IFS= read -r file; do
      [ -e "$file" ] || fail "$file of a product with a marker is missing"
    done <"$list"
  done
}

# ---------------------------------------------------------------- runs

case "$run" in
  normal_local|normal_network)
    run_wizard "$installer/velmor_installer_gui" --gui
    check_status 0
    check_pages welcome_page license_page installer_setup_page destination_page select_component_page \
                sylvar_setup_page summary_page download_and_install_page
    check_installed lumetra sylvar
    check_log
    if [ "$mode" = local ]; then check_matlab_setup; else check_no_matlab_run; check_downloads; fi
    ;;

  update_local|update_network)
    # Lumetra and Sylvar first; the wizard of the installation removes Sylvar
    # and adds the programmer.
    install_first lumetra sylvar
    run_wizard "$target/installer/velmor_installer_gui" --gui --update
    check_status 0
    if [ "$mode" = local ]; then
      # A local update goes from the installer setup straight to the components.
      check_pages modify_install_page welcome_page installer_setup_page select_component_page summary_page \
                  download_and_install_page
    else
      check_pages modify_install_page welcome_page installer_setup_page destination_page \
                  select_component_page summary_page download_and_install_page
      check_downloads
    fi
    check_installed lumetra programmer
    check_removed sylvar lumetra/sylvar
    check_log
    ;;

  standalone_local)
    medium=$(make_medium "")
    run_wizard "$medium/velmor_installer_gui" --standalone --install=lumetra
    check_status 0
    check_pages welcome_page license_page destination_page select_component_page summary_page \
                download_and_install_page
    check_installed lumetra
    check_source_is_medium
    check_log
    ;;

  service_pack_local)
    # The service pack finds the Lumetra installation in the directory given on
    # its destination page and installs Lumetra's files over it again.
    install_first lumetra
    before=$(wc -l <"$target/lumetra/.lumetra_install_files.txt")
    medium=$(make_medium "1")
    run_wizard "$medium/velmor_installer_gui" --gui
    check_status 0
    check_pages welcome_page license_page sp_destination_page select_component_page summary_page \
                download_and_install_page
    check_installed lumetra
    check_source_is_medium
    grep -qF "\"$medium/../../lumetra/LumetraSetup-" "$work/out.txt" ||
      fail "the service pack did not run Lumetra's installer from its medium"
    [ "$(wc -l <"$target/lumetra/.lumetra_install_files.txt")" -eq "$before" ] ||
      fail "the service pack's Lumetra files are not those of the installation"
    # The subscription edition stays what it was: the web edition, whose marker
    # file is the same, is not put over it.
    [ ! -e "$target/lumetra/linux/luvweid.fil" ] || fail "the service pack turned Lumetra into the web edition"
    ! grep -q '^\[lumetra_free' "$record" || fail "the record names the web edition after the service pack"
    check_log
    ;;

  cancel_local)
    # Every step of a product installer takes a while, so "exit" on the install
    # page lands while Lumetra installs.
    wizard_env=(VELMOR_SAMPLE_SLEEP=2)
    run_wizard "$installer/velmor_installer_gui" --gui
    check_status 0
    check_pages welcome_page license_page installer_setup_page destination_page select_component_page \
                summary_page download_and_install_page
    grep -q '^>>> Starting subprocess:' "$work/out.txt" || fail "the run was cancelled before a product installer started"
    grep -qx 'INFORMATION: Installation cancelled.' "$work/out.txt" || fail "the wizard did not say the installation was cancelled"
    # The message and the log name what the cancel left partly installed, and where.
    grep -q "^Partly installed, its installer was stopped: .* in $target/" "$work/out.txt" ||
      fail "the cancel message does not say what is partly installed"
    grep -q '^\*\*\* Installation cancelled \*\*\*' "$target"/velmor_installer_*.log ||
      fail "the log does not say the installation was cancelled"
    grep -q "^Partly installed, its installer was stopped: .* in $target/" "$target"/velmor_installer_*.log ||
      fail "the log does not say what is partly installed"
    check_no_process_left
    [ ! -e "$record" ] || fail "a cancelled run wrote the installation record"
    [ ! -e "$target/installer/velmor_installer_cmd" ] || fail "a cancelled run copied the installer"
    check_whole_products
    ;;

  *)
    echo "unknown run '$run'" >&2
    exit 2
    ;;
esac
echo "PASS: $run"
