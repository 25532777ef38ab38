"""Calls in which the module lets go of the last reference to one of the caller's objects, one per
place where it does: the object's __del__ then runs inside the call and runs `hook[0]`.

`RELEASES` maps a name to a function that makes one such call (an ordinary failure of the call is
caught). The test of exits starts child interpreters that import this module, so it imports no
pytest.
"""
import collections.abc
import gc

import zelvor_core as z

hook = [lambda: None]


class Released:
    def __del__(self):
        hook[0]()


class RDict(Released, dict):
    pass


class RList(Released, list):
    pass


class RStr(Released, str):
    pass


class RInt(Released, int):
    pass


class RError(Released, Exception):
    pass


class RAttributeError(Released, AttributeError):
    pass


ENTRY = {"key": "k", "value": "v"}


def quietly(call, *args):
    try:
        call(*args)
    except Exception:  # the call's outcome is tested elsewhere
        pass


class KeysRaise(dict):
    """A mapping whose keys() raises a fresh exception of `error`."""

    def __init__(self, error):
        super().__init__(ENTRY)
        self.error = error

    def keys(self):
        raise self.error()


class TracebackHolds(dict):
    """A mapping whose keys() fails with a frame holding a released object in its traceback."""

    def keys(self):
        held = Released()  # noqa: F841 (kept alive by the traceback's frame)
        raise RuntimeError("keys failed")


class Unprintable(Exception):
    def __str__(self):
        raise RError()


class FreshKeys(dict):
    """A mapping whose keys() and values() make fresh objects."""

    def keys(self):
        return [RStr(k) for k in dict.keys(self)]

    def values(self):
        return [RStr(v) for v in dict.values(self)]


class Rows(collections.abc.Sequence):
    """A sequence whose items, read by index or iterated, are made afresh (`make(i)`) and held by
    nothing else."""

    def __init__(self, make, n=2):
        self.make, self.n = make, n

    def __len__(self):
        return self.n

    def __getitem__(self, i):
        if not 0 <= i < self.n:
            raise IndexError(i)
        return self.make(i)

    def __iter__(self):
        return map(self.make, range(self.n))


class RIter(Released):
    def __init__(self, items):
        self.items = iter(items)

    def __iter__(self):
        return self

    def __next__(self):
        return next(self.items)


class OwnIterator(collections.abc.Sequence):
    """A sequence whose iterator is a fresh object."""

    def __len__(self):
        return 1

    def __getitem__(self, i):
        return [1][i]

    def __iter__(self):
        return RIter([1])


class PatternList(list):
    def __iter__(self):
        return RIter(list.__iter__(self))


class Index:
    """An index conversion that gives an int subclass (3.9 hands it on; later versions copy it)."""

    def __index__(self):
        return RInt(3)


class FieldsLookup:
    @property
    def __dataclass_fields__(self):
        raise RAttributeError("__dataclass_fields__")


class EntryFieldsLookup(dict):
    @property
    def __dataclass_fields__(self):
        raise RError()


class FreshDataclass:
    """A dataclass instance whose field table, field values and __dict__ are made afresh."""

    @property
    def __dataclass_fields__(self):
        return RDict(key=None, value=None)

    @property
    def key(self):
        return RStr("k")

    @property
    def value(self):
        return RStr("v")

    @property
    def __dict__(self):
        return RDict(key=RStr("k"), value=RStr("v"))


class NoteFails(Exception):
    def add_note(self, note):
        raise RError()


class Confidence:
    def __float__(self):
        raise NoteFails()


class NumpyBool:
    def __bool__(self):
        raise RError()


NumpyBool.__module__, NumpyBool.__name__ = "numpy", "bool_"


class DropKeywords:
    """An index conversion that empties the keyword dictionary of the call that converts it."""

    def __index__(self):
        for referrer in gc.get_referrers(self):
            if isinstance(referrer, dict) and "entries" in referrer:
                referrer.clear()
        return 0


def keyword_dropped():
    z.create_memory_snapshot(**{"entries": RList(), "taken_at": DropKeywords()})


RELEASES = {
    "frame: keyword value dropped by the caller": keyword_dropped,
    "from_py: exception replaced": lambda: quietly(z.parse_memory_row, KeysRaise(RError)),
    "from_py: traceback replaced": lambda: quietly(z.parse_memory_row, TracebackHolds()),
    "from_py: exception whose str() fails": lambda: quietly(z.parse_memory_row, KeysRaise(Unprintable)),
    "from_py: items of a sequence": lambda: quietly(z.parse_memory_rows, Rows(lambda i: RDict())),
    "from_py: iterator": lambda: quietly(z.parse_byte_array_field, OwnIterator()),
    "from_py: keys and values": lambda: quietly(z.parse_memory_row, FreshKeys(ENTRY)),
    "from_py: dataclass fields and values": lambda: quietly(z.parse_memory_row, FreshDataclass()),
    "from_py: dataclass lookup's AttributeError": lambda: quietly(z.parse_memory_row, FieldsLookup()),
    "entry reader: exception replaced": lambda: quietly(z.build_scan_request, KeysRaise(RError)),
    "entry reader: keys and values": lambda: quietly(z.build_scan_request, FreshKeys(ENTRY)),
    "entry reader: dataclass fields, __dict__ and values": lambda: quietly(z.build_scan_request, FreshDataclass()),
    "entry reader: dataclass lookup's exception": lambda: quietly(z.build_scan_request, EntryFieldsLookup(ENTRY)),
    "entry reader: timestamp index": lambda: quietly(z.build_scan_request, dict(ENTRY, timestamp=Index())),
    "entry list: items read by index": lambda: quietly(z.create_memory_snapshot, Rows(lambda i: RDict(ENTRY)), 0),
    "snapshot reader: exception replaced": lambda: quietly(z.diff_memory_snapshots, KeysRaise(RError), {}),
    "u64 parameter: index": lambda: quietly(z.create_memory_snapshot, [], Index()),
    "i64 parameter: index": lambda: quietly(z.validate_memory_id, Index()),
    "byte sequence: items and index": lambda: quietly(z.build_add_agent_memory_args, "02" + "ab" * 32,
                                                      Rows(lambda i: RInt(1)), [Index()] * 12, 5, "a.md"),
    "list of text: iterator": lambda: quietly(z.classify_memory_write, {}, {}, PatternList(["/notes/"])),
    "parameter note's exception": lambda: quietly(z.map_verdict, "block", Confidence(), 0.5),
    "boolean: numpy __bool__'s exception": lambda: quietly(z.format_entry_for_scan, ENTRY, NumpyBool()),
}
