#!/usr/bin/env bash
# Installs the packages the command-line installer needs (scripts/install-deps.sh),
# builds it and the downloader tool (nothing else), installs the bundled sample
# release with it into a fresh directory, then shows the installed tree, the
# installation record and the end of the installer log.
#
#   scripts/run-sample.sh              installs from the sample's local installer source
#   scripts/run-sample.sh --network    serves the sample on a local HTTP server (a free
#                                      port on 127.0.0.1, stopped on exit) and installs
#                                      through the downloader
#   scripts/run-sample.sh --windows    cross-builds the Windows programs and installs the
#                                      Windows sample release under Wine into C:\Velmor of a
#                                      Wine prefix of its own (build/sample-run/wineprefix),
#                                      then also shows the uninstall registry entries
#
# Everything goes below build/sample-run/ (replaced on each run): the sample release
# (installer directory with the built programs, local source, server document root),
# the downloads and the installation in "target".
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
mode=local
case "${1:-}" in
  "") ;;
  --network) mode=network ;;
  --windows) mode=windows ;;
  *) echo "Usage: $0 [--network|--windows]" >&2; exit 2 ;;
esac

if [ "$mode" = windows ]; then
  "$root/scripts/install-deps.sh"
  # Only the programs this run installs with.
  VELMOR_WINDOWS_TARGETS="velmor_installer_cmd lumetra_dl inspector" \
    "$root/scripts/build-windows.sh" "$root/build-windows"
  run="$root/build/sample-run"
  rm -rf "$run"
  mkdir -p "$run"
  "$root/scripts/build-sample-release.sh" "$run/release" --platform windows >/dev/null
  cp "$root"/build-windows/bin/{velmor_installer_cmd,lumetra_dl,inspector}.exe "$run/release/installer/"
  export WINEPREFIX="$run/wineprefix"
  mkdir -p "$WINEPREFIX"
  source_dir="Z:$(printf '%s' "$run/release/source/windows" | tr / '\\')"
  installer="Z:$(printf '%s' "$run/release/installer/velmor_installer_cmd.exe" | tr / '\\')"
  installer_args=(--install=lumetra --install=programmer "--source=$source_dir"
                  '--target=C:\Velmor' --force)
  cat >"$run/session.sh" <<'SESSION'
installer=$1; shift
echo "==> wine $installer $*"
status=0
/usr/lib/wine/wine64 "$installer" "$@" </dev/null || status=$?
echo
echo "==> Uninstall registry entries (32-bit view)"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:32 2>&1 | tr -d '\r'
echo "==> Uninstall registry entries (64-bit view)"
wine reg query 'HKLM\Software\Microsoft\Windows\CurrentVersion\Uninstall' /s /reg:64 2>&1 | tr -d '\r'
exit "$status"
SESSION
  status=0
  "$root/scripts/windows/with-wine.sh" bash "$run/session.sh" "$installer" "${installer_args[@]}" || status=$?
  target="$WINEPREFIX/drive_c/Velmor"
  echo
  echo "==> Installed tree (C:\\Velmor = $target)"
  (cd "$target" && find . -mindepth 1 | sort)
  echo
  echo "==> Modify shortcut in the all-users Start menu"
  find "$WINEPREFIX/drive_c/ProgramData/Microsoft/Windows/Start Menu/Programs" -name '*.lnk' -newer "$run/session.sh"
  echo
  echo "==> Installation record (C:\\Velmor\\installer\\velmor_installer.ini)"
  tr -d '\r' <"$target/installer/velmor_installer.ini" 2>/dev/null || echo "(none)"
  echo
  echo "==> Last lines of the installer log"
  tail -n 15 "$target"/velmor_installer_*.log 2>/dev/null | tr -d '\r' || echo "(none)"
  exit "$status"
fi

"$root/scripts/install-deps.sh"
# Only the programs this script runs: the command-line installer and the downloader tool.
cmake -S "$root" -B "$root/build" -G Ninja >/dev/null
cmake --build "$root/build" --target velmor_installer_cmd lumetra_dl

run="$root/build/sample-run"
rm -rf "$run"
mkdir -p "$run"

release_args=()
server_pid=""
if [ "$mode" = network ]; then
  port=$(python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])')
  release_args=(--base-url "http://127.0.0.1:$port")
fi
"$root/scripts/build-sample-release.sh" "$run/release" "${release_args[@]}" >/dev/null
# The installer directory is the one beside the executable: the sample release's.
cp "$root/build/bin/velmor_installer_cmd" "$root/build/bin/lumetra_dl" "$run/release/installer/"

installer_args=(--install=lumetra --install=sylvar --target="$run/target")
if [ "$mode" = network ]; then
  python3 "$root/sample/serve_release.py" "$run/release/htdocs" "$port" >"$run/server.log" 2>&1 &
  server_pid=$!
  trap 'kill "$server_pid" 2>/dev/null || true' EXIT
  # Wait until the server answers before the installer asks it for the catalogue.
  python3 "$root/sample/wait_for_port.py" "$port" || { cat "$run/server.log" >&2; exit 1; }
  installer_args+=(--net --temp="$run/downloads")
else
  installer_args+=(--source="$run/release/source/linux")
fi

echo "==> $run/release/installer/velmor_installer_cmd ${installer_args[*]}"
status=0
"$run/release/installer/velmor_installer_cmd" "${installer_args[@]}" </dev/null || status=$?

echo
echo "==> Installed tree ($run/target)"
(cd "$run/target" && find . -mindepth 1 | sort)
echo
echo "==> Installation record ($run/target/installer/velmor_installer.ini)"
cat "$run/target/installer/velmor_installer.ini" 2>/dev/null || echo "(none)"
echo
echo "==> Last lines of the installer log"
tail -n 15 "$run"/target/velmor_installer_*.log 2>/dev/null || echo "(none)"
if [ "$mode" = network ]; then
  echo
  echo "==> Requests the server answered"
  grep -c '"GET ' "$run/server.log" | sed 's/$/ GET requests/'
fi
exit "$status"
