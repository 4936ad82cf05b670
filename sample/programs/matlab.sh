#!/bin/sh
# Stand-in MATLAB, installed as <matlab>/bin/matlab (tests copy it where they need it).
# Appends its arguments, one a line, to matlab_calls.txt beside itself and prints a
# line of its own. Files beside it steer it:
#   matlab_stderr.txt    printed to standard error when present
#   matlab_exit_status   the exit status (a number) when present; 0 otherwise
here=$(dirname "$0")
for arg in "$@"; do printf '%s\n' "$arg"; done >> "$here/matlab_calls.txt" || exit 1
echo "MATLAB (sample) started with $# arguments"
[ -f "$here/matlab_stderr.txt" ] && cat "$here/matlab_stderr.txt" >&2
status=0
[ -f "$here/matlab_exit_status" ] && status=$(cat "$here/matlab_exit_status")
exit "$status"
