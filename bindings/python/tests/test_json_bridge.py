"""How Python objects are read into JSON values by the functions that take any object.

The bridge has no Python face of its own; the ledger row readers show what it built:
parse_byte_array_field tells null, string, array, object and scalar apart, parse_active_memory_id
tells a strict integer from any other number, and parse_memory_row reads values out of objects.
"""
import collections
import dataclasses
import decimal
import enum
import gc
import json
import os
import subprocess
import sys
import threading
import types
from collections.abc import Mapping, Sequence

import pytest

import zelvor_core as z
from conftest import peak_memory

BRIDGE_DEPTH = 512
TOO_DEEP = "containers nested more than 512 levels deep (or a container that contains itself)"
NOT_A_NUMBER_ID = "chain schema error: active memory id: expected integer or null"


def row(**fields):
    base = {"id": 1, "content_cipher": "00", "nonce": "00", "score": 5, "created_at": 100}
    base.update(fields)
    return base


def bridge_error(fn, value):
    with pytest.raises(ValueError) as excinfo:
        fn(value)
    assert excinfo.type is ValueError
    assert not getattr(excinfo.value, "__notes__", None)
    return str(excinfo.value)


class Pair(Sequence):
    """A sequence that is neither a list nor a tuple."""

    def __init__(self, *items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


class Table(Mapping):
    """A mapping that is not a dict; keys() and values() may repeat a key."""

    def __init__(self, keys, values):
        self._keys, self._values = list(keys), list(values)

    def __getitem__(self, key):
        return self._values[self._keys.index(key)]

    def __len__(self):
        return len(self._keys)

    def __iter__(self):
        return iter(self._keys)

    def keys(self):
        return list(self._keys)

    def values(self):
        return list(self._values)


@dataclasses.dataclass
class Blob:
    data: list
    tag: str = "x"


class Color(enum.IntEnum):
    RED = 7


class Outer:
    class Inner:
        pass

    class Boom(Exception):
        pass


class NoShiftInt(int):
    def __rshift__(self, other):
        raise AssertionError("the value is read, not the operator")


@pytest.mark.parametrize(
    "value, expected",
    [
        ("0x0102", b"\x01\x02"),
        ([1, 2], b"\x01\x02"),
        ((1, 2), b"\x01\x02"),
        (collections.UserList([1, 2]), b"\x01\x02"),
        (type("L", (list,), {})([1, 2]), b"\x01\x02"),
        (range(1, 3), b"\x01\x02"),
        (collections.deque([1, 2]), b"\x01\x02"),
        (Pair(1, 2), b"\x01\x02"),
        (memoryview(b"\x01\x02"), b"\x01\x02"),
        ({7}, b"\x07"),
        (frozenset([7]), b"\x07"),
        ([Color.RED], b"\x07"),
        ({"data": [1, 2]}, b"\x01\x02"),
        (collections.OrderedDict(data=(1, 2)), b"\x01\x02"),
        (types.MappingProxyType({"data": [1, 2]}), b"\x01\x02"),
        (Table(["data"], [[1, 2]]), b"\x01\x02"),
        (Blob([1, 2]), b"\x01\x02"),
    ],
)
def test_containers_and_their_kinds(value, expected):
    assert z.parse_byte_array_field(value) == expected


@pytest.mark.parametrize(
    "value, message",
    [
        (None, "byte_array field is null"),
        (float("nan"), "byte_array field is null"),
        (float("inf"), "byte_array field is null"),
        (float("-inf"), "byte_array field is null"),
        (True, "byte_array field: unsupported shape"),
        (5, "byte_array field: unsupported shape"),
        (1.5, "byte_array field: unsupported shape"),
        (Color.RED, "byte_array field: unsupported shape"),
        # an array item that is not a number: the boolean stays a boolean
        ([True], "byte_array element is not a u8"),
        ([1.0], "byte_array element is not a u8"),
    ],
)
def test_scalars_and_their_kinds(value, message):
    assert bridge_error(z.parse_byte_array_field, value) == "chain schema error: " + message


def test_bool_is_a_boolean_and_int_a_number():
    assert bridge_error(z.parse_active_memory_id, True) == NOT_A_NUMBER_ID
    assert z.parse_active_memory_id(1) == 1
    assert z.parse_active_memory_id(Color.RED) == 7
    assert z.parse_memory_row(row(is_active=False)).is_active is False
    assert z.parse_memory_row(row(is_active=0)).is_active is False
    assert z.parse_memory_row(row(is_active=True)).is_active is True


@pytest.mark.parametrize("value", [0, -1, 2**63 - 1, -(2**63)])
def test_integers_in_the_64_bit_range_keep_their_value(value):
    assert z.parse_active_memory_id(value) == value
    assert z.parse_active_memory_id(NoShiftInt(value)) == value


@pytest.mark.parametrize(
    "value", [2**63, 2**64 - 1, 2**64, 2**100, 2**128 - 1, -(2**63) - 1, -(2**64), -(2**127)]
)
def test_integers_up_to_128_bits_are_numbers(value):
    # read as a number, just not one a strict integer field takes
    assert bridge_error(z.parse_active_memory_id, value) == NOT_A_NUMBER_ID
    assert bridge_error(z.parse_active_memory_id, NoShiftInt(value)) == NOT_A_NUMBER_ID


@pytest.mark.parametrize("value", [2**128, -(2**127) - 1, 2**1000, -(2**1000)])
def test_integers_beyond_128_bits_fail_with_the_overflow(value):
    assert bridge_error(z.parse_active_memory_id, value).startswith("OverflowError: ")
    assert bridge_error(z.parse_memory_rows, [{"id": value}]).startswith("OverflowError: ")


def test_floats_always_carry_a_point_or_an_exponent():
    # a float is never a strict integer (updated_at falls back to created_at), but an integral
    # float within 2**53 is a required integer
    for value in [7.0, 0.0, 1e15, 1e16, 1e300, 2.0**53]:
        assert z.parse_memory_row(row(updated_at=value)).updated_at == 100
        assert bridge_error(z.parse_active_memory_id, value) == NOT_A_NUMBER_ID
    assert z.parse_memory_row(row(id=2.0**53)).id == 2**53
    assert z.parse_memory_row(row(id=-3.0)).id == -3
    assert z.parse_memory_row(row(is_active=-0.0)).is_active is False
    assert z.parse_memory_row(row(id=type("F", (float,), {})(4.0))).id == 4


@pytest.mark.parametrize("text", ["", "plain", " spaced ", "é, 😀 and \u200b", "nul\x00inside", "x" * 10_000_000])
def test_strings_arrive_unchanged(text):
    assert z.parse_memory_row(row(file_path=text)).file_path == text
    assert z.parse_rollback_row(
        {"from_id": 1, "to_id": 2, "reason": type("S", (str,), {})(text), "signer": "", "created_at": 3}
    ).reason == text


def test_a_str_without_utf8_fails_with_the_encoding_error():
    try:
        "a\ud800".encode("utf-8")
    except UnicodeEncodeError as e:
        expected = "UnicodeEncodeError: " + str(e)
    assert bridge_error(z.parse_memory_row, row(file_path="a\ud800")) == expected
    assert bridge_error(z.parse_memory_row, {"a\ud800": 1}) == expected


@pytest.mark.parametrize("value", [b"x", bytearray(b"x"), type("B", (bytes,), {})(b"x"), {"data": b""}, [1, b""]])
def test_byte_strings_are_refused(value):
    assert bridge_error(z.parse_byte_array_field, value) == "invalid type: byte array, expected any valid JSON value"


@pytest.mark.parametrize(
    "value, type_text",
    [
        ({1: 2}, "'int' object is not an instance of 'str'"),
        ({(1,): 2}, "'tuple' object is not an instance of 'str'"),
        ({Outer.Inner: 2}, "'type' object is not an instance of 'str'"),
        ({None: 2}, "'None' is not an instance of 'str'"),
        ([{"ok": {2.5: 1}}], "'float' object is not an instance of 'str'"),
        (Table([1], [2]), "'int' object is not an instance of 'str'"),
    ],
)
def test_object_keys_must_be_text(value, type_text):
    assert bridge_error(z.parse_memory_row, value) == "unexpected type: " + type_text


def test_object_pairs_are_read_in_order_and_the_last_key_wins():
    assert bridge_error(z.parse_memory_row, {"a": b"", 1: 2}).startswith("invalid type: byte array")
    assert bridge_error(z.parse_memory_row, {1: 2, "a": b""}).startswith("unexpected type: ")
    keys = ["id", "content_cipher", "nonce", "score", "created_at", "id"]
    assert z.parse_memory_row(Table(keys, [1, "", "", 5, 9, 2])).id == 2
    assert z.parse_memory_row(type("D", (dict,), {})(row(id=4))).id == 4


@pytest.mark.parametrize(
    "value, name",
    [
        (object(), "object"),
        (1j, "complex"),
        (decimal.Decimal("1"), "Decimal"),
        (Outer.Inner(), "Outer.Inner"),
        (Outer.Inner, "type"),
        ((i for i in [1]), "generator"),
        (enum.Enum("Mood", "HAPPY").HAPPY, "Mood"),
    ],
)
def test_other_objects_are_unsupported(value, name):
    assert bridge_error(z.parse_memory_rows, [row(other=value)]) == "unsupported type " + name


def test_dataclass_instances_are_objects_of_their_fields():
    @dataclasses.dataclass(frozen=True)
    class Row:
        created_at: float
        score: int
        nonce: str
        content_cipher: Blob
        id: int

    parsed = z.parse_memory_row(Row(12.0, 3, "0a0b", Blob([9]), 4))
    assert (parsed.id, parsed.score, parsed.created_at) == (4, 3, 12)
    assert (parsed.nonce, parsed.content_cipher) == (b"\x0a\x0b", b"\x09")
    broken = Blob([1])
    object.__delattr__(broken, "data")  # a field without a default
    assert bridge_error(z.parse_byte_array_field, broken).startswith("AttributeError: ")


class Failing(Sequence):
    def __init__(self, where, error):
        self.where, self.error = where, error

    def __len__(self):
        if self.where == "len":
            raise self.error
        return 1

    def __getitem__(self, i):
        if self.where == "item":
            raise self.error
        if i:
            raise IndexError(i)
        return 1


class Unprintable(Exception):
    def __str__(self):
        raise RuntimeError("no text")


class BrokenKeys(Table):
    def keys(self):
        raise KeyError("k")


@pytest.mark.parametrize(
    "value, message",
    [
        (Failing("len", RuntimeError("boom")), "RuntimeError: boom"),
        (Failing("item", ZeroDivisionError("x")), "ZeroDivisionError: x"),
        (Failing("item", Outer.Boom("nested")), "Outer.Boom: nested"),
        (Failing("len", Unprintable()), "Unprintable: <exception str() failed>"),
        (BrokenKeys([], []), "KeyError: 'k'"),
    ],
)
def test_interpreter_errors_become_value_errors_with_their_type_and_text(value, message):
    assert bridge_error(z.parse_byte_array_field, [value]) == message


def test_a_bridge_failure_comes_before_any_check_of_the_row():
    assert bridge_error(z.parse_memory_rows, object()) == "unsupported type object"
    assert bridge_error(z.parse_memory_row, {"id": None, "x": b""}).startswith("invalid type: byte array")
    assert bridge_error(z.parse_active_memory_id, [b""]).startswith("invalid type: byte array")


def nested(wrap, depth):
    value = []
    for _ in range(depth - 1):
        value = wrap(value)
    return value


WRAPPERS = {
    "list": lambda v: [v],
    "tuple": lambda v: (v,),
    "dict": lambda v: {"k": v},
    "sequence": Pair,
    "mapping": lambda v: Table(["k"], [v]),
    "dataclass": Blob,
}


@pytest.mark.parametrize("kind", sorted(WRAPPERS))
def test_nesting_is_bounded(kind):
    wrap = WRAPPERS[kind]
    # the deepest accepted value reaches the row checks, one more level fails in the bridge
    assert bridge_error(z.parse_active_memory_id, nested(wrap, BRIDGE_DEPTH)) == NOT_A_NUMBER_ID
    assert bridge_error(z.parse_active_memory_id, nested(wrap, BRIDGE_DEPTH + 1)) == TOO_DEEP
    assert bridge_error(z.parse_active_memory_id, nested(wrap, 100_000)) == TOO_DEEP


def test_containers_that_contain_themselves_fail_cleanly():
    loop = []
    loop.append(loop)
    table = {}
    table["self"] = table
    crossed = [{}]
    crossed[0]["back"] = crossed
    blob = Blob([])
    blob.data.append(blob)
    for value in [loop, table, crossed, blob, Pair(loop)]:
        assert bridge_error(z.parse_memory_row, value) == TOO_DEEP


@pytest.mark.skipif(bool(os.environ.get("ZELVOR_SANITIZED")), reason="sanitizer builds have much larger frames")
def test_the_deepest_value_fits_a_small_thread_stack():
    # Only the reading runs on the small stack: the values are built and freed on this thread, and
    # the collector is kept from freeing other tests' deep garbage over there.
    values = [nested(wrap, BRIDGE_DEPTH) for wrap in WRAPPERS.values()]
    results = []

    def run():
        for value in values:
            try:
                z.parse_active_memory_id(value)
            except ValueError as e:
                results.append(str(e))

    gc.collect()
    gc.disable()
    previous = threading.stack_size(256 * 1024)
    try:
        worker = threading.Thread(target=run)
        worker.start()
        worker.join()
    finally:
        threading.stack_size(previous)
        gc.enable()
    assert results == [NOT_A_NUMBER_ID] * len(WRAPPERS)


def test_changing_a_container_during_its_reading_is_safe():
    class Clears(Sequence):
        def __init__(self, target):
            self.target = target

        def __len__(self):
            self.target.clear()
            return 0

        def __getitem__(self, i):
            raise IndexError(i)

    shrinking = [1]
    shrinking.append(Clears(shrinking))
    shrinking.extend([2, 3])
    # the list ends where it was cleared: [1, []], whose second item is no byte
    assert bridge_error(z.parse_byte_array_field, shrinking) == "chain schema error: byte_array element is not a u8"

    data = {"data": [1]}

    class Grows(Sequence):
        def __len__(self):
            data.update((str(i), i) for i in range(100))
            return 0

        def __getitem__(self, i):
            raise IndexError(i)

    data["z"] = Grows()
    assert z.parse_byte_array_field(data) == b"\x01"


def test_a_failing_instance_check_is_an_interpreter_error():
    class Shifty:
        @property
        def __class__(self):
            raise RuntimeError("no class")

    assert bridge_error(z.parse_byte_array_field, Shifty()) == "RuntimeError: no class"


# A caller's code that calls the module again while its value is read: every level of every
# nested call counts against the interpreter's recursion limit, which ends the recursion with the
# readers' ValueError instead of overflowing the native stack.
REENTRY = """
import json
from collections.abc import Mapping
import zelvor_core as z

def nested(x, d):
    for _ in range(d):
        x = [x]
    return x

class Hook:
    @property
    def __dataclass_fields__(self):
        try:
            z.parse_byte_array_field(nested(Hook(), 500))
        except ValueError as e:
            bridge.append(str(e))
        return {}

class Entry(Mapping):
    def __getitem__(self, key):
        if key == "key":
            try:
                z.create_memory_snapshot([Entry()], 1)
            except ValueError as e:
                readers.append(str(e))
        return "v"
    def __iter__(self):
        return iter(["key", "value"])
    def __len__(self):
        return 2

bridge, readers = [], []
try:
    z.parse_byte_array_field(nested(Hook(), 500))
except ValueError as e:
    bridge.append(str(e))
z.create_memory_snapshot([Entry()], 1)
print(json.dumps([bridge, readers]))
"""


def test_reentering_the_module_while_a_value_is_read_ends_in_a_recursion_error():
    done = subprocess.run([sys.executable, "-c", REENTRY], capture_output=True, text=True, timeout=120)
    assert done.returncode == 0, done.stderr
    bridge, readers = json.loads(done.stdout)
    assert bridge[0].startswith("RecursionError: maximum recursion depth exceeded"), bridge[0]
    # the outer calls then see the hook's empty dataclass where a byte belongs
    assert set(bridge[1:]) == {"chain schema error: byte_array element is not a u8"}
    # the entry readers end the same way (or, where the limit strikes in the caller's instance
    # test, with the readers' text for a value that is not a mapping)
    assert readers


@pytest.mark.parametrize(
    "call",
    [
        "z.parse_byte_array_field",
        "lambda v: z.parse_memory_row({'id': 1, 'content_cipher': v, 'nonce': [], 'score': 1, 'created_at': 1})",
    ],
)
def test_a_list_of_small_integers_takes_at_most_24_bytes_an_item(call):
    count = 1_000_000
    setup = "value, small = [i %% 256 for i in range(%d)], [1, 2]\ncall = %s" % (count, call)
    assert peak_memory(setup) <= 24 * count
