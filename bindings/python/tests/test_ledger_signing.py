"""Signed "log_tool_call" and "judge_action" transactions, read back by an independent decoder."""
import base64
import re

import pytest
from cryptography.exceptions import InvalidSignature, UnsupportedAlgorithm
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import Prehashed, decode_dss_signature, encode_dss_signature

import oracles
import zelvor_core as z
from conftest import assert_note

SIGNER = oracles.private_key(0x6B3C8F1E2D4A5970C1B2E3F4A5D6C7B8E9F0A1B2C3D4E5F60718293A4B5C6D7E)
KEY = "%064x" % SIGNER.private_numbers().private_value
SIGNER_PUB = oracles.compressed(SIGNER.public_key())
RID = "5A2F3C8E1B7D4096E0C1A3B5D7F9E2C4A6B8D0F1E3C5A7B9D2F4E6A8C0B1D3F5"
ORG = oracles.private_key(0xC9AFA9D845BA75166B5C215767B1D6934E50C3DB36E89B127B8A622B120F6721)
ORG_PUB = oracles.compressed(ORG.public_key()).hex()

BAD_KEY = "invalid private key: must be 64 hex characters (secp256k1)"
BAD_RID = "invalid blockchain RID: must be 64 hex characters"
OUT_OF_RANGE = "signing failed: malformed or out-of-range secret key"


def sign_log(args, key=KEY, rid=RID):
    return z.sign_log_tool_call(*args, key, rid)


def sign_judge(args, key=KEY, rid=RID):
    return z.sign_judge_action(*args, key, rid)


def sign_encrypted(args, key=KEY, rid=RID, org=ORG_PUB):
    return z.sign_encrypted_tool_call(*args, org, key, rid)


def assert_signed_by_signer(tx):
    """The signer is our key and the signature covers the body's tree hash, not a digest of its bytes."""
    assert tx.signer == SIGNER_PUB
    digest = tx.body_hash()
    r = int.from_bytes(tx.signature[:32], "big")
    s = int.from_bytes(tx.signature[32:], "big")
    assert 0 < s <= oracles.GROUP_ORDER // 2
    public = ec.EllipticCurvePublicKey.from_encoded_point(oracles.CURVE, tx.signer)
    public.verify(encode_dss_signature(r, s), digest, ec.ECDSA(Prehashed(hashes.SHA256())))
    with pytest.raises(InvalidSignature):
        public.verify(encode_dss_signature(r, s), tx.body.raw, ec.ECDSA(hashes.SHA256()))


# ---- the signed frame ---------------------------------------------------------------------------

TEXTS = [
    ("tc-1", "read_file", 'ctx {"x":1}', "fs.read", '{"path":"/tmp/a"}'),
    ("", "", "", "", ""),
    (" id ", "caf\u00e9 \U0001f600", "nul\x00tab\t", "\u200b", "a" * 200),
    ("long", "b" * 300, "c" * 70000, "", "\n"),
]


@pytest.mark.parametrize("args", TEXTS)
def test_log_tool_call_reads_back(args):
    hex_text = sign_log(args)
    assert re.fullmatch("[0-9a-f]+", hex_text) and len(hex_text) % 2 == 0
    tx = oracles.SignedTransaction(hex_text)
    assert oracles.encode_value(tx.root) == bytes.fromhex(hex_text)
    assert tx.chain_id == bytes.fromhex(RID)
    assert tx.op_name == "log_tool_call" == z.OP_LOG_TOOL_CALL
    assert tx.args == list(args)
    assert_signed_by_signer(tx)


def test_judge_action_reads_back():
    tx = oracles.SignedTransaction(sign_judge(("j1", "allow", "ctx", '{"why": "ok"}')))
    assert tx.op_name == "judge_action"
    assert tx.args == ["j1", "allow", "ctx", '{"why": "ok"}']
    assert_signed_by_signer(tx)


def test_signature_is_the_deterministic_ecdsa_of_the_tree_hash():
    tx = oracles.SignedTransaction(sign_judge(("j1", "a", "c", "e")))
    try:
        algorithm = ec.ECDSA(Prehashed(hashes.SHA256()), deterministic_signing=True)
        der = SIGNER.sign(tx.body_hash(), algorithm)
    except (TypeError, UnsupportedAlgorithm) as e:  # an older `cryptography` or OpenSSL without RFC 6979
        pytest.skip("deterministic ECDSA unavailable in the oracle: %s" % e)
    r, s = decode_dss_signature(der)
    s = min(s, oracles.GROUP_ORDER - s)
    assert tx.signature == r.to_bytes(32, "big") + s.to_bytes(32, "big")


