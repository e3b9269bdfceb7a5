#!/usr/bin/env python3
"""The kelo program as scripts use it: options before or after the files,
help on every command, checked values (exit 2 naming the option), --json
against the documented fields, several files as JSON Lines, and --plot.

usage: command_line_test.py KELO SCHEMA_DIR
"""
import json
import os
import subprocess
import sys
import tempfile
import xml.etree.ElementTree as ET

KELO, SCHEMAS = sys.argv[1], sys.argv[2]
failures = []


def check(ok, what):
    if not ok:
        failures.append(what)
        print("FAIL:", what, file=sys.stderr)


def kelo(*args, cwd=None):
    env = dict(os.environ, QT_QPA_PLATFORM="offscreen")
    p = subprocess.run([KELO, *args], capture_output=True, cwd=cwd, env=env)
    return p.returncode, p.stdout.decode("utf-8", "replace"), p.stderr.decode("utf-8", "replace")


def schema_errors(value, schema, path="$"):
    """The schema's "required", "type" and "const" checked recursively: enough
    for the documented fields without a third-party validator."""
    errors = []
    types = schema.get("type")
    if types is not None:
        types = types if isinstance(types, list) else [types]
        pytypes = {"object": dict, "array": list, "string": str, "boolean": bool, "null": type(None),
                   "integer": int, "number": (int, float)}
        ok = any(isinstance(value, pytypes[t]) and not (t in ("integer", "number") and isinstance(value, bool))
                 for t in types)
        if not ok:
            errors.append(f"{path}: {value!r} is not {types}")
            return errors
    if "const" in schema and value != schema["const"]:
        errors.append(f"{path}: {value!r} is not {schema['const']!r}")
    if isinstance(value, dict):
        for key in schema.get("required", []):
            if key not in value:
                errors.append(f"{path}: missing {key}")
        for key, sub in schema.get("properties", {}).items():
            if key in value:
                errors += schema_errors(value[key], sub, f"{path}.{key}")
    if isinstance(value, list) and "items" in schema:
        for i, item in enumerate(value):
            errors += schema_errors(item, schema["items"], f"{path}[{i}]")
    return errors


def parse_tsv(text):
    return [line.split("\t") for line in text.split("\r\n") if line]


