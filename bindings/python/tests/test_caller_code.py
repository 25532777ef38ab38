"""What a caller's code run inside a call may do: raise an interrupt, drop the call's arguments, or
be ended by the interpreter's exit while a daemon thread runs it.

The calls come from callbacks.CALLS, one per kind of callback. Crashes are looked for in child
interpreters, so that one fails a test instead of ending the run.
"""
import os
import subprocess
import sys
import textwrap
import warnings

import pytest

import releases
from callbacks import CALLS, ORDINARY
from releases import RELEASES
from conftest import HAS_NOTES

HERE = os.path.dirname(os.path.abspath(__file__))


class Halt(BaseException):
    pass


@pytest.mark.parametrize("kind", CALLS)
@pytest.mark.parametrize("interrupt", [KeyboardInterrupt, SystemExit, GeneratorExit, Halt])
def test_interrupts_reach_the_caller_unchanged(kind, interrupt):
    raised = interrupt("stop")

    def hook():
        raise raised

    with pytest.raises(interrupt) as excinfo:
        CALLS[kind](hook)
    assert excinfo.value is raised
    assert not hasattr(raised, "__notes__")


@pytest.mark.parametrize("kind", ORDINARY)
def test_ordinary_exceptions_keep_their_documented_form(kind):
    def hook():
        raise RuntimeError("boom")

    exc_type, text, note = ORDINARY[kind]
    with pytest.raises(exc_type) as excinfo:
        CALLS[kind](hook)
    assert type(excinfo.value) is exc_type and str(excinfo.value) == text
    notes = ["while processing '%s'" % note] if note and HAS_NOTES else None
    assert getattr(excinfo.value, "__notes__", None) == notes


def test_an_interrupt_while_the_exception_text_is_read():
    class Unprintable(Exception):
        def __str__(self):
            raise KeyboardInterrupt("from __str__")

    def hook():
        raise Unprintable()

    with pytest.raises(KeyboardInterrupt, match="from __str__"):
        CALLS["build_scan_request entry.keys"](hook)


def run_child(script, *args, timeout=120):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script), *args], capture_output=True, text=True,
                          timeout=timeout)
    return done.returncode, done.stdout, done.stderr


KEYWORD_DROPPED = """
    import gc
    import zelvor_core as z

    class Drop:
        def __index__(self):
            for d in gc.get_referrers(self):
                if isinstance(d, dict) and "entries" in d:
                    d.clear()
            [[{}] * 10 for _ in range(1000)]  # reuse the freed memory
            return 7

    snapshot = z.create_memory_snapshot(
        **{"entries": [{"key": "k" * 100, "value": "v"} for _ in range(50)], "taken_at": Drop()})
    print(len(snapshot.entries), snapshot.entries[-1].key == "k" * 100, snapshot.taken_at)
"""


def test_keyword_arguments_are_held_while_later_ones_run_code():
    assert run_child(KEYWORD_DROPPED) == (0, "50 True 7\n", "")


CALLS_WHILE_FINALISING = """
    import sys
    import zelvor_core as z

    class AtExit:
        def __del__(self):  # runs while the interpreter finalises
            for _ in range(3000):  # more levels than the recursion limit, were any kept
                z.create_memory_snapshot([{"key": "k", "value": "v"}], 0)
                z.classify_memory_read({"a": [[{"b": 1}]]}, {})
            sys.stdout.write("done\\n")

    keep = AtExit()
"""


def test_calls_made_while_the_interpreter_finalises_release_what_they_hold():
    assert run_child(CALLS_WHILE_FINALISING) == (0, "done\n", "")


# The main thread exits while a daemon thread sleeps in the caller's code that a call runs: the
# interpreter ends the thread when it next waits for the interpreter lock.
EXIT_INSIDE_CALL = """
    import sys, threading, time
    sys.path.insert(0, sys.argv[1])
    from callbacks import CALLS, sleep

    def worker(call):
        while True:
            try:
                call(sleep)
            except ValueError:
                pass

    threading.Thread(target=worker, args=(CALLS[sys.argv[2]],), daemon=True).start()
    time.sleep(0.1)
"""
# The same while the sleep is in the __del__ of an object whose last reference the module lets go of.
EXIT_INSIDE_RELEASE = """
    import sys, threading, time, warnings
    sys.path.insert(0, sys.argv[1])
    import releases

    warnings.simplefilter("ignore")  # an index conversion that gives an int subclass is deprecated
    releases.hook[0] = lambda: time.sleep(0.002)

    def worker(call):
        while True:
            call()

    threading.Thread(target=worker, args=(releases.RELEASES[sys.argv[2]],), daemon=True).start()
    time.sleep(0.05)
"""
RUNS = 21  # catches a crash that happens one run in five with a chance above 0.99 (1 - 0.8 ** 21)

exits = pytest.mark.skipif(
    bool(os.environ.get("ZELVOR_SANITIZED")),
    reason="AddressSanitizer does not see a thread that glibc ends by unwinding it (it unpoisons the stack for a C++ "
           "throw, not for that unwind): the frames it abandons keep their redzones, and a few runs in a thousand the "
           "sanitizer reports the unwind's own writes there as a stack-buffer-overflow or fails its frame check")


def exit_outcomes(script, name):
    """The exit codes and output of RUNS child interpreters running `script` at once."""
    children = [subprocess.Popen([sys.executable, "-c", textwrap.dedent(script), HERE, name],
                                 stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True) for _ in range(RUNS)]
    outcomes = []
    for child in children:
        out, err = child.communicate(timeout=120)
        outcomes.append((child.returncode, out, err))
    return outcomes


@exits
@pytest.mark.parametrize("kind", CALLS)
def test_exit_while_a_daemon_thread_is_inside_a_call(kind):
    assert exit_outcomes(EXIT_INSIDE_CALL, kind) == [(0, "", "")] * RUNS


@pytest.mark.parametrize("path", RELEASES)
def test_the_callers_objects_are_let_go_of_inside_the_call(path):
    """What the exit test below relies on: each path lets go of a caller's object before it returns."""
    returned = []
    released = []
    releases.hook[0] = lambda: released.append(bool(returned))
    try:
        with warnings.catch_warnings():
            warnings.simplefilter("ignore")
            RELEASES[path]()
        returned.append(True)
    finally:
        releases.hook[0] = lambda: None
    assert released and not any(released)


def test_what_a_call_lets_go_of_at_its_end_may_call_the_module_again():
    levels = []

    def hook():
        levels.append(len(levels))
        if len(levels) < 3:
            releases.keyword_dropped()  # which lets go of another object when it ends

    releases.hook[0] = hook
    try:
        releases.keyword_dropped()
    finally:
        releases.hook[0] = lambda: None
    assert levels == [0, 1, 2]


@exits
@pytest.mark.parametrize("path", RELEASES)
def test_exit_while_the_module_lets_go_of_a_callers_object(path):
    assert exit_outcomes(EXIT_INSIDE_RELEASE, path) == [(0, "", "")] * RUNS
