"""Reading memory entries and snapshots from Python values, and create_memory_snapshot."""
import collections.abc
import dataclasses
import operator
import sys

import pytest

import zelvor_core as z
from conftest import assert_note

EMPTY = {"entries": [], "takenAt": 0}
# Longer than the pieces long texts are read in, with characters of every UTF-8 length.
LONG_TEXT = "a\u00e9\u8a18\U0001f600" * 5000


def fields(entry):
    return (entry.key, entry.value, entry.source, entry.timestamp)


def read_entry(obj):
    """One entry through the entry-list reading."""
    (entry,) = z.create_memory_snapshot([obj], 0).entries
    return fields(entry)


def read_snapshot(obj):
    """A snapshot through diff_memory_snapshots: every entry of it comes back as removed."""
    return [fields(e) for e in z.diff_memory_snapshots(obj, EMPTY).removed]


def failure(call, *args):
    """The text of the ValueError, which carries no note and no chained exception."""
    with pytest.raises(ValueError) as excinfo:
        call(*args)
    error = excinfo.value
    assert type(error) is ValueError
    assert getattr(error, "__notes__", None) is None
    assert error.__cause__ is None and error.__context__ is None
    return str(error)


def entry_failure(obj):
    return failure(lambda: z.create_memory_snapshot([obj], 0))


def interpreter_text(action):
    try:
        action()
    except Exception as e:  # noqa: BLE001 - the oracle for the reader's general rule
        return "%s: %s" % (type(e).__qualname__, e)
    raise AssertionError("the oracle did not raise")


class Index:
    def __init__(self, n):
        self.n = n

    def __index__(self):
        return self.n


class Pairs(collections.abc.Mapping):
    """A mapping read only through keys(), values() and len(), which may disagree or fail."""

    def __init__(self, pairs, length=None, fail=None):
        self.pairs = pairs
        self.length = len(pairs) if length is None else length
        self.fail = fail or {}

    def _maybe_fail(self, what):
        if what in self.fail:
            raise self.fail[what]

    def keys(self):
        self._maybe_fail("keys")
        return [k for k, _ in self.pairs]

    def values(self):
        self._maybe_fail("values")
        return [v for _, v in self.pairs]

    def __len__(self):
        self._maybe_fail("len")
        return self.length

    def __getitem__(self, key):
        raise AssertionError("not read by key")

    def __iter__(self):
        raise AssertionError("not iterated")


@dataclasses.dataclass
class Entry:
    key: object
    value: object


@dataclasses.dataclass
class NotedEntry:
    key: object
    value: object
    note: object = None


@dataclasses.dataclass(frozen=True)
class FrozenEntry:
    key: str
    value: str
    source: object = None
    timestamp: object = None


@dataclasses.dataclass
class ValueFirst:
    value: object
    key: object


@dataclasses.dataclass
class SnapshotRecord:
    entries: object
    takenAt: object  # noqa: N815 - the mapping key of a snapshot


# ---- entries ----------------------------------------------------------------------------------


@pytest.mark.parametrize(
    "obj, expected",
    [
        ({"key": "k", "value": "v"}, ("k", "v", None, None)),
        ({"key": "k", "value": "v", "source": None, "timestamp": None}, ("k", "v", None, None)),
        ({"key": "", "value": "", "source": ""}, ("", "", "", None)),
        ({"timestamp": 2**64 - 1, "source": "plugin:write", "value": "v", "key": "k"},
         ("k", "v", "plugin:write", 2**64 - 1)),
        ({"key": "k", "value": "v", "timestamp": True}, ("k", "v", None, 1)),
        ({"key": "k", "value": "v", "timestamp": Index(7)}, ("k", "v", None, 7)),
        ({"key": "k", "value": "v", "extra": object(), "Key": 1, "taken_at": None, "\udc80": 2},
         ("k", "v", None, None)),
        ({"key": "k\u00e9\U0001f600\0", "value": "line1\nline2"}, ("k\u00e9\U0001f600\0", "line1\nline2", None, None)),
        ({"key": "k", "value": LONG_TEXT, "source": "s" * 9000}, ("k", LONG_TEXT, "s" * 9000, None)),
        (collections.OrderedDict(value="v", key="k"), ("k", "v", None, None)),
        (Pairs([("key", "k"), ("value", "v")]), ("k", "v", None, None)),
        (Entry("k", "v"), ("k", "v", None, None)),
        (NotedEntry("k", "v", note=object()), ("k", "v", None, None)),
        (FrozenEntry("k", "v", "s", 3), ("k", "v", "s", 3)),
    ],
)
def test_entry_reads(obj, expected):
    assert read_entry(obj) == expected


