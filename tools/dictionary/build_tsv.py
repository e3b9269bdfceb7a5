#!/usr/bin/env python3
"""(Re)build dictionary.tsv from published dictionary data and our Japanese names.

Inputs (all offline):
  - English names, VRs and the retired flag: pydicom's PS3.6 data dictionary
    (Debian package python3-pydicom, module pydicom._dicom_dict);
  - VR cross-check: DCMTK's data dictionary (Debian package libdcmtk17,
    /usr/share/libdcmtk17/dicom.dic), matched by keyword;
  - ACR-NEMA origin of retired elements: DCMTK's acrnema.dic;
  - Japanese names: ja_names.tsv (per tag, wins) and ja_glossary.tsv
    (words and phrases, used to compose the remaining names).

Usage:
  build_tsv.py [--check] [--pydicom-dict FILE] [--dcmtk-dir DIR]
With --check nothing is written; the exit code says whether dictionary.tsv
matches what the inputs give (so a hand edit of the TSV is noticed).
Unknown words in names that need a Japanese name are listed and stop the run.
"""

import argparse
import ast
import os
import re
import sys

HERE = os.path.dirname(os.path.abspath(__file__))

# Groups that occur in radiography (and the CT/MR/NM images a viewer meets
# beside them), with the print groups still in use. Groups that hold only
# retired elements (overlay box, print queue and content, results) are left
# out, and so are elements of draft supplements ("(Trial)").
GROUPS = [
    0x0002, 0x0004, 0x0008, 0x0010, 0x0012, 0x0018, 0x0020, 0x0028, 0x0032,
    0x0038, 0x0040, 0x0042, 0x0050, 0x0054, 0x0060, 0x0088, 0x0100, 0x0400,
    0x2000, 0x2010, 0x2020, 0x2030, 0x2050, 0x2100, 0x2110, 0x3002, 0x4000,
    0x4FFE, 0x5200, 0x5400, 0x5600, 0x7FE0, 0xFFFA, 0xFFFC, 0xFFFE,
]
# Repeating groups and elements kept (PS3.6 notation of pydicom's keys).
REPEATER_PREFIXES = ("50xx", "60xx", "002031", "002804", "002808")

# Elements 9000 and up of these groups belong to the enhanced multi-frame
# objects; only those that single-frame CT, MR and DX images carry as well
# are kept.
ENHANCED_GROUPS = (0x0008, 0x0018, 0x0020, 0x0028, 0x0040)
ENHANCED_KEPT = {
    0x00089007, 0x00189004, 0x00189005, 0x00189073, 0x00189087, 0x00189089,
    0x00189302, 0x00189303, 0x00189305, 0x00189306, 0x00189307, 0x00189309,
    0x00189310, 0x00189311, 0x00189313, 0x00189318, 0x00189323, 0x00189324,
    0x00189345, 0x00189346, 0x00209056, 0x00209057,
}
# Structured-report content items (0040,A000 and up) seen in image headers.
SR_KEPT = {
    0x0040A027, 0x0040A030, 0x0040A032, 0x0040A040, 0x0040A043, 0x0040A073,
    0x0040A075, 0x0040A088, 0x0040A120, 0x0040A121, 0x0040A122, 0x0040A123,
    0x0040A124, 0x0040A160, 0x0040A168, 0x0040A170, 0x0040A300, 0x0040A30A,
    0x0040A360, 0x0040A370, 0x0040A375, 0x0040A385, 0x0040A491, 0x0040A493,
    0x0040A504, 0x0040A730, 0x0040DB00,
}

# Radiopharmaceutical elements listed a second time (English name and VR);
# the lookup takes the first record of a tag, so the second is never seen.
DUPLICATED = (0x00181070, 0x00181071, 0x00181072, 0x00181073, 0x00181074)

# Records written in a layout of their own.
VR_NOTE = "注参照"  # item and delimitation tags have no VR; PS3.5 explains them
ABBREVIATED = {0x00185022: "MI"}
NO_VR_NAMES = {0x00400242}  # Japanese name and English name with a comma
SPLIT_NAMES = {0x00082229}  # both names split at their comma
VR_OVERRIDE = {0x7FE00010: "OW or OB"}
META_GROUPS = (0x0002, 0x0004)  # English name first


def load_pydicom(path):
    if path is None:
        try:
            import pydicom._dicom_dict as m  # noqa: F401
            path = m.__file__
        except ImportError:
            path = "/usr/lib/python3/dist-packages/pydicom/_dicom_dict.py"
    src = open(path, encoding="utf-8").read()
    tree = ast.parse(src)
    found = {}
    for node in tree.body:
        target = None
        if isinstance(node, ast.AnnAssign):
            target = node.target
        elif isinstance(node, ast.Assign):
            target = node.targets[0]
        if isinstance(target, ast.Name) and target.id in ("DicomDictionary", "RepeatersDictionary"):
            found[target.id] = ast.literal_eval(node.value)
    return found["DicomDictionary"], found["RepeatersDictionary"]


