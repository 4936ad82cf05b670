#!/usr/bin/env bash
# Installs the Windows sample release with the cross-built command-line installer
# under Wine, in a Wine prefix of its own, and checks the result from outside: the
# exit status, the files in the prefix's drive C:, the installation record, the
# modify shortcut in the all-users Start menu, the uninstall registry entries (through
# `wine reg query`), the registration tool's and prerequisite packages' traces.
#
#   run_windows_test.sh BIN_DIR SOURCE_DIR RUN
#
# BIN_DIR holds velmor_installer_cmd.exe, lumetra_dl.exe and inspector.exe. RUN is
#   local      a new installation into C:\Velmor from the release's local source, then
#              --uninstall= of everything: nothing of the installation stays behind
#              (files, Start-menu entry, registry entries)
#   network    the installation from the sample's HTTP server, through the downloader
# Without Wine or the cross compiler the test is skipped (status 77), and fails when
# the environment variable CI is set.
set -euo pipefail
bin_dir=$(cd "$1" && pwd)
source_dir=$(cd "$2" && pwd)
run=$3

failed=""
fail() {
  echo "FAIL (windows $run): $*" >&2
  for f in "$work/out.txt" "$work/uninstall.txt" "$WINEPREFIX/drive_c/Velmor/installer/velmor_installer.ini"; do
    [ -f "$f" ] && { echo "--- $f" >&2; tail -n 40 "$f" >&2; }
  done
  failed=1
  echo "(the run's files are kept in $work)" >&2
  exit 1
}
missing() {
  if [ -n "${CI:-}" ]; then echo "FAIL (windows $run): $1 is missing (CI is set)" >&2; exit 1; fi
  echo "SKIP (windows $run): $1 is missing" >&2
  exit 77
}
command -v /usr/lib/wine/wine64 >/dev/null || missing "Wine (/usr/lib/wine/wine64)"
command -v x86_64-w64-mingw32-g++-posix >/dev/null || missing "the mingw-w64 cross compiler"
for program in velmor_installer_cmd.exe lumetra_dl.exe inspector.exe; do
  [ -f "$bin_dir/$program" ] || missing "$bin_dir/$program"
done

work=$(mktemp -d /tmp/velmor-windows-run.XXXXXX)
server_pid=""
cleanup() {
  if [ -n "$server_pid" ]; then kill "$server_pid" 2>/dev/null || true; fi
  [ -n "$failed" ] || rm -rf "$work"
}
trap cleanup EXIT

# Every Wine command of this run goes to its own prefix and wineserver.
export WINEPREFIX="$work/prefix"
mkdir -p "$WINEPREFIX"
wine_run() { "$source_dir/scripts/windows/with-wine.sh" "$@"; }
# A Unix path as Wine's drive Z: names it.
winpath() { printf 'Z:%s' "$(printf '%s' "$1" | tr / '\\')"; }

release_args=()
if [ "$run" = network ]; then
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  release_args=(--base-url "http://127.0.0.1:$port")
fi
"$source_dir/scripts/build-sample-release.sh" "$work/release" --platform windows "${release_args[@]}" >/dev/null
installer="$work/release/installer"
cp "$bin_dir/velmor_installer_cmd.exe" "$bin_dir/lumetra_dl.exe" "$bin_dir/inspector.exe" "$installer/"

args=(--install=lumetra --install=programmer '--target=C:\Velmor' --force)
if [ "$run" = network ]; then
  python3 "$source_dir/sample/serve_release.py" "$work/release/htdocs" "$port" >"$work/server.log" 2>&1 &
  server_pid=$!
  python3 "$source_dir/sample/wait_for_port.py" "$port" || fail "the sample's server did not start: $(cat "$work/server.log")"
  args+=(--net '--temp=C:\velmor_downloads')
else
  args+=("--source=$(winpath "$work/release/source/windows")")
fi

