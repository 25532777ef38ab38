"""Encryption to the organisation key, and the encrypted columns of a tool call."""
import base64
import hashlib
import json
import random

import pytest
from cryptography.exceptions import InvalidTag

import oracles
import zelvor_core as z
from conftest import assert_note
from test_keys import widths_and_boundaries

ORG = oracles.private_key(0x1F2E3D4C5B6A79880123456789ABCDEFFEDCBA98765432100F1E2D3C4B5A6978)
ORG_PRIV = "%064x" % ORG.private_numbers().private_value
ORG_PUB_BYTES = oracles.compressed(ORG.public_key())
ORG_PUB = ORG_PUB_BYTES.hex()
OTHER = oracles.private_key(7)
AEAD = "ecies error: aes-gcm decrypt: aead::Error"
MALFORMED_EPHEMERAL = "ecies error: ephemeral pubkey: malformed public key"


def unknown_domain(quoted):
    return "unknown ECIES domain: %s (expected 'toolcall' | 'verdict' | 'note' | 'policy' | 'raw')" % quoted


def decrypt_error(payload, key=ORG_PRIV, aad="", domain="raw"):
    with pytest.raises(ValueError) as excinfo:
        z.decrypt_for_org(payload, key, aad, domain)
    return str(excinfo.value)


# ---- key schedule against the oracle ------------------------------------------------------------


@pytest.mark.parametrize("domain", oracles.DOMAINS)
@pytest.mark.parametrize("plaintext, aad", [("", ""), ("rm -rf /tmp/cache \u2713", "call-7:action"), ("x" * 1000, " ")])
def test_payload_follows_the_key_schedule(domain, plaintext, aad):
    payload = z.encrypt_for_org(plaintext, ORG_PUB, aad, domain)
    assert payload[0] == z.ECIES_FORMAT_VERSION == 1
    assert len(payload) == z.encrypted_length(len(plaintext.encode())) == len(plaintext.encode()) + 62
    assert oracles.ecies_open(payload, ORG, aad, domain) == plaintext.encode()
    assert z.decrypt_for_org(payload, ORG_PRIV, aad, domain) == plaintext


@pytest.mark.parametrize("domain", oracles.DOMAINS)
def test_oracle_payload_opens(domain):
    payload = oracles.ecies_seal("caf\u00e9 \U0001f600".encode(), ORG_PUB_BYTES, "id:context", domain)
    assert z.decrypt_for_org(payload, ORG_PRIV, "id:context", domain) == "caf\u00e9 \U0001f600"


def test_shared_point_matches_cryptography_ecdh_for_many_keys():
    # Keys of every size, from 1 to n - 1: each direction of the key agreement must give the X that
    # cryptography's ECDH gives, or the payloads would not open on the other side.
    rng = random.Random(14)
    secrets = [1, 2, rng.randrange(1, 1 << 64), oracles.GROUP_ORDER - 1]
    secrets += [rng.randrange(1, oracles.GROUP_ORDER) for _ in range(60)]
    for secret in secrets:
        org = oracles.private_key(secret)
        pub = oracles.compressed(org.public_key())
        sealed_here = z.encrypt_for_org("probe", pub.hex(), "a")
        assert oracles.ecies_open(sealed_here, org, "a", "raw") == b"probe", hex(secret)
        sealed_there = oracles.ecies_seal(b"probe", pub, "a", "raw")
        assert z.decrypt_for_org(sealed_there, "%064x" % secret, "a") == "probe", hex(secret)


def test_labels_have_the_fixed_lengths():
    assert [len(oracles.label(d)) for d in oracles.DOMAINS] == [35, 34, 31, 33, 30]


def test_domain_defaults_to_raw():
    sealed_raw = z.encrypt_for_org("hello", ORG_PUB, "a", "raw")
    assert z.decrypt_for_org(sealed_raw, ORG_PRIV, "a") == "hello"
    sealed_default = z.encrypt_for_org("hello", ORG_PUB, "a")
    assert oracles.ecies_open(sealed_default, ORG, "a", "raw") == b"hello"


def test_each_encryption_draws_fresh_randomness():
    first, second = (z.encrypt_for_org("same", ORG_PUB, "aad", "note") for _ in range(2))
    assert first != second and len(first) == len(second)
    assert first[1:34] != second[1:34] and first[34:46] != second[34:46]
    assert z.decrypt_for_org(first, ORG_PRIV, "aad", "note") == z.decrypt_for_org(second, ORG_PRIV, "aad", "note")


