import os
import subprocess
import sys

import pytest

HAS_NOTES = sys.version_info >= (3, 11)

# Script text that binds `interpreters` and `create()`: a new sub-interpreter that shares the main
# interpreter's lock (the module declines interpreters with a lock of their own).
SUB_INTERPRETERS_API = """
import sys
try:
    import _interpreters as interpreters
    create = lambda: interpreters.create("legacy")
except ImportError:
    import _xxsubinterpreters as interpreters
    create = (lambda: interpreters.create(isolated=False)) if sys.version_info >= (3, 12) else interpreters.create
"""


def assert_note(excinfo, parameter):
    """The conversion failure names its parameter where the interpreter has exception notes."""
    if HAS_NOTES:
        assert excinfo.value.__notes__ == ["while processing '%s'" % parameter]
    else:
        assert not hasattr(excinfo.value, "__notes__")


@pytest.fixture
def key_hex():
    return "02" + "ab" * 32


def pytest_addoption(parser):
    parser.addoption("--leaks", action="store_true",
                     help="run only the leak check (tests marked 'leak'), which is left out otherwise")


def pytest_configure(config):
    config.addinivalue_line("markers", "leak: the slow leak check, run only with --leaks")


def pytest_collection_modifyitems(config, items):
    leaks = config.getoption("--leaks")
    keep, drop = [], []
    for item in items:
        (keep if (item.get_closest_marker("leak") is not None) == leaks else drop).append(item)
    if drop:
        config.hook.pytest_deselected(items=drop)
        items[:] = keep


# Runs in a child process of the tests; measures in a fork of it, whose peak resident size starts
# from what it holds at the fork (a process started by exec inherits its parent's peak instead).
PEAK_MEMORY = r"""
import gc, os, resource, sys
import zelvor_core as z

def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")

names = {"z": z}
exec(sys.argv[1], names)
gc.collect()
read_end, write_end = os.pipe()
pid = os.fork()
if pid == 0:
    names["call"](names["small"])  # maps back the code pages that the fork left out
    before = resident()
    names["call"](names["value"])
    peak = resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024
    os.write(write_end, str(peak - before).encode())
    os._exit(0)
os.close(write_end)
print(os.read(read_end, 64).decode())
os.waitpid(pid, 0)
"""


def peak_memory(setup):
    """How far the resident size rises above its start while call(value) runs, in bytes; `setup`
    is code that defines call, value and a small value of the same shape."""
    if os.environ.get("ZELVOR_SANITIZED"):
        pytest.skip("the sanitizers keep memory of their own")
    done = subprocess.run([sys.executable, "-c", PEAK_MEMORY, setup], capture_output=True, text=True, timeout=300)
    assert done.returncode == 0, done.stderr
    return int(done.stdout)
