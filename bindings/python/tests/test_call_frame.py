"""Argument binding, conversion and error reporting shared by every function."""
import pytest

import zelvor_core as z
from conftest import assert_note

KEY = "02" + "11" * 32


@pytest.mark.parametrize(
    "call, message",
    [
        (lambda: z.validate_memory_id(), "validate_memory_id() missing 1 required positional argument: 'id'"),
        (
            lambda: z.build_get_agent_memory_by_id_query(),
            "build_get_agent_memory_by_id_query() missing 2 required positional arguments: "
            "'agent_pubkey_hex' and 'id'",
        ),
        (
            lambda: z.build_add_agent_memory_args("k"),
            "build_add_agent_memory_args() missing 4 required positional arguments: "
            "'content_cipher', 'nonce', 'score', and 'file_path'",
        ),
        (
            lambda: z.build_add_agent_memory_args("k", score=1, file_path="p"),
            "build_add_agent_memory_args() missing 2 required positional arguments: 'content_cipher' and 'nonce'",
        ),
        (lambda: z.validate_score(1, 2), "validate_score() takes 1 positional arguments but 2 were given"),
        (
            lambda: z.build_get_active_memory_id_query(KEY, None, 3),
            "build_get_active_memory_id_query() takes from 1 to 2 positional arguments but 3 were given",
        ),
        (
            lambda: z.build_get_agent_memory_by_id_query(KEY, 1, 2, 3),
            "build_get_agent_memory_by_id_query() takes 2 positional arguments but 4 were given",
        ),
        (lambda: z.validate_score(score=1, other=2), "validate_score() got an unexpected keyword argument 'other'"),
        (lambda: z.validate_score(1, score=1), "validate_score() got multiple values for argument 'score'"),
    ],
)
def test_binding_errors(call, message):
    with pytest.raises(TypeError) as excinfo:
        call()
    assert str(excinfo.value) == message
    assert not getattr(excinfo.value, "__notes__", None)


def test_keyword_arguments_bind_in_any_order():
    q = z.build_get_agent_memory_by_id_query(id=3, agent_pubkey_hex=KEY)
    assert (q.agent_pubkey_hex, q.id) == (KEY, 3)
    assert z.build_get_active_memory_id_query(KEY, file_path="a").file_path == "a"


def test_unexpected_keyword_is_reported_before_missing_arguments():
    with pytest.raises(TypeError, match="unexpected keyword argument 'nope'"):
        z.build_get_agent_memory_by_id_query(nope=1)


class StrSub(str):
    pass


class BytesSub(bytes):
    pass


class IntSub(int):
    pass


class Index:
    def __index__(self):
        return 4


@pytest.mark.parametrize(
    "value, message",
    [
        (5, "'int' object is not an instance of 'str'"),
        (None, "'None' is not an instance of 'str'"),
        (b"p", "'bytes' object is not an instance of 'str'"),
        (["p"], "'list' object is not an instance of 'str'"),
    ],
)
def test_text_kind_refuses_non_str(value, message):
    with pytest.raises(TypeError) as excinfo:
        z.validate_file_path(value)
    assert str(excinfo.value) == message
    assert_note(excinfo, "file_path")


def test_text_kind_takes_str_subclasses_and_refuses_lone_surrogates():
    assert z.validate_file_path(StrSub(" x ")) == "x"
    assert type(z.validate_file_path(StrSub("x"))) is str
    with pytest.raises(UnicodeEncodeError) as excinfo:
        z.validate_file_path("a\ud800b")
    assert_note(excinfo, "file_path")


@pytest.mark.parametrize(
    "value, message",
    [
        (bytearray(12), "'bytearray' object is not an instance of 'bytes'"),
        (memoryview(bytes(12)), "'memoryview' object is not an instance of 'bytes'"),
        ("x" * 12, "'str' object is not an instance of 'bytes'"),
        (list(range(12)), "'list' object is not an instance of 'bytes'"),
        (None, "'None' is not an instance of 'bytes'"),
    ],
)
def test_bytes_kind_refuses_everything_but_bytes(value, message):
    with pytest.raises(TypeError) as excinfo:
        z.validate_memory_nonce(value)
    assert str(excinfo.value) == message
    assert_note(excinfo, "nonce")