# ---- what a payload opens with ------------------------------------------------------------------


def test_opens_only_with_its_domain_aad_and_key():
    payload = z.encrypt_for_org("secret", ORG_PUB, "id:action", "toolcall")
    for domain in oracles.DOMAINS[1:]:
        assert decrypt_error(payload, aad="id:action", domain=domain) == AEAD
    for aad in ["", "id:action ", "id:actioN", "Id:action", "id:context"]:
        assert decrypt_error(payload, aad=aad, domain="toolcall") == AEAD
    assert decrypt_error(payload, key="%064x" % 7, aad="id:action", domain="toolcall") == AEAD
    # The empty associated data and a single space are told apart.
    spaced = z.encrypt_for_org("", ORG_PUB, " ")
    assert decrypt_error(spaced, aad="") == AEAD
    assert z.decrypt_for_org(spaced, ORG_PRIV, " ") == ""


@pytest.mark.parametrize("mask", [0x01, 0x80, 0xFF])
def test_any_changed_byte_fails_with_a_message(mask):
    payload = z.encrypt_for_org("tamper me", ORG_PUB, "aad", "policy")
    for i in range(len(payload)):
        changed = bytearray(payload)
        changed[i] ^= mask
        message = decrypt_error(bytes(changed), aad="aad", domain="policy")
        if i == 0:
            assert message == "ecies error: unsupported encrypted payload version: %d (expected 1)" % (1 ^ mask)
        elif i < 34:
            # A changed ephemeral key is either off the curve or another key.
            assert message in (MALFORMED_EPHEMERAL, AEAD), i
        else:
            assert message == AEAD, i
    assert decrypt_error(payload[:-1], aad="aad", domain="policy") == AEAD
    assert decrypt_error(payload + b"\x00", aad="aad", domain="policy") == AEAD


def test_changed_associated_data_byte_fails():
    aad = "call-\u00e9:action"
    payload = z.encrypt_for_org("x", ORG_PUB, aad, "verdict")
    for i in range(len(aad)):
        changed = aad[:i] + chr(ord(aad[i]) ^ 1) + aad[i + 1:]
        assert decrypt_error(payload, aad=changed, domain="verdict") == AEAD


def test_decrypt_checks_in_order():
    valid = z.encrypt_for_org("x", ORG_PUB, "")
    off_curve = bytes([2]) + oracles.x_off_the_curve().to_bytes(32, "big")
    cases = [
        (bytes(61), "zz", "malformed encrypted payload: too short"),
        (b"", ORG_PRIV, "malformed encrypted payload: too short"),
        (bytes(62), "zz", "unsupported encrypted payload version: 0 (expected 1)"),
        (b"\xff" + valid[1:], ORG_PRIV, "unsupported encrypted payload version: 255 (expected 1)"),
        (valid[:1] + b"\x04" + valid[2:], "zz", "ephemeral pubkey: malformed public key"),
        (valid[:1] + off_curve + valid[34:], ORG_PRIV, "ephemeral pubkey: malformed public key"),
        (valid, "zz", "privkey hex decode: Invalid character 'z' at position 0"),
        (valid, ORG_PRIV[:-1], "privkey hex decode: Odd number of digits"),
        (valid, "0x0x" + ORG_PRIV, "privkey hex decode: Invalid character 'x' at position 1"),
        (valid, "0X0X" + ORG_PRIV, "privkey hex decode: Invalid character 'x' at position 1"),
        (valid, ORG_PRIV[:10] + "G" + ORG_PRIV[11:], "privkey hex decode: Invalid character 'g' at position 10"),
        (valid, "\u00e9" + ORG_PRIV[2:], "privkey hex decode: Invalid character '\u00c3' at position 0"),
        (valid, ORG_PRIV[:62], "invalid privkey: expected 32 bytes, got 31"),
        (valid, ORG_PRIV + "00", "invalid privkey: expected 32 bytes, got 33"),
        (valid, "", "invalid privkey: expected 32 bytes, got 0"),
        (valid, "0" * 64, "privkey: malformed or out-of-range secret key"),
        (valid, "%064x" % oracles.GROUP_ORDER, "privkey: malformed or out-of-range secret key"),
    ]
    for payload, key, message in cases:
        assert decrypt_error(payload, key=key) == "ecies error: " + message, (payload[:2], key)