DIC_TAG = re.compile(r"^\(([0-9A-Fa-f]{4})(?:-(?:[ou]-)?([0-9A-Fa-f]{4}))?,"
                     r"([0-9A-Fa-f]{4})(?:-(?:[ou]-)?([0-9A-Fa-f]{4}))?\)$")


def load_dcmtk(path):
    """Entries of a DCMTK .dic file: (g_lo, g_hi, e_lo, e_hi, vr, name)."""
    out = []
    for line in open(path, encoding="latin-1"):
        if line.startswith("#") or not line.strip():
            continue
        f = line.rstrip("\n").split("\t")
        f = [x for x in f if x != ""]
        m = DIC_TAG.match(f[0])
        if not m:
            continue
        g0 = int(m.group(1), 16)
        g1 = int(m.group(2), 16) if m.group(2) else g0
        e0 = int(m.group(3), 16)
        e1 = int(m.group(4), 16) if m.group(4) else e0
        out.append((g0, g1, e0, e1, f[1], f[2]))
    return out


# DCMTK's VR codes for elements with more than one VR.
DCMTK_MULTI = {"px": "OB or OW", "ox": "OB or OW", "xs": "US or SS",
               "lt": "US or SS or OW", "na": "NONE", "up": "UL"}


def vr_matches(ps36, dcmtk):
    d = DCMTK_MULTI.get(dcmtk, dcmtk)
    if d == ps36:
        return True
    # dcmtk narrows a few multi-VR elements to one of their VRs
    return set(ps36.split(" or ")) <= set(d.split(" or ")) or d in ps36.split(" or ")


def load_tsv_pairs(path):
    pairs = []
    for n, line in enumerate(open(path, encoding="utf-8"), 1):
        line = line.rstrip("\n")
        if not line or line.startswith("#"):
            continue
        f = line.split("\t")
        if len(f) != 2 or not f[0]:
            sys.exit(f"{path}:{n}: expected two TAB-separated fields")
        pairs.append((f[0], f[1]))
    return pairs


# ---------------------------------------------------------------------------
# Japanese names composed from the glossary

UNIT_WORDS = {"ms", "mA", "mAs", "uA", "uAs", "us", "uS", "mm", "mGy", "dGy", "cm", "Gy", "mm2", "ms2"}


class Composer:
    def __init__(self, glossary):
        self.phrases = {}
        for en, ja in glossary:
            self.phrases[tuple(en.split(" "))] = ja
        self.maxlen = max(len(k) for k in self.phrases)
        self.unknown = {}

    def words(self, ws, name):
        """Translate a run of words by longest phrase match."""
        out = []
        i = 0
        while i < len(ws):
            for n in range(min(self.maxlen, len(ws) - i), 0, -1):
                key = tuple(ws[i:i + n])
                if key in self.phrases:
                    out.append(self.phrases[key])
                    i += n
                    break
            else:
                w = ws[i]
                if re.fullmatch(r"[A-Z0-9][A-Z0-9\-]*|[0-9]+[a-zA-Z]*|[a-z]", w) and not re.fullmatch(r"[A-Z][a-z].*", w):
                    out.append(w)  # acronyms, codes, numbers stay as they are
                else:
                    self.unknown.setdefault(w, name)
                    out.append(w)
                i += 1
        return self.join(out)

    @staticmethod
    def join(parts):
        s = ""
        for p in parts:
            if p == "":
                continue
            if s and re.match(r"[A-Za-z0-9]", p) and re.search(r"[A-Za-z0-9]$", s):
                s += "・"  # no space may stand inside a field
            s += p
        return s

    def compose(self, name):
        return self.comp(name.replace("/", " / ").split(), name)

    def covered(self, ws):
        """Positions inside a multi-word glossary phrase (never split there)."""
        cov = set()
        i = 0
        while i < len(ws):
            for n in range(min(self.maxlen, len(ws) - i), 1, -1):
                if tuple(ws[i:i + n]) in self.phrases:
                    cov.update(range(i, i + n))
                    i += n
                    break
            else:
                i += 1
        return cov

    def comp(self, ws, name):
        if not ws:
            return ""
        if tuple(ws) in self.phrases:
            return self.phrases[tuple(ws)]
        text = " ".join(ws)
        # parenthesised qualifier: "Data Collection Center (Patient)"
        m = re.fullmatch(r"(.*) \((.*)\)", text)
        if m:
            return self.compose(m.group(1)) + "（" + self.compose(m.group(2)) + "）"
        if ws[-1] == "Sequence" and len(ws) > 1:
            return self.comp(ws[:-1], name) + "シーケンス"
        if len(ws) > 2 and ws[-2] == "in" and ws[-1] in UNIT_WORDS:
            return self.comp(ws[:-2], name) + "（" + ws[-1] + "）"
        if ws[:2] == ["Number", "of"] and len(ws) > 2 and "in" not in ws[2:] and "for" not in ws[2:]:
            return self.comp(ws[2:], name) + "数"
        m = re.fullmatch(r"Distance (.*) to (.*)", text)
        if m:
            # the X-ray source: 線源, not the generic ソース
            a, b = (("線源" if x == "Source" else self.compose(x)) for x in m.groups())
            return a + b + "間距離"
        if ws[:2] == ["Reason", "for"] and len(ws) > 2:
            rest = ws[2:]
            if rest[0] == "the":
                rest = rest[1:]
            if rest[-1] == "Code":
                return self.comp(rest[:-1], name) + "理由コード"
            return self.comp(rest, name) + "理由"
        cov = self.covered(ws)
        for prep, glue in (("for", "用"), ("in", "内"), ("from", "からの"), ("on", "に関する"),
                           ("to", "への"), ("per", "あたり"), ("with", "付き"), ("by", "による"),
                           ("at", "時"), ("of", "")):
            idx = [i for i, w in enumerate(ws) if w == prep and i not in cov and 0 < i < len(ws) - 1]
            if idx:
                i = idx[-1] if prep == "of" else idx[0]
                return self.join([self.comp(ws[i + 1:], name), glue, self.comp(ws[:i], name)])
        return self.words(ws, name)


