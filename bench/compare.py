#!/usr/bin/env python3
"""A whole Quillmere scan against fdupes, jdupes, rmlint and duff and against the two limits.

On one generated tree (bench/make_tree.py, under /tmp, deleted afterwards) and with a warm cache:
- quillmere: POST "/api/scan" to the real server (QUILLMERE_NO_BROWSER=1, a temporary HOME, a
  fresh server per run so its peak memory is that of one scan); a build whose server does not
  serve that route yet falls back to build/scan_once, which calls the same scan directly;
- the peers on a hard-link copy holding exactly the files the scan records (from its records
  report), so every tool does the same work: jdupes -r -q -z, fdupes -r -q, rmlint
  --without-fiemap, duff -r -a (installed with apt-get when missing);
- walk limit: find -xtype f -printf on that copy (one stat and one lstat per file);
- hash limit: bench/hash_limit.c, two threads of OpenSSL SHA-256 with 1 MiB reads, over the
  files whose size repeats.
The runs are interleaved round by round; the table shows each median, its ratio to jdupes and
to walk + hash limit, and each program's peak resident memory (GNU time; for the server its VmHWM).
Each of those quillmere scans starts with an empty digest cache. Then, paired with jdupes runs:
- quillmere rescan: the same tree again with the digest cache the previous scans filled;
- quillmere rescan 10%: the same once 10% of the hashed files were rewritten with new content
  (the same sizes, so the same files are hashed);
- cold: quillmere (empty digest cache) and jdupes, each after sync and dropping the page cache
  (/proc/sys/vm/drop_caches, or where that is refused, posix_fadvise(POSIX_FADV_DONTNEED) on
  every file of the tree and the copy: their contents then come from the disk again, while
  folder entries and file nodes may stay cached), at least 5 pairs, their order alternating.
Run as root, it first drops the kernel's cached folder entries and file nodes once the copy is
made, so that the tree and the copy start alike (see level_metadata_caches).

    bench/compare.py [--files N] [--rounds R] [--build DIR] [--keep] [--tree DIR]
"""
import argparse
import json
import os
import shutil
import signal
import socket
import statistics
import subprocess
import sys
import tempfile
import time
import urllib.request

HERE = os.path.dirname(os.path.abspath(__file__))
sys.path.insert(0, HERE)
from make_tree import make_tree  # noqa: E402

PEERS = {
    "jdupes": (["jdupes", "-r", "-q", "-z"], "jdupes"),
    "fdupes": (["fdupes", "-r", "-q"], "fdupes"),
    "rmlint": (["rmlint", "--without-fiemap", "-o", "fdupes"], "rmlint"),
    "duff": (["duff", "-r", "-a"], "duff"),
}


def run_measured(argv, stdin_path=None, cwd=None, stdout=subprocess.DEVNULL):
    """Runs argv to completion; returns (seconds, peak resident MiB, output or None).

    The peak comes from GNU time: the rusage of a child forked from this (large) Python process
    would count the memory the fork had before its exec."""
    peak_file = os.path.join(tempfile.gettempdir(), f"quillmere_peak_{os.getpid()}")
    stdin = open(stdin_path, "rb") if stdin_path else subprocess.DEVNULL
    start = time.perf_counter()
    done = subprocess.run(["/usr/bin/time", "-f", "%M", "-o", peak_file] + argv, stdin=stdin,
                          stdout=stdout, stderr=subprocess.DEVNULL, cwd=cwd, text=True)
    seconds = time.perf_counter() - start
    if stdin_path:
        stdin.close()
    if done.returncode != 0 and argv[0] not in ("fdupes", "jdupes", "rmlint", "duff"):
        raise SystemExit(f"{argv[0]} failed with status {done.returncode}")
    with open(peak_file, encoding="ascii") as f:
        peak = int(f.read().split()[-1]) / 1024.0
    os.unlink(peak_file)
    return seconds, peak, done.stdout


def free_port():
    with socket.socket() as s:
        s.bind(("127.0.0.1", 0))
        return s.getsockname()[1]


