#!/usr/bin/python
# -*- coding: utf-8 -*-
"""Runs the Velmor command-line installer with an argument vector (no shell).

The proxy password is a module parameter marked no_log: Ansible keeps it out of
every output and log, and the installer receives it in its environment
(LUMETRA_DL_PROXYPASS), never on its command line. Ansible's own `environment:`
keyword would show it in the command line that -vvv prints.
"""

DOCUMENTATION = r"""
module: velmor_installer_run
short_description: Run velmor_installer_cmd with an argument vector
options:
  argv: {type: list, elements: str, required: true, description: The installer and its arguments.}
  proxy_password: {type: str, no_log: true, description: Handed over in LUMETRA_DL_PROXYPASS.}
  success_codes: {type: list, elements: int, default: [0], description: Exit statuses that are not failures.}
  watch: {type: path, description: "A directory whose files (logs aside) are compared before and after the run."}
"""

RETURN = r"""
rc: {description: Exit status, type: int}
stdout: {description: Standard output, type: str}
stderr: {description: Standard error, type: str}
cmd: {description: The argument vector, type: list}
watched_changed: {description: "A file below I(watch) (logs aside) was added, removed or rewritten", type: bool}
"""

import hashlib
import os
import subprocess

from ansible.module_utils.basic import AnsibleModule

PASSWORD_VARIABLE = "LUMETRA_DL_PROXYPASS"


SMALL_FILE = 1 << 20


def tree_state(root):
    """Every file below root but the installer's logs, with its size and, for a small file
    (the product descriptions a download rewrites unchanged), a digest of its content,
    for a large one (an installer, never rewritten when complete) its modification time."""
    state = {}
    if root is None or not os.path.isdir(root):
        return state
    for directory, _, files in os.walk(root):
        for name in files:
            if name.endswith(".log"):
                continue
            path = os.path.join(directory, name)
            try:
                st = os.lstat(path)
            except OSError:
                continue
            if st.st_size <= SMALL_FILE:
                try:
                    with open(path, "rb") as f:
                        mark = hashlib.sha256(f.read()).hexdigest()
                except OSError:
                    mark = None
            else:
                mark = st.st_mtime_ns
            state[os.path.relpath(path, root)] = (st.st_size, mark)
    return state


def main():
    module = AnsibleModule(
        argument_spec=dict(
            argv=dict(type="list", elements="str", required=True),
            proxy_password=dict(type="str", no_log=True),
            success_codes=dict(type="list", elements="int", default=[0]),
            watch=dict(type="path"),
        ),
        supports_check_mode=False,
    )
    argv = module.params["argv"]
    if any("--password" in a or a.startswith("--pa") for a in argv[1:]):
        module.fail_json(msg="The proxy password goes in proxy_password, not on the command line.")
    env = dict(os.environ)
    env.pop(PASSWORD_VARIABLE, None)
    if module.params["proxy_password"]:
        env[PASSWORD_VARIABLE] = module.params["proxy_password"]
    # The installer's console output is for a terminal; a wide, plain one keeps lines whole.
    env["COLUMNS"] = "200"
    before = tree_state(module.params["watch"])
    try:
        proc = subprocess.run(argv, stdin=subprocess.DEVNULL, stdout=subprocess.PIPE, stderr=subprocess.PIPE,
                              env=env, shell=False)
    except OSError as e:
        module.fail_json(msg="Cannot start %s: %s" % (argv[0], e), cmd=argv)
    stdout = proc.stdout.decode("utf-8", "replace")
    stderr = proc.stderr.decode("utf-8", "replace")
    result = dict(changed=False, rc=proc.returncode, stdout=stdout, stderr=stderr, cmd=argv,
                  watched_changed=tree_state(module.params["watch"]) != before)
    if proc.returncode not in module.params["success_codes"]:
        last = (stderr.strip() or stdout.strip()).splitlines()[-5:]
        module.fail_json(msg="%s ended with status %d: %s" % (os.path.basename(argv[0]), proc.returncode,
                                                             " | ".join(last)), **result)
    module.exit_json(**result)


if __name__ == "__main__":
    main()