def test_transaction_sizes():
    judge = sign_judge(("j1", "a", "c", "e"))
    assert len(judge) == 418 and judge.startswith("a581ce30")
    assert len(sign_judge(("",) * 4)) == 406
    assert len(sign_log(("",) * 5)) == 418


def test_same_inputs_sign_the_same():
    args = ("j1", "a", "c", "e")
    once = sign_judge(args)
    mixed = "".join(c.upper() if i % 2 else c for i, c in enumerate(KEY))
    for key, rid in [(KEY, RID), (KEY.upper(), RID), (mixed, RID), (KEY, RID.lower())]:
        assert sign_judge(args, key, rid) == once
    assert sign_log(("t", "a", "c", "n", "{}")) == sign_log(("t", "a", "c", "n", "{}"))
    # Texts go in byte for byte.
    assert sign_judge(("j1 ", "a", "c", "e")) != once


# ---- checks, in order ---------------------------------------------------------------------------

SIGNING_ERRORS = [
    ("0x" + KEY, RID, BAD_KEY),
    (KEY + "\n", RID, BAD_KEY),
    (" " + KEY[1:], RID, BAD_KEY),
    (KEY[1:], RID, BAD_KEY),
    ("", RID, BAD_KEY),
    ("\u00e9" * 32, RID, BAD_KEY),
    (KEY[:63] + "g", RID, BAD_KEY),
    ("0x" + KEY, "0x" + RID, BAD_KEY),
    (KEY, "0x" + RID, "hex decode failed: Invalid character 'x' at position 1"),
    (KEY, RID[:63], "hex decode failed: Odd number of digits"),
    (KEY, RID[:62] + "z\u00e9", "hex decode failed: Odd number of digits"),  # 65 bytes
    (KEY, RID[:60] + "\u00e9" + "00", "hex decode failed: Invalid character '\u00c3' at position 60"),
    (KEY, " " + RID[1:], "hex decode failed: Invalid character ' ' at position 0"),
    (KEY, RID + "00", BAD_RID),
    (KEY, RID[:62], BAD_RID),
    (KEY, "", BAD_RID),
    ("0" * 64, RID[:63], "hex decode failed: Odd number of digits"),
    ("0" * 64, RID, OUT_OF_RANGE),
    ("%064x" % oracles.GROUP_ORDER, RID, OUT_OF_RANGE),
    ("F" * 64, RID, OUT_OF_RANGE),
]


@pytest.mark.parametrize("key, rid, message", SIGNING_ERRORS)
def test_signing_errors_in_order(key, rid, message):
    for sign, args in [(sign_log, ("t",) * 5), (sign_judge, ("j",) * 4), (sign_encrypted, ("t",) * 5)]:
        with pytest.raises(ValueError) as excinfo:
            sign(args, key, rid)
        assert str(excinfo.value) == message, sign.__name__


def test_largest_valid_key_signs():
    key = "%064x" % (oracles.GROUP_ORDER - 1)
    tx = oracles.SignedTransaction(sign_judge(("j1", "a", "c", "e"), key))
    assert tx.signer == oracles.compressed(oracles.private_key(oracles.GROUP_ORDER - 1).public_key())


def test_empty_identifier():
    assert oracles.SignedTransaction(sign_log(("", "a", "c", "t", "{}"))).args[0] == ""
    with pytest.raises(ValueError) as excinfo:
        sign_encrypted(("", "a", "c", "t", "{}"))
    assert str(excinfo.value) == "chain schema error: tool_call_id must not be empty"


def test_binding_texts():
    with pytest.raises(TypeError) as excinfo:
        z.sign_judge_action("j1")
    assert str(excinfo.value) == (
        "sign_judge_action() missing 5 required positional arguments: "
        "'action', 'context', 'extra', 'privkey', and 'blockchain_rid'"
    )
    with pytest.raises(TypeError) as excinfo:
        z.sign_log_tool_call("t", "a", "c", "n", b"{}", KEY, RID)
    assert str(excinfo.value) == "'bytes' object is not an instance of 'str'"
    assert_note(excinfo, "tool_args_json")
    with pytest.raises(TypeError) as excinfo:
        z.sign_encrypted_tool_call("t", "a", "c", "n", "{}", ORG_PUB, KEY, None)
    assert_note(excinfo, "blockchain_rid_hex")