@pytest.mark.parametrize(
    "obj, message",
    [
        ({}, "missing field `key`"),
        ({"key": "k"}, "missing field `value`"),
        ({"Key": "k", "value": "v"}, "missing field `key`"),
        ({"value": 1}, "unexpected type: 'int' object is not an instance of 'str'"),
        ({"key": None, "value": "v"}, "unexpected type: 'None' is not an instance of 'str'"),
        ({"key": b"k", "value": "v"}, "unexpected type: 'bytes' object is not an instance of 'str'"),
        ({"key": "k", "value": "v", "source": 5}, "unexpected type: 'int' object is not an instance of 'str'"),
        ({"key": "k", "value": "v", 1: "x"}, "dict keys must have type str"),
        ({1: "x", "key": 5}, "dict keys must have type str"),
        ({"key": 5, 1: "x"}, "unexpected type: 'int' object is not an instance of 'str'"),
        (Pairs([("key", "k"), ("value", "v"), ("key", "k")]), "duplicate field `key`"),
        ({"key": "k", "value": "v", "timestamp": 1.5}, interpreter_text(lambda: operator.index(1.5))),
        ({"key": "k", "value": "v", "timestamp": "5"}, interpreter_text(lambda: operator.index("5"))),
        ({"key": "\ud800", "value": "v"}, interpreter_text(lambda: "\ud800".encode("utf-8"))),
        ({"key": "k", "value": "ok \udfff"}, interpreter_text(lambda: "ok \udfff".encode("utf-8"))),
        # Long texts are read in pieces; the error is still the one for the whole text.
        ({"key": "k", "value": LONG_TEXT + "\udfff"}, interpreter_text(lambda: (LONG_TEXT + "\udfff").encode("utf-8"))),
        ({"key": "k", "value": "x" * 50_000 + "\ud800y"}, interpreter_text(lambda: ("x" * 50_000 + "\ud800y").encode())),
        (5, "unexpected type: 'int' object is not an instance of 'Mapping'"),
        (None, "unexpected type: 'None' is not an instance of 'Mapping'"),
        ([("key", "k")], "unexpected type: 'list' object is not an instance of 'Mapping'"),
        (ValueFirst(value=1, key=None), "unexpected type: 'int' object is not an instance of 'str'"),
        (Entry(key=None, value=1), "unexpected type: 'None' is not an instance of 'str'"),
    ],
)
def test_entry_failures(obj, message):
    assert entry_failure(obj) == message


class Keyed(str):
    """A str key that a dict keeps apart from the plain str of the same text."""

    def __hash__(self):
        return hash(("keyed", str(self)))

    def __eq__(self, other):
        return self is other


class DictSubclass(dict):
    """Read through its keys, values and length, as any mapping that is not a dict itself."""


class Clearing:
    """A timestamp whose conversion empties the dict it is read from."""

    def __init__(self, target):
        self.target = target

    def __index__(self):
        self.target.clear()
        return 3


