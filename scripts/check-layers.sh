#!/usr/bin/env bash
# Fails when an engine module includes a module of a higher folder, when a module sits
# outside the folders, when the engine includes Qt or the wizard, or when a module
# outside platform/ uses the operating system directly (POSIX or Win32 headers and calls):
# that belongs behind the platform layer, one file per system. The order of the
# folders is read from ARCHITECTURE.md (the line that starts with "Layers, lowest first:").
set -euo pipefail
root=$(cd "$(dirname "$0")/.." && pwd)
order_line=$(grep -m1 '^Layers, lowest first:' "$root/ARCHITECTURE.md" || true)
if [ -z "$order_line" ]; then
  echo "check-layers: ARCHITECTURE.md has no line starting with 'Layers, lowest first:'" >&2
  exit 1
fi
declare -A rank
i=0
for folder in $(echo "${order_line#*:}" | tr -d '`.' | tr ',' ' '); do
  rank[$folder]=$i
  i=$((i + 1))
done

status=0
engine="$root/src/engine"
while IFS= read -r file; do
  rel=${file#"$engine"/}
  folder=${rel%%/*}
  if [ "$folder" = "$rel" ] || [ -z "${rank[$folder]+x}" ]; then
    echo "check-layers: $rel is not in a folder named in ARCHITECTURE.md" >&2
    status=1
    continue
  fi
  while IFS=: read -r line include; do
    if [[ $include =~ \#include\ *\"engine/([a-z_]+)/ ]]; then
      used=${BASH_REMATCH[1]}
      if [ -z "${rank[$used]+x}" ]; then
        echo "check-layers: src/engine/$rel:$line includes a module of unknown folder '$used'" >&2
        status=1
      elif [ "${rank[$used]}" -gt "${rank[$folder]}" ]; then
        echo "check-layers: src/engine/$rel:$line: '$folder' may not use the higher folder '$used'" >&2
        status=1
      fi
    elif [[ $include =~ \#include\ *[\<\"](Q[A-Za-z]*|gui/|app/) ]]; then
      echo "check-layers: src/engine/$rel:$line: the engine may not include Qt, the wizard or the entry point" >&2
      status=1
    elif [[ $include =~ \#include\ *\"engine/[^/]*\" ]]; then
      echo "check-layers: src/engine/$rel:$line includes a module outside the folders" >&2
      status=1
    fi
  done < <(grep -n '^[[:space:]]*#[[:space:]]*include' "$file" | sed 's/:/:/' || true)
done < <(find "$engine" -name '*.h' -o -name '*.cc' | sort)

# The operating system's own headers and calls, outside the platform folder. A call is
# a known name followed by "(" and not preceded by a member or namespace qualifier.
os_headers='#[[:space:]]*include[[:space:]]*<(unistd|fcntl|dirent|spawn|signal|pthread|poll|termios|pwd|grp|windows|io|winsock2|ws2tcpip|shlobj|shellapi|objbase|tlhelp32|winreg)\.h>|#[[:space:]]*include[[:space:]]*<(sys|linux)/'
# Names common enough to be methods as well (open, write, kill) count only as ::name(.
os_calls='(^|[^A-Za-z0-9_.>:])(::)?(localtime_r|gmtime_r|ctime_r|asctime_r|lstat|fstat|fstatat|openat|unlinkat|ftruncate|lseek|pread|pwrite|fsync|getpid|geteuid|getuid|getegid|fork|execvp?|waitpid|waitid|posix_spawnp?|pipe2|isatty|ioctl|realpath|mkdtemp|mkstemp|CreateFileW|CreateProcessW|MoveFileExW|DeleteFileW|RegOpenKeyExW|GetLastError)[[:space:]]*\(|(^|[^A-Za-z0-9_])::(open|read|write|close|kill|unlink|mkdir|rmdir|chmod|chown|pipe|dup2?)[[:space:]]*\(|\bO_(CLOEXEC|NOFOLLOW|DIRECTORY|EXCL|APPEND|CREAT|RDONLY|WRONLY|RDWR)\b'
while IFS= read -r hit; do
  echo "check-layers: src/engine/${hit#"$engine"/}: the operating system is used outside platform/" >&2
  status=1
done < <(find "$engine" \( -name '*.h' -o -name '*.cc' \) -not -path "$engine/platform/*" -print0 |
         xargs -0 grep -nE "$os_headers|$os_calls" | grep -vE ':[0-9]+:[[:space:]]*//' || true)

if [ $status -eq 0 ]; then echo "check-layers: every include goes down the layers (${order_line#*: })"; fi
exit $status
