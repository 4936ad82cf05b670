#!/usr/bin/env bash
# Builds the installer and runs it on the sample release in build/bin.
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
"$root/scripts/install-deps.sh"
"$root/scripts/build.sh" "$root/build"
cd "$root/build/bin"
./velmor_installer_cmd --version
./velmor_installer_cmd --help
