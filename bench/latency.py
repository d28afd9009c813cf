#!/usr/bin/env python3
"""Times dravell-scan against find and fdfind through a file system that
waits a set time on every request, as a file server at the end of a slow
line does: bench/latencyfs.cpp, a FUSE passthrough, mounted here and always
unmounted, over a 2,000-folder tree and a small tree 13 deep. Delays 0, 1
and 5 ms, and one request at a time at 1 ms.

Each time is the median of rounds taken in turn, every tool once a round,
through a mount that keeps no log. Every mount is first walked once,
untimed: a FUSE mount looks the names it has never seen up one at a time
in each folder, and the first tool to run would pay for that alone. Then
every tool runs once more through a mount that logs its requests, and
from that log come the figures the time is held against:
  chain bound       the deepest folder's look-up, opendir and readdir, level
                    after level from the root, one after the other
  throughput bound  the run's request time over how many requests the
                    server answers at once: measured by 4 dravell-scan at
                    once through a logged mount (on all cores), 1 when
                    serial
  limit             the larger of the two

Needs root (or FUSE rights) and libfuse3-dev.
Usage: bench/latency.py [--cores=LIST] [--notypes] [--quick] [BUILD_DIR]
  --cores=LIST  run the tools under taskset -c LIST (0,1 for two cores)
  --notypes     listings give names only, as a share without entry types:
                every entry then needs a look-up of its own. Only
                dravell-scan and fdfind run, and nothing one request at a
                time: find and a walk of one folder at a time take minutes
                a round there at 5 ms, and the targets of that mode are
                fdfind's and the throughput bound's
  --quick       fewer rounds"""
import argparse
import collections
import multiprocessing
import os
import shutil
import statistics
import subprocess
import sys
import tempfile
import threading
import time

import bench
import requestlog

HERE = os.path.dirname(os.path.abspath(__file__))
BUILD = SCAN = LATENCYFS = None
TASKSET = []  # the tools' command prefix, with --cores
WARM_UP_WALKS = 2  # untimed, on every mount
NOTYPES = False
CLIENTS = 4  # dravell-scan runs at once, to see how much the server answers at once
TREES = (("2,002 folders", "tree-2000"), ("120 folders, 13 deep", "tree-deep-120"))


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
    if NOTYPES:
        tools = {name: cmd for name, cmd in tools.items() if name in ("dravell-scan", "fdfind")}
    return {name: TASKSET + cmd for name, cmd in tools.items()}