# ---------------------------------------------------------------------------

HEADER = """\
# KE-LO DICOM data dictionary: the source of src/viewer/dicom/dictionary_table.cpp.
#
# One record a line: the tag, then one to five fields, TAB-separated. Lines
# starting with '#' are comments. Regenerate the C++ table after any edit:
#     python3 tools/dictionary/generate.py
# This file itself is written by tools/dictionary/build_tsv.py (see README.md);
# edit ja_names.tsv or ja_glossary.tsv and rerun it rather than editing here.
#
# Tag: "(GGGG,EEEE)", upper-case hexadecimal; repeating groups and elements
# with lower-case "xx"/"x" as in PS3.6, e.g. "(60xx,3000)", "(0028,04x0)".
# Records are in ascending tag order (x read as 0). The lookup searches for
# hexadecimal keys only, so "xx" records are listed but never found.
#
# Field orders:
#   Japanese name, English name, VR            most elements
#   English name, Japanese name, VR            groups 0002 and 0004
#   English name followed by a comma           retired ACR-NEMA elements
#   English name, VR                           other retired elements, and the
#                                              second records of (0018,1070)
#                                              to (0018,1074) (the first counts)
#   English name, English name, VR             names that read the same (KVP)
#   Japanese name, English name, 注参照        items and delimiters (FFFE,Exxx),
#                                              which have no VR
#   Japanese name, English name with a comma   (0040,0242)
#   abbreviation, English name, VR             (0018,5022) MI
#   both names split at their comma, VR        (0008,2229), five fields
# The last two-character token of a record is its VR; readers of implicit VR
# files rely on it, so Japanese names hold no spaces. A field holding two VRs
# reads "OB or OW" (for Pixel Data "OW or OB").
#
# Sources: English names, VRs and retired status from the DICOM data
# dictionary PS3.6 as published in pydicom 2.3 (Debian python3-pydicom; PS3.6
# 2022), VRs checked against DCMTK 3.6.7 dicom.dic (Debian libdcmtk17, PS3.6
# 2022b); ACR-NEMA origin from DCMTK's acrnema.dic. Group lengths (gggg,0000)
# are listed for every group, as the dictionary did before they were retired.
# Japanese names are KE-LO's own: ja_names.tsv (per tag) and names composed
# from ja_glossary.tsv.
#
"""


def tag_text(g, e):
    return "(%04X,%04X)" % (g, e)


def sort_key(tag):
    return int(tag[1:5].replace("x", "0"), 16) << 16 | int(tag[6:10].replace("x", "0"), 16)


