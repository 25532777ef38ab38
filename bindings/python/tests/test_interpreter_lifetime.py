"""What a call takes from the interpreter: the same at any time the module can be called (the
interpreter's last collections included), and only from the calling interpreter (sub-interpreters
of one process never share the module's classes).

Each case runs in a child interpreter, so that the module's first use happens where the case puts it.
"""
import json
import subprocess
import sys
import textwrap

import pytest

from conftest import SUB_INTERPRETERS_API

# The three reads that look up the abstract Sequence and Mapping classes, made now or for the first
# time in a __del__ or a weak-reference callback that runs in the interpreter's last collections
# (after the module table and the import system are gone).
LATE_READS = """
import json, os, sys, weakref
from collections.abc import Mapping, Sequence
import zelvor_core

def setup(z=zelvor_core, write=os.write, sys_module=sys, dumps=json.dumps, len=len, iter=iter, repr=repr,
          type=type, BaseException=BaseException):
    # Everything the reads use is held here: the modules' and the builtins' dictionaries are
    # emptied before the last collections.
    class Seq(Sequence):
        def __init__(self, items):
            self.items = items

        def __len__(self):
            return len(self.items)

        def __getitem__(self, i):
            return self.items[i]

    class Map(Mapping):
        def __init__(self, d):
            self.d = d

        def __getitem__(self, k):
            return self.d[k]

        def __iter__(self):
            return iter(self.d)

        def __len__(self):
            return len(self.d)

    calls = [
        lambda: z.parse_byte_array_field(Seq([1, 2, 3])),
        lambda: z.create_memory_snapshot(Seq([Map({"key": "k", "value": "v"})]), 5).entries,
        lambda: z.build_scan_request(Map({"key": "k", "value": "v"})).prompt,
    ]

    def reads():
        results = []
        for call in calls:
            try:
                results.append(repr(call()))
            except BaseException as e:
                results.append("%s: %s" % (type(e).__name__, e))
        write(1, dumps([sys_module.meta_path is None, results]).encode())

    class Late:
        def __del__(self):
            reads()

    class Target:
        pass

    when = sys_module.argv[1]
    if when == "now":
        return reads()
    holder = Late() if when == "__del__" else Target()
    holder.cycle = holder
    if when == "weakref callback":
        # The cycle goes with the module table and is collected while the sys module, which holds
        # the weak reference, is still there.
        sys_module.modules["late cycle"] = holder
        sys_module.late_ref = weakref.ref(holder, lambda ref: reads())
        return None
    return holder

keep = setup()
"""


def run_child(script, *args):
    done = subprocess.run([sys.executable, "-c", script, *args], capture_output=True, text=True, timeout=120)
    return done.returncode, done.stdout, done.stderr


@pytest.mark.parametrize("when", ["__del__", "weakref callback"])
def test_reads_in_the_last_collections_are_those_of_any_other_time(when):
    code, out, err = run_child(LATE_READS, "now")
    assert (code, err) == (0, "")
    finalising, now = json.loads(out)
    assert not finalising
    assert now[0] == repr(b"\x01\x02\x03") and now[1].startswith("[MemoryEntry(key=")

    code, out, err = run_child(LATE_READS, when)
    assert (code, err) == (0, "")
    finalising, late = json.loads(out)
    assert finalising  # the import system was gone when the reads ran
    assert late == now


# A sub-interpreter that tries to change the module's classes, then is destroyed; the main
# interpreter, which imported the module first, then uses its own.
SUB_INTERPRETER_CHANGES = SUB_INTERPRETERS_API + r"""
import os
import zelvor_core as z

KEY = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721"
read_end, write_end = os.pipe()
SUB = '''
import os
import zelvor_core as z
changed = []
def attempt(name, change):
    try:
        change()
        changed.append(name)
    except (TypeError, AttributeError):  # the classes are immutable from 3.10
        pass
attempt("AgentAuth.__repr__", lambda: setattr(z.AgentAuth, "__repr__", lambda self: "leaked " + self.privkey))
attempt("MemoryEntry.held", lambda: setattr(z.MemoryEntry, "held", [object()]))
os.write(%d, ("%%s;%%d\\n" %% (",".join(changed), id(z.MemoryEntry))).encode())
''' % write_end
for _ in range(2):
    interpreter = create()
    interpreters.run_string(interpreter, SUB)
    interpreters.destroy(interpreter)
os.close(write_end)
subs = os.read(read_end, 4096).decode().splitlines()
print(repr(z.load_agent(KEY)))
print(hasattr(z.MemoryEntry, "held"))
print(str(id(z.MemoryEntry)) in [line.split(";")[1] for line in subs])
print(sorted({line.split(";")[0] for line in subs}))
"""


def test_a_sub_interpreter_changes_no_class_of_another():
    code, out, err = run_child(SUB_INTERPRETER_CHANGES)
    assert (code, err) == (0, "")
    agent, held, shared, changed = out.splitlines()
    assert agent == "AgentAuth(privkey='<redacted>', pubkey='032c8c31fc\u2026')"
    assert held == "False"
    assert shared == "False"  # each sub-interpreter had a MemoryEntry class of its own
    # where a class can be changed (3.9), only the sub-interpreter's own classes were
    expected = ["AgentAuth.__repr__,MemoryEntry.held"] if sys.version_info < (3, 10) else [""]
    assert changed == str(expected)


# Within one interpreter, the classes of a module object made after every earlier one is gone are
# those the earlier ones published.
REIMPORTED = """
import gc, sys
import zelvor_core
entry_class, entry = zelvor_core.MemoryEntry, zelvor_core.create_memory_snapshot([{"key": "k", "value": "v"}], 0)
del sys.modules["zelvor_core"], zelvor_core
gc.collect()
import zelvor_core
print(zelvor_core.MemoryEntry is entry_class, zelvor_core.format_entry_for_scan(entry.entries[0], False) != "")
"""


def test_a_module_imported_anew_publishes_the_same_classes():
    assert run_child(REIMPORTED) == (0, "True True\n", "")