# ---- the encrypted tool call --------------------------------------------------------------------


def test_encrypted_tool_call_signs_the_sealed_columns():
    args = (" call-9 ", "rm -rf /tmp/x", "cwd=/", " Bash ", '{"command":"rm"}')
    tx = oracles.SignedTransaction(sign_encrypted(args))
    assert tx.op_name == "log_tool_call" and tx.chain_id == bytes.fromhex(RID)
    call_id, action, context, tool_name, tool_args = tx.args
    assert call_id == " call-9 " and tool_name == " Bash "
    for column, part, plain in [(action, "action", args[1]), (context, "context", args[2]),
                                (tool_args, "tool_args", args[4])]:
        kind, tag, claim, b64 = column.split(".")
        assert kind == "zlv1" and tag == ORG_PUB[:16]
        assert oracles.ecies_open(base64.b64decode(b64, validate=True), ORG, " call-9 :" + part, "toolcall") == plain.encode()
        assert (claim != "") == (part == "action")
    assert_signed_by_signer(tx)
    # The columns are built in the same way as build_encrypted_toolcall_args builds them.
    cols = z.build_encrypted_toolcall_args(*args, ORG_PUB)
    assert action.split(".")[:3] == cols.action_text.split(".")[:3]
    assert [len(c) for c in tx.args] == [len(cols.tool_call_id), len(cols.action_text), len(cols.action_context),
                                         len(cols.tool_name), len(cols.tool_args_json)]


# The payloads' Base64 texts are written in pieces of 3072 bytes from the back: texts whose payloads
# end just before, on and after a piece's end, and a long one of many pieces, with wider characters.
@pytest.mark.parametrize("size", [3072 - 62 - 1, 3072 - 62, 3072 - 62 + 1, 2 * 3072 - 62, 250_001])
def test_encrypted_tool_call_of_long_texts_opens_and_verifies(size):
    action = "".join(chr(0x61 + i % 26) for i in range(size))  # ASCII: `size` bytes exactly
    context = ("\u00e9" + action[:97] + "\U0001f600") * (size // 100)
    tool_args = context[: size // 3]
    tx = oracles.SignedTransaction(sign_encrypted(("id-1", action, context, "Bash", tool_args)))
    for column, part, plain in [(tx.args[1], "action", action), (tx.args[2], "context", context),
                                (tx.args[4], "tool_args", tool_args)]:
        payload = base64.b64decode(column.split(".")[3], validate=True)
        assert oracles.ecies_open(payload, ORG, "id-1:" + part, "toolcall") == plain.encode()
    assert tx.args[1].split(".")[2] == z.compute_claim_hash("Bash", action, context, tool_args)
    assert_signed_by_signer(tx)


def test_encrypted_tool_call_with_empty_parts():
    tx = oracles.SignedTransaction(sign_encrypted(("id", "", "", "t", "")))
    assert tx.args[2] == "" and tx.args[4] == "" and len(tx.args[1]) == 87 + 84
    assert_signed_by_signer(tx)


def test_encrypted_tool_call_differs_every_call():
    args = ("id", "a", "c", "t", "{}")
    first, second = sign_encrypted(args), sign_encrypted(args)
    assert first != second and len(first) == len(second)


def test_encrypted_tool_call_checks_key_and_chain_before_columns():
    bad_org = "0x0x" + ORG_PUB
    cases = [
        (("", "a", "c", "t", "{}"), bad_org, "0x" + KEY, "0x", BAD_KEY),
        (("", "a", "c", "t", "{}"), bad_org, KEY, RID[:63], "hex decode failed: Odd number of digits"),
        (("", "a", "c", "t", "{}"), bad_org, KEY, RID + "00", BAD_RID),
        (("", "a", "c", "t", "{}"), bad_org, KEY, RID, "chain schema error: tool_call_id must not be empty"),
        (("id", "a", "c", "t", "{}"), bad_org, KEY, RID,
         "ecies error: org public key hex decode: Invalid character 'x' at position 1"),
        (("id", "a", "c", "t", "{}"), "04" + ORG_PUB[2:] + "11" * 32, KEY, RID,
         "ecies error: invalid org public key: expected 33 bytes (compressed secp256k1), got 65"),
    ]
    for args, org, key, rid, message in cases:
        with pytest.raises(ValueError) as excinfo:
            sign_encrypted(args, key, rid, org)
        assert str(excinfo.value) == message, (args[0], org, key, rid)