# One Wine session: the installation, then what is checked through Wine itself.
cat >"$work/session.sh" <<SESSION
set -u
wine=/usr/lib/wine/wine64
status=0
"\$wine" "$(winpath "$installer/velmor_installer_cmd.exe")" $(printf "'%s' " "${args[@]}") </dev/null >"$work/out.txt" 2>&1 || status=\$?
echo "\$status" >"$work/status.txt"
wine reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall' /s /reg:32 >"$work/uninstall32.txt" 2>&1
wine reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall' /s /reg:64 >"$work/uninstall64.txt" 2>&1
# The statuses are in the files above; a query that found nothing is no failure of the session.
exit 0
SESSION
wine_run bash "$work/session.sh"

drive="$WINEPREFIX/drive_c"
target="$drive/Velmor"
status=$(cat "$work/status.txt")
[ "$status" = 0 ] || fail "the installer ended with status $status"

guid_of() { python3 -c 'import hashlib, sys; d = hashlib.md5(sys.argv[1].encode()).hexdigest().upper(); print("{%s-%s-%s-%s-%s}" % (d[:8], d[8:12], d[12:16], d[16:20], d[20:]))' "$1"; }
lumetra_guid=$(guid_of lumetra)
lumetra64_guid=$(guid_of lumetra_64bit)
programmer_guid=$(guid_of programmer)

link="$drive/ProgramData/Microsoft/Windows/Start Menu/Programs/Velmor 12.1 Build 177/Modify Velmor Tavrel Suite 12.1.lnk"

# What the installation left; the uninstall run checks instead that nothing of it is left.
check_installation() {
# The products' files, markers and progress logs, written by their own installers.
for file in lumetra/bin/lumetra_sh.exe lumetra/bin/lureg.exe lumetra/bin64/lureg.exe lumetra/help/index.html \
            luprogrammer/bin/lureg.exe lumetra/uninstall_lumetra.exe lumetra/uninstall_lumetra_64bit.exe; do
  [ -f "$target/$file" ] || fail "C:\\Velmor\\$file was not installed"
done
[ "$(head -n 1 "$target/lumetra/bin/instanceguid.txt" | tr -d '\r')" = "$lumetra_guid" ] || fail "lumetra's marker"
[ "$(head -n 1 "$target/lumetra/bin64/instanceguid64.txt" | tr -d '\r')" = "$lumetra64_guid" ] || fail "the 64-bit marker"
grep -qx $'INSTALL_COMPLETE\r' "$target/lumetra/log" || fail "lumetra's progress log has no INSTALL_COMPLETE"
# Registration and the JTAG server through both registration tools.
[ -s "$target/lumetra/common/qn2id.txt" ] || fail "lumetra was not registered (common/qn2id.txt)"
grep -q 'LUMETRA_ROOTDIR=C:\\Velmor\\lumetra' "$target/lumetra/common/rootdir.txt" || fail "--setldir was not run"
[ "$(grep -c 'jtag server installed' "$target/lumetra/common/jtagserver.txt")" -ge 2 ] ||
  fail "the JTAG server was not installed by both tools"
# The prerequisite packages ran once per bitness.
vcredist_log=$(find "$drive/users" -name velmor_sample_vcredist.log | head -n 1)
[ -n "$vcredist_log" ] || fail "no prerequisite package ran"
grep -q 'vcredist_x86.exe /q:a' "$vcredist_log" && grep -q 'vcredist_x64.exe /q:a' "$vcredist_log" ||
  fail "the prerequisite packages of both bitnesses did not run: $(cat "$vcredist_log")"

# The installer's copy, its record, its log and the inspector's archive.
[ -f "$target/installer/velmor_installer_cmd.exe" ] || fail "the installer was not copied into C:\\Velmor\\installer"
record="$target/installer/velmor_installer.ini"
[ -f "$record" ] || fail "no installation record"
for section in lumetra programmer; do
  grep -q "^\[$section\]" "$record" || fail "the record has no [$section] section"
done
# The 64-bit part is recorded with the product it belongs to.
grep -q "^components = .*'Lumetra Subscription Edition (64-bit)'" "$record" ||
  fail "the record does not name lumetra's 64-bit part among its components"
ls "$target"/velmor_installer_*.log >/dev/null 2>&1 || fail "no installer log in C:\\Velmor"
[ -f "$target/velmor_inspector.log.zip" ] || fail "no inspector archive"

# The modify shortcut: a real shell link in the all-users Start menu.
[ -f "$link" ] || fail "no modify shortcut in the all-users Start menu"
python3 - "$link" <<'PY' || fail "the modify shortcut does not start the wizard in update mode"
import sys
data = open(sys.argv[1], "rb").read()
assert data[:4] == b"\x4c\x00\x00\x00", "not a shell link"
for text in ("velmor_installer_gui.exe", " --gui --update", "C:\\Velmor\\installer"):
    assert text.encode("utf-16-le") in data or text.encode() in data, text
PY

# The uninstall entries: the 32-bit installers' in the 32-bit view, the 64-bit one's in the 64-bit view.
grep -q "Uninstall\\\\$lumetra_guid" "$work/uninstall32.txt" || fail "no uninstall entry of lumetra (32-bit view)"
grep -q 'UninstallString.*"C:\\Velmor\\lumetra\\uninstall_lumetra.exe" /D=C:\\Velmor' "$work/uninstall32.txt" ||
  fail "lumetra's UninstallString: $(cat "$work/uninstall32.txt")"
grep -q "Uninstall\\\\$programmer_guid" "$work/uninstall32.txt" || fail "no uninstall entry of the programmer"
grep -q "Uninstall\\\\$lumetra64_guid" "$work/uninstall64.txt" || fail "no uninstall entry of lumetra_64bit (64-bit view)"
if grep -q "Uninstall\\\\$lumetra64_guid" "$work/uninstall32.txt"; then fail "the 64-bit entry is in the 32-bit view"; fi
}
check_installation

