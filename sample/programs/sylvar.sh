#!/bin/sh
# Stand-in set-up script of the DSP tool, installed as lumetra/sylvar/sylvar.sh.
#   sylvar.sh [-q] LUMETRA_DIR -m MATLAB [MATLAB ARGUMENTS...]
# Checks that LUMETRA_DIR is a directory and starts MATLAB (a path, or a name found
# through PATH) with the remaining arguments; its exit status is MATLAB's. Wrong
# arguments fail with status 2.
quiet=""
lumetra_dir=""
matlab=""
while [ $# -gt 0 ]; do
  case "$1" in
    -q) quiet=1; shift ;;
    -m)
      [ $# -ge 2 ] || { echo "sylvar.sh: -m needs the MATLAB program" >&2; exit 2; }
      matlab=$2; shift 2; break ;;
    -*) echo "sylvar.sh: unknown option $1" >&2; exit 2 ;;
    *) lumetra_dir=$1; shift ;;
  esac
done
[ -n "$lumetra_dir" ] || { echo "sylvar.sh: no Lumetra directory given" >&2; exit 2; }
[ -d "$lumetra_dir" ] || { echo "sylvar.sh: $lumetra_dir is not a directory" >&2; exit 2; }
[ -n "$matlab" ] || { echo "sylvar.sh: no MATLAB program given (-m)" >&2; exit 2; }
[ -n "$quiet" ] || echo "Setting up Sylvar for $lumetra_dir with $matlab"
exec "$matlab" "$@"
