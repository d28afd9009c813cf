#!/usr/bin/env python3
"""Times dravell-scan against find (and fdfind when installed) on synthetic
trees, and compares the peak memory of dravell-scan on two trees of 10x
different size. Usage: bench/bench.py [BUILD_DIR]"""
import os
import shutil
import statistics
import subprocess
import sys
import time

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
SCAN = os.path.join(BUILD, "dravell-scan")
OUT = os.path.join(HERE, "out")
LOCK_NAMES = ["PDOXUSRS.LCK", "pdoxusrs.net", "Paradox.lck", "PdoxUsrs.Lck", "PARADOX.LCK"]
RUNS = 9


def build_tree(root, folders, files_per_folder):
    """A tree of `folders` folders, 4 levels deep, `files_per_folder` files
    each; one folder in 50 holds a lock file."""
    stamp = os.path.join(root, ".complete")
    if os.path.exists(stamp):
        return
    shutil.rmtree(root, ignore_errors=True)
    made = 0
    fanout = max(2, round(folders ** 0.25))
    stack = [(root, 0)]
    os.makedirs(root)
    while stack and made < folders:
        path, depth = stack.pop()
        for i in range(files_per_folder):
            with open(os.path.join(path, "table%03d.db" % i), "wb") as f:
                f.write(b"x" * (i % 7))
        if made % 50 == 0:
            name = LOCK_NAMES[(made // 50) % len(LOCK_NAMES)]
            with open(os.path.join(path, name), "wb") as f:
                f.write(b"\0" * 110 + b"\\\\SERVER\\DATA\\\0")
        made += 1
        if depth < 4:
            for k in range(fanout):
                sub = os.path.join(path, "dir%02d" % k)
                os.mkdir(sub)
                stack.append((sub, depth + 1))
    while stack:  # folders created but not yet filled stay empty
        stack.pop()
    open(stamp, "w").close()


def count(root):
    folders = files = 0
    for _, dirs, names in os.walk(root):
        folders += len(dirs)
        files += len(names)
    return folders, files


def build_bare_walk():
    """The bare loop the walk is measured against (bench/bare_walk.cpp)."""
    out = os.path.join(BUILD, "bench", "bare_walk")
    os.makedirs(os.path.dirname(out), exist_ok=True)
    subprocess.run(["g++", "-std=c++17", "-O2", "-o", out, os.path.join(HERE, "bare_walk.cpp")], check=True)
    return out


def rounds(tools, runs=RUNS):
    """Round after round, every tool once, so that the machine's ups and
    downs fall on all of them alike: the median time of each."""
    samples = {name: [] for name in tools}
    for cmd in tools.values():
        run(cmd)  # warm the cache
    for _ in range(runs):
        for name, cmd in tools.items():
            samples[name].append(run(cmd)[0])
    return {name: statistics.median(values) for name, values in samples.items()}


def target(what, ratio, most=None, least=None):
    ok = (most is None or ratio <= most) and (least is None or ratio >= least)
    bound = ("at most %.2f" % most) if most is not None else ("at least %.2f" % least)
    print("  %-58s %6.2fx  (target %s: %s)" % (what, ratio, bound, "met" if ok else "NOT met"), flush=True)


class BusyCore:
    """The other core kept busy by a loop, for as long as it is entered."""

    def __enter__(self):
        self.proc = subprocess.Popen([sys.executable, "-c", "while True: pass"])
        return self

    def __exit__(self, *_):
        self.proc.kill()
        self.proc.wait()


def ensure_fdfind():
    """fd, the parallel finder, to compare with (Debian's fd-find)."""
    if shutil.which("fdfind") is None and os.geteuid() == 0:
        subprocess.run(["apt-get", "install", "-y", "-qq", "fd-find"], check=False)


def run(cmd):
    """Wall time and peak resident memory (KiB) of one run."""
    start = time.perf_counter()
    proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
    _, status, usage = os.wait4(proc.pid, 0)
    elapsed = time.perf_counter() - start
    if os.waitstatus_to_exitcode(status) not in (0, 1):
        sys.exit("failed: %s" % " ".join(cmd))
    return elapsed, usage.ru_maxrss


def measure(cmd):
    run(cmd)  # warm the cache
    results = [run(cmd) for _ in range(RUNS)]
    return statistics.median(r[0] for r in results), max(r[1] for r in results)


def main():
    if not os.access(SCAN, os.X_OK):
        sys.exit("build dravell-scan first (scripts/build.sh build)")
    big = os.path.join(OUT, "tree-big")
    small = os.path.join(OUT, "tree-small")
    print("building trees in %s (once) ..." % OUT, flush=True)
    build_tree(big, 22000, 10)
    build_tree(small, 2200, 10)
    folders, files = count(big)
    print("big tree: %d folders, %d files" % (folders, files))

    tools = {
        "dravell-scan": [SCAN, big],
        "one at a time": [SCAN, "--read-ahead=0", big],
        "find": ["find", big, "(", "-iname", "pdoxusrs.net", "-o", "-iname", "pdoxusrs.lck",
                 "-o", "-iname", "paradox.lck", ")"],
    }
    ensure_fdfind()
    if shutil.which("fdfind"):
        tools["fdfind"] = ["fdfind", "-uu", "-i", "-g", "{pdoxusrs.net,pdoxusrs.lck,paradox.lck}", big]
        tools["fdfind -j1"] = tools["fdfind"][:1] + ["-j1"] + tools["fdfind"][1:]
    bare = build_bare_walk()
    tools["bare loop"] = [bare, big]
    window_run = os.path.join(BUILD, "bench", "window_run")
    display = [] if os.environ.get("DISPLAY") else [os.path.join(HERE, "..", "tests", "on_display.sh")]
    has_window = os.access(window_run, os.X_OK)

    # Round after round, every tool once, so that the machine's ups and
    # downs fall on all of them alike; the medians are compared.
    samples = {name: [] for name in tools}
    if has_window:
        samples["window run"] = []
    for cmd in tools.values():
        run(cmd)  # warm the cache
    for _ in range(RUNS):
        for name, cmd in tools.items():
            samples[name].append(run(cmd)[0])
        if has_window:
            out = subprocess.run(display + [window_run, big, "1"], capture_output=True, text=True,
                                 env=dict(os.environ, NO_AT_BRIDGE="1"), check=True).stdout
            samples["window run"].append(float(out.split()[-1]) / 1000)
    times = {name: statistics.median(values) for name, values in samples.items()}
    for name, t in times.items():
        print("%-13s %8.1f ms (median of %d)" % (name, t * 1000, RUNS), flush=True)
    for name in tools:
        if name != "dravell-scan":
            print("%s / dravell-scan: %.2fx" % (name, times[name] / times["dravell-scan"]))
    print("(\"one at a time\" is dravell-scan --read-ahead=0, the walk without reading ahead)")
    if has_window:
        print("window run / dravell-scan: %.2fx (target: at most 1.3x)"
              % (times["window run"] / times["dravell-scan"]))

    print("targets:")
    target("default / --read-ahead=0 (quiet machine)", times["dravell-scan"] / times["one at a time"], most=1.02)
    target("--read-ahead=0 / bare openat+getdents64 loop", times["one at a time"] / times["bare loop"], most=1.10)
    pair = {"dravell-scan": [SCAN, big], "one at a time": [SCAN, "--read-ahead=0", big]}
    with BusyCore():
        busy = rounds(pair)
    print("other core busy: dravell-scan %.1f ms, one at a time %.1f ms"
          % (busy["dravell-scan"] * 1000, busy["one at a time"] * 1000))
    target("default / --read-ahead=0 (other core busy)", busy["dravell-scan"] / busy["one at a time"], most=1.02)

    _, mem_small = measure([SCAN, small])
    _, mem_big = measure([SCAN, big])
    print("dravell-scan peak memory: %d KiB on the small tree, %d KiB on the 10x tree (%.2fx)"
          % (mem_small, mem_big, mem_big / mem_small))
    cold(big)


def cold(tree):
    """The same walk with nothing cached, where the disk itself is read."""
    drop = "/proc/sys/vm/drop_caches"
    if not os.access(drop, os.W_OK):
        print("(cold-cache runs need root: skipped)")
        return
    samples = {"dravell-scan": [], "one at a time": []}
    for _ in range(3):
        for name, cmd in (("dravell-scan", [SCAN, tree]), ("one at a time", [SCAN, "--read-ahead=0", tree])):
            subprocess.run(["sync"], check=True)
            with open(drop, "w") as f:
                f.write("3\n")
            samples[name].append(run(cmd)[0])
    t = {name: statistics.median(v) for name, v in samples.items()}
    print("cold cache: dravell-scan %.0f ms, one at a time %.0f ms (%.2fx)"
          % (t["dravell-scan"] * 1000, t["one at a time"] * 1000, t["one at a time"] / t["dravell-scan"]))


if __name__ == "__main__":
    main()
