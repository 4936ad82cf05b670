#!/bin/sh
# Stand-in usage-feedback tool, installed as lumetra/bin/qn2_install.
#   qn2_install --webinstall
# Records in common/qn2_install.log that the feedback set-up ran, with the id that
# the registration tool generated (or "none" when registration did not run).
set -u
root=$(cd "$(dirname "$0")/.." && pwd)
[ "${1:-}" = --webinstall ] || { echo "qn2_install: usage: qn2_install --webinstall" >&2; exit 2; }
mkdir -p "$root/common" || exit 1
id=$(cat "$root/common/qn2id.txt" 2>/dev/null || echo none)
echo "feedback set-up for id $id" >> "$root/common/qn2_install.log"
