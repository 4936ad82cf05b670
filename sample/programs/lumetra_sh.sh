#!/bin/sh
# Stand-in Lumetra shell, installed as lumetra/bin/lumetra_sh. It knows one task:
#   lumetra_sh -t install_device_archive -archive FILE [-show_qt_progress]
# It loads a device archive (a text file whose first line is "VELMOR_DEVICE_ARCHIVE 1"
# and whose "family NAME" line names the device family) into common/devinfo of the
# Lumetra directory, and appends its progress to common/devinfo/lda.log:
# "INSTALL_PERCENTAGE:n" lines, "INSTALL_COMPLETE" at the end, or a line beginning
# "Error:" when the archive cannot be loaded. It also writes the device support's
# marker file, devices/instanceguid.txt, and lists what it wrote (absolute paths)
# in the device support's file list in the Lumetra directory,
# .devices_install_files.txt (.devices_free_install_files.txt under the Web
# Edition), with what was there before in .devices_existing_files.txt, as a
# product installer does, so that device support can be uninstalled.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
devinfo="$root/common/devinfo"
log="$devinfo/lda.log"
mkdir -p "$devinfo" || exit 1

task=""
archive=""
while [ $# -gt 0 ]; do
  case "$1" in
    -t) task="${2:-}"; shift ;;
    -archive) archive="${2:-}"; shift ;;
    -show_qt_progress) ;;
    *) echo "Error: unknown argument $1" >> "$log"; exit 2 ;;
  esac
  shift
done
fail() { echo "Error: $1" >> "$log"; echo "Error: $1" >&2; exit 1; }
[ "$task" = install_device_archive ] || fail "unknown task '$task'"
[ -f "$archive" ] || fail "device archive $archive does not exist"
[ "$(head -n 1 "$archive")" = "VELMOR_DEVICE_ARCHIVE 1" ] || fail "$archive is not a device archive"
family=$(sed -n 's/^family //p' "$archive" | head -n 1)
[ -n "$family" ] || fail "$archive names no device family"

key=devices
[ -f "$root/linux/luvweid.fil" ] && key=devices_free
installed="$root/.${key}_install_files.txt"
existing="$root/.${key}_existing_files.txt"
# Notes a path about to be written: in the existing-files list when something
# the device support did not put there is in its place.
listed() {
  if [ -e "$1" ] && ! grep -qxF "$1" "$installed" 2>/dev/null; then echo "$1" >> "$existing"; fi
  grep -qxF "$1" "$installed" 2>/dev/null || echo "$1" >> "$installed"
}

echo "INSTALL_PERCENTAGE:10" >> "$log"
database="$devinfo/$family/$(basename "$archive" .lda).db"
listed "$database" && mkdir -p "$devinfo/$family" && cp "$archive" "$database" ||
  fail "cannot write into $devinfo/$family"
echo "INSTALL_PERCENTAGE:100" >> "$log"
listed "$root/devices/instanceguid.txt" && mkdir -p "$root/devices" &&
  echo "{5e1f8a2c-devices-sample}" > "$root/devices/instanceguid.txt" || fail "cannot write the device support's marker"
echo "INSTALL_COMPLETE" >> "$log"
echo "Loaded device archive $(basename "$archive") into $devinfo/$family"
