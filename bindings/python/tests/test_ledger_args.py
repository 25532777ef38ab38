"""Checks and shapes of the ledger's memory-operation and query arguments."""
import pytest

import zelvor_core as z

DIGITS = "02" + "ab" * 32
KEY_BYTES = bytes.fromhex(DIGITS)
KEY_MESSAGE = "chain schema error: agent pubkey must be 66 hex chars (33-byte compressed secp256k1)"
QUERY_BUILDERS = [
    z.build_get_active_memory_id_query,
    z.build_get_recent_agent_memory_query,
    z.build_get_active_agent_memory_query,
    z.build_get_agent_memory_history_query,
    z.build_get_agent_memory_rollback_history_query,
]


@pytest.mark.parametrize("score", [1, 10, True])
def test_validate_score_accepts(score):
    assert z.validate_score(score) is None


@pytest.mark.parametrize("score", [0, 11, -1, -(2**63)])
def test_validate_score_refuses(score):
    with pytest.raises(ValueError) as excinfo:
        z.validate_score(score)
    assert str(excinfo.value) == "chain schema error: score must be an integer in [1, 10], got %d" % score


def test_validate_score_overflow_is_the_conversion_error():
    with pytest.raises(OverflowError):
        z.validate_score(2**63)


@pytest.mark.parametrize(
    "text",
    [
        DIGITS,
        DIGITS.upper(),
        "0x" + DIGITS,
        "0X" + DIGITS.upper(),
        " \t\n0x" + DIGITS + " \n",
        "\u3000" + DIGITS + "\u2029",
    ],
)
def test_pubkey_forms_accepted(text):
    assert z.validate_agent_pubkey_hex(text) == KEY_BYTES


@pytest.mark.parametrize(
    "text",
    [
        "0x0x" + DIGITS,
        "0x " + DIGITS,
        "x" + DIGITS,
        "ab" * 32,
        "04" + "ab" * 64,
        DIGITS[:-1] + "g",
        DIGITS[:-1],
        "",
        "é" * 33,
        DIGITS + "\u200b",
    ],
)
def test_pubkey_forms_refused(text):
    with pytest.raises(ValueError) as excinfo:
        z.validate_agent_pubkey_hex(text)
    assert str(excinfo.value) == KEY_MESSAGE


def test_pubkey_form_only_not_a_curve_point():
    assert z.validate_agent_pubkey_hex("0" * 66) == bytes(33)
    assert z.validate_agent_pubkey_hex("04" + "ff" * 32) == b"\x04" + b"\xff" * 32


@pytest.mark.parametrize(
    "path, expected",
    [
        ("  mem/Memory.md \n", "mem/Memory.md"),
        ("", ""),
        (" \t\n\u2003", ""),
        ("a" * 512, "a" * 512),
        ("  " + "a" * 512 + "  ", "a" * 512),
        ("a b", "a b"),
    ],
)
def test_validate_file_path_trims(path, expected):
    assert z.validate_file_path(path) == expected


@pytest.mark.parametrize("path, n", [("a" * 513, 513), ("\u00e9" * 300, 600), (" " + "\u20ac" * 171 + " ", 513)])
def test_validate_file_path_too_long(path, n):
    with pytest.raises(ValueError) as excinfo:
        z.validate_file_path(path)
    assert str(excinfo.value) == "chain schema error: file_path too long (%d > 512 bytes)" % n


def test_add_args_result():
    args = z.build_add_agent_memory_args("0X" + DIGITS, [1, 2, 3], bytearray(range(12)), 10, "  dir/MEMORY.md\n")
    assert args.agent_pubkey == KEY_BYTES
    assert args.content_cipher == b"\x01\x02\x03"
    assert args.nonce == bytes(range(12))
    assert args.score == 10
    assert args.file_path == "dir/MEMORY.md"
    assert z.build_add_agent_memory_args(DIGITS, b"c", bytes(12), 1, " \t ").file_path == ""


@pytest.mark.parametrize(
    "key, content, nonce, score, path, message",
    [
        ("bad", b"", bytes(11), 0, "p", KEY_MESSAGE),
        (DIGITS, b"", bytes(11), 0, "p", "chain schema error: score must be an integer in [1, 10], got 0"),
        (DIGITS, b"", bytes(11), 5, "p", "chain schema error: memory nonce must be 12 bytes, got 11"),
        (DIGITS, b"", bytes(13), 5, "p", "chain schema error: memory nonce must be 12 bytes, got 13"),
        (DIGITS, b"", bytes(12), 5, "p" * 600, "chain schema error: content_cipher must not be empty"),
        (DIGITS, b"x", bytes(12), 5, "p" * 600, "chain schema error: file_path too long (600 > 512 bytes)"),
    ],
)
def test_add_args_checks_in_order(key, content, nonce, score, path, message):
    with pytest.raises(ValueError) as excinfo:
        z.build_add_agent_memory_args(key, content, nonce, score, path)
    assert str(excinfo.value) == message