@pytest.mark.parametrize(
    "pairs",
    [
        [("key", "k"), ("value", "v")],
        [("value", "v"), ("extra", object()), ("source", ""), ("key", "k"), ("timestamp", True)],
        [("key", "k"), ("value", "v"), (1, "x")],
        [(1, "x"), ("key", 5)],
        [("key", 5), (1, "x")],
        [(Keyed("key"), "a"), ("value", "v"), ("key", "b")],
        [("key", "k"), ("value", "v"), ("timestamp", -1), ("source", 5)],
        [("source", 5), ("timestamp", -1)],
        [("Key", "k"), ("value", "v")],
        [("value", "v")],
        [],
    ],
)
def test_exact_dicts_read_as_any_mapping(pairs):
    def outcome(obj):
        try:
            return read_entry(obj)
        except ValueError as e:
            return str(e)

    assert outcome(dict(pairs)) == outcome(DictSubclass(pairs))


def test_dict_emptied_while_its_fields_are_read():
    entry = {"timestamp": None, "key": "k", "value": "v"}
    entry["timestamp"] = Clearing(entry)
    assert read_entry(entry) == ("k", "v", None, 3)
    snapshot = {"takenAt": None, "entries": [{"key": "k", "value": "v"}]}
    snapshot["takenAt"] = Clearing(snapshot)
    assert read_snapshot(snapshot) == [("k", "v", None, None)]


@pytest.mark.parametrize("timestamp", [2**64, -1, 10**1000, -(10**1000)])
def test_timestamp_out_of_range(timestamp):
    assert entry_failure({"key": "k", "value": "v", "timestamp": timestamp}).startswith("OverflowError: ")


def test_dataclass_field_missing_from_instance_dict():
    entry = NotedEntry("k", "v")
    del entry.note
    assert entry_failure(entry) == "KeyError: 'note'"
    # Every field is looked up before any value is read.
    entry = NotedEntry(5, "v")
    del entry.note
    assert entry_failure(entry) == "KeyError: 'note'"


def test_dataclass_shapes_that_are_refused():
    class Slotted:
        __slots__ = ("key", "value")
        __dataclass_fields__ = {"key": None, "value": None}

    slotted = Slotted()
    assert entry_failure(slotted) == interpreter_text(lambda: slotted.__dict__)

    class ListFields:
        __dataclass_fields__ = ["key", "value"]

    assert entry_failure(ListFields()) == "unexpected type: 'list' object is not an instance of 'dict'"
    # The class itself has dataclass fields, but its __dict__ is a mappingproxy.
    assert entry_failure(Entry) == "unexpected type: 'mappingproxy' object is not an instance of 'dict'"


def test_a_failing_dataclass_test_means_no_dataclass():
    class Odd(dict):
        @property
        def __dataclass_fields__(self):
            raise RuntimeError("not today")

    assert read_entry(Odd(key="k", value="v")) == ("k", "v", None, None)

    class OddObject:
        __dataclass_fields__ = property(lambda self: 1 / 0)

    assert entry_failure(OddObject()) == (
        "unexpected type: 'test_a_failing_dataclass_test_means_no_dataclass.<locals>.OddObject' "
        "object is not an instance of 'Mapping'"
    )


def test_mapping_pairs_come_from_keys_values_and_length():
    # Only the first len() pairs are read, each i-th key with the i-th value.
    assert read_entry(Pairs([("key", "k"), ("value", "v"), (1, "never reached")], length=2)) == ("k", "v", None, None)
    assert entry_failure(Pairs([("key", "k"), ("value", "v")], length=3)) == "IndexError: list index out of range"


class Hostile:
    class Error(Exception):
        pass

    class Unprintable(Exception):
        def __str__(self):
            raise RuntimeError("no text")


@pytest.mark.parametrize(
    "obj, message",
    [
        (Pairs([], fail={"keys": Hostile.Error("keys")}), "Hostile.Error: keys"),
        (Pairs([], fail={"values": Hostile.Error("values")}), "Hostile.Error: values"),
        (Pairs([], fail={"len": Hostile.Error("len")}), "Hostile.Error: len"),
        (Pairs([], fail={"keys": Hostile.Unprintable()}), "Hostile.Unprintable: <exception str() failed>"),
    ],
)
def test_failing_mapping_methods(obj, message):
    assert entry_failure(obj) == message


