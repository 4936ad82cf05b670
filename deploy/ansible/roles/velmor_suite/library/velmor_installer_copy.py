#!/usr/bin/python
# -*- coding: utf-8 -*-
"""Keeps a copy of the installer directory whose release.xml names another server."""

DOCUMENTATION = r"""
module: velmor_installer_copy
short_description: Copy the installer directory, pointing its release.xml at a server
description:
  - Copies the regular files of I(src) into I(dest) (modes kept) and, when I(server) is
    given, writes release.xml with the scheme, host and port of every address replaced by
    I(server) (a mirror holding the release at the same paths). Files that already match
    are left alone; reports changed only when a file was written. Supports check mode.
options:
  src: {type: path, required: true}
  dest: {type: path, required: true}
  server: {type: str, default: ""}
"""

import os
import re
import shutil
import tempfile

from ansible.module_utils.basic import AnsibleModule

RELEASE_FILE = "release.xml"
ADDRESS = re.compile(r"(<(?:url|xml_url)\b[^>]*>\s*)https?://[^/<\s]+")


def pointed_at(text, server):
    return ADDRESS.sub(lambda m: m.group(1) + server, text)


def same_content(path, data):
    try:
        with open(path, "rb") as f:
            return f.read() == data
    except OSError:
        return False


def write_atomically(path, data, mode):
    fd, temp = tempfile.mkstemp(dir=os.path.dirname(path), prefix=".velmor-")
    try:
        with os.fdopen(fd, "wb") as f:
            f.write(data)
        os.chmod(temp, mode)
        os.replace(temp, path)
    except BaseException:
        os.unlink(temp)
        raise


def main():
    module = AnsibleModule(
        argument_spec=dict(src=dict(type="path", required=True), dest=dict(type="path", required=True),
                           server=dict(type="str", default="")),
        supports_check_mode=True,
    )
    src, dest = module.params["src"], module.params["dest"]
    server = module.params["server"].rstrip("/")
    if server and not re.match(r"https?://[^/\s]+(/\S*)?$", server):
        module.fail_json(msg="The release server must be an http:// or https:// address: %s" % server)
    if not os.path.isfile(os.path.join(src, RELEASE_FILE)):
        module.fail_json(msg="%s is not an installer directory: it has no %s" % (src, RELEASE_FILE))

    written = []
    try:
        if not os.path.isdir(dest) and not module.check_mode:
            os.makedirs(dest)
        for name in sorted(os.listdir(src)):
            source = os.path.join(src, name)
            if os.path.islink(source) or not os.path.isfile(source):
                continue
            with open(source, "rb") as f:
                data = f.read()
            if name == RELEASE_FILE and server:
                data = pointed_at(data.decode("utf-8"), server).encode("utf-8")
            target = os.path.join(dest, name)
            mode = os.stat(source).st_mode & 0o7777
            if same_content(target, data) and (os.stat(target).st_mode & 0o7777) == mode:
                continue
            written.append(name)
            if not module.check_mode:
                write_atomically(target, data, mode)
    except (OSError, UnicodeDecodeError) as e:
        module.fail_json(msg="Cannot copy the installer from %s to %s: %s" % (src, dest, e))
    module.exit_json(changed=bool(written), written=written, dest=dest)


if __name__ == "__main__":
    main()
