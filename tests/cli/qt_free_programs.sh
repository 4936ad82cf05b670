#!/usr/bin/env bash
# The programs built on the engine alone need no window system: neither they nor
# any library they load is Qt, X11, Wayland or GL, and the command-line
# installer's sample installation runs with no display and no Qt plug-ins.
#
#   qt_free_programs.sh BIN_DIR SOURCE_DIR
set -euo pipefail
bin_dir=$1
source_dir=$2
programs=(velmor_installer_cmd lumetra_dl inspector)
# Sonames of the window system's libraries and of Qt.
window_system='^lib(Qt[0-9]|X11|X[a-z]|xcb|xkbcommon|wayland|GL|EGL|OpenGL|GLX|GLdispatch|gbm|drm|fontconfig|freetype|dbus)'

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

for program in "${programs[@]}"; do
  path="$bin_dir/$program"
  [ -x "$path" ] || fail "$path is not built"
  # The ELF's own needed entries, then every library the loader would map.
  needed=$(readelf -d "$path" | sed -n 's/.*(NEEDED).*\[\(.*\)\]/\1/p')
  [ -n "$needed" ] || fail "readelf lists no needed library of $program"
  loaded=$(ldd "$path" | awk '{print $1}')
  bad=$(printf '%s\n%s\n' "$needed" "$loaded" | xargs -n1 basename | grep -E "$window_system" | sort -u || true)
  [ -z "$bad" ] || fail "$program needs window-system libraries: $(echo $bad)"
done

work=$(mktemp -d /tmp/velmor-qt-free.XXXXXX)
trap 'rm -rf "$work"' EXIT
"$source_dir/scripts/build-sample-release.sh" "$work/release" >/dev/null
installer="$work/release/installer"
cp "$bin_dir/velmor_installer_cmd" "$bin_dir/lumetra_dl" "$installer/"
mkdir "$work/no-plugins" "$work/home"

# A server's session: no display of any kind, no Qt plug-ins to find.
headless=(env -u DISPLAY -u WAYLAND_DISPLAY -u QT_QPA_PLATFORM -u XAUTHORITY -u XDG_RUNTIME_DIR
  -u DBUS_SESSION_BUS_ADDRESS QT_PLUGIN_PATH="$work/no-plugins" QT_QPA_PLATFORM_PLUGIN_PATH="$work/no-plugins"
  HOME="$work/home")
"${headless[@]}" "$installer/velmor_installer_cmd" --version >"$work/version.txt" ||
  fail "velmor_installer_cmd --version failed without a display"
cmp -s "$work/version.txt" <(tr -d '[:space:]' <"$installer/version.txt"; echo) ||
  fail "velmor_installer_cmd --version printed '$(cat "$work/version.txt")'"
"${headless[@]}" "$installer/lumetra_dl" --help >/dev/null 2>&1 || fail "lumetra_dl --help failed without a display"
"${headless[@]}" "$bin_dir/inspector" --help >/dev/null 2>&1 || fail "inspector --help failed without a display"

target="$work/target"
status=0
"${headless[@]}" "$installer/velmor_installer_cmd" --install=lumetra --install=sylvar \
  --source="$work/release/source/linux" --target="$target" </dev/null >"$work/out.txt" 2>&1 || status=$?
[ "$status" -eq 0 ] || { tail -n 30 "$work/out.txt" >&2; fail "the sample installation ended with status $status"; }
[ -f "$target/installer/velmor_installer.ini" ] || fail "the sample installation wrote no installation record"
for product in lumetra sylvar; do
  grep -qx "\[$product\]" "$target/installer/velmor_installer.ini" ||
    fail "the installation record does not list $product: $(cat "$target/installer/velmor_installer.ini")"
done
echo "velmor_installer_cmd, lumetra_dl and inspector need no window system; the sample installation ran headless"