def test_failing_getitem_behind_values():
    class Broken(collections.abc.Mapping):
        def __getitem__(self, key):
            raise LookupError("item " + key)

        def __iter__(self):
            return iter(["key"])

        def __len__(self):
            return 1

    assert entry_failure(Broken()) == "LookupError: item key"


class Masked:
    """A value whose __class__ raises, which fails the readers' instance test."""

    def __init__(self, error):
        self.error = error

    @property
    def __class__(self):
        raise self.error


@pytest.mark.parametrize(
    "read",
    [
        pytest.param(lambda v: z.build_scan_request(v), id="entry"),
        pytest.param(lambda v: z.format_entry_for_scan(v, False), id="entry for scan"),
        pytest.param(lambda v: z.create_memory_snapshot([v], 0), id="item of an entry list"),
        pytest.param(lambda v: z.create_memory_snapshot(v, 0), id="entry list"),
        pytest.param(lambda v: z.diff_memory_snapshots(v, EMPTY), id="snapshot"),
        pytest.param(lambda v: z.diff_memory_snapshots({"entries": v, "takenAt": 0}, EMPTY), id="snapshot entries"),
    ],
)
@pytest.mark.parametrize("error", [RuntimeError("no class"), LookupError("gone"), KeyboardInterrupt("stop")],
                         ids=repr)
def test_a_failing_instance_test_raises_the_callers_exception(read, error, monkeypatch):
    unraisable = []
    monkeypatch.setattr(sys, "unraisablehook", unraisable.append)
    with pytest.raises(BaseException) as excinfo:
        read(Masked(error))
    assert excinfo.value is error
    assert getattr(error, "__notes__", None) is None
    assert unraisable == []


def test_self_referencing_values_are_skipped_or_refused():
    entry = {"key": "k", "value": "v"}
    entry["self"] = entry
    assert read_entry(entry) == ("k", "v", None, None)
    snapshot = {"entries": [], "takenAt": 0}
    snapshot["entries"].append(snapshot)
    assert failure(z.diff_memory_snapshots, snapshot, EMPTY) == "missing field `key`"
    loop = []
    loop.append(loop)
    assert failure(z.create_memory_snapshot, loop, 0) == "unexpected type: 'list' object is not an instance of 'Mapping'"


# ---- entry lists ------------------------------------------------------------------------------


class Shelf(collections.abc.Sequence):
    def __init__(self, items, length=None):
        self.items = items
        self.length = len(items) if length is None else length

    def __getitem__(self, i):
        return self.items[i]

    def __len__(self):
        if isinstance(self.length, Exception):
            raise self.length
        return self.length


def test_entry_list_kinds():
    a, b = FrozenEntry("a", "1"), FrozenEntry("b", "2")
    keys = lambda entries: [e.key for e in z.create_memory_snapshot(entries, 0).entries]  # noqa: E731
    assert keys([a, b]) == ["a", "b"]
    assert keys((b, a)) == ["b", "a"]
    assert keys(Shelf([a, b])) == ["a", "b"]
    assert keys(range(0)) == [] and keys("") == [] and keys(b"") == []
    for items in ({a, b}, frozenset([a, b])):
        assert keys(items) == [e.key for e in items]
    # Entries with the same key are all kept, in order.
    same = [{"key": "k", "value": "1"}, {"key": "k", "value": "2"}]
    assert [e.value for e in z.create_memory_snapshot(same, 0).entries] == ["1", "2"]


