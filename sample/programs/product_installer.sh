# Stand-in Linux product installer: the body of every ".run" file of the sample
# release. The release builder puts in front of it the lines that name the product:
#   PRODUCT_KEY   catalogue key ("auto-lumetra": the Lumetra edition found in the target)
#   PRODUCT_DIR   directory of the product below the target, where its file lists live
#   MARKER        the product's marker file, relative to the target
#   GUID          the text written into the marker file
# and after it, below a line "__PAYLOAD_BELOW__", a base64-encoded tar.gz of the
# files it installs, relative to PRODUCT_DIR.
#
# What the installer of the suite relies on, and this program does:
#   "INSTALLER" --mode unattended --installdir "TARGET_DIR" [OPTIONS] [--show_progress]
#   "INSTALLER" --mode unattended --desktop_shortcut NAME --installdir "TARGET_DIR"
# - prints "INSTALL_PERCENTAGE:n" lines and one "INSTALL_COMPLETE" line on its output;
# - installs its files below PRODUCT_DIR and lists each one (absolute path) in
#   PRODUCT_DIR/.<key>_install_files.txt, and each that was there before it came in
#   PRODUCT_DIR/.<key>_existing_files.txt, so an uninstall keeps those;
# - writes the marker file (GUID on its first line), listed too;
# - leaves PRODUCT_DIR/.reboot when VELMOR_SAMPLE_REBOOT names its key or is "all";
# - fails with status 1 after half its work when VELMOR_SAMPLE_FAIL names its key or is
#   "all", and sleeps VELMOR_SAMPLE_SLEEP seconds between steps (for cancel tests);
# - runs at least VELMOR_SAMPLE_SECONDS seconds in all, sleeping before it finishes
#   (a product installer of a known length, for benchmarks).
set -u
started=$(date +%s.%N)

target=""
shortcut=""
components="all"
while [ $# -gt 0 ]; do
  case "$1" in
    --installdir) target="${2:-}"; shift ;;
    --desktop_shortcut) shortcut="${2:-}"; shift ;;
    --components) components="${2:-}"; shift ;;
    --mode) shift ;;
    *) ;;  # --show_progress and words this stand-in does not need
  esac
  shift
done
if [ -z "$target" ]; then
  echo "Error: no installation directory given (--installdir DIR)" >&2
  exit 2
fi

key="$PRODUCT_KEY"
if [ "$key" = "auto-lumetra" ]; then
  key=lumetra
  [ -f "$target/lumetra/linux/luvweid.fil" ] && key=lumetra_free
fi
product_dir="$target/$PRODUCT_DIR"

if [ -n "$shortcut" ]; then
  mkdir -p "$product_dir" && printf '[Desktop Entry]\nName=%s\n' "$shortcut" > "$product_dir/$shortcut.desktop"
  exit $?
fi

installed="$product_dir/.${key}_install_files.txt"
existing="$product_dir/.${key}_existing_files.txt"
payload=$(mktemp -d) || exit 1
trap 'rm -rf "$payload"' EXIT
mkdir -p "$product_dir" || exit 1
sed '1,/^__PAYLOAD_BELOW__$/d' "$0" | base64 -d | tar -xzf - -C "$payload" || { echo "Error: damaged installer $0" >&2; exit 1; }

step() {
  echo "INSTALL_PERCENTAGE:$1"
  [ -n "${VELMOR_SAMPLE_SLEEP:-}" ] && sleep "$VELMOR_SAMPLE_SLEEP"
  return 0
}
wanted() { [ "${1:-}" = all ] || [ "${1:-}" = "$key" ]; }

# Puts one file in place and lists it.
place() {  # source destination
  if [ -e "$2" ] && ! grep -qxF "$2" "$installed" 2>/dev/null; then echo "$2" >> "$existing"; fi
  mkdir -p "$(dirname "$2")" && cp "$1" "$2" || return 1
  grep -qxF "$2" "$installed" 2>/dev/null || echo "$2" >> "$installed"
}

echo "Installing $key ($components) into $target"
step 10
files=$(cd "$payload" && find . -type f | sed 's|^\./||' | sort)
count=$(echo "$files" | grep -c .)
done_files=0
for f in $files; do
  place "$payload/$f" "$product_dir/$f" || { echo "Error: cannot install $product_dir/$f" >&2; exit 1; }
  done_files=$((done_files + 1))
  if [ $((done_files * 2)) -ge "$count" ] && wanted "${VELMOR_SAMPLE_FAIL:-}"; then
    echo "Error: installation of $key failed on request" >&2
    exit 1
  fi
  step $((10 + 80 * done_files / count))
done

marker_source="$payload/.marker"
echo "$GUID" > "$marker_source"
place "$marker_source" "$target/$MARKER" || exit 1
if wanted "${VELMOR_SAMPLE_REBOOT:-}"; then : > "$product_dir/.reboot"; fi
if [ -n "${VELMOR_SAMPLE_SECONDS:-}" ]; then
  rest=$(awk -v s="$started" -v now="$(date +%s.%N)" -v d="$VELMOR_SAMPLE_SECONDS" 'BEGIN { r = d - (now - s); if (r > 0) printf "%.3f", r }')
  [ -n "$rest" ] && sleep "$rest"
fi
step 100
echo "INSTALL_COMPLETE"
exit 0