class Quillmere:
    def __init__(self, build, work):
        self.server = os.path.join(build, "quillmere")
        self.fallback = os.path.join(build, "scan_once")
        self.work = work
        self.runs = 0
        self.via_server = True

    def scan(self, tree, cache_home=None):
        """One scan; returns (seconds, peak MiB, records report path).

        The digest cache lies in cache_home, or (empty) in the scan's fresh home folder."""
        self.runs += 1
        home = os.path.join(self.work, f"home{self.runs}")
        os.makedirs(home)
        try:
            if self.via_server:
                answer = self.scan_via_server(tree, home, cache_home or os.path.join(home, ".cache"))
                if answer is not None:
                    return answer
                self.via_server = False
                print("note: this server does not serve POST /api/scan yet; "
                      "timing build/scan_once instead", file=sys.stderr)
            return self.scan_directly(tree, home)
        finally:
            self.last_home = home

    def scan_via_server(self, tree, home, cache_home):
        port = free_port()
        env = dict(os.environ, HOME=home, XDG_CACHE_HOME=cache_home, QUILLMERE_NO_BROWSER="1",
                   QUILLMERE_PORT=str(port))
        child = subprocess.Popen([self.server], env=env, stdout=subprocess.PIPE,
                                 stderr=subprocess.DEVNULL, text=True)
        try:
            line = child.stdout.readline()
            if "running at" not in line:
                raise SystemExit(f"the server did not start: {line!r}")
            body = json.dumps({"folders": [tree]}).encode()
            request = urllib.request.Request(f"http://127.0.0.1:{port}/api/scan", data=body,
                                             method="POST",
                                             headers={"Content-Type": "application/json"})
            start = time.perf_counter()
            try:
                with urllib.request.urlopen(request, timeout=3600) as response:
                    payload = json.loads(response.read())
            except urllib.error.HTTPError:
                return None
            seconds = time.perf_counter() - start
            with open(f"/proc/{child.pid}/status", encoding="ascii") as f:  # the server's own peak
                peak = next(int(l.split()[1]) for l in f if l.startswith("VmHWM:")) / 1024.0
        finally:
            child.send_signal(signal.SIGINT)
            child.wait()
        return seconds, peak, payload["scan"]["report_paths"]["scan_records_json"]

    def scan_directly(self, tree, home):
        if not os.path.exists(self.fallback):
            # The benchmark programs are left out of a default build.
            sys.exit(f"{self.fallback} is missing: build it with "
                     "scripts/build Release -DQUILLMERE_BENCHMARKS=ON scan_once")
        seconds, peak, output = run_measured([self.fallback, tree, home], stdout=subprocess.PIPE)
        return seconds, peak, output.strip()


def install_peers(names):
    missing = [PEERS[n][1] for n in names if shutil.which(PEERS[n][0][0]) is None]
    if missing:
        print(f"installing {' '.join(missing)} with apt-get", file=sys.stderr)
        subprocess.run(["apt-get", "install", "-y", "-q"] + missing, check=False,
                       stdout=subprocess.DEVNULL)
        if any(shutil.which(PEERS[n][0][0]) is None for n in names):
            subprocess.run(["apt-get", "update", "-q"], check=False, stdout=subprocess.DEVNULL)
            subprocess.run(["apt-get", "install", "-y", "-q"] + missing, check=False,
                           stdout=subprocess.DEVNULL)
    return [n for n in names if shutil.which(PEERS[n][0][0])]


def hard_link_copy(records_path, tree, copy):
    """Links every recorded file into copy at its place under tree; returns the records."""
    with open(records_path, encoding="utf-8") as f:
        records = json.load(f)["records"]
    for record in records:
        relative = os.path.relpath(record["path"], tree)
        target = os.path.join(copy, relative)
        os.makedirs(os.path.dirname(target), exist_ok=True)
        os.link(record["path"], target)
    return records


def level_metadata_caches():
    """Drops the kernel's cached folder entries and file nodes (root only); returns whether it did.

    Which of them the kernel holds, and where in memory, depends on what ran before. The copy's
    entries are made last, one folder after another in listing order; the tree's were made as
    the generator wrote it, or read back after other trees had pushed them out, scattered among
    theirs. A walk meets more cache misses in scattered entries: a 200,000-entry tree read back
    after a 1,000,000-entry one was made took the scan 1.62-1.76 s, and 1.40 s once levelled.
    Dropped, both are read back by one untimed walk each, in the order every program here lists
    them. File contents are dropped with their nodes and read back by the same warm-up runs."""
    if os.geteuid() != 0:
        return False
    os.sync()  # only written-back entries and nodes can be dropped
    try:
        with open("/proc/sys/vm/drop_caches", "w", encoding="ascii") as f:
            f.write("2\n")
    except OSError:
        return False
    return True


def drop_page_cache(folders):
    """Syncs and drops the page cache; returns how, for the table."""
    os.sync()
    try:
        with open("/proc/sys/vm/drop_caches", "w", encoding="ascii") as f:
            f.write("3\n")
        return "drop_caches"
    except OSError:
        pass
    for folder in folders:
        for parent, _, names in os.walk(folder):
            for name in names:
                try:
                    fd = os.open(os.path.join(parent, name), os.O_RDONLY | os.O_NOFOLLOW)
                except OSError:
                    continue
                try:
                    os.posix_fadvise(fd, 0, 0, os.POSIX_FADV_DONTNEED)
                finally:
                    os.close(fd)
    return "posix_fadvise DONTNEED per file"


