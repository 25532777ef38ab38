"""Many threads calling every function at once get what a single thread gets, and nothing hangs.

The calls come from call_table.CALLS, valid and failing alike. A second check starts fresh
interpreters in which the first uses of each compiled-in table (normalisation data, redaction
patterns, behaviour patterns, score expression) race from many threads.
"""
import json
import os
import random
import subprocess
import sys
import threading

import zelvor_core as z
from call_table import AFTER, BEFORE, CALLS, ORG_PUB, SECRET_TEXT, outcome, published

THREADS = 16
ROUNDS = 2
JOIN_SECONDS = 120


def run_threads(work, count=THREADS):
    """Runs work(slot) on `count` threads released together; returns what they raised."""
    failures = []
    start = threading.Barrier(count)

    def guarded(slot):
        try:
            start.wait()
            work(slot)
        except BaseException as e:  # the internal panic exception included
            failures.append("%s: %r" % (threading.current_thread().name, e))

    threads = [threading.Thread(target=guarded, args=(slot,), daemon=True) for slot in range(count)]
    previous = sys.getswitchinterval()
    sys.setswitchinterval(1e-5)  # hand the interpreter lock over as often as possible
    try:
        for t in threads:
            t.start()
        for t in threads:
            t.join(JOIN_SECONDS)
    finally:
        sys.setswitchinterval(previous)
    stuck = [t.name for t in threads if t.is_alive()]
    assert not stuck, "threads still running after %d s: %s" % (JOIN_SECONDS, stuck)
    return failures


def test_threads_get_the_single_threaded_results():
    calls = [(name, args, kwargs) for name in published() for args, kwargs in CALLS[name]]
    expected = [outcome(*call) for call in calls]
    mismatches = []

    def work(slot):
        order = list(range(len(calls))) * ROUNDS
        random.Random(slot).shuffle(order)
        for i in order:
            got = outcome(*calls[i])
            if got != expected[i]:
                mismatches.append((calls[i][0], calls[i][1], got, expected[i]))

    assert run_threads(work) == []
    assert mismatches[:3] == []


def test_threads_draw_distinct_keys_and_nonces():
    drawn = []

    def work(slot):
        for _ in range(20):
            drawn.append(z.generate_keypair().priv_key)
            payload = z.encrypt_for_org("x", ORG_PUB, "aad")
            drawn.extend([payload[1:34], payload[34:46]])  # ephemeral key and nonce
            drawn.append(z.encrypt_memory_content("x", bytes(32)).nonce)

    assert run_threads(work) == []
    assert len(drawn) == THREADS * 20 * 4 and len(set(drawn)) == len(drawn)


# Each group makes the first use of one compiled-in table in a fresh interpreter.
FIRST_USES = {
    "normalisation data": [("normalize_for_matching", ("\uff46ull\u200bwidth \u0456gnore",)),
                           ("contains_evasion_characters", ("caf\u00e9\u200d",))],
    "redaction patterns": [("redact_secrets", (SECRET_TEXT,)), ("contains_secret", (SECRET_TEXT,))],
    "behaviour patterns": [("diff_memory_snapshots", (BEFORE, AFTER))],
    "score expression": [("parse_score_from_reason", ("SCORE: 5 \u2014 ambient safety assertion",))],
    "scan request": [("build_scan_request", ({"key": "k", "value": "password=Ab3dEf6hIj9kLm \u200b"},))],
}

RACE = r"""
import json, sys, threading
sys.path.insert(0, sys.argv[1])
from call_table import outcome
calls = json.loads(sys.argv[2])
threads = 16
results = [None] * threads
start = threading.Barrier(threads)

def work(slot):
    name, args = calls[slot % len(calls)]
    start.wait()
    try:
        results[slot] = repr(outcome(name, args, {}))
    except BaseException as e:
        results[slot] = "raised %r" % e

sys.setswitchinterval(1e-6)
pool = [threading.Thread(target=work, args=(slot,)) for slot in range(threads)]
for t in pool:
    t.start()
for t in pool:
    t.join()
print(json.dumps(results))
"""


def test_first_uses_of_the_tables_race_in_fresh_interpreters():
    groups = {group: [(name, args) for name, args in uses if hasattr(z, name)] for group, uses in FIRST_USES.items()}
    groups = {group: uses for group, uses in groups.items() if uses}
    groups["all at once"] = [use for uses in groups.values() for use in uses]
    here = os.path.dirname(os.path.abspath(__file__))
    children = {
        group: subprocess.Popen([sys.executable, "-c", RACE, here, json.dumps(uses)],
                                stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
        for group, uses in groups.items()
    }
    for group, child in children.items():
        try:
            out, err = child.communicate(timeout=JOIN_SECONDS)
        except subprocess.TimeoutExpired:
            child.kill()
            raise AssertionError("%s: the fresh interpreter did not finish" % group)
        assert child.returncode == 0, "%s: exit %d\n%s" % (group, child.returncode, err)
        uses = groups[group]
        expected = [repr(outcome(uses[slot % len(uses)][0], uses[slot % len(uses)][1], {})) for slot in range(16)]
        assert json.loads(out) == expected, group
