"""No function leaks: each call of call_table.CALLS, valid and failing, is made 100,000 times and the
process grows by less than 1 MB after a warm-up, with no leaked Python objects or references.

Slow (a few minutes): left out unless pytest runs with --leaks. Every function runs in its own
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


def cost_of_one_round(name):
    started = time.perf_counter()
    for args, kwargs in CALLS[name]:
        outcome(name, args, kwargs)
    return time.perf_counter() - started


def measure(name):
    done = subprocess.run([sys.executable, os.path.join(HERE, "leak_worker.py"), name, str(COUNT)],
                          capture_output=True, text=True, cwd=HERE, timeout=1800)
    if done.returncode != 0:
        return {"name": name, "error": "exit %d\n%s" % (done.returncode, done.stderr[-4000:])}
    return json.loads(done.stdout)


@pytest.fixture(scope="module")
def growth():
    names = sorted(published(), key=cost_of_one_round, reverse=True)
    started = time.perf_counter()
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        results = {r["name"]: r for r in pool.map(measure, names)}
    print("\n%-46s %8s %9s %10s %7s %5s" % ("function", "calls", "seconds", "rss bytes", "blocks", "refs"))
    for name in names:
        r = results[name]
        if "error" not in r:
            print("%-46s %8d %9.1f %10d %7d %5d" % (name, r["calls"], r["seconds"], r["rss_growth"],
                                                    r["block_growth"], r["ref_growth"]))
    print("leak check: %d functions in %.0f s" % (len(names), time.perf_counter() - started))
    return results


@pytest.mark.parametrize("name", sorted(CALLS))
def test_no_growth(growth, name):
    if name not in growth:
        pytest.skip("%s is not published" % name)
    r = growth[name]
    assert "error" not in r, r.get("error")
    assert r["rss_growth"] < MAX_RSS_GROWTH, r
    assert r["block_growth"] < MAX_OBJECT_GROWTH, r
    assert r["ref_growth"] < MAX_OBJECT_GROWTH, r
