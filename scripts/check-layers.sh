#!/usr/bin/env bash
# Fails when an engine module includes a module of a higher folder, when a module sits
# outside the folders, or when the engine includes Qt or the wizard. The order of the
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

if [ $status -eq 0 ]; then echo "check-layers: every include goes down the layers (${order_line#*: })"; fi
exit $status