def test_add_args_converts_everything_before_checking():
    with pytest.raises(TypeError):
        z.build_add_agent_memory_args("bad key", "a str", bytes(12), 0, "p")
    with pytest.raises(TypeError):
        z.build_add_agent_memory_args("bad key", b"x", bytes(12), 0, None)


def test_nonce_validator_is_stricter_than_the_builder():
    assert z.validate_memory_nonce(bytes(12)) is None
    with pytest.raises(TypeError):
        z.validate_memory_nonce(bytearray(12))
    with pytest.raises(ValueError, match=r"^chain schema error: memory nonce must be 12 bytes, got 0$"):
        z.validate_memory_nonce(b"")


def test_rollback_args():
    args = z.build_rollback_agent_memory_args(" 0x" + DIGITS, 3, "  undo  ")
    assert (args.agent_pubkey, args.to_id, args.reason) == (KEY_BYTES, 3, "  undo  ")


@pytest.mark.parametrize(
    "key, to_id, reason, message",
    [
        ("nope", 0, "", KEY_MESSAGE),
        (DIGITS, 0, "", "chain schema error: memory id must be a positive integer, got 0"),
        (DIGITS, -5, "x", "chain schema error: memory id must be a positive integer, got -5"),
        (DIGITS, 1, " \t\n ", "chain schema error: rollback reason is required"),
        (DIGITS, 1, "", "chain schema error: rollback reason is required"),
    ],
)
def test_rollback_args_checks_in_order(key, to_id, reason, message):
    with pytest.raises(ValueError) as excinfo:
        z.build_rollback_agent_memory_args(key, to_id, reason)
    assert str(excinfo.value) == message


def test_memory_id_and_reason_validators():
    assert z.validate_memory_id(1) is None
    assert z.validate_memory_id(2**63 - 1) is None
    for bad in (0, -1):
        with pytest.raises(ValueError, match="^chain schema error: memory id must be a positive integer, got %d$" % bad):
            z.validate_memory_id(bad)
    assert z.validate_rollback_reason(" x ") is None
    with pytest.raises(ValueError, match="^chain schema error: rollback reason is required$"):
        z.validate_rollback_reason("\u2028\u00a0")


@pytest.mark.parametrize("build", QUERY_BUILDERS)
def test_query_builders_normalise_key_and_path(build):
    q = build("0X" + DIGITS.upper() + "\n", "  notes/Memory.md ")
    assert q.agent_pubkey_hex == DIGITS
    assert q.file_path == "notes/Memory.md"
    assert build(DIGITS).file_path is None
    assert build(DIGITS, None).file_path is None
    assert build(DIGITS, "").file_path == ""
    assert build(DIGITS, " \t").file_path == ""
    assert build("0" * 66).agent_pubkey_hex == "0" * 66
    assert build(DIGITS, "a" * 512).file_path == "a" * 512


@pytest.mark.parametrize("build", QUERY_BUILDERS)
def test_query_builders_check_path_before_key(build):
    with pytest.raises(ValueError) as excinfo:
        build("bad", "a" * 513)
    assert str(excinfo.value) == "chain schema error: file_path too long (513 > 512 bytes)"
    with pytest.raises(ValueError) as excinfo:
        build("bad", "ok")
    assert str(excinfo.value) == KEY_MESSAGE


def test_query_builders_agree():
    reprs = {repr(build(DIGITS, "p")) for build in QUERY_BUILDERS}
    assert len(reprs) == 1


def test_by_id_query():
    q = z.build_get_agent_memory_by_id_query("0x" + DIGITS.upper(), 1)
    assert (q.agent_pubkey_hex, q.id) == (DIGITS, 1)
    with pytest.raises(ValueError) as excinfo:
        z.build_get_agent_memory_by_id_query("bad", 0)
    assert str(excinfo.value) == "chain schema error: memory id must be a positive integer, got 0"
    with pytest.raises(ValueError) as excinfo:
        z.build_get_agent_memory_by_id_query("bad", 1)
    assert str(excinfo.value) == KEY_MESSAGE
