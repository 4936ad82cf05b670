#!/usr/bin/env python3
"""The role's reading of an installation: record, markers and the release's catalogue.

Usage: velmor_installation_test.py SOURCE_DIR   (exits 77 without ansible-core, unless CI is set)
"""
import os
import sys
import tempfile
import unittest

SOURCE_DIR = sys.argv.pop(1) if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..")
CATALOGUE = os.path.join(SOURCE_DIR, "sample", "release", "velmor_installer_linux.xml")
sys.path.insert(0, os.path.join(SOURCE_DIR, "deploy", "ansible", "roles", "velmor_suite", "library"))
try:
    import velmor_installation as vi
except ImportError as e:  # ansible.module_utils comes with ansible-core
    # ansible-core is installed for the system's Python, which another python3 on PATH may hide.
    if os.path.realpath(sys.executable) != os.path.realpath("/usr/bin/python3") and os.path.exists("/usr/bin/python3"):
        os.execv("/usr/bin/python3", ["/usr/bin/python3", os.path.abspath(__file__), SOURCE_DIR] + sys.argv[1:])
    if os.environ.get("CI"):
        raise
    print("SKIP: %s" % e)
    sys.exit(77)

LUMETRA = """[lumetra]
product_name = Lumetra Subscription Edition
version = 12.1
build = %(build)s
instanceguid = %(target)s/lumetra/linux/instanceguid.txt
install_date = 2026-12-15
components = ['Lumetra Subscription Edition', 'Lumetra Help', 'Lumetra Subscription Edition (64-bit)']

"""
SYLVAR_OLD_STYLE = """[sylvar]
product_name : Sylvar DSP Builder
; written by an earlier release
version : 12.1
build : 177
instanceguid = None
components = [u'Sylvar DSP Builder']

"""
DEVICES = """[devices]
product_name = Devices Subscription Edition
version = 12.1
build = 177
instanceguid = %(target)s/lumetra/devices/instanceguid.txt
components = %(components)s

"""
MARKERS = {
    "lumetra": "lumetra/linux/instanceguid.txt",
    "lumetra_64bit": "lumetra/linux64/instanceguid64.txt",
    "sylvar": "lumetra/sylvar/bin/instanceguid.txt",
    "devices": "lumetra/devices/instanceguid.txt",
}


def installation(target, sections, markers):
    os.makedirs(os.path.join(target, "installer"))
    with open(os.path.join(target, "installer", "velmor_installer.ini"), "w") as f:
        f.write("[Settings]\nlocal_install = True\ndestination_dir = %s\n\n" % target)
        f.write("".join(sections))
    for key in markers:
        path = os.path.join(target, MARKERS[key])
        os.makedirs(os.path.dirname(path), exist_ok=True)
        with open(path, "w") as f:
            f.write("{GUID}\n")


class InspectInstallation(unittest.TestCase):
    def test_cases(self):
        catalogue = vi.Catalogue(CATALOGUE)
        self.assertEqual((catalogue.version, catalogue.build), ("12.1", "177"))
        cases = [
            # name, sections (formatted with target/build/components), markers, products, families,
            # expected missing products, expected missing families
            ("same build, all markers", [LUMETRA], ["lumetra"], ["lumetra"], [], [], []),
            ("an older build", [LUMETRA % {"build": "150", "target": "%(target)s"}], ["lumetra"],
             ["lumetra"], [], ["lumetra"], []),
            ("marker gone", [LUMETRA], [], ["lumetra"], [], ["lumetra"], []),
            ("no record at all", None, [], ["lumetra", "sylvar"], [], ["lumetra", "sylvar"], []),
            ("colons, comments, None marker: the catalogue's marker counts", [SYLVAR_OLD_STYLE], ["sylvar"],
             ["sylvar"], [], [], []),
            ("64-bit part recorded in the Lumetra section", [LUMETRA], ["lumetra", "lumetra_64bit"],
             ["lumetra", "lumetra_64bit"], [], [], []),
            ("64-bit part without its own marker", [LUMETRA], ["lumetra"], ["lumetra_64bit"], [],
             ["lumetra_64bit"], []),
            ("families: one installed, one not", [DEVICES], ["devices"], ["devices"], ["Aster", " Corvan GX"],
             [], ["Corvan GX"]),
            ("families from a list literal that does not parse", [DEVICES.replace("%(components)s", "['Aster'")],
             ["devices"], ["devices"], ["Aster"], [], ["Aster"]),
        ]
        for name, sections, markers, products, families, missing, missing_families in cases:
            with self.subTest(name), tempfile.TemporaryDirectory() as work:
                target = os.path.join(work, "t")
                if sections is None:
                    os.makedirs(target)
                else:
                    values = {"target": target, "build": "177", "components": "[u'Aster', \"Corvan\"]"}
                    installation(target, [s % values if "%(" in s else s for s in sections], markers)
                result = vi.inspect_installation(target, catalogue, products, families)
                self.assertEqual(result["missing"], missing)
                self.assertEqual(result["missing_families"], missing_families)
                self.assertEqual(result["up_to_date"], not missing and not missing_families)

    def test_an_installed_product_needs_its_marker(self):
        with tempfile.TemporaryDirectory() as work:
            target = os.path.join(work, "t")
            values = {"target": target, "build": "177"}
            installation(target, [LUMETRA % values, SYLVAR_OLD_STYLE], ["sylvar"])
            result = vi.inspect_installation(target, vi.Catalogue(CATALOGUE), [], [])
            self.assertEqual(result["installed_products"], ["sylvar"])
            self.assertEqual(result["installed"]["sylvar"]["components"], ["Sylvar DSP Builder"])
            self.assertFalse(result["up_to_date"])  # nothing requested is never "up to date"


if __name__ == "__main__":
    unittest.main()
