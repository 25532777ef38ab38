"""Memory rows, rollback rows and byte fields as the ledger returns them."""
import enum

import pytest

import zelvor_core as z

PREFIX = "chain schema error: "


def memory_row(**changes):
    row = {
        "id": 12,
        "file_path": "notes/Memory.md",
        "content_cipher": "0xc0ffee",
        "nonce": [0] * 12,
        "score": 7,
        "is_active": True,
        "created_at": 1700000000,
        "updated_at": 1700000500,
    }
    row.update(changes)
    return {k: v for k, v in row.items() if v is not ABSENT}


def rollback_row(**changes):
    row = {
        "from_id": 9,
        "to_id": 4,
        "file_path": "notes/Memory.md",
        "reason": "poisoned entry",
        "signer": {"data": [2] + [171] * 32},
        "created_at": 1700000900,
    }
    row.update(changes)
    return {k: v for k, v in row.items() if v is not ABSENT}


ABSENT = object()


def schema_error(fn, value):
    with pytest.raises(ValueError) as excinfo:
        fn(value)
    message = str(excinfo.value)
    assert message.startswith(PREFIX)
    return message[len(PREFIX):]


def test_memory_row_reads_every_field():
    row = z.parse_memory_row(memory_row())
    assert type(row) is z.RawMemoryRow
    assert (row.id, row.file_path, row.score, row.is_active) == (12, "notes/Memory.md", 7, True)
    assert (row.content_cipher, row.nonce) == (bytes.fromhex("c0ffee"), bytes(12))
    assert (row.created_at, row.updated_at) == (1700000000, 1700000500)
    assert repr(row) == (
        'RawMemoryRow(id=12, file_path="notes/Memory.md", score=7, is_active=true, '
        "created_at=1700000000, updated_at=1700000500)"
    )


def test_rollback_row_reads_every_field():
    row = z.parse_rollback_row(rollback_row(reason=" keep\tme "))
    assert type(row) is z.RawRollbackRow
    assert (row.from_id, row.to_id, row.file_path, row.reason) == (9, 4, "notes/Memory.md", " keep\tme ")
    assert (row.signer, row.created_at) == (bytes([2] + [171] * 32), 1700000900)
    assert repr(row) == (
        'RawRollbackRow(from_id=9, to_id=4, file_path="notes/Memory.md", reason=" keep\\tme ", '
        "created_at=1700000900)"
    )


def test_values_are_read_not_validated():
    row = z.parse_memory_row(memory_row(id=-5, score=0, nonce="ab"))
    assert (row.id, row.score, row.nonce) == (-5, 0, b"\xab")
    assert z.parse_memory_row(memory_row(score=99)).score == 99
    assert z.parse_rollback_row(rollback_row(from_id=-1, to_id=0)).to_id == 0


@pytest.mark.parametrize(
    "value, expected",
    [(ABSENT, 1700000000), (None, 1700000000), ("7", 1700000000), (7.0, 1700000000), (True, 1700000000),
     (7, 7), (-(2**63), -(2**63))],
)
def test_updated_at_takes_only_a_strict_integer(value, expected):
    assert z.parse_memory_row(memory_row(updated_at=value)).updated_at == expected


@pytest.mark.parametrize(
    "value, expected",
    [(3.0, 3), (10**18, 10**18), (2**63 - 1, 2**63 - 1), (-(2**63), -(2**63)), (2.0**53, 2**53), (-(2.0**53), -(2**53))],
)
def test_required_integers_accept_integers_and_integral_floats(value, expected):
    assert z.parse_memory_row(memory_row(id=value)).id == expected


@pytest.mark.parametrize(
    "value", [ABSENT, None, 2.5, "3", True, 1e18, 2.0**53 + 2, 2**63, -(2**63) - 1, float("inf"), [1], {"v": 1}]
)
@pytest.mark.parametrize("key", ["id", "score", "created_at"])
def test_memory_row_required_integers_refuse(key, value):
    assert schema_error(z.parse_memory_row, memory_row(**{key: value})) == "missing or non-integer field `%s`" % key


@pytest.mark.parametrize("key", ["from_id", "to_id", "created_at"])
def test_rollback_row_required_integers_refuse(key):
    for value in [ABSENT, 2.5, "1"]:
        assert schema_error(z.parse_rollback_row, rollback_row(**{key: value})) == (
            "missing or non-integer field `%s`" % key
        )


@pytest.mark.parametrize(
    "value, expected",
    [(ABSENT, True), (None, True), ("false", True), (0.5, True), (2, True), (-1, True), ([], True), ({}, True),
     (2**64, True), (False, False), (0, False), (0.0, False), (-0.0, False), (True, True)],
)
def test_is_active_defaults_to_true(value, expected):
    assert z.parse_memory_row(memory_row(is_active=value)).is_active is expected