@pytest.mark.parametrize(
    "key",
    [ORG_PRIV.upper(), "0x" + ORG_PRIV, "0X" + ORG_PRIV.upper(), " \t0x" + ORG_PRIV + "\n", "\u2003" + ORG_PRIV + "\u3000"],
)
def test_private_key_spellings(key):
    assert z.decrypt_for_org(z.encrypt_for_org("ok", ORG_PUB, ""), key, "") == "ok"


def test_texts_of_every_width_open_and_seal_as_the_oracle_does():
    for text in widths_and_boundaries():
        payload = z.encrypt_for_org(text, ORG_PUB, "aad", "note")
        assert oracles.ecies_open(payload, ORG, "aad", "note") == text.encode(), ascii(text[:40])
        assert z.decrypt_for_org(oracles.ecies_seal(text.encode(), ORG_PUB_BYTES, "aad", "note"), ORG_PRIV, "aad",
                                 "note") == text


@pytest.mark.parametrize(
    "plaintext, error",
    [
        (b"\xff", "invalid utf-8 sequence of 1 bytes from index 0"),
        (b"ok\xc3(", "invalid utf-8 sequence of 1 bytes from index 2"),
        (b"ab\xe2\x9c", "incomplete utf-8 byte sequence from index 2"),
    ],
)
def test_plaintext_that_is_not_utf8(plaintext, error):
    payload = oracles.ecies_seal(plaintext, ORG_PUB_BYTES, "", "raw")
    assert decrypt_error(payload) == "ecies error: decrypted bytes not utf-8: " + error


# ---- the organisation public key ----------------------------------------------------------------


@pytest.mark.parametrize(
    "key",
    [ORG_PUB.upper(), "0x" + ORG_PUB, "0X" + ORG_PUB.upper(), "  0x" + ORG_PUB + "\n", "\n" + ORG_PUB + " \u2029"],
)
def test_public_key_spellings(key):
    payload = z.encrypt_for_org("to the org", key, "a", "raw")
    assert oracles.ecies_open(payload, ORG, "a", "raw") == b"to the org"


def test_public_key_errors():
    uncompressed = ORG.public_key().public_bytes(
        oracles.serialization.Encoding.X962, oracles.serialization.PublicFormat.UncompressedPoint
    ).hex()
    off_curve = "02%064x" % oracles.x_off_the_curve()
    cases = [
        ("0x0x" + ORG_PUB, "org public key hex decode: Invalid character 'x' at position 1"),
        (ORG_PUB[:-1], "org public key hex decode: Odd number of digits"),
        (ORG_PUB[:-2] + "g0", "org public key hex decode: Invalid character 'g' at position 64"),
        (uncompressed, "invalid org public key: expected 33 bytes (compressed secp256k1), got 65"),
        (ORG_PUB[2:], "invalid org public key: expected 33 bytes (compressed secp256k1), got 32"),
        ("", "invalid org public key: expected 33 bytes (compressed secp256k1), got 0"),
        ("04" + ORG_PUB[2:], "org public key: malformed public key"),
        (off_curve, "org public key: malformed public key"),
    ]
    for key, message in cases:
        with pytest.raises(ValueError) as excinfo:
            z.encrypt_for_org("x", key, "")
        assert str(excinfo.value) == "ecies error: " + message, key


# ---- domains and argument kinds -----------------------------------------------------------------


@pytest.mark.parametrize(
    "domain, quoted",
    [("Raw", '"Raw"'), (" raw", '" raw"'), ("", '""'), ("raw\n", '"raw\\n"'), ("raw\u200b", '"raw\\u{200b}"'),
     ('to"ol', '"to\\"ol"'), ("r\u00e9", '"r\u00e9"')],
)
def test_unknown_domain(domain, quoted):
    # Raised before any key or payload is read, with no kind prefix.
    with pytest.raises(ValueError) as excinfo:
        z.encrypt_for_org("x", "not a key", "", domain)
    assert str(excinfo.value) == unknown_domain(quoted)
    with pytest.raises(ValueError) as excinfo:
        z.decrypt_for_org(b"short", "not a key", "", domain)
    assert str(excinfo.value) == unknown_domain(quoted)