@pytest.mark.parametrize(
    "entries, message",
    [
        ({"key": "k", "value": "v"}, "unexpected type: 'dict' object is not an instance of 'Sequence'"),
        (42, "unexpected type: 'int' object is not an instance of 'Sequence'"),
        (None, "unexpected type: 'None' is not an instance of 'Sequence'"),
        ((e for e in []), "unexpected type: 'generator' object is not an instance of 'Sequence'"),
        (iter([]), "unexpected type: 'list_iterator' object is not an instance of 'Sequence'"),
        ("ab", "unexpected type: 'str' object is not an instance of 'Mapping'"),
        (b"a", "unexpected type: 'int' object is not an instance of 'Mapping'"),
        (range(1), "unexpected type: 'int' object is not an instance of 'Mapping'"),
        ([{"key": "k", "value": "v"}, {"key": "k"}], "missing field `value`"),
        (Shelf([], length=Hostile.Error("len")), "Hostile.Error: len"),
        (Shelf([], length=2), "IndexError: list index out of range"),
    ],
)
def test_entry_list_failures(entries, message):
    assert failure(z.create_memory_snapshot, entries, 0) == message


def test_module_objects_are_not_entry_list_items():
    snapshot = z.create_memory_snapshot([{"key": "k", "value": "v"}], 1)
    (entry,) = snapshot.entries
    message = "unexpected type: 'MemoryEntry' object is not an instance of 'Mapping'"
    assert failure(z.create_memory_snapshot, [entry], 0) == message
    assert failure(z.diff_memory_snapshots, {"entries": [entry], "takenAt": 0}, EMPTY) == message
    assert failure(z.create_memory_snapshot, snapshot, 0) == (
        "unexpected type: 'MemorySnapshot' object is not an instance of 'Sequence'"
    )


def test_entry_list_changed_while_read():
    entries = []

    class Shrinking(Pairs):
        def keys(self):
            entries.clear()
            return super().keys()

    entries.extend([Shrinking([("key", "a"), ("value", "1")]), {"key": "b", "value": "2"}])
    assert failure(z.create_memory_snapshot, entries, 0) == "IndexError: list index out of range"

    grown = set()

    class Growing(dict):
        def keys(self):
            grown.add(FrozenEntry(str(len(grown)), "x"))
            return super().keys()

        def __hash__(self):
            return 1

    grown.update([Growing(key="a", value="1"), Growing(key="b", value="2")])
    assert failure(z.create_memory_snapshot, grown, 0) == "RuntimeError: Set changed size during iteration"


# ---- create_memory_snapshot -------------------------------------------------------------------


def test_create_memory_snapshot():
    snapshot = z.create_memory_snapshot([], 0)
    assert snapshot.entries == [] and snapshot.taken_at == 0
    assert repr(snapshot) == "MemorySnapshot(entries=[0], taken_at=0)"
    snapshot = z.create_memory_snapshot(taken_at=Index(2**64 - 1), entries=[Entry("k", "v"), {"key": "j", "value": "w"}])
    assert snapshot.taken_at == 2**64 - 1
    assert [fields(e) for e in snapshot.entries] == [("k", "v", None, None), ("j", "w", None, None)]
    assert repr(snapshot) == "MemorySnapshot(entries=[2], taken_at=18446744073709551615)"
    assert z.create_memory_snapshot((), True).taken_at == 1


@pytest.mark.parametrize(
    "taken_at, error",
    [(-1, OverflowError), (2**64, OverflowError), (10**1000, OverflowError), (1.5, TypeError), (None, TypeError)],
)
def test_taken_at_is_converted_before_entries_are_read(taken_at, error):
    with pytest.raises(error) as excinfo:
        z.create_memory_snapshot(42, taken_at)
    assert_note(excinfo, "taken_at")


def test_create_memory_snapshot_binding():
    with pytest.raises(TypeError) as excinfo:
        z.create_memory_snapshot([])
    assert str(excinfo.value) == "create_memory_snapshot() missing 1 required positional argument: 'taken_at'"
    with pytest.raises(TypeError) as excinfo:
        z.create_memory_snapshot([], 0, entries=[])
    assert str(excinfo.value) == "create_memory_snapshot() got multiple values for argument 'entries'"


# ---- snapshots --------------------------------------------------------------------------------