@pytest.mark.parametrize(
    "value, expected", [(ABSENT, ""), (5, ""), (None, ""), (["a"], ""), ("  a b  ", "  a b  "), ("", "")]
)
def test_file_path_is_text_or_empty(value, expected):
    assert z.parse_memory_row(memory_row(file_path=value)).file_path == expected
    assert z.parse_rollback_row(rollback_row(file_path=value)).file_path == expected


def test_rollback_reason_must_be_a_string():
    assert z.parse_rollback_row(rollback_row(reason="")).reason == ""
    for value in [ABSENT, 5, None, ["r"]]:
        assert schema_error(z.parse_rollback_row, rollback_row(reason=value)) == "missing or non-string field `reason`"


@pytest.mark.parametrize(
    "value, expected",
    [
        ("0xAb", b"\xab"),
        ("0XaB", b"\xab"),
        ("  abcd\n", b"\xab\xcd"),
        ("\u3000\u2029abcd\u0085", b"\xab\xcd"),
        ("0x", b""),
        ("", b""),
        (" 0x ", b""),
        ("00ff10", b"\x00\xff\x10"),
        ([1, 2, 255], b"\x01\x02\xff"),
        ([], b""),
        ({"data": [1, 2], "type": "Buffer", "other": None}, b"\x01\x02"),
        ({"data": []}, b""),
    ],
)
def test_byte_array_field_shapes(value, expected):
    assert z.parse_byte_array_field(value) == expected


@pytest.mark.parametrize(
    "value, message",
    [
        ("abc", "byte_array hex decode: Odd number of digits"),
        ("0x0", "byte_array hex decode: Odd number of digits"),
        ("0X0x12", "byte_array hex decode: Invalid character 'x' at position 1"),
        ("  0xg1", "byte_array hex decode: Invalid character 'g' at position 0"),
        ("éé", "byte_array hex decode: Invalid character 'Ã' at position 0"),
        ("\u200babcd", "byte_array hex decode: Odd number of digits"),
        ("ab\u200b0", "byte_array hex decode: Invalid character 'â' at position 2"),
        ("a bc ", "byte_array hex decode: Invalid character ' ' at position 1"),
        ([256], "byte_array element is not a u8"),
        ([1, -1], "byte_array element is not a u8"),
        ([1.0], "byte_array element is not a u8"),
        (["1"], "byte_array element is not a u8"),
        ([None], "byte_array element is not a u8"),
        ({"data": [300]}, "byte_array element is not a u8"),
        ({"data": "0102"}, "byte_array object shape: expected {data: [...]} with an array"),
        ({"data": None}, "byte_array object shape: expected {data: [...]} with an array"),
        ({}, "byte_array object shape: expected {data: [...]} with an array"),
        ({"Data": [1]}, "byte_array object shape: expected {data: [...]} with an array"),
        (True, "byte_array field: unsupported shape"),
        (5, "byte_array field: unsupported shape"),
        (None, "byte_array field is null"),
    ],
)
def test_byte_array_field_failures(value, message):
    assert schema_error(z.parse_byte_array_field, value) == message


def test_long_hex_text():
    digits = "a1b2" * 2_500_000
    assert z.parse_byte_array_field("0x" + digits) == bytes.fromhex(digits)


class Level(enum.IntEnum):
    LOW = 1
    HIGH = 255


class Items(list):
    def __getitem__(self, i):  # not used: a list's items are read as stored
        raise AssertionError


@pytest.mark.parametrize(
    "value, expected",
    [
        (list(range(256)) * 300, bytes(range(256)) * 300),
        (tuple(range(256)), bytes(range(256))),
        ([Level.LOW, Level.HIGH, 7], b"\x01\xff\x07"),
        (Items([1, 2, 3]), b"\x01\x02\x03"),
        ([0] * 100_000 + [True], "byte_array element is not a u8"),
        ([0] * 100_000 + [256], "byte_array element is not a u8"),
        ([0] * 100_000 + [-1], "byte_array element is not a u8"),
        ([0] * 100_000 + [2**64], "byte_array element is not a u8"),
        ([0] * 100_000 + [2**200], "OverflowError"),
        ([0] * 100_000 + [object()], "unsupported type object"),
    ],
)
def test_long_integer_lists(value, expected):
    # The JSON reading fails before the field's check, wherever the offending item is.
    if isinstance(expected, bytes):
        assert z.parse_byte_array_field(value) == expected
    elif expected.startswith("byte_array"):
        assert schema_error(z.parse_byte_array_field, value) == expected
    else:
        with pytest.raises(ValueError, match="^" + expected):
            z.parse_byte_array_field(value)