class Mounted:
    """The tree through latencyfs with `delay_ms`, unmounted on leaving;
    `serial`: it answers one request at a time; `notypes`: listings give
    names only; `log`: the file it writes its requests to when unmounted."""

    def __init__(self, tree, delay_ms, serial=False, notypes=False, log=None):
        self.point = tempfile.mkdtemp(prefix="dravell-latency-")
        options = (["serial"] if serial else []) + (["notypes"] if notypes else []) + (["log=" + log] if log else [])
        self.proc = subprocess.Popen([LATENCYFS, tree, self.point, str(delay_ms)] + options,
                                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        for _ in range(100):
            if os.path.ismount(self.point):
                break
            time.sleep(0.05)
        else:
            self.__exit__()
            sys.exit("latencyfs did not mount")

    def __enter__(self):
        # The walks that let the kernel see every name once: after a
        # single one, the first timed walk was still up to twice as slow
        # now and then.
        for _ in range(WARM_UP_WALKS):
            subprocess.run([SCAN, self.point], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        return self.point

    def __exit__(self, *_):
        subprocess.run(["fusermount3", "-u", self.point], stderr=subprocess.DEVNULL)
        try:
            self.proc.wait(timeout=60)  # it writes its log first
        except subprocess.TimeoutExpired:
            self.proc.kill()
            subprocess.run(["umount", "-l", self.point], stderr=subprocess.DEVNULL)
        os.rmdir(self.point)


Run = collections.namedtuple("Run", "elapsed pid start end memory")


def run(cmd):
    """One run: wall time (s), process id, start and end (ns, monotonic
    clock, as latencyfs logs) and peak resident memory (KiB)."""
    with tempfile.TemporaryFile() as errors:
        start = time.monotonic_ns()
        proc = subprocess.Popen(cmd, stdout=subprocess.DEVNULL, stderr=errors)
        _, status, usage = os.wait4(proc.pid, 0)
        end = time.monotonic_ns()
        status = os.waitstatus_to_exitcode(status)
        if status not in (0, 1):
            errors.seek(0)
            sys.exit("failed (exit status %d): %s\n%s" % (status, " ".join(cmd), errors.read().decode(errors="replace")))
    return Run((end - start) / 1e9, proc.pid, start, end, usage.ru_maxrss)


def apart(function, *args):
    """function(*args) in a process of its own, so that this one stays
    small: the peak memory the kernel gives for a tool started from here
    counts this process's own, up to the tool's start."""
    with multiprocessing.get_context("fork").Pool(1) as pool:
        return pool.apply(function, args)


class Log:
    """A mount that logs its requests; read(), once unmounted, works the
    log out in a process of its own (apart) and removes it."""

    def __init__(self, tree, delay, **mount):
        fd, self.path = tempfile.mkstemp(prefix="dravell-latency-", suffix=".log")
        os.close(fd)
        self.mounted = Mounted(tree, delay, log=self.path, **mount)

    def __enter__(self):
        return self.mounted.__enter__()

    def __exit__(self, *exc):
        self.mounted.__exit__(*exc)

    def read(self, function, *args):
        try:
            return apart(function, self.path, *args)
        finally:
            os.unlink(self.path)


def logged_run(tree, delay, mount, name, at_once):
    """`name` once through a logged mount: what the requests that began
    while it ran say (requestlog.Summary)."""
    log = Log(tree, delay, **mount)
    with log as point:
        result = run(tools_for(point)[name])
    return log.read(requestlog.summarize, result.pid, at_once, result.start, result.end)


def server_rate(tree, delay, mount):
    """How many requests the server answers at once (at least one), and a
    second: while CLIENTS dravell-scan run at once, the request time over
    the wall time, counted from the last one's start to the first one's
    end."""
    if mount["serial"]:
        return 1.0, None
    log = Log(tree, delay, **mount)
    spans = []

    def client(point):
        start = time.monotonic_ns()
        subprocess.run([SCAN, point], stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
        spans.append((start, time.monotonic_ns()))

    with log as point:
        clients = [threading.Thread(target=client, args=(point,)) for _ in range(CLIENTS)]
        for c in clients:
            c.start()
        for c in clients:
            c.join()
    at_once, per_second = log.read(requestlog.rate, max(s for s, _ in spans), min(e for _, e in spans))
    return max(1.0, at_once or 0), per_second


def timed_rounds(tools, rounds):
    """Interleaved rounds: every tool's times, and dravell-scan's peak memory."""
    samples = {name: [] for name in tools}
    peak = 0
    for _ in range(rounds):
        for name, cmd in tools.items():
            result = run(cmd)
            samples[name].append(result.elapsed)
            if name == "dravell-scan":
                peak = max(peak, result.memory)
    return samples, peak


Result = collections.namedtuple("Result", "times summaries at_once per_second")


def measure(tree, delay, rounds, serial=False, only=None):
    """The median time of each tool through the mount, and what its logged
    run's requests say."""
    mount = {"serial": serial, "notypes": NOTYPES}
    with Mounted(tree, delay, **mount) as point:
        tools = {n: c for n, c in tools_for(point).items() if not only or n in only}
        samples, peak = timed_rounds(tools, rounds)
    times = {name: statistics.median(v) for name, v in samples.items()}
    at_once, per_second = server_rate(tree, delay, mount)
    summaries = {name: logged_run(tree, delay, mount, name, at_once) for name in tools}
    result = Result(times, summaries, at_once, per_second)
    report(tree, delay, serial, result, peak)
    return result


def report(tree, delay, serial, result, peak):
    times = result.times
    line = ", ".join("%s %.3f s" % (n, t) for n, t in times.items())
    ratios = ", ".join("%s/dravell-scan %.2fx" % (n, times[n] / times["dravell-scan"])
                       for n in times if n != "dravell-scan")
    print("%s, %d ms%s: %s; %s; dravell-scan peak memory %d KiB"
          % (os.path.basename(tree), delay, " (serial)" if serial else "", line, ratios, peak))
    if result.per_second is None:
        print("  server: one request at a time")
    else:
        print("  server, %d dravell-scan at once: %.1f requests at once, %.0f requests a second"
              % (CLIENTS, result.at_once, result.per_second))
    for name, summary in result.summaries.items():
        print("  %s %.3f s: %s" % (name, times[name], summary.requests_line()))
        print("  %s  %s; time / limit %.2fx" % (" " * len(name), summary.bounds_line(), times[name] / summary.limit))
    sys.stdout.flush()


def targets(results, serial):
    print("targets (%s):" % mode())
    for (name, delay), r in results.items():
        if delay == 0:
            continue
        t, scan = r.times, r.summaries["dravell-scan"]
        what = "%s, %d ms: " % (name, delay)
        if "fdfind" in t:
            bench.target(what + "fdfind / dravell-scan", t["fdfind"] / t["dravell-scan"], least=1.0 if NOTYPES else 3)
        if NOTYPES:
            bench.target(what + "dravell-scan / throughput bound", t["dravell-scan"] / scan.throughput, most=1.25)
        else:
            bench.target(what + "find / dravell-scan", t["find"] / t["dravell-scan"], least=10)
            bench.target(what + "dravell-scan / limit", t["dravell-scan"] / scan.limit, most=2.0)
    if serial:
        bench.target("one request at a time, 1 ms: default / --read-ahead=0",
                     serial.times["dravell-scan"] / serial.times["one at a time"], most=1.02)


def seconds(t):
    return "%.3f s" % t if t is not None else "-"


def ratio(t, of):
    return "%.2fx" % (t / of) if t is not None else "-"


def table(results, serial):
    print()
    print("| tree | delay | dravell-scan | one at a time | fdfind | find | limit (chain / throughput) "
          "| vs fdfind | vs find | vs limit |")
    print("| --- | --- | --- | --- | --- | --- | --- | --- | --- | --- |")
    rows = list(results.items()) + ([(("2,002 folders", "1 ms, serial"), serial)] if serial else [])
    for (name, delay), r in rows:
        t, scan = r.times, r.summaries["dravell-scan"]
        print("| %s | %s | %s | %s | %s | %s | %s (%s / %s) | %s | %s | %s |"
              % (name, delay if isinstance(delay, str) else "%d ms" % delay,
                 seconds(t["dravell-scan"]), seconds(t.get("one at a time")), seconds(t.get("fdfind")),
                 seconds(t.get("find")), seconds(scan.limit), seconds(scan.chain), seconds(scan.throughput),
                 ratio(t.get("fdfind"), t["dravell-scan"]), ratio(t.get("find"), t["dravell-scan"]),
                 ratio(t["dravell-scan"], scan.limit)))
    print("(vs fdfind, vs find: their time over dravell-scan's; vs limit: dravell-scan's time over the limit)")


def mode():
    cores = "cores %s" % TASKSET[-1] if TASKSET else "all cores"
    return "%s, %s" % ("names only (notypes)" if NOTYPES else "with entry types", cores)


def configure():
    global BUILD, SCAN, LATENCYFS, TASKSET, NOTYPES
    parser = argparse.ArgumentParser(description="dravell-scan through a slow file system")
    parser.add_argument("build", nargs="?", default=os.path.join(HERE, "..", "build"))
    parser.add_argument("--cores", help="run the tools under taskset -c CORES")
    parser.add_argument("--notypes", action="store_true", help="listings give names only")
    parser.add_argument("--quick", action="store_true", help="fewer rounds")
    args = parser.parse_args()
    BUILD = os.path.abspath(args.build)
    SCAN = os.path.join(BUILD, "dravell-scan")
    LATENCYFS = os.path.join(BUILD, "bench", "latencyfs")
    TASKSET = ["taskset", "-c", args.cores] if args.cores else []
    NOTYPES = args.notypes
    if not os.access(SCAN, os.X_OK):
        sys.exit("build dravell-scan first (scripts/build.sh build)")
    return args


def main():
    args = configure()
    build_latencyfs()
    bench.ensure_fdfind()
    paths = {name: os.path.join(bench.OUT, folder) for name, folder in TREES}
    bench.build_tree(paths["2,002 folders"], 2000, 10)
    build_deep_tree(paths["120 folders, 13 deep"])
    for path in paths.values():
        print("%s: %d folders below the top, %d files" % ((os.path.basename(path),) + bench.count(path)))
    print("mode: %s%s" % (mode(), ", quick" if args.quick else ""), flush=True)
    rounds = {0: 2, 1: 1, 5: 1} if args.quick else {0: 5, 1: 3, 5: 1}
    results = {}
    for name, path in paths.items():
        for delay in (0, 1, 5):
            deep = name != "2,002 folders"
            results[(name, delay)] = measure(path, delay, (2 if args.quick else 5) if deep else rounds[delay])
    serial = None if NOTYPES else measure(paths["2,002 folders"], 1, 1 if args.quick else 3, serial=True,
                                          only=("dravell-scan", "one at a time"))
    targets(results, serial)
    table(results, serial)


if __name__ == "__main__":
    main()
