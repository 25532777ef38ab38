"""A program whose daemon threads keep calling the key, signing and encryption functions exits while
they run: the interpreter ends the threads (their thread-exit clean-up runs) as the main thread runs
the process's exit handlers. Every such exit must end with status 0 and print nothing.

Each child is a fresh interpreter; a crash shows up as a child's status, not as the end of the run.
"""
import os
import subprocess
import sys
import textwrap
from concurrent.futures import ThreadPoolExecutor

import pytest

from call_table import CALLS

HERE = os.path.dirname(os.path.abspath(__file__))

WORKERS_AT_EXIT = """
    import sys, threading, time
    sys.path.insert(0, sys.argv[1])
    import zelvor_core as z
    from call_table import CALLS

    call = getattr(z, sys.argv[2])
    args, kwargs = CALLS[sys.argv[2]][0]  # a call that succeeds

    def work():
        while True:
            call(*args, **kwargs)

    for _ in range(8):
        threading.Thread(target=work, daemon=True).start()
    time.sleep(0.05)
"""

FUNCTIONS = ["derive_memory_key", "encrypt_for_org", "decrypt_for_org", "encrypt_memory_content",
             "decrypt_memory_content", "sign_log_tool_call", "generate_keypair", "verify_judge_response_signature",
             "compute_action_hash"]
# A fault seen once in 400 such exits would pass unseen with a chance of e^-0.9 (360 children);
# the one exit path they share sees them all.
CHILDREN = 40


def exit_outcome(name):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(WORKERS_AT_EXIT), HERE, name],
                          capture_output=True, text=True, timeout=120)
    return done.returncode, done.stderr


def test_the_first_calls_succeed():
    """What the exit test relies on: each child's threads loop over a call that works."""
    import zelvor_core as z

    for name in FUNCTIONS:
        args, kwargs = CALLS[name][0]
        getattr(z, name)(*args, **kwargs)


@pytest.mark.skipif(sys.version_info[:2] == (3, 10),
                    reason="CPython 3.10 itself ends such a program with a segmentation fault now and then, with or "
                           "without the module: a daemon thread that wakes in take_gil after the interpreter state "
                           "was freed still uses it (RESET_GIL_DROP_REQUEST)")
def test_exit_while_daemon_threads_call_the_crypto_functions():
    runs = [name for name in FUNCTIONS for _ in range(CHILDREN)]
    with ThreadPoolExecutor(max_workers=os.cpu_count() or 2) as pool:
        outcomes = list(pool.map(exit_outcome, runs))
    failed = sorted({(name, code, err[-300:]) for name, (code, err) in zip(runs, outcomes) if (code, err) != (0, "")})
    assert failed == [], "%d of %d exits failed" % (sum(1 for o in outcomes if o != (0, "")), len(runs))