with tempfile.TemporaryDirectory() as tmp:
    def f(name):
        return os.path.join(tmp, name)

    assert kelo("phantom", "slit", "-o", f("slit.dcm"), "--size", "256", "64", "--sigma", "0.15", "--noise", "5")[0] == 0
    assert kelo("phantom", "flat", "-o", f("flat.dcm"), "--size", "300", "300")[0] == 0
    assert kelo("phantom", "chart", "-o", f("chart.dcm"), "--pitch", "0.175")[0] == 0
    assert kelo("phantom", "edge", "-o", f("edge.dcm"))[0] == 0
    os.mkdir(f("deid"))

    slit, flat, chart, edge = f("slit.dcm"), f("flat.dcm"), f("chart.dcm"), f("edge.dcm")
    fixtures = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "data", "dicom")
    study1, study2 = os.path.join(fixtures, "deid_study_1.dcm"), os.path.join(fixtures, "deid_study_2.dcm")
    secret = ["--secret-file", f("deid.key")]
    # command: (file, options) -- the options as a script would write them.
    commands = {
        "info": (slit, []),
        "dump": (slit, []),
        "stats": (flat, ["--roi", "150", "150", "20", "10", "--hist"]),
        "profile": (slit, ["--from", "100", "10", "--to", "150", "10"]),
        "mtf-psf": (slit, ["--roi", "127", "31", "256", "64", "--pixel-size", "0.1"]),
        "nps1d": (flat, ["--roi", "150", "150", "256", "256", "--pixel-size", "0.1"]),
        "nps2d": (flat, ["--center", "150", "150", "--pixel-size", "0.1"]),
        "chart-mtf": (chart, ["--pixel-size", "0.175"]),
        "drc": (flat, ["-o", f("drc.dcm"), "--upper", "1200", "--lower", "800", "--radius", "5"]),
        "render": (slit, ["-o", f("view.png")]),
        "roi-dump": (flat, ["--roi", "10", "10", "4", "4", "-o", f("roi.raw")]),
        "edge-mtf": (edge, ["--roi", "127", "127", "200", "200", "--pixel-size", "0.1", "--window", "hann"]),
        "deidentify": (study1, ["-o", f("deid"), "--keep-device", "--keep-dates-shifted", "-3", *secret]),
    }
    # The commands whose output is JSON with --json (deidentify writes files).
    json_commands = [name for name in commands if name != "deidentify"]

    # Options before and after the file give the same output.
    for name, (path, options) in commands.items():
        after = kelo(name, path, *options)
        before = kelo(name, *options, path)
        check(after[0] == 0, f"{name} FILE OPTIONS exits 0 ({after[2].strip()})")
        check(before[:2] == after[:2], f"{name} OPTIONS FILE gives the output of {name} FILE OPTIONS")
    edge_args = ["--size", "300", "200", "--angle", "-4", "--horizontal", "--truth"]
    check(kelo("phantom", "edge", *edge_args) == kelo("phantom", *edge_args, "edge"), "phantom edge: options in any order")

    # Bad values: exit 2 and a message that names the option.
    bad = [
        ("stats", [slit, "--roi", "1", "2", "x", "4"], "--roi"),
        ("stats", [slit, "--roi", "1", "2", "3"], "--roi"),
        ("stats", [slit, "--roi", "1", "2", "3", "4", "--mode", "jpeg"], "--mode"),
        ("info", [slit, "--size", "0"], "--size"),
        ("profile", [slit, "--from", "1", "--to", "2", "3"], "--from"),
        ("mtf-psf", [slit, "--roi", "1", "2", "3", "4", "--pixel-size", "0"], "--pixel-size"),
        ("mtf-psf", [slit, "--roi", "1", "2", "3", "4", "--pixel-size", "0.1", "--lines", "101"], "--lines"),
        ("mtf-psf", [slit, "--roi", "1", "2", "3", "4", "--pixel-size", "0.1", "--list", "psf"], "--list"),
        ("mtf-psf", [slit, "--roi", "1", "2", "3", "4"], "--pixel-size"),
        ("nps1d", [flat, "--roi", "1", "2", "3", "4", "--pixel-size", "0.1", "--direction", "z"], "--direction"),
        ("nps1d", [flat, "--roi", "1", "2", "3", "4", "--pixel-size", "0.1", "--modality", "log"], "--modality"),
        ("nps2d", [flat, "--center", "1", "2", "--pixel-size", "0.1", "--order", "7"], "--order"),
        ("chart-mtf", [chart, "--pixel-size", "abc"], "--pixel-size"),
        ("chart-mtf", [chart, "--pixel-size", "0.175", "--corners", "1", "2"], "--corners"),
        ("drc", [flat, "-o", f("x.dcm"), "--upper", "1", "--lower", "0", "--radius", "3.5"], "--radius"),
        ("render", [slit, "-o", f("v.jpg")], "-o"),
        ("phantom", ["slit", "--truth", "--seed", "-1"], "--seed"),
        ("phantom", ["chart", "--truth", "--size", "10"], "--size"),
        ("stats", [slit, "--roi", "1", "2", "3", "4", "--bogus"], "--bogus"),
        ("edge-mtf", [edge, "--roi", "127", "127", "200", "200"], "--pixel-size"),
        ("edge-mtf", [edge, "--roi", "127", "127", "200", "200", "--pixel-size", "-0.1"], "--pixel-size"),
        ("edge-mtf", [edge, "--roi", "127", "127", "200", "200", "--pixel-size", "0.1", "--bin", "0.01"], "--bin"),
        ("edge-mtf", [edge, "--roi", "127", "127", "200", "200", "--pixel-size", "0.1", "--bin", "x"], "--bin"),
        ("edge-mtf", [edge, "--roi", "127", "127", "200", "200", "--pixel-size", "0.1", "--window", "tukey"], "--window"),
        ("phantom", ["edge", "--truth", "--angle", "three"], "--angle"),
        ("phantom", ["edge", "--truth", "--mean", "500"], "--mean"),
        ("phantom", ["flat", "--truth", "--mean-dark", "500"], "--mean-dark"),
        ("phantom", ["chart", "--truth", "--mean-bright", "500"], "--mean-bright"),
        ("deidentify", [study1, *secret], "-o"),
        ("deidentify", [study1, "-o", f("deid"), "--keep-dates-shifted", "1.5", *secret], "--keep-dates-shifted"),
    ]
    for name, args, option in bad:
        code, out, err = kelo(name, *args)
        check(code == 2 and option in err, f"kelo {name} {' '.join(args)}: exit 2 naming {option} (got {code}: {err.strip()})")
    check(kelo("stats", f("missing.dcm"), "--roi", "1", "1", "2", "2")[0] == 1, "a missing file exits 1")

    # Help: the main list one line per command, every command's own help.
    code, out, err = kelo("--help")
    check(code == 0 and out.endswith("\n"), "kelo --help exits 0 and ends with a newline")
    listed = [line.split()[0] for line in out.split("Subcommands:\n")[1].split("\n\n")[0].splitlines()]
    check(set(commands) <= set(listed) and {"phantom", "dict", "anonymize"} <= set(listed), "kelo --help lists every command")
    for name in listed:
        code, out, err = kelo(name, "--help")
        check(code == 0 and f"kelo {name}" in out, f"kelo {name} --help")
        # Every option described, with a unit or a default where it has one.
        for line in out.splitlines():
            if line.strip().startswith("--") and "REQUIRED" not in line:
                check(len(line.split(None, 2)) >= 2, f"kelo {name} --help describes {line.split()[0]}")

    # --json: parses with Python's own parser and has the documented fields.
    results = {}
    for name in json_commands:
        path, options = commands[name]
        code, out, err = kelo(name, path, *options, "--json")
        check(code == 0, f"{name} --json exits 0 ({err.strip()})")
        lines = out.splitlines()
        check(len(lines) == 1, f"{name} --json prints one line")
        try:
            obj = json.loads(lines[0], parse_constant=lambda c: failures.append(f"{name}: {c} in JSON"))
        except (ValueError, IndexError) as e:
            check(False, f"{name} --json parses ({e})")
            continue
        with open(os.path.join(SCHEMAS, name + ".schema.json"), encoding="utf-8") as s:
            for e in schema_errors(obj, json.load(s)):
                check(False, f"{name} --json: {e}")
        results[name] = obj

    # The JSON's figures are the text lists' figures.
    tsv = kelo("mtf-psf", *commands["mtf-psf"][1], slit)[1]
    header = dict(part.split("=") for part in tsv.split("\r\n")[0].split()[2:] if "=" in part)
    m = results["mtf-psf"]
    check(float(header["50%MTF"]) == m["summary"]["mtf50_cycles_per_mm"], "mtf-psf 50% MTF: JSON = TSV")
    check(float(header["10%MTF"]) == m["summary"]["mtf10_cycles_per_mm"], "mtf-psf 10% MTF: JSON = TSV")
    fwhm = kelo("mtf-psf", *commands["mtf-psf"][1], slit)[2]
    check(f"FWHM: {m['summary']['fwhm_text']}" in fwhm, "mtf-psf FWHM: JSON = stderr")

    rows = parse_tsv(kelo("nps1d", flat, *commands["nps1d"][1])[1])[1:]
    n = results["nps1d"]["results"]
    check([float(r[0]) for r in rows] == n["frequency_cycles_per_mm"] and [float(r[1]) for r in rows] == n["nps_mm2"],
          "nps1d Result list: JSON = TSV")

    rows = [r for r in parse_tsv(kelo("nps2d", flat, *commands["nps2d"][1])[1])[4:]]
    n = results["nps2d"]["results"]
    check([float(r[1]) for r in rows] == n["nps_horizontal_mm2"] and [float(r[2]) for r in rows] == n["nps_vertical_mm2"],
          "nps2d report table: JSON = TSV")

    code, out, err = kelo("chart-mtf", chart, *commands["chart-mtf"][1])
    rows = parse_tsv(out)[4:]
    c = results["chart-mtf"]
    check([float(r[1]) for r in rows] == c["results"]["mtf"], "chart-mtf MTF list: JSON = TSV")
    corners = [int(v) for v in err.split("corners:")[1].split("\n")[0].split()]
    check(sum(c["summary"]["corners_reduced_px"], []) == corners, "chart-mtf corners: JSON = stderr")

    # Edge MTF: the JSON's figures are the list's, the warnings the stderr's.
    code, out, err = kelo("edge-mtf", edge, *commands["edge-mtf"][1])
    named = dict(r[:2] for r in parse_tsv(out) if len(r) == 2)
    e = results["edge-mtf"]
    check(float(named["50%MTF cycles/mm"]) == e["summary"]["mtf50_cycles_per_mm"], "edge-mtf 50% MTF: JSON = TSV")
    check(float(named["10%MTF cycles/mm"]) == e["summary"]["mtf10_cycles_per_mm"], "edge-mtf 10% MTF: JSON = TSV")
    check(float(named["angle deg"]) == e["summary"]["angle_deg"], "edge-mtf angle: JSON = TSV")
    check(e["warnings"] == [] and "warning" not in err, "edge-mtf: a clean edge warns of nothing")
    check(e["parameters"]["roi_pixels"] == {"left": 28, "top": 28, "width": 200, "height": 200},
          "edge-mtf --roi places the ROI as the other commands do")
    # A warning (tilt under 1 degree) reaches stderr and the JSON; the result stands.
    kelo("phantom", "edge", "-o", f("edge_flat.dcm"), "--angle", "0.5")
    code, out, err = kelo("edge-mtf", f("edge_flat.dcm"), *commands["edge-mtf"][1])
    code_j, out_j, _ = kelo("edge-mtf", f("edge_flat.dcm"), *commands["edge-mtf"][1], "--json")
    warned = json.loads(out_j)["warnings"] if code_j == 0 else []
    check(code == 0 and "warning" in err and len(warned) >= 1 and all(w in err for w in warned) and "\twarning\t" not in out
          and any(r[0] == "warning" for r in parse_tsv(out)), f"edge-mtf warning on stderr and in JSON ({err.strip()})")
    # No edge: refused, exit 1.
    code, out, err = kelo("edge-mtf", flat, "--roi", "150", "150", "100", "100", "--pixel-size", "0.1")
    check(code == 1 and out == "" and "edge" in err, f"edge-mtf on a flat field is refused ({err.strip()})")

    # Round trip: the edge phantom's truth recovered by edge-mtf, MTF50 within 0.5 %.
    for extra, roi in [([], ["127", "127", "200", "200"]),
                       (["--horizontal", "--angle", "-5", "--sigma", "0.15", "--pitch", "0.15", "--size", "300", "240"],
                        ["149", "119", "220", "200"])]:
        kelo("phantom", "edge", "-o", f("rt.raw"), *extra)
        truth = json.loads(kelo("phantom", "edge", "--json", *extra)[1])
        size = [str(truth["width"]), str(truth["height"])]
        code, out, err = kelo("edge-mtf", f("rt.raw"), "--size", " ".join(size), "--roi", *roi,
                              "--pixel-size", str(truth["pitch_mm"]), "--json")
        got = json.loads(out)["summary"] if code == 0 else {}
        want = truth["mtf50_cycles_per_mm"]
        check(code == 0 and abs(got["mtf50_cycles_per_mm"] - want) <= 0.005 * want
              and abs(got["angle_deg"] - truth["angle_deg"]) < 0.02,
              f"phantom edge {' '.join(extra)} -> edge-mtf: MTF50 {got.get('mtf50_cycles_per_mm')} vs truth {want} ({err.strip()})")

    # De-identification: one UID mapping across files and runs, a refused
    # file written nowhere, the others still written.
    def uids(path):
        rows = json.loads(kelo("dump", path, "--json")[1])["results"]["rows"]
        tag = lambda r: (int(r["Grou"].strip(), 16), int(r["Elem"].strip(), 16))
        return {tag(r): str(r["Data"]).strip(" \0") for r in rows
                if r["VR"] == "UI" and tag(r) in {(0x20, 0xD), (0x20, 0xE), (8, 0x18)}}
    truncated = os.path.join(fixtures, "deid_truncated.dcm")
    os.mkdir(f("deid2"))
    code, out, err = kelo("deidentify", study1, truncated, study2, "-o", f("deid2"), *secret)
    lines = parse_tsv(out)
    check(code == 1 and [l[0] for l in lines if l[0] != "warning"] == ["written", "refused", "written"]
          and "deid_truncated.dcm" in err, f"deidentify: the refused file reported in order, exit 1 ({out!r})")
    check(sorted(os.listdir(f("deid2"))) == ["deid_study_1.dcm", "deid_study_2.dcm"], "deidentify writes nothing for a refused file")
    before, after = [uids(p) for p in (study1, study2)], [uids(f("deid2/" + n)) for n in ("deid_study_1.dcm", "deid_study_2.dcm")]
    study = (0x20, 0xD)
    check(len(after[0]) == 3 and after[0][study] == after[1][study] and after[0][study] != before[0][study]
          and after[0][(8, 0x18)] != after[1][(8, 0x18)],
          f"deidentify: one study stays one new study ({before} -> {after})")
    os.mkdir(f("deid3"))
    code, out, err = kelo("deidentify", study2, "-o", f("deid3"), "--report", *secret)
    check(code == 0 and uids(f("deid3/deid_study_2.dcm")) == after[1], "deidentify: the same UIDs in a second run")
    check("\tRemoved" in out or "\tEmptied" in out, "deidentify --report prints the summary")
    key = open(f("deid.key"), "rb").read()
    check(len(key) >= 32 and key not in (out + err).encode() and key.hex() not in (out + err).lower(), "the secret is never printed")
    code, out, err = kelo("deidentify", study1, "-o", f("nowhere"), *secret)
    check(code == 1 and out == "", "deidentify into a missing folder exits 1")

    # The phantom's truth: its JSON fields are its TSV fields.
    code, out, err = kelo("phantom", "slit", "--json", "--sigma", "0.08")
    truth = json.loads(out)
    check(truth["phantom"] == "slit" and truth["command"] == "phantom" and truth["program"] == "kelo", "phantom --json header")
    fields = dict(r[:2] for r in parse_tsv(kelo("phantom", "slit", "--truth", "--sigma", "0.08")[1]) if len(r) == 2)
    check(float(fields["mtf50_cycles_per_mm"]) == truth["mtf50_cycles_per_mm"], "phantom truth MTF50: JSON = TSV")

    # Several files: JSON Lines in input order, a failure in its own line.
    code, out, err = kelo("mtf-psf", slit, f("missing.dcm"), slit, *commands["mtf-psf"][1], "--json")
    lines = [json.loads(line) for line in out.splitlines()]
    check(code == 1, "a failed file among several exits 1")
    check([l["input"]["file"] for l in lines] == [slit, f("missing.dcm"), slit], "JSON Lines in input order")
    check("error" in lines[1] and "error" not in lines[0] and "error" not in lines[2], "the failure in its own line")
    check(lines[0]["summary"] == lines[2]["summary"], "the same file measured twice gives the same figures")
    check(len([l for l in err.splitlines() if "missing.dcm" in l]) == 1 and "\r" not in err, "the failure on stderr, no progress off a terminal")
    # On a terminal, a progress line on stderr (cleared at the end); stdout unchanged.
    import pty
    master, slave = pty.openpty()
    p = subprocess.run([KELO, "mtf-psf", slit, slit, *commands["mtf-psf"][1], "--json"], stdout=subprocess.PIPE,
                       stderr=slave, env=dict(os.environ, QT_QPA_PLATFORM="offscreen"))
    os.close(slave)
    tty = b""
    try:
        while True:
            chunk = os.read(master, 4096)
            if not chunk:
                break
            tty += chunk
    except OSError:
        pass
    os.close(master)
    check(p.returncode == 0 and len(p.stdout.splitlines()) == 2, "progress leaves stdout to the JSON lines")
    check(b"2/2 files" in tty, f"a progress line on a terminal ({tty!r})")
    code, out, err = kelo("stats", flat, flat, "--roi", "150", "150", "20", "10")
    single = kelo("stats", flat, "--roi", "150", "150", "20", "10")[1]
    check(code == 0 and out == single + single, "several files without --json: each file's list in order")

    # --plot: the window's chart as PNG or SVG.
    for name in ["profile", "mtf-psf", "nps1d", "nps2d", "chart-mtf", "edge-mtf"]:
        path, options = commands[name]
        for ext in ["png", "svg"]:
            out_path = f(f"{name}.{ext}")
            code, out, err = kelo(name, path, *options, "--plot", out_path)
            check(code == 0 and os.path.exists(out_path), f"{name} --plot {ext} ({err.strip()})")
            if not os.path.exists(out_path):
                continue
            data = open(out_path, "rb").read()
            if ext == "png":
                check(data.startswith(b"\x89PNG\r\n\x1a\n") and len(data) > 2000, f"{name} --plot writes a PNG")
            else:
                root = ET.fromstring(data)
                check(len(root.findall("{http://www.w3.org/2000/svg}polyline")) > 2, f"{name} --plot SVG has lines")
    code, out, err = kelo("mtf-psf", slit, slit, *commands["mtf-psf"][1], "--plot", f("two.svg"))
    check(code == 0 and os.path.exists(f("two-1.svg")) and os.path.exists(f("two-2.svg")), "--plot with two files")
    code, out, err = kelo("mtf-psf", slit, *commands["mtf-psf"][1], "--plot", f("x.jpg"))
    check(code == 2 and "--plot" in err, "--plot refuses other formats")

if failures:
    print(f"{len(failures)} failure(s)", file=sys.stderr)
    sys.exit(1)
print("ok")
