#!/usr/bin/env bash
# Runs the velmor_suite Ansible role against a fleet of two local hosts (two targets on
# this machine) over the sample release, and checks every result from outside: the
# installed trees, records and markers, the PLAY RECAP's changed counts, what check mode
# leaves behind, and that the proxy password appears nowhere in Ansible's output.
#
#   run_fleet_test.sh BIN_DIR SOURCE_DIR local   shared release directory: check mode,
#                                                install, no change on a second run,
#                                                uninstall, no change with nothing left
#   run_fleet_test.sh BIN_DIR SOURCE_DIR http    a release server behind an authenticating
#                                                proxy: downloaded once, copied to the
#                                                hosts, installed; played with -vvv
#
# Exits 77 (skipped) without ansible-playbook, unless CI is set: then that is a failure.
set -euo pipefail
bin_dir=$1
source_dir=$2
mode=$3

if ! command -v ansible-playbook >/dev/null; then
  if [ -n "${CI:-}" ]; then
    echo "FAIL: ansible-playbook is missing (scripts/install-deps.sh installs ansible-core)" >&2
    exit 1
  fi
  echo "SKIP: ansible-playbook is missing"
  exit 77
fi

work=$(mktemp -d /tmp/velmor-fleet.XXXXXX)
chmod 755 "$work"
started_pids=()
cleanup() {
  for pid in "${started_pids[@]}"; do kill "$pid" 2>/dev/null || true; done
  if [ -f "$work/proxy/tinyproxy.pid" ]; then kill "$(cat "$work/proxy/tinyproxy.pid")" 2>/dev/null || true; fi
  rm -rf "$work"
}
trap cleanup EXIT

fail() {
  echo "FAIL: $*" >&2
  exit 1
}

free_port() {
  python3 -c 'import socket; s = socket.socket(); s.bind(("127.0.0.1", 0)); print(s.getsockname()[1])'
}

wait_for_port() {
  python3 "$source_dir/sample/wait_for_port.py" "$1" || fail "nothing answers on port $1"
}

# The sample release, with the built installer in its installer directory.
port=$(free_port)
python3 "$source_dir/sample/build_sample_release.py" "$work/release" --base-url "http://127.0.0.1:$port" >/dev/null
cp "$bin_dir/velmor_installer_cmd" "$bin_dir/lumetra_dl" "$work/release/installer/"

cat >"$work/inventory.ini" <<EOF
[fleet]
host1 ansible_connection=local velmor_target=$work/t1 velmor_host_release_dir=$work/h1
host2 ansible_connection=local velmor_target=$work/t2 velmor_host_release_dir=$work/h2
EOF

export ANSIBLE_ROLES_PATH="$source_dir/deploy/ansible/roles"
export ANSIBLE_PYTHON_INTERPRETER=auto_silent
export ANSIBLE_NOCOLOR=1
export ANSIBLE_LOCAL_TEMP="$work/ansible-local" ANSIBLE_REMOTE_TEMP="$work/ansible-remote"
export ANSIBLE_RETRY_FILES_ENABLED=0
# One process per task on a host instead of a temporary module file and its clean-up.
export ANSIBLE_PIPELINING=1
unset http_proxy https_proxy HTTP_PROXY HTTPS_PROXY no_proxy NO_PROXY

run_number=0
# play NAME EXTRA_VARS_JSON [ansible-playbook options...]: runs the playbook, keeps its
# output in $work/NAME.out and fails the test when the play fails.
play() {
  local name=$1 vars=$2
  shift 2
  run_number=$((run_number + 1))
  printf '%s\n' "$vars" >"$work/$name.vars.json"
  if ! ansible-playbook -i "$work/inventory.ini" "$source_dir/tests/ansible/fleet.yml" \
      -e "@$work/$name.vars.json" "$@" >"$work/$name.out" 2>&1; then
    cat "$work/$name.out" >&2
    fail "play '$name' failed"
  fi
}

# changed_count NAME HOST: the changed= figure of the host's PLAY RECAP line.
changed_count() {
  sed -n "s/^$2 *: .* changed=\([0-9][0-9]*\) .*/\1/p" "$work/$1.out"
}

expect_changed() {
  local name=$1 want=$2 host got
  for host in host1 host2; do
    got=$(changed_count "$name" "$host")
    [ "$got" = "$want" ] || { cat "$work/$name.out" >&2; fail "play '$name': $host changed=$got, expected $want"; }
  done
}

# expect_some_changes NAME: every host reported at least one change.
expect_some_changes() {
  local name=$1 host got
  for host in host1 host2; do
    got=$(changed_count "$name" "$host")
    [ -n "$got" ] && [ "$got" -ge 1 ] || { cat "$work/$name.out" >&2; fail "play '$name': $host changed=$got, expected some"; }
  done
}

# The products' markers below a target (the installer's instance marker files).
markers=(lumetra/linux/instanceguid.txt lumetra/sylvar/bin/instanceguid.txt)

