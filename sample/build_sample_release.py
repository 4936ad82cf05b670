#!/usr/bin/env python3
"""Builds the whole sample release from the catalogues in sample/release.

Every file a catalogue names is made for real: Linux product installers are the
stand-in installer (programs/product_installer.sh) with the product's files as
payload, device archives are loaded by the stand-in Lumetra shell, other files
are filler. The catalogues are written again with the real `size`, `install_size`
and `md5sum` of each file. Output, below OUT:

  installer/                 the installer directory: release.xml, both installer
                             catalogues, and every other file of sample/release that
                             the programs read beside them (version.txt, license.txt,
                             the window icon and the pictures of the wizard's pages)
  source/<platform>/         a local installer source: every file at <path>/<filename>,
                             and the per-product descriptions
                             <platform>_installer/<key>/<key>.xml
  htdocs/                    a server document root: the files below the path of
                             the catalogue's download_url, the catalogue at the path
                             of xml_url, and the connection-test files
  matlab/                    a stand-in MATLAB installation: bin/matlab records how
                             it was called (programs/matlab.sh), bin/.matlab7rc.sh is
                             its start-up shell script

With --base-url, "https://download.velmor.example" in the written documents becomes
that address (for a local test server). Windows installers cannot run here: they
are placeholder files of the right kind for downloads and source checks.

With --platform windows the Windows catalogue's release is built to be installed
under Windows (or Wine): its product installers, uninstallers, Lumetra shell,
registration tool and prerequisite packages are the small programs of
programs/windows, cross-built with mingw-w64 (each program's comment states the
contract it honours). A product installer is programs/windows/product_setup.cc
with its product's settings and files appended after the program, the way an NSIS
installer carries its archive. Only installer/ (with vcredist_x86.exe and
vcredist_x64.exe), source/windows/ and htdocs/ are written, and the server answers
the catalogue address with the Windows catalogue.
"""
import argparse
import base64
import concurrent.futures
import hashlib
import io
import os
import re
import shutil
import stat
import subprocess
import tarfile
import tempfile
from urllib.parse import urlparse

HERE = os.path.dirname(os.path.abspath(__file__))
RELEASE = os.path.join(HERE, "release")
PROGRAMS = os.path.join(HERE, "programs")
WINDOWS_PROGRAMS = os.path.join(PROGRAMS, "windows")
CROSS_COMPILER = "x86_64-w64-mingw32-g++-posix"
SERVER = "https://download.velmor.example"

# Where a product's files go below the target (the installer's own rule).
def product_dir(key):
    if key == "sylvar":
        return "lumetra/sylvar"
    if key == "programmer":
        return "luprogrammer"
    if key in ("lumetra_free", "devices", "devices_free", "lumetra_64bit", "lumetra_free_64bit"):
        return "lumetra"
    return key


def program(name):
    with open(os.path.join(PROGRAMS, name), "rb") as f:
        return f.read()


def tool_script(name, text):
    return ("#!/bin/sh\n# Stand-in %s of the sample release.\necho \"%s\"\n" % (name, text)).encode()


def payload_files(key, title):
    """The files a product installer puts below its product directory."""
    if title.endswith("Help"):
        return {"help/index.html": b"<html><body>Lumetra help (sample)</body></html>\n"}
    files = {"readme_%s.txt" % key: ("%s: sample installation of %s\n" % (key, title)).encode()}
    if key in ("lumetra", "lumetra_free"):
        files.update({
            "bin/lumetra": tool_script("Lumetra", "Lumetra 12.1 (sample)"),
            "bin/lumetra_sh": program("lumetra_sh.sh"),
            "bin/lureg": program("lureg.sh"),
            "bin/qn2_install": program("qn2_install.sh"),
            "linux/lumetra.conf": b"edition=%s\n" % key.encode(),
        })
        if key == "lumetra_free":
            files["linux/luvweid.fil"] = b"web edition\n"
    elif key in ("lumetra_64bit", "lumetra_free_64bit"):
        files.update({"bin64/lureg": program("lureg.sh"), "linux64/lumetra64.conf": b"bits=64\n"})
    elif key == "programmer":
        files.update({"bin/programmer": tool_script("programmer", "Lumetra Programmer (sample)"),
                      "bin/lureg": program("lureg.sh")})
    else:
        safe = re.sub(r"[^a-z0-9]+", "_", title.lower()).strip("_")
        files["bin/%s_%s" % (key, safe)] = tool_script(title, title + " (sample)")
        if key == "sylvar":
            # The MATLAB set-up script the wizard runs after the installation.
            files["sylvar.sh"] = program("sylvar.sh")
    return files