def main():
    ap = argparse.ArgumentParser()
    ap.add_argument("--check", action="store_true")
    ap.add_argument("--pydicom-dict")
    ap.add_argument("--dcmtk-dir", default="/usr/share/libdcmtk17")
    ap.add_argument("--out", default=os.path.join(HERE, "dictionary.tsv"))
    args = ap.parse_args()

    main_dict, repeaters = load_pydicom(args.pydicom_dict)
    dcmtk = load_dcmtk(os.path.join(args.dcmtk_dir, "dicom.dic"))
    acrnema = load_dcmtk(os.path.join(args.dcmtk_dir, "acrnema.dic"))
    dcmtk_vr = {}
    for g0, g1, e0, e1, vr, kw in dcmtk:
        dcmtk_vr.setdefault(kw[8:] if kw.startswith("RETIRED_") else kw, vr)

    def from_acrnema(tag):
        g = int(tag[1:5].replace("x", "0"), 16)
        e = int(tag[6:10].replace("x", "0"), 16)
        return any(g0 <= g <= g1 and e0 <= e <= e1 for g0, g1, e0, e1, _, _ in acrnema)

    ja_names = {}
    for k, v in load_tsv_pairs(os.path.join(HERE, "ja_names.tsv")):
        if k in ja_names:
            sys.exit(f"ja_names.tsv: {k} is given twice")
        ja_names[k] = v
    composer = Composer(load_tsv_pairs(os.path.join(HERE, "ja_glossary.tsv")))

    # (tag text, vr, English name, retired, keyword, numeric tag or None)
    entries = []
    for t in sorted(main_dict):
        g, e = t >> 16, t & 0xFFFF
        if g not in GROUPS:
            continue
        if g in ENHANCED_GROUPS and e >= 0x9000 and t not in ENHANCED_KEPT and t not in SR_KEPT:
            continue
        vr, _vm, name, retired, kw = main_dict[t]
        if retired and (name.endswith("(Trial)") or name in ("", "Retired-blank")):
            continue  # draft-supplement elements and unnamed placeholders
        entries.append((tag_text(g, e), vr, name, retired, kw, t))
    for key, (vr, _vm, name, retired, kw) in repeaters.items():
        if key.startswith(REPEATER_PREFIXES):
            entries.append(("(%s,%s)" % (key[:4], key[4:]), vr, name, retired, kw, None))
    # Group lengths: (0002,0000) is in the dictionary, the others were until
    # they were retired; older equipment still writes them.
    have = {x[0] for x in entries}
    for g in GROUPS:
        if g == 0xFFFE:
            continue  # items and delimiters are not a group of elements
        tag = tag_text(g, 0)
        if tag in have:
            entries = [x for x in entries if x[0] != tag]
        entries.append((tag, "UL", "Group Length", "", "GroupLength", g << 16))
    entries.sort(key=lambda x: sort_key(x[0]))

    problems = []
    records = []
    for tag, vr, name, retired, kw, t in entries:
        if kw in dcmtk_vr and not vr_matches(vr, dcmtk_vr[kw]):
            problems.append(f"VR of {tag} {kw}: {vr} here, {dcmtk_vr[kw]} in DCMTK")
        vr = VR_OVERRIDE.get(t, vr)
        g = int(tag[1:5].replace("x", "0"), 16)

        def ja():
            j = ja_names.get(tag) or composer.compose(name)
            if " " in j:
                sys.exit(f"{tag}: Japanese name {j!r} holds a space")
            return j

        if vr == "NONE":
            rec = [ja(), name, VR_NOTE]
        elif retired and t not in SPLIT_NAMES and tag not in ja_names:
            rec = [name + ","] if from_acrnema(tag) else [name, vr]
        elif t in ABBREVIATED:
            rec = [ABBREVIATED[t], name, vr]
        elif t in NO_VR_NAMES:
            rec = [ja(), name + ","]
        elif t in SPLIT_NAMES:
            j1, j2 = ja().split("、", 1)
            e1, e2 = name.split(", ", 1)
            rec = [j1 + "、", j2, e1 + ",", e2, vr]
        elif g in META_GROUPS:
            rec = [name, ja(), vr]
        else:
            rec = [ja(), name, vr]
        records.append([tag] + rec)
        if t in DUPLICATED:
            records.append([tag, name, vr])

    for k in sorted(set(ja_names) - {x[0] for x in entries}):
        problems.append(f"ja_names.tsv: {k} is not in the selection")
    for r in records:
        for f in r[1:]:
            if re.search(r"[\t\r\n]", f) or f != f.strip():
                sys.exit(f"{r[0]}: field {f!r} has a TAB, a line break or edge spaces")
    if composer.unknown:
        for w, n in sorted(composer.unknown.items()):
            print(f"unknown word: {w}\t({n})", file=sys.stderr)
        sys.exit(f"{len(composer.unknown)} words are not in ja_glossary.tsv")
    for p in problems:
        print("warning:", p, file=sys.stderr)

    text = HEADER + "".join("\t".join(r) + "\n" for r in records)
    if args.check:
        current = open(args.out, encoding="utf-8").read()
        if current != text:
            sys.exit(f"{args.out} differs from what build_tsv.py makes")
        print(f"{args.out} is up to date ({len(records)} records)")
        return
    with open(args.out, "w", encoding="utf-8", newline="\n") as f:
        f.write(text)
    groups = {r[0][1:5] for r in records}
    print(f"wrote {args.out}: {len(records)} records, {len(groups)} groups", file=sys.stderr)


if __name__ == "__main__":
    main()
