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


class Mounted:
    """The tree through latencyfs with `delay_ms`, unmounted on leaving."""

    def __init__(self, tree, delay_ms):
        self.point = tempfile.mkdtemp(prefix="dravell-latency-")
        self.proc = subprocess.Popen([LATENCYFS, tree, self.point, str(delay_ms)],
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


def main():
    build_latencyfs()
    bench.ensure_fdfind()
    tree = os.path.join(bench.OUT, "tree-2000")
    bench.build_tree(tree, 2000, 10)
    print("tree: %d folders, %d files" % bench.count(tree))
    for delay, rounds in ((0, 5), (1, 3), (5, 1)):
        with Mounted(tree, delay) as point:
            tools = {
                "dravell-scan": [SCAN, point],
                "one at a time": [SCAN, "--read-ahead=0", point],
                "find": ["find", point, "(", "-iname", "pdoxusrs.net", "-o", "-iname", "pdoxusrs.lck",
                         "-o", "-iname", "paradox.lck", ")"],
            }
            if shutil.which("fdfind"):
                tools["fdfind"] = ["fdfind", "-uu", "-i", "-g", "{pdoxusrs.net,pdoxusrs.lck,paradox.lck}", point]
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
            print("%d ms: %s; %s; dravell-scan peak memory %d KiB" % (delay, line, ratios, peak), flush=True)


if __name__ == "__main__":
    main()