expect_installed() {
  local target=$1 record="$1/installer/velmor_installer.ini" marker
  [ -f "$record" ] || fail "no installation record in $target"
  for marker in "${markers[@]}"; do [ -f "$target/$marker" ] || fail "missing marker $target/$marker"; done
  for section in lumetra sylvar; do
    python3 - "$record" "$section" "$target" <<'EOF' || fail "record $record: section $section is wrong"
import configparser, sys
record, section, target = sys.argv[1:]
parser = configparser.ConfigParser(interpolation=None)
parser.read(record)
s = parser[section]
assert s["build"] == "177" and s["version"] == "12.1", dict(s)
assert s["instanceguid"].startswith(target + "/"), s["instanceguid"]
assert parser["Settings"]["destination_dir"] == target, dict(parser["Settings"])
EOF
  done
}

expect_not_installed() {
  local target=$1 marker
  for marker in "${markers[@]}"; do [ ! -e "$target/$marker" ] || fail "$target/$marker is still there"; done
  [ ! -e "$target/installer/velmor_installer.ini" ] || fail "$target still has an installation record"
}

local_vars=$(printf '{"velmor_products": ["lumetra", "sylvar"], "velmor_installer_dir": "%s", "velmor_release_source": "%s"}' \
  "$work/release/installer" "$work/release/source/linux")

case "$mode" in
local)
  # Check mode on fresh hosts: each would change, and nothing is created.
  play check "$local_vars" --check
  expect_changed check 1
  grep -q "Would install lumetra, sylvar into $work/t1" "$work/check.out" || fail "check mode did not say what it would do"
  for t in t1 t2 h1 h2; do [ ! -e "$work/$t" ] || fail "check mode created $work/$t"; done

  play install "$local_vars"
  expect_changed install 1
  expect_installed "$work/t1"
  expect_installed "$work/t2"

  # The same products of the same build: nothing to do, the record stays as it was.
  before=$(stat -c %Y.%s "$work/t1/installer/velmor_installer.ini")
  play again "$local_vars"
  expect_changed again 0
  [ "$(stat -c %Y.%s "$work/t1/installer/velmor_installer.ini")" = "$before" ] || fail "the second run rewrote the record"

  play uninstall '{"velmor_state": "absent"}'
  expect_changed uninstall 1
  expect_not_installed "$work/t1"
  expect_not_installed "$work/t2"

  play uninstall-again '{"velmor_state": "absent"}'
  expect_changed uninstall-again 0
  ;;
http)
  command -v tinyproxy >/dev/null || fail "tinyproxy is missing (scripts/install-deps.sh installs it)"
  python3 "$source_dir/sample/serve_release.py" "$work/release/htdocs" "$port" >"$work/server.log" 2>&1 &
  started_pids+=($!)
  # An authenticating proxy: without the right password the download cannot happen.
  password="Fl33t-$(head -c 12 /dev/urandom | od -An -tx1 | tr -d ' \n')"
  proxy_port=$(free_port)
  mkdir -p "$work/proxy"
  cat >"$work/proxy/tinyproxy.conf" <<EOF
User nobody
Group nogroup
Port $proxy_port
Listen 127.0.0.1
Timeout 60
LogFile "$work/proxy/tinyproxy.log"
PidFile "$work/proxy/tinyproxy.pid"
Allow 127.0.0.1
BasicAuth fleet $password
EOF
  chown -R nobody:nogroup "$work/proxy" 2>/dev/null || chmod 777 "$work/proxy"
  tinyproxy -c "$work/proxy/tinyproxy.conf"
  wait_for_port "$port"
  wait_for_port "$proxy_port"

  http_vars=$(printf '{"velmor_products": ["lumetra", "sylvar"], "velmor_installer_dir": "%s", "velmor_release_source": "http://127.0.0.1:%s", "velmor_cache_dir": "%s", "velmor_proxy_host": "127.0.0.1:%s", "velmor_proxy_user": "fleet", "velmor_proxy_password": "%s"}' \
    "$work/release/installer" "$port" "$work/cache" "$proxy_port" "$password")
  play http "$http_vars" -vvv
  expect_some_changes http
  expect_installed "$work/t1"
  expect_installed "$work/t2"
  # Downloaded once, through the proxy, and each host installed from its own copy.
  [ "$(grep -c 'GET /tavrel/12.1/177/linux/sylvar/SylvarSetup-12.1.0.177-linux.run' "$work/server.log")" = 1 ] ||
    fail "the release was not downloaded exactly once"
  grep -q 'GET http://127.0.0.1' "$work/proxy/tinyproxy.log" || fail "the download did not go through the proxy"
  for h in h1 h2; do
    [ -f "$work/$h/velmor_12.1_177/sylvar/SylvarSetup-12.1.0.177-linux.run" ] || fail "no copy of the release in $work/$h"
    grep -q "installer_dir = $work/$h/velmor_12.1_177" "$work/${h/h/t}/installer/velmor_installer.ini" ||
      fail "${h/h/t} was not installed from the host's copy"
  done
  # The password: nowhere in Ansible's output, nor in anything the run left behind but
  # the proxy's own configuration and the variables file it was handed in.
  if grep -qF "$password" "$work/http.out"; then fail "the proxy password is in the ansible-playbook -vvv output"; fi
  if grep -rlF "$password" "$work" --exclude=tinyproxy.conf --exclude=http.vars.json; then
    fail "the proxy password was written to the files above"
  fi

  play http-again "$http_vars"
  expect_changed http-again 0
  ;;
*)
  fail "unknown mode $mode (local or http)"
  ;;
esac
echo "PASS: fleet $mode ($run_number plays)"