def test_bytes_kind_takes_subclass():
    assert z.validate_memory_nonce(BytesSub(bytes(12))) is None


def add_args(content):
    return z.build_add_agent_memory_args(KEY, content, bytes(12), 1, "p")


class Seq:
    """A sequence by item access only."""

    def __init__(self, items):
        self.items = items

    def __len__(self):
        return len(self.items)

    def __getitem__(self, i):
        return self.items[i]


class BadLen(Seq):
    def __len__(self):
        raise RuntimeError("len failed")


class BadItem(Seq):
    def __getitem__(self, i):
        if i == 1:
            raise KeyError("item failed")
        return super().__getitem__(i)


@pytest.mark.parametrize(
    "value, expected",
    [
        ([1, 2, 3], b"\x01\x02\x03"),
        ((0, 255), b"\x00\xff"),
        (range(3), b"\x00\x01\x02"),
        (b"abc", b"abc"),
        (bytearray(b"xyz"), b"xyz"),
        (BytesSub(b"q"), b"q"),
        ([True, IntSub(7), Index()], b"\x01\x07\x04"),
        (Seq([9, 8]), b"\x09\x08"),
    ],
)
def test_byte_sequence_kind_accepts(value, expected):
    assert add_args(value).content_cipher == expected


@pytest.mark.parametrize(
    "value, exc, message",
    [
        ("abc", TypeError, None),
        (5, TypeError, "'int' object is not an instance of 'Sequence'"),
        (None, TypeError, "'None' is not an instance of 'Sequence'"),
        ({1: 2}, TypeError, "'dict' object is not an instance of 'Sequence'"),
        ({1, 2}, TypeError, "'set' object is not an instance of 'Sequence'"),
        ((i for i in [1]), TypeError, "'generator' object is not an instance of 'Sequence'"),
        ([1, 256], OverflowError, "out of range integral type conversion attempted"),
        ([-1], OverflowError, "out of range integral type conversion attempted"),
        ([2**64], OverflowError, None),
        ([1.0], TypeError, None),
        (["a"], TypeError, None),
        (BadItem([1, 2, 3]), KeyError, None),
        (BadLen([5]), RuntimeError, None),
    ],
)
def test_byte_sequence_kind_refuses(value, exc, message):
    with pytest.raises(exc) as excinfo:
        add_args(value)
    if message is not None:
        assert str(excinfo.value) == message
    assert_note(excinfo, "content_cipher")


@pytest.mark.parametrize("value, expected", [(True, 1), (IntSub(3), 3), (Index(), 4), (2**63 - 1, 2**63 - 1)])
def test_signed_integer_kind_accepts(value, expected):
    q = z.build_get_agent_memory_by_id_query(KEY, value)
    assert q.id == expected and type(q.id) is int


@pytest.mark.parametrize(
    "value, exc", [(2**63, OverflowError), (-(2**63) - 1, OverflowError), (1.0, TypeError), ("1", TypeError), (None, TypeError)]
)
def test_signed_integer_kind_refuses(value, exc):
    with pytest.raises(exc) as excinfo:
        z.validate_memory_id(value)
    assert_note(excinfo, "id")


def test_signed_integer_lower_bound_reaches_the_check():
    with pytest.raises(ValueError, match=r"got -9223372036854775808$"):
        z.validate_memory_id(-(2**63))


def test_optional_text_kind():
    assert z.build_get_recent_agent_memory_query(KEY).file_path is None
    assert z.build_get_recent_agent_memory_query(KEY, None).file_path is None
    with pytest.raises(TypeError) as excinfo:
        z.build_get_recent_agent_memory_query(KEY, b"p")
    assert str(excinfo.value) == "'bytes' object is not an instance of 'str'"
    assert_note(excinfo, "file_path")


def test_arguments_convert_in_parameter_order():
    # The key's type error wins over the later path's.
    with pytest.raises(TypeError) as excinfo:
        z.build_get_active_memory_id_query(1, 2)
    assert_note(excinfo, "agent_pubkey_hex")


def test_core_error_is_value_error_with_display_text_and_no_note():
    with pytest.raises(ValueError) as excinfo:
        z.validate_score(0)
    assert excinfo.value.args == ("chain schema error: score must be an integer in [1, 10], got 0",)
    assert excinfo.value.__cause__ is None
    assert not getattr(excinfo.value, "__notes__", None)
