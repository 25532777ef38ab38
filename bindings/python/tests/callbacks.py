"""Calls that run a caller's code in the middle of a conversion, one per kind of callback.

`CALLS` maps a name to a function that makes the call with a hook, which the caller's code runs
(to sleep in it, raise from it, ...). `ORDINARY` gives, for the calls whose callback can fail in the
ordinary way, what a RuntimeError("boom") raised by the hook becomes: the readers' ValueError, or
the interpreter's own exception with the parameter's note where the frame converts the argument.
The test of exits starts child interpreters that import this module, so it imports no pytest.
"""
import time

import zelvor_core as z
from call_table import ENTRY, MEMORY_ROW, READ_EVENT


class SizedList(list):
    """A list subclass whose length runs the hook."""

    def __init__(self, hook):
        super().__init__()
        self.hook = hook

    def __len__(self):
        self.hook()
        return 0


class Confidence:
    def __init__(self, hook):
        self.hook = hook

    def __float__(self):
        self.hook()
        return 0.5


class KeysDict(dict):
    """A dict subclass whose keys() runs the hook."""

    def __init__(self, hook, items):
        super().__init__(items)
        self.hook = hook

    def keys(self):
        self.hook()
        return super().keys()


class Patterns(list):
    """A list subclass whose iteration runs the hook."""

    def __init__(self, hook):
        super().__init__(["/notes/"])
        self.hook = hook

    def __iter__(self):
        self.hook()
        return super().__iter__()


class DataclassLookup(dict):
    """An entry whose dataclass test runs the hook (its failures are discarded)."""

    def __init__(self, hook):
        super().__init__(ENTRY)
        self.hook = hook

    @property
    def __dataclass_fields__(self):
        self.hook()
        raise AttributeError("__dataclass_fields__")


class ClassLookup:
    """An entry whose Mapping instance test runs the hook (its failures reach the caller unchanged)."""

    def __init__(self, hook):
        self.hook = hook

    @property
    def __class__(self):
        self.hook()
        return ClassLookup


def nested(hook):
    """A call whose callback makes a call whose callback runs the hook."""
    return z.create_memory_snapshot(SizedList(lambda: z.map_verdict("block", Confidence(hook), 0.5)), 0)


CALLS = {
    "create_memory_snapshot entries.__len__": lambda hook: z.create_memory_snapshot(SizedList(hook), 0),
    "map_verdict confidence.__float__": lambda hook: z.map_verdict("block", Confidence(hook), 0.5),
    "classify_memory_read event.keys": lambda hook: z.classify_memory_read(KeysDict(hook, READ_EVENT), {}),
    "parse_memory_row value.keys": lambda hook: z.parse_memory_row(KeysDict(hook, MEMORY_ROW)),
    "build_scan_request entry.keys": lambda hook: z.build_scan_request(KeysDict(hook, ENTRY)),
    "classify_memory_write patterns.__iter__": lambda hook: z.classify_memory_write({}, {}, Patterns(hook)),
    "build_scan_request entry.__dataclass_fields__": lambda hook: z.build_scan_request(DataclassLookup(hook)),
    "build_scan_request entry.__class__": lambda hook: z.build_scan_request(ClassLookup(hook)),
    "nested call": nested,
}

ORDINARY = {
    "create_memory_snapshot entries.__len__": (ValueError, "RuntimeError: boom", None),
    "map_verdict confidence.__float__": (RuntimeError, "boom", "confidence"),
    "classify_memory_read event.keys": (ValueError, "RuntimeError: boom", None),
    "parse_memory_row value.keys": (ValueError, "RuntimeError: boom", None),
    "build_scan_request entry.keys": (ValueError, "RuntimeError: boom", None),
    "classify_memory_write patterns.__iter__": (RuntimeError, "boom", "patterns"),
    "build_scan_request entry.__class__": (RuntimeError, "boom", None),
    "nested call": (ValueError, "RuntimeError: boom", None),
}


def sleep():
    time.sleep(0.01)
