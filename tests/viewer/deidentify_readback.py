#!/usr/bin/python3
"""Reads de-identified files back with independent readers.

    deidentify_readback.py ORIGINAL OUTPUT [ORIGINAL OUTPUT ...]

For each pair: dcmdump (DCMTK) reads OUTPUT without an error or warning;
pydicom reads every element of it at every depth; Patient Identity Removed
is "YES"; the pixel data equals the original's; and every top-level element
the profile does not list has the original's value. Exit code 1 on the
first difference, with a message.
"""
import os
import subprocess
import sys

import pydicom
from pydicom.tag import Tag

HERE = os.path.dirname(os.path.abspath(__file__))
PROFILE = os.path.join(HERE, "..", "..", "tools", "deidentify", "profile.tsv")
ADDED = {Tag(0x0012, 0x0062), Tag(0x0012, 0x0063), Tag(0x0012, 0x0064), Tag(0x0028, 0x0303)}


def listed_rules():
    exact, masked = set(), []
    for line in open(PROFILE, encoding="utf-8"):
        if line.startswith("#") or not line.strip():
            continue
        text = line.split("\t")[0][1:-1].replace(",", "")
        if "x" in text:
            masked.append((int(text.replace("x", "0"), 16), int("".join("0" if c == "x" else "F" for c in text), 16)))
        else:
            exact.add(int(text, 16))
    return exact, masked


def main(args):
    exact, masked = listed_rules()

    def listed(tag):
        return tag in exact or any((tag & m) == t for t, m in masked)

    for original, output in zip(args[::2], args[1::2]):
        dump = subprocess.run(["dcmdump", "-q", output], capture_output=True, text=True)
        if dump.returncode != 0 or dump.stderr.strip():
            sys.exit(f"{output}: dcmdump: {dump.returncode} {dump.stderr.strip()}")
        ds = pydicom.dcmread(output)
        for elem in ds.iterall():
            elem.value  # converts every value, at every depth
        if ds.get("PatientIdentityRemoved") != "YES":
            sys.exit(f"{output}: Patient Identity Removed is {ds.get('PatientIdentityRemoved')!r}")
        orig = pydicom.dcmread(original)
        if ds.PixelData != orig.PixelData:
            sys.exit(f"{output}: pixel data differs")
        for elem in orig:
            tag = int(elem.tag)
            if listed(tag) or elem.tag.is_private or elem.tag.element == 0 or elem.tag in ADDED or elem.VR == "SQ":
                continue
            if elem.tag not in ds or ds[elem.tag].value != elem.value:
                sys.exit(f"{output}: {elem.tag} {elem.keyword} not kept")
    print(f"read back {len(args) // 2} files")


if __name__ == "__main__":
    main(sys.argv[1:])
