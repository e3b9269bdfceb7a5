#!/usr/bin/env python3
"""Writes the peer table of BENCHMARKS.md from the JSON of one run of
scripts/bench-peers.sh: the text between the peer markers is replaced, the
rest of the file stays."""
import argparse
import json
import pathlib
import sys

BEGIN = "<!-- peer-table:begin (scripts/bench-peers.sh writes this part) -->"
END = "<!-- peer-table:end -->"

# program, benchmark name, operation, KE-LO counter, peer counter, peer, target
ROWS = [
    ("bench_drc", "BM_DrcVsOpenCvBlur/min_time:2.000/manual_time",
     "full-resolution DRC, 4180 x 5052, radius 30", "kelo_ms", "opencv_ms",
     "OpenCV `cv::blur` of the same int32 plane (61 x 61, mirrored border)", 1.5),
    ("bench_nps2d", "BM_Nps2dVsFftw/order:6/min_time:2.000/manual_time",
     "NPS 2D, 768 region, order 6", "kelo_ms", "fftw_ms",
     "FFTW r2c 2-D with the same detrend in double", 2.0),
    ("bench_nps2d", "BM_Nps2dVsFftw/order:2/min_time:2.000/manual_time",
     "NPS 2D, 768 region, order 2", "kelo_ms", "fftw_ms",
     "FFTW r2c 2-D with the same detrend in double", None),
    ("bench_nps1d", "BM_Nps1dVsFftw/min_time:2.000/manual_time",
     "NPS 1D, recommended parameters on 1024 x 1024 (625 segments of 512)", "kelo_ms", "fftw_ms",
     "the same strips and segments with FFTW r2c", 2.0),
    ("bench_dump", "BM_DumpVsDcmtk/min_time:2.000/manual_time",
     "tag dump of a 42 MB DICOM file (`kelo dump`'s road, in-process)", "kelo_ms", "dcmtk_ms",
     "dcmtk `loadFile` without values over 4 KiB and `print` (`dcmdump -M`)", 1.2),
    ("bench_load", "BM_LoadVsPlainRoad/min_time:2.000/manual_time",
     "load and first render, 4180 x 5052 raw", "load_ms", "plain_ms",
     "read + widen + 512 view in plain C++ with kept buffers", 1.2),
]


def main() -> int:
    ap = argparse.ArgumentParser()
    ap.add_argument("--results", required=True)
    ap.add_argument("--markdown", required=True)
    ap.add_argument("--started", required=True)
    ap.add_argument("--load-before", required=True)
    ap.add_argument("--load-after", required=True)
    ap.add_argument("--machine", required=True)
    a = ap.parse_args()

    results = {}
    for f in pathlib.Path(a.results).glob("*.json"):
        data = json.loads(f.read_text())
        for b in data.get("benchmarks", []):
            results[(f.stem, b["name"])] = b

    lines = [
        BEGIN,
        "",
        f"Run of {a.started} on {a.machine}; load average {a.load_before} before, "
        f"{a.load_after} after. Times are wall-clock means per iteration; each "
        "benchmark interleaves KE-LO and the peer, so the ratio is the figure to go by. "
        "\"CPU ratio\" compares the CPU time of the whole process (all threads) over the same "
        "iterations: the work done, which a busy machine disturbs far less than the wall clock; "
        "KE-LO's threads add to it, so it is the one-core view.",
        "",
        "| operation | KE-LO | peer | ratio | CPU ratio | target |",
        "|---|---|---|---|---|---|",
    ]
    for prog, name, op, ours, theirs, peer, target in ROWS:
        b = results.get((prog, name))
        if b is None:
            lines.append(f"| {op} | not run | {peer}: not built (library missing) | — | — | "
                         f"{'≤ ' + str(target) + 'x' if target else '—'} |")
            continue
        ratio = b["ratio"]
        mark = ""
        if target:
            mark = " (met)" if ratio <= target else " (**not met**)"
        cpu = b.get("ratio_cpu")
        cpu_text = f"{cpu:.2f}x" if cpu is not None else "—"
        lines.append(f"| {op} | {b[ours]:.1f} ms | {peer}: {b[theirs]:.1f} ms | {ratio:.2f}x | {cpu_text} | "
                     f"{'≤ ' + str(target) + 'x' + mark if target else '—'} |")
    lines += ["", END]

    md = pathlib.Path(a.markdown)
    text = md.read_text()
    if BEGIN in text and END in text:
        head, rest = text.split(BEGIN, 1)
        _, tail = rest.split(END, 1)
        text = head + "\n".join(lines) + tail
    else:
        text = text.rstrip("\n") + "\n\n" + "\n".join(lines) + "\n"
    md.write_text(text)
    return 0


if __name__ == "__main__":
    sys.exit(main())