def tar_gz(files):
    buffer = io.BytesIO()
    with tarfile.open(fileobj=buffer, mode="w:gz", format=tarfile.GNU_FORMAT) as tar:
        for name in sorted(files):
            data = files[name]
            info = tarfile.TarInfo(name)
            info.size = len(data)
            info.mode = 0o755 if data.startswith(b"#!") else 0o644
            info.mtime = 0
            tar.addfile(info, io.BytesIO(data))
    return buffer.getvalue()


def linux_installer(key, title, marker):
    files = payload_files(key, title)
    installer_key = "auto-lumetra" if title.endswith("Help") else key
    header = ("#!/bin/sh\n# Sample installer of %s: %s\nPRODUCT_KEY=%s\nPRODUCT_DIR=%s\nMARKER=%s\nGUID='{%s}'\n"
              % (key, title, installer_key, product_dir(installer_key if installer_key != "auto-lumetra" else "lumetra"),
                 marker, hashlib.md5(key.encode()).hexdigest()))
    body = program("product_installer.sh")
    payload = base64.encodebytes(tar_gz(files))
    data = header.encode() + body + b"\n__PAYLOAD_BELOW__\n" + payload
    return data, sum(len(v) for v in files.values())


def device_archive(path, filename):
    family = os.path.basename(path.rstrip("/"))
    lines = ["VELMOR_DEVICE_ARCHIVE 1", "family " + family, "archive " + filename]
    lines += ["device %s-%03d speed grades 6 7 8" % (family, i) for i in range(400)]
    return ("\n".join(lines) + "\n").encode()