if [ "$run" = network ]; then
  [ "$(grep -c '"GET ' "$work/server.log")" -ge 4 ] || fail "the installer did not download from the server"
  grep -q 'LumetraSetup-12.1.0.177-windows.exe' "$work/server.log" || fail "lumetra's installer was not downloaded"
fi

if [ "$run" = local ]; then
  # The second session, after the installation was checked: the uninstall of everything.
  cat >"$work/uninstall_session.sh" <<SESSION
set -u
"/usr/lib/wine/wine64" "$(winpath "$installer/velmor_installer_cmd.exe")" '--uninstall=' '--target=C:\\Velmor' --force </dev/null >"$work/uninstall.txt" 2>&1
echo "\$?" >"$work/uninstall_status.txt"
# The batch file that removes the installer's own files waits about 30 seconds first.
for _ in \$(seq 1 90); do [ -e "$WINEPREFIX/drive_c/Velmor" ] || break; sleep 1; done
wine reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall' /s /reg:32 >"$work/after32.txt" 2>&1
wine reg query 'HKLM\\Software\\Microsoft\\Windows\\CurrentVersion\\Uninstall' /s /reg:64 >"$work/after64.txt" 2>&1
wine reg query 'HKLM\\Software\\Velmor Corporation' /s /reg:32 >"$work/velmor_after.txt" 2>&1
exit 0
SESSION
  wine_run bash "$work/uninstall_session.sh"
  [ "$(cat "$work/uninstall_status.txt")" = 0 ] || fail "--uninstall ended with status $(cat "$work/uninstall_status.txt")"
  if [ -e "$target" ]; then fail "C:\\Velmor is left: $(cd "$target" && find . | head -n 20)"; fi
  if [ -e "$(dirname "$link")" ]; then fail "the Start-menu folder is left"; fi
  for guid in "$lumetra_guid" "$lumetra64_guid" "$programmer_guid"; do
    if grep -q "$guid" "$work/after32.txt" "$work/after64.txt"; then fail "the uninstall entry $guid is left"; fi
  done
  grep -q 'Unable to find' "$work/velmor_after.txt" || fail "HKLM\\Software\\Velmor Corporation is left"
fi
echo "PASS (windows $run)"