def test_arguments_are_converted_before_the_domain_is_read():
    with pytest.raises(TypeError) as excinfo:
        z.encrypt_for_org(b"x", ORG_PUB, "", "nope")
    assert str(excinfo.value) == "'bytes' object is not an instance of 'str'"
    assert_note(excinfo, "plaintext")
    with pytest.raises(TypeError) as excinfo:
        z.decrypt_for_org("payload", ORG_PRIV, "", "nope")
    assert str(excinfo.value) == "'str' object is not an instance of 'bytes'"
    assert_note(excinfo, "payload")
    with pytest.raises(TypeError) as excinfo:
        z.decrypt_for_org(bytearray(62), ORG_PRIV, "", "nope")
    assert_note(excinfo, "payload")
    with pytest.raises(TypeError) as excinfo:
        z.encrypt_for_org("x", ORG_PUB, None, "nope")
    assert str(excinfo.value) == "'None' is not an instance of 'str'"
    assert_note(excinfo, "aad")
    with pytest.raises(TypeError) as excinfo:
        z.encrypt_for_org("x", ORG_PUB, "", None)
    assert str(excinfo.value) == "'None' is not an instance of 'str'"
    assert_note(excinfo, "domain")
    with pytest.raises(UnicodeEncodeError):
        z.encrypt_for_org("\ud800", ORG_PUB, "")


def test_keyword_call():
    payload = z.encrypt_for_org(aad="k", domain="note", org_pub_key_hex=ORG_PUB, plaintext="kw")
    assert z.decrypt_for_org(domain="note", aad="k", org_priv_key_hex=ORG_PRIV, payload=payload) == "kw"


# ---- encrypted_length ---------------------------------------------------------------------------


@pytest.mark.parametrize(
    "n, expected",
    [(0, 62), (1, 63), (True, 63), (2**36, 2**36 + 62), (2**64 - 63, 2**64 - 1),
     # Beyond 64 bits the exact length is still returned.
     (2**64 - 62, 2**64), (2**64 - 1, 2**64 + 61)],
)
def test_encrypted_length(n, expected):
    assert z.encrypted_length(n) == expected


def test_encrypted_length_counts_utf8_bytes():
    for text in ["", "a", "\u00e9", "\u2713" * 3, "\U0001f600", "mixed \u00e9\U0001f600"]:
        n = len(text.encode())
        assert len(z.encrypt_for_org(text, ORG_PUB, "")) == z.encrypted_length(n)


@pytest.mark.parametrize("n, error", [(-1, OverflowError), (2**64, OverflowError), ("5", TypeError), (1.0, TypeError)])
def test_encrypted_length_refuses(n, error):
    with pytest.raises(error) as excinfo:
        z.encrypted_length(n)
    assert_note(excinfo, "plaintext_byte_length")


# ---- encrypted tool-call columns ----------------------------------------------------------------


def claim_hash(tool_name, canonical_action, context, tool_args_json):
    """The claim hash of already trimmed texts, written with Python's json."""
    claim = json.dumps([tool_name, canonical_action, context, tool_args_json], ensure_ascii=False, separators=(",", ":"))
    return hashlib.sha256(claim.encode()).hexdigest()


def envelope(text):
    """The key tag, the claim hash field and the payload of an envelope."""
    kind, tag, claim, b64 = text.split(".")
    assert kind == "zlv1"
    payload = base64.b64decode(b64, validate=True)
    assert base64.b64encode(payload).decode() == b64
    return tag, claim, payload


def open_part(text, tool_call_id, part):
    return oracles.ecies_open(envelope(text)[2], ORG, "%s:%s" % (tool_call_id, part), "toolcall").decode()


def build(tool_call_id="call-1", action="ls", context="ctx", tool_name="Bash", tool_args_json="{}", key=ORG_PUB):
    return z.build_encrypted_toolcall_args(tool_call_id, action, context, tool_name, tool_args_json, key)


