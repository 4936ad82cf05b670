#!/usr/bin/python
# -*- coding: utf-8 -*-
"""Reports what a Velmor installation directory holds; changes nothing."""

DOCUMENTATION = r"""
module: velmor_installation
short_description: Read the installation record and the products' markers of a Velmor installation
description:
  - Reads C(installer/velmor_installer.ini) below I(target) and checks every product's marker
    file. With a release's installer catalogue it also tells whether the requested products
    (and device families) are installed from that release's version and build.
  - Never changes anything; supports check mode.
options:
  target: {type: path, required: true, description: The installation directory.}
  catalogue: {type: path, description: "The release's installer catalogue (velmor_installer_linux.xml)."}
  products: {type: list, elements: str, default: [], description: Product keys requested.}
  families: {type: list, elements: str, default: [], description: Device family names requested.}
"""

RETURN = r"""
record: {description: Path of the installation record, type: str}
installed: {description: "Installed products (marker present): key -> product_name, version, build, components, marker", type: dict}
installed_products: {description: Keys of the installed products, in the record's order, type: list}
release: {description: "Version and build of the release in the catalogue", type: dict}
missing: {description: Requested products not installed from this release, type: list}
missing_families: {description: Requested families not installed, type: list}
up_to_date: {description: Every requested product and family is installed from this release, type: bool}
"""

import ast
import configparser
import os
import xml.etree.ElementTree as ElementTree

from ansible.module_utils.basic import AnsibleModule

RECORD = os.path.join("installer", "velmor_installer.ini")
SETTINGS = "Settings"
DEVICE_PRODUCTS = ("devices", "devices_free")


def read_record(path):
    """The record's sections as dicts; values "None" read as absent, as the installer reads them."""
    parser = configparser.ConfigParser(interpolation=None, strict=False, delimiters=("=", ":"),
                                       comment_prefixes=("#", ";"))
    parser.optionxform = str.lower
    with open(path, encoding="utf-8", errors="replace") as f:
        parser.read_file(f)
    sections = {}
    for name in parser.sections():
        sections[name] = {k: v.strip() for k, v in parser.items(name) if v.strip() != "None"}
    return sections


def read_components(text):
    """The list literal of `components`; anything else reads as an empty list."""
    try:
        value = ast.literal_eval(text or "[]")
    except (ValueError, SyntaxError, MemoryError, RecursionError):
        return []
    if not isinstance(value, list) or not all(isinstance(item, str) for item in value):
        return []
    return [item.strip() for item in value]


class Catalogue(object):
    def __init__(self, path):
        root = ElementTree.parse(path).getroot()
        self.products = {}
        self.order = []
        for product in root.iter("product"):
            key = product.get("key", "")
            guid = product.find("instanceguid")
            self.products[key] = {
                "parent": product.get("parent") or None,
                "instanceguid": (guid.text or "").strip() if guid is not None else "",
                "packages": [(p.findtext("title") or "").strip() for p in product.findall("package")],
            }
            self.order.append(key)
        first = root.find(".//product")
        self.version = first.get("version", "") if first is not None else ""
        self.build = first.get("build", "") if first is not None else ""


def marker_path(target, section, key, catalogue):
    """The product's marker: the record's absolute path, else the catalogue's, below the target."""
    if section.get("instanceguid"):
        return section["instanceguid"]
    if catalogue is not None and catalogue.products.get(key, {}).get("instanceguid"):
        return os.path.join(target, catalogue.products[key]["instanceguid"])
    return None


def inspect_installation(target, catalogue, products, families):
    record = os.path.join(target, RECORD)
    sections = read_record(record) if os.path.isfile(record) else {}
    installed = {}
    for key, section in sections.items():
        if key == SETTINGS:
            continue
        marker = marker_path(target, section, key, catalogue)
        if marker is None or not os.path.isfile(marker):
            continue
        installed[key] = {
            "product_name": section.get("product_name", ""),
            "version": section.get("version", ""),
            "build": section.get("build", ""),
            "components": read_components(section.get("components")),
            "marker": marker,
        }

    release = {"version": catalogue.version, "build": catalogue.build} if catalogue else {}
    missing = []
    for key in products:
        entry = installed.get(key)
        if entry is None and catalogue is not None:
            # A sub-product (the 64-bit part of Lumetra) is recorded in its parent's
            # section: its packages are listed there and its own marker exists.
            described = catalogue.products.get(key)
            parent = installed.get(described["parent"]) if described and described["parent"] else None
            own_marker = marker_path(target, {}, key, catalogue)
            if (parent is not None and own_marker and os.path.isfile(own_marker)
                    and all(p in parent["components"] for p in described["packages"])):
                entry = parent
        if entry is None or (release and (entry["version"], entry["build"]) !=
                             (release["version"], release["build"])):
            missing.append(key)

    device_keys = [k for k in products if k in DEVICE_PRODUCTS] or list(DEVICE_PRODUCTS)
    have = set()
    for key in device_keys:
        have.update(installed.get(key, {}).get("components", []))
    missing_families = [f for f in (f.strip() for f in families) if f and f not in have]

    return {
        "record": record,
        "installed": installed,
        "installed_products": list(installed),
        "release": release,
        "missing": missing,
        "missing_families": missing_families,
        "up_to_date": bool(products) and not missing and not missing_families,
    }


def main():
    module = AnsibleModule(
        argument_spec=dict(
            target=dict(type="path", required=True),
            catalogue=dict(type="path"),
            products=dict(type="list", elements="str", default=[]),
            families=dict(type="list", elements="str", default=[]),
        ),
        supports_check_mode=True,
    )
    params = module.params
    catalogue = None
    # Check mode before the release has reached this host: which build it brings is not
    # known yet, so the requested products count as missing.
    release_unknown = bool(params["catalogue"]) and module.check_mode and not os.path.exists(params["catalogue"])
    if params["catalogue"] and not release_unknown:
        try:
            catalogue = Catalogue(params["catalogue"])
        except (OSError, ElementTree.ParseError) as e:
            module.fail_json(msg="Cannot read the installer catalogue %s: %s" % (params["catalogue"], e))
        unknown = [k for k in params["products"] if k not in catalogue.products]
        if unknown:
            module.fail_json(msg="Unknown product keys %s; the catalogue %s lists: %s"
                             % (", ".join(unknown), params["catalogue"], ", ".join(catalogue.order)))
    try:
        result = inspect_installation(params["target"], catalogue, params["products"], params["families"])
    except (OSError, configparser.Error) as e:
        module.fail_json(msg="Cannot read the installation record below %s: %s" % (params["target"], e))
    if release_unknown:
        result.update(missing=list(params["products"]), up_to_date=False)
    module.exit_json(changed=False, **result)


if __name__ == "__main__":
    main()