def test_long_texts_in_rows():
    cipher = bytes(range(256)) * 64
    reason = "r\u00e9\u8a18\U0001f600 " * 3000
    row = z.parse_memory_row(memory_row(content_cipher="  0X" + cipher.hex().upper() + "\n", file_path=reason))
    assert (row.content_cipher, row.file_path) == (cipher, reason)
    back = z.parse_rollback_row(rollback_row(reason=reason, signer=cipher.hex()))
    assert (back.reason, back.signer) == (reason, cipher)
    bad = "ab" * 5000 + "g0" + "ab" * 5000
    assert schema_error(z.parse_byte_array_field, bad) == "byte_array hex decode: Invalid character 'g' at position 10000"
    assert schema_error(z.parse_memory_row, memory_row(content_cipher=bad, nonce=bad[:-1])) == (
        "byte_array hex decode: Invalid character 'g' at position 10000")


def test_memory_row_reports_the_first_failure_in_field_order():
    assert schema_error(z.parse_memory_row, []) == "memory row: expected object"
    assert schema_error(z.parse_memory_row, None) == "memory row: expected object"
    every_field_bad = {"content_cipher": None, "nonce": 5, "score": "x", "created_at": None, "ID": 1}
    assert schema_error(z.parse_memory_row, every_field_bad) == "missing or non-integer field `id`"
    both_bad = memory_row(content_cipher=None, nonce="zz", score="x")
    assert schema_error(z.parse_memory_row, both_bad) == "byte_array field is null"
    assert schema_error(z.parse_memory_row, memory_row(nonce="zz", score="x")) == (
        "byte_array hex decode: Invalid character 'z' at position 0"
    )
    assert schema_error(z.parse_memory_row, memory_row(score="x", created_at=None)) == (
        "missing or non-integer field `score`"
    )
    assert schema_error(z.parse_memory_row, memory_row(content_cipher=ABSENT)) == "missing field `content_cipher`"
    assert schema_error(z.parse_memory_row, memory_row(nonce=ABSENT)) == "missing field `nonce`"


def test_rollback_row_reports_the_first_failure_in_field_order():
    assert schema_error(z.parse_rollback_row, "row") == "rollback row: expected object"
    assert schema_error(z.parse_rollback_row, {"to_id": "x", "reason": 1}) == "missing or non-integer field `from_id`"
    assert schema_error(z.parse_rollback_row, rollback_row(to_id=None, reason=1)) == (
        "missing or non-integer field `to_id`"
    )
    assert schema_error(z.parse_rollback_row, rollback_row(reason=1, signer=None)) == (
        "missing or non-string field `reason`"
    )
    assert schema_error(z.parse_rollback_row, rollback_row(signer=ABSENT, created_at=None)) == (
        "missing field `signer`"
    )
    assert schema_error(z.parse_rollback_row, rollback_row(signer=True, created_at=None)) == (
        "byte_array field: unsupported shape"
    )
    assert schema_error(z.parse_rollback_row, rollback_row(created_at=1.5)) == (
        "missing or non-integer field `created_at`"
    )


@pytest.mark.parametrize(
    "fn, good, expected_message",
    [(z.parse_memory_rows, memory_row, "memory rows: expected array"),
     (z.parse_rollback_rows, rollback_row, "rollback rows: expected array")],
)
def test_row_lists(fn, good, expected_message):
    assert fn([]) == []
    rows = fn((good(), good(created_at=5)))
    assert [r.created_at for r in rows] == [good()["created_at"], 5]
    assert schema_error(fn, good()) == expected_message
    assert schema_error(fn, None) == expected_message
    first_bad = good(created_at="late")
    second_bad = "not a row"
    assert schema_error(fn, [good(), first_bad, second_bad]) == "missing or non-integer field `created_at`"


def test_active_memory_id():
    assert z.parse_active_memory_id(None) is None
    assert z.parse_active_memory_id(42) == 42
    assert z.parse_active_memory_id(value=-7) == -7
    for value in [42.0, True, "42", [42], {}, 2**63]:
        assert schema_error(z.parse_active_memory_id, value) == "active memory id: expected integer or null"


def test_the_value_parameter():
    with pytest.raises(TypeError) as excinfo:
        z.parse_memory_row()
    assert str(excinfo.value) == "parse_memory_row() missing 1 required positional argument: 'value'"
    assert z.parse_byte_array_field(value="01") == b"\x01"