def test_columns_seal_the_texts_untrimmed():
    cols = build(" call-7 ", "  rm -rf /tmp \u2713\n", " cwd=/home ", " Bash ", ' {"command": "rm"} ')
    assert isinstance(cols, z.EncryptedToolCallArgs)
    assert cols.tool_call_id == " call-7 " and cols.tool_name == " Bash "
    assert open_part(cols.action_text, " call-7 ", "action") == "  rm -rf /tmp \u2713\n"
    assert open_part(cols.action_context, " call-7 ", "context") == " cwd=/home "
    assert open_part(cols.tool_args_json, " call-7 ", "tool_args") == ' {"command": "rm"} '

    tag, claim, payload = envelope(cols.action_text)
    assert tag == ORG_PUB[:16]
    assert claim == claim_hash("Bash", "rm -rf /tmp \u2713", "cwd=/home", '{"command": "rm"}')
    assert len(cols.action_text) == 87 + 4 * -(-len(payload) // 3)
    for text in (cols.action_context, cols.tool_args_json):
        assert text.startswith("zlv1." + ORG_PUB[:16] + "..") and text.count(".") == 3


def test_each_part_is_bound_to_its_identifier_and_name():
    cols = build("call-1")
    payload = envelope(cols.action_text)[2]
    assert z.decrypt_for_org(payload, ORG_PRIV, "call-1:action", "toolcall") == "ls"
    for aad, domain in [("call-1:context", "toolcall"), ("call-2:action", "toolcall"), ("call-1:action", "raw")]:
        assert decrypt_error(payload, aad=aad, domain=domain) == AEAD
    with pytest.raises(InvalidTag):
        open_part(cols.action_context, "call-1", "tool_args")


def test_claim_uses_the_canonical_action():
    event = '{"session_id":"s1","tool_name":"Bash","args":{"command":"ls","a":1}}'
    cols = build(action=event, context="", tool_name="Shell", tool_args_json="{}")
    canonical = '{"tool_name":"Bash","args":{"a":1,"command":"ls"}}'
    assert envelope(cols.action_text)[1] == claim_hash("Shell", canonical, "", "{}")
    assert open_part(cols.action_text, "call-1", "action") == event


def test_empty_parts():
    cols = build(action="", context="", tool_args_json="")
    assert cols.action_context == "" and cols.tool_args_json == ""
    b64 = cols.action_text[87:]
    assert len(envelope(cols.action_text)[2]) == 62
    assert len(b64) == 84 and b64.endswith("=") and not b64.endswith("==")
    assert open_part(cols.action_text, "call-1", "action") == ""

    # A single space is sealed; the claim hash sees it trimmed.
    spaced = build(action="", context=" ", tool_args_json=" ")
    assert open_part(spaced.action_context, "call-1", "context") == " "
    assert open_part(spaced.tool_args_json, "call-1", "tool_args") == " "
    assert envelope(spaced.action_text)[1] == envelope(cols.action_text)[1] == claim_hash("Bash", "", "", "")


def test_same_inputs_give_new_envelopes_with_the_same_tag_and_claim():
    first, second = build(), build()
    assert first.action_text != second.action_text and first.action_context != second.action_context
    assert envelope(first.action_text)[:2] == envelope(second.action_text)[:2]


def test_key_spelling_and_tag():
    cols = build(key="0x" + ORG_PUB.upper() + "\n")
    assert envelope(cols.action_text)[0] == ORG_PUB[:16]
    assert open_part(cols.tool_args_json, "call-1", "tool_args") == "{}"


def test_column_errors_in_order():
    uncompressed = "04" + ORG_PUB[2:] + "11" * 32
    cases = [
        (dict(tool_call_id=""), "chain schema error: tool_call_id must not be empty"),
        (dict(tool_call_id="", key="zz"), "chain schema error: tool_call_id must not be empty"),
        (dict(tool_call_id=" ", key=uncompressed),
         "ecies error: invalid org public key: expected 33 bytes (compressed secp256k1), got 65"),
        (dict(key="0x0x" + ORG_PUB), "ecies error: org public key hex decode: Invalid character 'x' at position 1"),
        (dict(key="02%064x" % oracles.x_off_the_curve()), "ecies error: org public key: malformed public key"),
    ]
    for kwargs, message in cases:
        with pytest.raises(ValueError) as excinfo:
            build(**kwargs)
        assert str(excinfo.value) == message, kwargs


def test_columns_refuse_non_text():
    with pytest.raises(TypeError) as excinfo:
        z.build_encrypted_toolcall_args("id", "a", "c", "t", None, ORG_PUB)
    assert_note(excinfo, "tool_args_json")