def filler(name, size=65536):
    seed = hashlib.sha256(name.encode()).digest()
    return (seed * (size // len(seed) + 1))[:size]


def build_windows_programs(out_dir):
    """Cross-builds the stand-in Windows programs; {name: bytes of its .exe}."""
    names = ["product_setup", "product_uninstall", "lumetra_sh", "lureg", "vcredist"]
    if shutil.which(CROSS_COMPILER) is None:
        raise SystemExit("%s not found: install g++-mingw-w64-x86-64-posix (scripts/install-deps.sh)"
                         % CROSS_COMPILER)
    # Compiled and linked apart, so that a compiler cache can keep the compilation.
    launcher = ["ccache"] if shutil.which("ccache") else []

    def build(name):
        source = os.path.join(WINDOWS_PROGRAMS, name + ".cc")
        with open(source, encoding="utf-8") as f:
            entry = ["-municode"] if "wmain(" in f.read() else []
        obj, exe = os.path.join(out_dir, name + ".o"), os.path.join(out_dir, name + ".exe")
        for argv in (launcher + [CROSS_COMPILER, "-std=c++20", "-Os", "-DUNICODE", "-D_UNICODE", "-I",
                                 WINDOWS_PROGRAMS] + entry + ["-c", source, "-o", obj],
                     [CROSS_COMPILER] + entry + ["-s", "-static", obj, "-o", exe, "-lole32", "-luuid", "-lshell32"]):
            done = subprocess.run(argv, stderr=subprocess.PIPE)
            if done.returncode != 0:
                raise SystemExit("building %s.exe failed:\n%s" % (name, done.stderr.decode(errors="replace")))
        with open(exe, "rb") as f:
            return f.read()

    with concurrent.futures.ThreadPoolExecutor() as pool:
        programs = dict(zip(names, pool.map(build, names)))
    return programs


# The directory whose file "log" receives a Windows installer's progress lines.
def progress_dir(key):
    return {"sylvar": "lumetra/sylvar", "programmer": "luprogrammer", "lumetra_free": "lumetra"}.get(key, key)


def windows_guid(key):
    digest = hashlib.md5(key.encode()).hexdigest().upper()
    return "{%s-%s-%s-%s-%s}" % (digest[:8], digest[8:12], digest[12:16], digest[16:20], digest[20:32])


def with_overlay(program, settings, files=()):
    """A stand-in program with its settings and payload files appended (see stand_in.h)."""
    data = io.BytesIO()
    data.write(program + b"\n#VELMOR-SAMPLE-OVERLAY 1\n")
    for name, value in settings.items():
        data.write(("%s=%s\n" % (name, value)).encode())
    for name in sorted(files):
        data.write(("file %s %d\n" % (name, len(files[name]))).encode())
        data.write(files[name])
    return data.getvalue()


def windows_payload(key, title, programs):
    """The files a Windows product installer puts below its product directory."""
    if title.endswith("Help"):
        return {"help/index.html": b"<html><body>Lumetra help (sample)</body></html>\r\n"}
    files = {"readme_%s.txt" % key: ("%s: sample installation of %s\r\n" % (key, title)).encode()}
    if key in ("lumetra", "lumetra_free"):
        files.update({"bin/lumetra_sh.exe": programs["lumetra_sh"], "bin/lureg.exe": programs["lureg"],
                      "bin/lumetra.ini": ("edition=%s\r\n" % key).encode()})
        if key == "lumetra_free":
            files["bin/luvweid.fil"] = b"web edition\r\n"
    elif key in ("lumetra_64bit", "lumetra_free_64bit"):
        files["bin64/lureg.exe"] = programs["lureg"]
    elif key == "programmer":
        files["bin/lureg.exe"] = programs["lureg"]
    else:
        safe = re.sub(r"[^a-z0-9]+", "_", title.lower()).strip("_")
        files["bin/%s_%s.txt" % (key, safe)] = (title + " (sample)\r\n").encode()
    return files


def windows_installer(key, name, bits, title, marker, programs):
    """A stand-in NSIS installer of one package and the size of what it installs."""
    installer_key = "auto-lumetra" if title.endswith("Help") else key
    lumetra = installer_key == "auto-lumetra"
    files = windows_payload(key, title, programs)
    settings = {"key": installer_key, "product_dir": "lumetra" if lumetra else product_dir(key),
                "log_dir": "lumetra" if lumetra else progress_dir(key), "marker": "" if lumetra else marker,
                "guid": windows_guid(key), "name": name, "version": "12.1", "bits": bits or "32"}
    if not lumetra:
        uninstall_settings = {k: settings[k] for k in ("key", "product_dir", "log_dir", "guid", "bits")}
        files["uninstall_%s.exe" % key] = with_overlay(programs["product_uninstall"], uninstall_settings)
    return with_overlay(programs["product_setup"], settings, files), sum(len(v) for v in files.values())


def file_content(platform, key, title, marker, path, filename, fmt, product=None, programs=None):
    """(bytes, install size, executable) of one file of the release."""
    if fmt == "exe" and platform == "linux":
        data, unpacked = linux_installer(key, title, marker)
        return data, unpacked, True
    if fmt == "exe" and programs:
        data, unpacked = windows_installer(key, product["name"], product["bits"], title, marker, programs)
        return data, unpacked, False
    if fmt == "exe":
        text = ("Placeholder for the Windows installer %s of %s; Windows installers do not run "
                "on this machine.\n" % (filename, title)).encode()
        return text + filler(filename, 32768), 3 * 32768, False
    if fmt == "lda":
        data = device_archive(path, filename)
        return data, len(data), False
    if fmt == "bypass_exe":
        return tool_script(filename, filename + " (sample repair tool)") + b"#" + filler(filename, 4096).hex().encode() + b"\n", 0, True
    return filler(filename), 0, False


def element(block, name):
    m = re.search(r"<%s>(.*?)</%s>" % (name, name), block, re.S)
    return m.group(1).strip() if m else ""


def set_element(block, name, value):
    if re.search(r"<%s>.*?</%s>" % (name, name), block, re.S):
        return re.sub(r"<%s>.*?</%s>" % (name, name), "<%s>%s</%s>" % (name, value, name), block, count=1, flags=re.S)
    indent = re.search(r"\n(\s*)<filename>", block).group(1)
    return block.replace("</file>", "  <%s>%s</%s>\n%s</file>" % (name, value, name, indent[:-2]), 1)


def write(path, data, executable=False):
    os.makedirs(os.path.dirname(path), exist_ok=True)
    with open(path, "wb") as f:
        f.write(data)
    if executable:
        os.chmod(path, os.stat(path).st_mode | stat.S_IXUSR | stat.S_IXGRP | stat.S_IXOTH)


def build_platform(platform, out, base_url, programs=None):
    with open(os.path.join(RELEASE, "velmor_installer_%s.xml" % platform), encoding="utf-8") as f:
        catalogue = f.read()
    source = os.path.join(out, "source", platform)
    made = {}            # (path, filename) -> (data, install size, executable)
    descriptions = {}    # key -> (name, [(title, [(path, filename, size)])])

    def product_block(m):
        block = m.group(0)
        key = re.search(r'key="([^"]+)"', block).group(1)
        name = re.search(r'name="([^"]*)"', block).group(1)
        bits = re.search(r'bit="([^"]*)"', block)
        product = {"name": name, "bits": bits.group(1) if bits else ""}
        marker = element(block, "instanceguid")
        packages = []

        def package_block(pm):
            pblock = pm.group(0)
            title = element(pblock, "title")
            files = []

            def file_block(fm):
                fblock = fm.group(0)
                path, filename, fmt = element(fblock, "path"), element(fblock, "filename"), element(fblock, "format")
                ident = (path, filename)
                if ident not in made:
                    made[ident] = file_content(platform, key, title, marker, path, filename, fmt, product, programs)
                data, unpacked, _ = made[ident]
                files.append((path, filename, len(data)))
                fblock = set_element(fblock, "size", str(len(data)))
                if "<install_size>" in fblock:
                    fblock = set_element(fblock, "install_size", str(unpacked))
                return set_element(fblock, "md5sum", hashlib.md5(data).hexdigest())

            pblock = re.sub(r"<file>.*?</file>", file_block, pblock, flags=re.S)
            packages.append((title, files))
            return pblock

        block = re.sub(r"<package\b.*?</package>", package_block, block, flags=re.S)
        descriptions[key] = (name, packages)
        return block

    catalogue = re.sub(r"<product\b.*?</product>", product_block, catalogue, flags=re.S)
    if base_url:
        catalogue = catalogue.replace(SERVER, base_url)

    for (path, filename), (data, _, executable) in made.items():
        write(os.path.join(source, path, filename), data, executable)
    for key, (name, packages) in descriptions.items():
        if key in ("devices", "devices_free"):
            continue  # device support is checked by its archives, not by a description
        xml = ['<?xml version="1.0" encoding="UTF-8"?>', "<velmor_installer>",
               '  <product key="%s" name="%s">' % (key, name)]
        for title, files in packages:
            xml.append("    <package>\n      <title>%s</title>" % title)
            for path, filename, size in files:
                xml.append("      <file><path>%s</path><filename>%s</filename><size>%d</size></file>"
                           % (path, filename, size))
            xml.append("    </package>")
        xml += ["  </product>", "</velmor_installer>", ""]
        write(os.path.join(source, "%s_installer" % platform, key, key + ".xml"), "\n".join(xml).encode())

    write(os.path.join(out, "installer", "velmor_installer_%s.xml" % platform), catalogue.encode())
    download = urlparse(element(catalogue, "download_url")).path.strip("/")
    for (path, filename), (data, _, executable) in made.items():
        write(os.path.join(out, "htdocs", download, path, filename), data, executable)
    return catalogue


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("out", help="directory to build into (replaced)")
    parser.add_argument("--base-url", help="address that replaces " + SERVER)
    parser.add_argument("--platform", choices=["windows"],
                        help="build only that platform's release, with programs that run there")
    args = parser.parse_args()
    base_url = args.base_url.rstrip("/") if args.base_url else None
    out = os.path.abspath(args.out)
    shutil.rmtree(out, ignore_errors=True)

    programs = None
    if args.platform == "windows":
        with tempfile.TemporaryDirectory() as build_dir:
            programs = build_windows_programs(build_dir)
        catalogues = {"windows": build_platform("windows", out, base_url, programs)}
        write(os.path.join(out, "installer", "vcredist_x86.exe"), programs["vcredist"])
        write(os.path.join(out, "installer", "vcredist_x64.exe"), programs["vcredist"])
    else:
        catalogues = {p: build_platform(p, out, base_url) for p in ("linux", "windows")}
    with open(os.path.join(RELEASE, "release.xml"), encoding="utf-8") as f:
        release = f.read()
    if base_url:
        release = release.replace(SERVER, base_url)
    write(os.path.join(out, "installer", "release.xml"), release.encode())
    # Everything else beside the catalogues goes as it is, so a picture added to the
    # release is never missing from a built one.
    written = {"release.xml"} | {"velmor_installer_%s.xml" % p for p in catalogues}
    for name in sorted(os.listdir(RELEASE)):
        if name not in written and os.path.isfile(os.path.join(RELEASE, name)):
            shutil.copy(os.path.join(RELEASE, name), os.path.join(out, "installer", name))

    # A MATLAB for the DSP tool's set-up to be pointed at.
    if programs is None:
        write(os.path.join(out, "matlab", "bin", "matlab"), program("matlab.sh"), executable=True)
        write(os.path.join(out, "matlab", "bin", ".matlab7rc.sh"), b"# Stand-in MATLAB start-up script\n")

    # The server answers the catalogue address with the Linux catalogue (the Windows one
    # for a Windows release), and every connection-test address with a short text.
    write(os.path.join(out, "htdocs", urlparse(element(release, "xml_url")).path.strip("/")),
          catalogues.get("linux", catalogues["windows"]).encode())
    for url in re.findall(r'<url type="test">(.*?)</url>', release):
        write(os.path.join(out, "htdocs", urlparse(url).path.strip("/")), b"OK\n")
    print(out)


if __name__ == "__main__":
    main()