def test_snapshot_reads():
    entries = [{"key": "k", "value": "v", "source": "s", "timestamp": 9}, {"key": "j", "value": "w"}]
    expected = [("k", "v", "s", 9), ("j", "w", None, None)]
    assert read_snapshot({"entries": [], "takenAt": 0}) == []
    assert read_snapshot({"takenAt": 2**64 - 1, "entries": entries, "note": object()}) == expected
    assert read_snapshot(SnapshotRecord(entries=tuple(entries), takenAt=Index(3))) == expected
    assert read_snapshot(z.create_memory_snapshot(entries, 5)) == expected


@pytest.mark.parametrize(
    "obj, message",
    [
        ({"entries": [], "taken_at": 0}, "missing field `takenAt`"),
        ({"takenAt": 5}, "missing field `entries`"),
        ({"entries": [], "takenAt": None}, interpreter_text(lambda: operator.index(None))),
        ({"entries": [], "takenAt": 0.0}, interpreter_text(lambda: operator.index(0.0))),
        ({"entries": [], "takenAt": 0, "entries ": 1, 2: 3}, "dict keys must have type str"),
        ({"takenAt": 0, "entries": 5}, "unexpected type: 'int' object is not an instance of 'Sequence'"),
        (Pairs([("entries", []), ("takenAt", 0), ("entries", [])]), "duplicate field `entries`"),
        (5, "unexpected type: 'int' object is not an instance of 'Mapping'"),
        (None, "unexpected type: 'None' is not an instance of 'Mapping'"),
    ],
)
def test_snapshot_failures(obj, message):
    assert failure(z.diff_memory_snapshots, obj, EMPTY) == message


def test_snapshot_fields_are_read_in_pair_order():
    assert failure(z.diff_memory_snapshots, {"takenAt": -1, "entries": 5}, EMPTY).startswith("OverflowError: ")
    assert failure(z.diff_memory_snapshots, {"entries": 5, "takenAt": -1}, EMPTY) == (
        "unexpected type: 'int' object is not an instance of 'Sequence'"
    )


def test_module_entry_object_is_not_a_snapshot():
    (entry,) = z.create_memory_snapshot([{"key": "k", "value": "v"}], 1).entries
    assert failure(z.diff_memory_snapshots, entry, EMPTY) == (
        "unexpected type: 'MemoryEntry' object is not an instance of 'Mapping'"
    )


# ---- the result objects -----------------------------------------------------------------------


def test_entry_repr():
    (entry,) = z.create_memory_snapshot([{"key": "k", "value": "line1\nline2", "timestamp": 5}], 0).entries
    assert repr(entry) == 'MemoryEntry(key="k", value="line1\\nline2", source=None, timestamp=Some(5))'
    (entry,) = z.create_memory_snapshot([{"key": 'say "hi"', "value": "", "source": "plugin:write"}], 0).entries
    assert repr(entry) == 'MemoryEntry(key="say \\"hi\\"", value="", source=Some("plugin:write"), timestamp=None)'
    assert str(entry) == repr(entry)


def test_entry_objects_are_frozen_values_compared_by_identity():
    one, two = z.create_memory_snapshot([{"key": "k", "value": "v"}] * 2, 0).entries
    assert fields(one) == fields(two) and one != two and one == one
    with pytest.raises(AttributeError):
        one.key = "other"
    with pytest.raises(TypeError) as excinfo:
        z.MemoryEntry()
    assert str(excinfo.value) == "cannot create 'builtins.MemoryEntry' instances"
    with pytest.raises(TypeError) as excinfo:
        z.MemorySnapshot.__new__(z.MemorySnapshot)
    assert str(excinfo.value) == "cannot create 'builtins.MemorySnapshot' instances"


def test_reading_leaves_the_input_unchanged():
    entries = [{"key": "k", "value": "v", "timestamp": 1}]
    snapshot = z.create_memory_snapshot(entries, 0)
    snapshot.entries.append("x")
    assert entries == [{"key": "k", "value": "v", "timestamp": 1}]
    assert len(snapshot.entries) == 1
