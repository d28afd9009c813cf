"""Reads latencyfs's request log (one request a line: KIND THREAD START_NS
END_NS PATH, times on the monotonic clock) and works out what a run's
requests say: how many, which of them the walk's own thread made, and the
least time the server could have answered them in."""
import collections
import statistics

Request = collections.namedtuple("Request", "kind thread start end path")


def read(log, start, end):
    """The requests in `log` that began between `start` and `end` (ns)."""
    requests = []
    with open(log, "rb") as f:
        for line in f:
            kind, thread, begun, done, path = line.rstrip(b"\n").split(b" ", 4)
            begun = int(begun)
            if start <= begun <= end:
                requests.append(Request(kind.decode(), int(thread), begun, int(done),
                                        path.decode("utf-8", "surrogateescape")))
    return requests


def summarize(log, pid, at_once, start, end):
    """The Summary of the requests in `log` that began between `start` and `end`."""
    return Summary(read(log, start, end), pid, at_once)


def rate(log, start, end):
    """busy() over all the requests in `log`."""
    return busy(read(log, 0, 2 ** 63), start, end)


def duration(r):
    return (r.end - r.start) / 1e9


def total_time(requests):
    return sum(duration(r) for r in requests)


def kinds(requests):
    """How many of each kind, the most common first."""
    return collections.Counter(r.kind for r in requests).most_common()


def depth(path):
    return len([part for part in path.split("/") if part])


def levels(path):
    """The folders from the root down to `path`: "/", "/a", "/a/b"."""
    parts = [part for part in path.split("/") if part]
    return ["/"] + ["/" + "/".join(parts[:n]) for n in range(1, len(parts) + 1)]


CHAIN_KINDS = ("getattr", "opendir", "readdir")


def chain(requests):
    """The chain bound: a folder can only be looked up, opened and listed
    once its parent has been listed, so the deepest folder costs at least,
    level after level from the root down, the look-up (getattr), opendir
    and readdir of each level one after the other; each taken as the median
    of that path's requests of that kind. Returns (seconds, depth)."""
    times = collections.defaultdict(list)
    for r in requests:
        if r.kind in CHAIN_KINDS:
            times[(r.kind, r.path)].append(duration(r))
    folders = {r.path for r in requests if r.kind == "opendir"}
    if not folders:
        return 0.0, 0

    def cost(folder):
        return sum(statistics.median(times[(kind, level)])
                   for level in levels(folder) for kind in CHAIN_KINDS if times[(kind, level)])

    deepest = max(depth(f) for f in folders)
    return max(cost(f) for f in folders if depth(f) == deepest), deepest


def busy(requests, start, end):
    """Over the time from `start` to `end` (ns): how many requests the
    server answered at once on average (request time / wall time) and how
    many it answered a second."""
    span = (end - start) / 1e9
    if span <= 0:
        return None, None
    inside = sum(max(0, min(r.end, end) - max(r.start, start)) for r in requests) / 1e9
    answered = sum(1 for r in requests if start <= r.end <= end)
    return inside / span, answered / span


class Summary:
    """What one run's requests say. `pid`: the tool's process, whose main
    thread is the walk's own; `at_once`: how many requests the server
    answers at once."""

    def __init__(self, requests, pid, at_once):
        self.count = len(requests)
        self.kinds = kinds(requests)
        own = [r for r in requests if r.thread == pid]
        self.own_count = len(own)
        self.own_kinds = kinds(own)
        self.own_time = total_time(own)
        self.request_time = total_time(requests)
        self.threads = len({r.thread for r in requests})
        self.chain, self.depth = chain(requests)
        self.throughput = self.request_time / at_once
        self.at_once = at_once
        self.limit = max(self.chain, self.throughput)

    def requests_line(self):
        mix = ", ".join("%s %d" % kc for kc in self.kinds)
        own = ", ".join("%s %d" % kc for kc in self.own_kinds) or "none"
        threads = "%d thread%s" % (self.threads, "" if self.threads == 1 else "s")
        return ("%d requests (%s) from %s, %.3f s of request time; on the walk's own thread %d (%s), %.3f s"
                % (self.count, mix, threads, self.request_time, self.own_count, own, self.own_time))

    def bounds_line(self):
        return ("chain %.3f s (%d deep), throughput %.3f s / %.1f at once = %.3f s; limit %.3f s"
                % (self.chain, self.depth, self.request_time, self.at_once, self.throughput, self.limit))
