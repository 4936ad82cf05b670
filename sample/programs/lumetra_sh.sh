#!/bin/sh
# Stand-in Lumetra shell, installed as lumetra/bin/lumetra_sh. It knows one task:
#   lumetra_sh -t install_device_archive -archive FILE [-show_qt_progress]
# It loads a device archive (a text file whose first line is "VELMOR_DEVICE_ARCHIVE 1"
# and whose "family NAME" line names the device family) into common/devinfo of the
# Lumetra directory, and appends its progress to common/devinfo/lda.log:
# "INSTALL_PERCENTAGE:n" lines, "INSTALL_COMPLETE" at the end, or a line beginning
# "Error:" when the archive cannot be loaded. It also writes the device support's
# marker file, devices/instanceguid.txt.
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

echo "INSTALL_PERCENTAGE:10" >> "$log"
mkdir -p "$devinfo/$family" && cp "$archive" "$devinfo/$family/$(basename "$archive" .lda).db" ||
  fail "cannot write into $devinfo/$family"
echo "INSTALL_PERCENTAGE:100" >> "$log"
mkdir -p "$root/devices" && echo "{5e1f8a2c-devices-sample}" > "$root/devices/instanceguid.txt"
echo "INSTALL_COMPLETE" >> "$log"
echo "Loaded device archive $(basename "$archive") into $devinfo/$family"
