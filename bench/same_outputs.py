#!/usr/bin/env python3
"""Whether two builds' scans of one tree leave the same review folder behind.

Scans TREE once with each build's scan_once (a review folder under a temporary folder each) and
compares the twelve report and log files byte for byte, after putting what must differ between
two scans in a neutral form: the review folder's path, the scan id and the scan's own times
(started_at, completed_at, the times that begin log lines). Prints one line per file and exits
with 1 when any differs. A first, untimed scan comes before: reading a file can set its access
time, which the records hold, so two scans agree only once every hashed file has been read.

    bench/same_outputs.py TREE BUILD_A/scan_once BUILD_B/scan_once

scan_once is a benchmark program, built only when asked for:
scripts/build Release -DQUILLMERE_BENCHMARKS=ON scan_once
"""
import json
import os
import re
import shutil
import subprocess
import sys
import tempfile

ID = re.compile(rb"\d{4}-\d\d-\d\d_\d\d-\d\d-\d\d(_\d{3})?")
LOG_TIME = re.compile(rb"(?m)^\d{4}-\d\d-\d\dT\d\d:\d\d:\d\d[+-]\d{4}")


def scan(scan_once, tree, work):
    output = subprocess.run([scan_once, tree, work], check=True, capture_output=True, text=True)
    records = output.stdout.strip()
    review = os.path.dirname(os.path.dirname(records))  # <review>/01_Reports/...
    with open(os.path.join(review, "01_Reports", "quillmere_scan_summary.json"), "rb") as f:
        summary = json.load(f)
    files = {}
    for key, path in summary["report_paths"].items():
        with open(path, "rb") as f:
            text = f.read()
        for value, neutral in ((review, "<review>"), (summary["started_at"], "<time>"),
                               (summary["completed_at"], "<time>")):
            text = text.replace(value.encode(), neutral.encode())
        text = LOG_TIME.sub(b"<log time>", ID.sub(b"<id>", text))
        files[key] = text
    return files


def main():
    if len(sys.argv) != 4:
        raise SystemExit(__doc__)
    tree, first, second = sys.argv[1:]
    work = tempfile.mkdtemp(prefix="quillmere_same_outputs_")
    try:
        scan(os.path.abspath(first), tree, os.path.join(work, "warm-up"))
        a = scan(os.path.abspath(first), tree, os.path.join(work, "a"))
        b = scan(os.path.abspath(second), tree, os.path.join(work, "b"))
    finally:
        shutil.rmtree(work, ignore_errors=True)
    differ = False
    for key in sorted(set(a) | set(b)):
        same = a.get(key) == b.get(key)
        differ |= not same
        print(f"{'same' if same else 'DIFFERENT':<10}{key} ({len(a.get(key, b''))} bytes)")
    print(f"{len(a)} and {len(b)} files; {'all identical' if not differ else 'some differ'}")
    return 1 if differ else 0


if __name__ == "__main__":
    sys.exit(main())
