#!/usr/bin/env bash
# Builds the whole sample release (installer directory, local installer sources and a
# server document root, with the real sizes and digests in its catalogues).
# Usage: scripts/build-sample-release.sh OUT_DIR [--base-url http://127.0.0.1:PORT] [--platform windows]
# (--platform windows: the Windows release, its programs cross-built with mingw-w64)
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
exec python3 "$root/sample/build_sample_release.py" "$@"