def rewrite_files(paths, round_number):
    """Gives each file new content of the same size."""
    for path in paths:
        with open(path, "r+b") as f:
            size = os.fstat(f.fileno()).st_size
            f.write((b"rewritten %d %s " % (round_number, path.encode()))[:size])


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--files", type=int, default=40000, help="entries in the tree")
    parser.add_argument("--rounds", type=int, default=3)
    parser.add_argument("--build", help="a folder with a built quillmere, used as it is (by "
                        "default the server is set up and built in build/ as scripts/run does)")
    parser.add_argument("--peers", default="jdupes,fdupes,rmlint,duff")
    parser.add_argument("--keep", action="store_true", help="keep the tree (for profiling)")
    parser.add_argument("--tree", help="an existing tree (made by make_tree.py) to use as it is; "
                        "it is left in place")
    args = parser.parse_args()

    needed = args.files * 48 * 1024 * (1 if args.tree else 2)  # tree, review folders, generously
    free = shutil.disk_usage("/tmp").free
    if needed > free // 2:
        raise SystemExit(f"--files {args.files} needs about {needed >> 20} MiB; /tmp has "
                         f"{free >> 20} MiB free; choose fewer files")
    peers = install_peers(args.peers.split(","))
    if args.build is None:  # one command from a fresh clone: build as scripts/run would
        root = os.path.dirname(HERE)
        subprocess.run([os.path.join(root, "scripts", "setup")], check=True, stdout=subprocess.DEVNULL)
        subprocess.run([os.path.join(root, "scripts", "build"), "Release", "quillmere"], check=True,
                       stdout=subprocess.DEVNULL)
        args.build = os.path.join(root, "build")

    work = tempfile.mkdtemp(prefix="quillmere_compare_", dir="/tmp")
    try:
        tree, copy = os.path.join(work, "tree"), os.path.join(work, "copy")
        if args.tree:
            tree = os.path.abspath(args.tree)
        else:
            started = time.perf_counter()
            made, written = make_tree(tree, args.files)
            print(f"tree: {made} entries, {written / (1 << 30):.2f} GiB, made in "
                  f"{time.perf_counter() - started:.0f} s", file=sys.stderr)
        limit = os.path.join(work, "hash_limit")
        subprocess.run(["cc", "-O2", "-pthread", os.path.join(HERE, "hash_limit.c"), "-lcrypto",
                        "-o", limit], check=True)

        quillmere = Quillmere(os.path.abspath(args.build), work)
        _, _, records_path = quillmere.scan(tree)  # warms the cache, lists the files
        records = hard_link_copy(records_path, tree, copy)
        shutil.rmtree(quillmere.last_home)
        if level_metadata_caches():
            quillmere.scan(tree)  # reads the tree's entries and contents back
            shutil.rmtree(quillmere.last_home)
        else:
            print("note: not root, so the copy's freshly made entries may favour the peers "
                  "and the limits", file=sys.stderr)
        sizes = {}
        for record in records:
            sizes[record["size_bytes"]] = sizes.get(record["size_bytes"], 0) + 1
        repeated = [r for r in records if sizes[r["size_bytes"]] > 1]
        hash_list = os.path.join(work, "hash_list.txt")
        with open(hash_list, "w", encoding="utf-8") as f:
            for record in repeated:
                f.write(os.path.join(copy, os.path.relpath(record["path"], tree)) + "\n")
        hashed_bytes = sum(r["size_bytes"] for r in repeated)
        print(f"recorded {len(records)} files; {len(repeated)} of them ({hashed_bytes / (1 << 30):.2f}"
              f" GiB) share a size", file=sys.stderr)

        runners = {
            "walk limit": lambda: run_measured(["find", copy, "-xtype", "f", "-printf", "%s %p\n"])[:2],
            "hash limit": lambda: run_measured([limit], stdin_path=hash_list)[:2],
        }
        for name in peers:
            runners[name] = (lambda argv: lambda: run_measured(argv + [copy], cwd=work)[:2])(
                PEERS[name][0])

        def quillmere_run():
            seconds, peak, _ = quillmere.scan(tree)
            shutil.rmtree(quillmere.last_home)
            return seconds, peak
        runners["quillmere"] = quillmere_run

        for name in ("walk limit", "hash limit"):  # one untimed warm-up each (the copy's entries)
            runners[name]()
        results = {name: [] for name in runners}
        order = list(runners)
        for round_number in range(args.rounds):
            shift = round_number % len(order)
            for name in order[shift:] + order[:shift]:
                results[name].append(runners[name]())
            print(f"round {round_number + 1} of {args.rounds} done", file=sys.stderr)

        if "jdupes" in peers:
            cache_home = os.path.join(work, "cache_home")
            quillmere.scan(tree, cache_home)  # fills the digest cache
            shutil.rmtree(quillmere.last_home)
            tree_paths = [r["path"] for r in repeated if r["size_bytes"] > 0]
            rewritten = tree_paths[::10]

            def rescan():
                seconds, peak, _ = quillmere.scan(tree, cache_home)
                shutil.rmtree(quillmere.last_home)
                return seconds, peak
            results["quillmere rescan"], results["quillmere rescan 10%"] = [], []
            rounds = max(args.rounds, 5)
            for round_number in range(rounds):
                pair = ["quillmere rescan", "jdupes"]
                for name in pair if round_number % 2 == 0 else pair[::-1]:
                    results[name].append(rescan() if name != "jdupes" else runners[name]())
                rewrite_files(rewritten, round_number)
                # Digests of files changed in the last two seconds are not kept: wait, so that
                # the next unchanged rescan finds the new ones.
                time.sleep(2.1)
                pair = ["quillmere rescan 10%", "jdupes"]
                for name in pair if round_number % 2 == 0 else pair[::-1]:
                    results[name].append(rescan() if name != "jdupes" else runners[name]())
            print(f"rescans done ({len(rewritten)} files rewritten before each 10% run)",
                  file=sys.stderr)

            def cold_quillmere():
                seconds, peak, _ = quillmere.scan(tree)
                shutil.rmtree(quillmere.last_home)
                return seconds, peak
            results["quillmere cold"], results["jdupes cold"] = [], []
            cold_way = None
            for round_number in range(rounds):
                pair = ["quillmere cold", "jdupes cold"]
                for name in pair if round_number % 2 == 0 else pair[::-1]:
                    cold_way = drop_page_cache([tree, copy])
                    results[name].append(cold_quillmere() if name == "quillmere cold"
                                         else runners["jdupes"]())
            print(f"cold pairs done ({cold_way})", file=sys.stderr)

        median = {name: statistics.median(t for t, _ in runs) for name, runs in results.items()}
        peak = {name: max(m for _, m in runs) for name, runs in results.items()}
        limits = median["walk limit"] + median["hash limit"]
        load = os.getloadavg()
        print(f"\n{len(records)} recorded files, {len(repeated)} hashed "
              f"({hashed_bytes / (1 << 30):.2f} GiB), {args.rounds} rounds, "
              f"{os.cpu_count()} cores, load average {load[0]:.1f} {load[1]:.1f} {load[2]:.1f}")
        print(f"{'program':<12}{'median s':>10}{'min s':>9}{'÷ jdupes':>10}{'÷ limits':>10}"
              f"{'peak MiB':>10}")
        extra = ["quillmere rescan", "quillmere rescan 10%", "quillmere cold", "jdupes cold"]
        for name in ["quillmere"] + peers + ["walk limit", "hash limit"] + [e for e in extra if e in results]:
            runs = results[name]
            base = "jdupes cold" if name.endswith(" cold") else "jdupes"
            vs_jdupes = f"{median[name] / median[base]:.2f}" if base in median else "-"
            print(f"{name:<12}{median[name]:>10.2f}{min(t for t, _ in runs):>9.2f}{vs_jdupes:>10}"
                  f"{median[name] / limits:>10.2f}{peak[name]:>10.1f}")
        if "quillmere cold" in results:
            print(f"cold rows: {len(results['quillmere cold'])} pairs, page cache dropped by "
                  f"{cold_way}; their ratio is to jdupes cold")
        peak["quillmere"] = max(peak[n] for n in peak if n.startswith("quillmere"))
        over = (peak["quillmere"] - 64.0) * 1048576.0 / max(len(records), 1)  # MiB to bytes
        held = f"= 64 MiB + {over:.0f} bytes per recorded file" if over >= 0 else "(under 64 MiB)"
        print(f"walk + hash limit {limits:.2f} s; quillmere peak {peak['quillmere']:.1f} MiB "
              f"{held} ({'server' if quillmere.via_server else 'scan_once'})")
        # Per-file costs, to hold trees of different sizes side by side. A larger tree shares
        # more sizes, so more of its files are hashed: the cost per hashed file shows growth
        # that is not the work's own.
        print("per file (µs): " + ", ".join(
            f"{name} {median[name] * 1e6 / max(len(records), 1):.1f} per recorded, "
            f"{median[name] * 1e6 / max(len(repeated), 1):.1f} per hashed"
            for name in ["quillmere"] + (["jdupes"] if "jdupes" in median else [])))
    finally:
        if args.keep:
            print(f"kept {work}", file=sys.stderr)
        else:
            shutil.rmtree(work, ignore_errors=True)


if __name__ == "__main__":
    main()
