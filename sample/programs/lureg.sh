#!/bin/sh
# Stand-in registration tool, installed as <product>/bin/lureg (and bin64/lureg).
#   --qn2id       generates the usage-feedback id (common/qn2id.txt), once
#   --setldir     records the root directory (Windows only in the real tool)
#   --file_assoc  records the file associations (Windows only in the real tool)
#   --jtag        installs the JTAG server (common/jtagserver.txt); --silent: quietly
# Every action is also printed. An unknown option fails with status 2.
# Each file it writes is added to the installed-files list that names this tool, so
# uninstalling the product that brought the tool removes what the tool wrote.
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
common="$root/common"
mkdir -p "$common" || exit 1
tool="$(basename "$(dirname "$0")")/lureg"
list=""
listed_tool=""
for candidate in "$root"/.*_install_files.txt; do
  [ -f "$candidate" ] || continue
  listed_tool=$(grep -m1 "/$tool\$" "$candidate") && { list="$candidate"; break; }
done
wrote() {  # file name in common/
  [ -n "$list" ] || return 0
  entry="${listed_tool%/"$tool"}/common/$1"
  grep -qxF "$entry" "$list" || echo "$entry" >> "$list"
}
silent=""
for arg in "$@"; do [ "$arg" = --silent ] && silent=1; done
for arg in "$@"; do
  case "$arg" in
    --qn2id)
      [ -f "$common/qn2id.txt" ] || echo "qn2id-$(date +%s)-$$" > "$common/qn2id.txt"
      wrote qn2id.txt
      echo "usage-feedback id: $(cat "$common/qn2id.txt")" ;;
    --setldir) echo "LUMETRA_ROOTDIR=$root" | tee "$common/rootdir.txt"; wrote rootdir.txt ;;
    --file_assoc) echo "file associations set" | tee "$common/file_assoc.txt"; wrote file_assoc.txt ;;
    --jtag)
      echo "jtag server installed from $0" >> "$common/jtagserver.txt"
      wrote jtagserver.txt
      [ -n "$silent" ] || echo "JTAG server installed" ;;
    --silent) ;;
    *) echo "lureg: unknown option $arg" >&2; exit 2 ;;
  esac
done
