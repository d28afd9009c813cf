#!/usr/bin/env python3
"""Compares dravell-scan of two builds on bench.py's large tree, in
interleaved rounds: each round runs both builds, by default and one folder
at a time (--read-ahead=0), so that the machine's ups and downs fall on
all four alike. Then the same with a busy loop on every core.
Usage: bench/compare.py [--rounds=N] [--busy=LOOPS] BEFORE_BUILD AFTER_BUILD"""
import argparse
import os
import statistics
import subprocess
import sys

import bench


def busy_loops(count):
    return [subprocess.Popen([sys.executable, "-c", "while True: pass"]) for _ in range(count)]


def interleaved(builds, tree, rounds):
    """Median and minimum time of each (build, mode), over `rounds` rounds."""
    cmds = {}
    for label, build in builds.items():
        scan = os.path.join(build, "dravell-scan")
        cmds[(label, "default")] = [scan, tree]
        cmds[(label, "--read-ahead=0")] = [scan, "--read-ahead=0", tree]
    for cmd in cmds.values():
        bench.run(cmd)  # warm the cache
    samples = {key: [] for key in cmds}
    for _ in range(rounds):
        for key, cmd in cmds.items():
            samples[key].append(bench.run(cmd)[0])
    return {key: (statistics.median(v), min(v)) for key, v in samples.items()}


def show(title, results):
    print(title)
    for (label, mode), (median, least) in results.items():
        print("  %-8s %-16s median %7.1f ms  min %7.1f ms" % (label, mode, median * 1000, least * 1000))
    for label in dict.fromkeys(label for label, _ in results):
        ratio = results[(label, "default")][0] / results[(label, "--read-ahead=0")][0]
        print("  %-8s default / one at a time %.2f" % (label, ratio))
    print(flush=True)


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("before")
    parser.add_argument("after")
    parser.add_argument("--rounds", type=int, default=15)
    parser.add_argument("--busy", type=int, default=os.cpu_count(), help="busy loops for the second part")
    args = parser.parse_args()
    tree = os.path.join(bench.OUT, "tree-big")
    bench.build_tree(tree, 22000, 10)
    builds = {"before": os.path.abspath(args.before), "after": os.path.abspath(args.after)}
    show("quiet, %d rounds" % args.rounds, interleaved(builds, tree, args.rounds))
    loops = busy_loops(args.busy)
    try:
        show("%d busy loops, %d rounds" % (args.busy, args.rounds), interleaved(builds, tree, args.rounds))
    finally:
        for loop in loops:
            loop.kill()
            loop.wait()


if __name__ == "__main__":
    main()
