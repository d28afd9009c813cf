#!/usr/bin/env python3
"""Times dravell-scan against find (and fdfind when installed) through a
file system that waits a set time on every request, as a file server at the
end of a slow line does: bench/latencyfs.cpp, a FUSE passthrough over a
2,000-folder tree, mounted here and always unmounted. Delays 0, 1 and 5 ms.
Needs root (or FUSE rights) and libfuse3-dev. Usage: bench/latency.py [BUILD_DIR]"""
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import time

import bench

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else os.path.join(HERE, "..", "build"))
SCAN = os.path.join(BUILD, "dravell-scan")
LATENCYFS = os.path.join(BUILD, "bench", "latencyfs")


def build_latencyfs():
    if shutil.which("pkg-config") is None or subprocess.run(["pkg-config", "--exists", "fuse3"]).returncode:
        subprocess.run(["apt-get", "install", "-y", "-qq", "libfuse3-dev", "fuse3", "pkg-config"], check=True)
    flags = subprocess.run(["pkg-config", "--cflags", "--libs", "fuse3"], capture_output=True, text=True,
                           check=True).stdout.split()
    os.makedirs(os.path.dirname(LATENCYFS), exist_ok=True)
    subprocess.run(["g++", "-std=c++17", "-O2", "-o", LATENCYFS, os.path.join(HERE, "latencyfs.cpp")] + flags,
                   check=True)


def build_deep_tree(root, folders=120, depth=13):
    """A small random tree of `folders` folders, `depth` levels deep: a
    chain to the bottom, the others hung at random below it; 10 files in
    each folder, a lock file in one in five."""
    import random
    stamp = os.path.join(root, ".complete")
    if os.path.exists(stamp):
        return
    shutil.rmtree(root, ignore_errors=True)
    rand = random.Random(13)
    made = [(root, 0)]
    os.makedirs(root)
    while len(made) < folders:
        parent, level = made[-1] if len(made) <= depth else rand.choice([m for m in made if m[1] < depth])
        path = os.path.join(parent, "d%03d" % len(made))
        os.mkdir(path)
        made.append((path, level + 1))
    for i, (path, _) in enumerate(made):
        for k in range(10):
            with open(os.path.join(path, "table%02d.db" % k), "wb") as f:
                f.write(b"x" * k)
        if i % 5 == 0:
            with open(os.path.join(path, bench.LOCK_NAMES[i % len(bench.LOCK_NAMES)]), "wb") as f:
                f.write(b"\0" * 110 + b"\\\\SERVER\\DATA\\\0")
    open(stamp, "w").close()


def tools_for(point):
    tools = {
        "dravell-scan": [SCAN, point],
        "one at a time": [SCAN, "--read-ahead=0", point],
        "find": ["find", point, "(", "-iname", "pdoxusrs.net", "-o", "-iname", "pdoxusrs.lck",
                 "-o", "-iname", "paradox.lck", ")"],
    }
    if shutil.which("fdfind"):
        tools["fdfind"] = ["fdfind", "-uu", "-i", "-g", "{pdoxusrs.net,pdoxusrs.lck,paradox.lck}", point]
    return tools


class Mounted:
    """The tree through latencyfs with `delay_ms`, unmounted on leaving;
    `serial`: it answers one request at a time."""

    def __init__(self, tree, delay_ms, serial=False):
        self.point = tempfile.mkdtemp(prefix="dravell-latency-")
        self.proc = subprocess.Popen([LATENCYFS, tree, self.point, str(delay_ms)] + (["serial"] if serial else []),
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.ismount(self.point):
                break
            time.sleep(0.05)
        else:
            self.__exit__()
            sys.exit("latencyfs did not mount")

    def __enter__(self):
        return self.point

    def __exit__(self, *_):
        subprocess.run(["fusermount3", "-u", self.point], stderr=subprocess.DEVNULL)
        try:
            self.proc.wait(timeout=10)
        except subprocess.TimeoutExpired:
            self.proc.kill()
            subprocess.run(["umount", "-l", self.point], stderr=subprocess.DEVNULL)
        os.rmdir(self.point)


def measure(tree, delay, rounds, serial=False, only=None):
    """Interleaved rounds through the mount: the median time of each tool,
    and dravell-scan's peak memory."""
    with Mounted(tree, delay, serial) as point:
        tools = tools_for(point)
        if only:
            tools = {n: c for n, c in tools.items() if n in only}
        samples = {name: [] for name in tools}
        peak = 0
        for _ in range(rounds):
            for name, cmd in tools.items():
                elapsed, memory = bench.run(cmd)
                samples[name].append(elapsed)
                if name == "dravell-scan":
                    peak = max(peak, memory)
    times = {name: statistics.median(v) for name, v in samples.items()}
    line = ", ".join("%s %.2f s" % (n, t) for n, t in times.items())
    ratios = ", ".join("%s/dravell-scan %.2fx" % (n, times[n] / times["dravell-scan"])
                       for n in tools if n != "dravell-scan")
    print("%s, %d ms%s: %s; %s; dravell-scan peak memory %d KiB"
          % (os.path.basename(tree), delay, " (serial)" if serial else "", line, ratios, peak), flush=True)
    return times


def main():
    build_latencyfs()
    bench.ensure_fdfind()
    tree = os.path.join(bench.OUT, "tree-2000")
    bench.build_tree(tree, 2000, 10)
    deep = os.path.join(bench.OUT, "tree-deep-120")
    build_deep_tree(deep)
    print("tree: %d folders, %d files" % bench.count(tree))
    print("small deep tree: %d folders, %d files" % bench.count(deep))
    results = {}
    for name, where in (("2,002 folders", tree), ("120 folders, 13 deep", deep)):
        for delay, rounds in ((0, 5), (1, 3), (5, 1)):
            results[(name, delay)] = measure(where, delay, rounds if where == tree else 5)
    serial = measure(tree, 1, 3, serial=True, only=("dravell-scan", "one at a time"))
    print("targets:")
    for (name, delay), t in sorted(results.items()):
        if delay == 0:
            continue
        bench.target("%s, %d ms: find / dravell-scan" % (name, delay), t["find"] / t["dravell-scan"], least=5)
        if "fdfind" in t:
            bench.target("%s, %d ms: fdfind / dravell-scan" % (name, delay), t["fdfind"] / t["dravell-scan"],
                         least=3)
    bench.target("one request at a time, 1 ms: default / --read-ahead=0",
                 serial["dravell-scan"] / serial["one at a time"], most=1.02)


if __name__ == "__main__":
    main()
