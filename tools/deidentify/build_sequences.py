#!/usr/bin/python3
"""Writes sequences.tsv: every tag PS3.6 gives the VR SQ, from the data
dictionary shipped in pydicom (Debian python3-pydicom), read as data.

    /usr/bin/python3 tools/deidentify/build_sequences.py          # rewrites sequences.tsv
    /usr/bin/python3 tools/deidentify/build_sequences.py --check  # matches pydicom's dictionary?

The de-identifier needs it for implicit VR files: a sequence of defined
length that KE-LO's own dictionary (a radiography subset) does not list
would otherwise be copied whole, items and all, without being looked into.
"""
import os
import sys

from pydicom.datadict import DicomDictionary

HERE = os.path.dirname(os.path.abspath(__file__))
OUT = os.path.join(HERE, "sequences.tsv")
HEADER = """# Every data element of PS3.6 whose VR is SQ (from pydicom's dictionary,
# see build_sequences.py): tag, keyword. The de-identifier walks their items
# in implicit VR files. Regenerate the C++ table after any edit:
#     python3 tools/deidentify/generate.py
"""


def text():
    rows = sorted((tag, entry[4]) for tag, entry in DicomDictionary.items() if entry[0] == "SQ")
    return HEADER + "".join(f"({t >> 16:04X},{t & 0xFFFF:04X})\t{kw}\n" for t, kw in rows)


def main():
    t = text()
    if "--check" in sys.argv:
        if open(OUT, encoding="utf-8").read() != t:
            sys.exit(f"{OUT} differs from pydicom's dictionary")
        print(f"{OUT} matches pydicom's dictionary")
        return
    with open(OUT, "w", encoding="utf-8", newline="\n") as f:
        f.write(t)
    print(f"wrote {OUT}")


if __name__ == "__main__":
    main()
