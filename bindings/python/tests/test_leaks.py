"""No function leaks: each call of call_table.CALLS, valid and failing, is made 100,000 times and the
process grows by less than 1 MB after a warm-up, with no leaked Python objects or references.

Slow (a few minutes): left out unless pytest runs with --leaks. Every call runs in its own
interpreter, as many at once as there are cores, the slowest first.
"""
import json
import os
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

import pytest

from call_table import CALLS, outcome, published

pytestmark = pytest.mark.leak

COUNT = int(os.environ.get("ZELVOR_LEAK_COUNT", "100000"))
MAX_RSS_GROWTH = 1 << 20
MAX_OBJECT_GROWTH = 1000  # far below one object or reference per call
HERE = os.path.dirname(os.path.abspath(__file__))


def cost(job):
    name, index = job
    args, kwargs = CALLS[name][index]
    started = time.perf_counter()
    for _ in range(3):
        outcome(name, args, kwargs)
    return time.perf_counter() - started


def measure(job):
    name, index = job
    done = subprocess.run([sys.executable, os.path.join(HERE, "leak_worker.py"), name, str(index), str(COUNT)],
                          capture_output=True, text=True, cwd=HERE, timeout=3600)
    if done.returncode != 0:
        return {"name": name, "index": index, "error": "exit %d\n%s" % (done.returncode, done.stderr[-4000:])}
    return json.loads(done.stdout)


@pytest.fixture(scope="module")
def growth():
    jobs = sorted(((name, i) for name in published() for i in range(len(CALLS[name]))), key=cost, reverse=True)
    started = time.perf_counter()
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = list(pool.map(measure, jobs))
    by_name = {}
    for r in results:
        by_name.setdefault(r["name"], []).append(r)
    print("\n%-46s %8s %8s %10s %7s %5s" % ("function (worst call)", "calls", "seconds", "rss bytes", "blocks", "refs"))
    for name, rs in by_name.items():
        fine = [r for r in rs if "error" not in r]
        if fine:
            print("%-46s %8d %8.1f %10d %7d %5d" % (
                name, sum(r["calls"] for r in fine), sum(r["seconds"] for r in fine),
                max(r["rss_growth"] for r in fine), max(r["block_growth"] for r in fine),
                max(r["ref_growth"] for r in fine)))
    print("leak check: %d calls of %d functions, %d times each, in %.0f s"
          % (len(jobs), len(by_name), COUNT, time.perf_counter() - started))
    return by_name


@pytest.mark.parametrize("name", sorted(CALLS))
def test_no_growth(growth, name):
    if name not in growth:
        pytest.skip("%s is not published" % name)
    for r in growth[name]:
        call = CALLS[name][r["index"]]
        assert "error" not in r, (call, r.get("error"))
        assert r["rss_growth"] < MAX_RSS_GROWTH, (call, r)
        assert r["block_growth"] < MAX_OBJECT_GROWTH, (call, r)
        assert r["ref_growth"] < MAX_OBJECT_GROWTH, (call, r)
