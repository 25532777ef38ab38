"""Agent keys, judge-signature checks and memory-content encryption, against `cryptography`."""
import os
import threading

import pytest
from cryptography.hazmat.primitives import hashes, serialization
from hypothesis import given, settings
from hypothesis import strategies as st
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature, encode_dss_signature
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

import zelvor_core as z
from conftest import assert_note

N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
G_COMPRESSED = "0279be667ef9dcbbac55a06295ce870b07029bfcdb2dce28d959f2815b16f81798"
KEY = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721"
KEY_MESSAGE = "invalid private key: must be 64 hex characters (secp256k1)"
RANGE_MESSAGE = "secp256k1 operation failed: malformed or out-of-range secret key"
MEMORY_KEY_MESSAGE = "memory-crypto error: deriveMemoryKey: privkey must be 32 bytes (64 hex chars)"
AEAD_DECRYPT = "memory-crypto error: aes-gcm decrypt: aead::Error"


def oracle_public_key(privkey_hex):
    key = ec.derive_private_key(int(privkey_hex, 16), ec.SECP256K1())
    return key.public_key().public_bytes(serialization.Encoding.X962, serialization.PublicFormat.CompressedPoint)


def value_error(call, *args):
    with pytest.raises(ValueError) as excinfo:
        call(*args)
    assert type(excinfo.value) is ValueError
    return str(excinfo.value)


# ---- agent keys ------------------------------------------------------------------------------


@pytest.mark.parametrize("privkey", ["0" * 63 + "1", KEY, "%064x" % (N - 1), "%064x" % (2**255)])
def test_public_key_matches_cryptography(privkey):
    expected = oracle_public_key(privkey).hex()
    assert z.derive_public_key(privkey) == expected
    assert z.derive_public_key(privkey.upper()) == expected
    auth = z.load_agent(privkey.upper())
    assert (auth.privkey, auth.pubkey) == (privkey, expected)


def test_key_one_gives_the_generator_point():
    assert z.derive_public_key("0" * 63 + "1") == G_COMPRESSED


# Each spelling of KEY: (text, is_valid_private_key, derive_public_key succeeds, load_agent succeeds).
SPELLINGS = [
    (KEY, True, True, True),
    (KEY.upper(), True, True, True),
    ("0x" + KEY, False, False, True),
    ("0x0x" + KEY.upper(), False, False, True),
    ("0X" + KEY, False, False, False),
    (" " + KEY, False, False, True),
    (KEY + "\n", False, False, True),
    ("\u3000\u0085" + KEY + "\u2028\u00a0", False, False, True),
    (" 0x" + KEY + "\t", False, False, True),
    ("0x " + KEY, False, False, False),
    ("\x1c" + KEY, False, False, False),  # not White_Space, although str.isspace() says so
    ("\u200b" + KEY, False, False, False),
    (KEY[:-1], False, False, False),
    (KEY + "0", False, False, False),
    (KEY[:-1] + "g", False, False, False),
    (KEY[:-1] + "\u0660", False, False, False),  # a non-ASCII digit
    (KEY[:-1] + "\u00e9", False, False, False),
    ("", False, False, False),
    ("0x", False, False, False),
    ("0x0x", False, False, False),
    (" \t\n", False, False, False),
]


@pytest.mark.parametrize("text, valid, derives, loads", SPELLINGS)
def test_private_key_spellings(text, valid, derives, loads):
    pub = oracle_public_key(KEY).hex()
    assert z.is_valid_private_key(text) is valid
    if derives:
        assert z.derive_public_key(text) == pub
    else:
        assert value_error(z.derive_public_key, text) == KEY_MESSAGE
    if loads:
        auth = z.load_agent(text)
        assert (auth.privkey, auth.pubkey) == (KEY, pub)
    else:
        assert value_error(z.load_agent, text) == KEY_MESSAGE


@pytest.mark.parametrize("value", [0, N, N + 1, 2**256 - 1])
def test_out_of_range_keys_are_well_formed_but_refused(value):
    for text in ("%064x" % value, "%064X" % value):
        assert z.is_valid_private_key(text) is True
        assert value_error(z.derive_public_key, text) == RANGE_MESSAGE
        assert value_error(z.load_agent, "0x" + text) == RANGE_MESSAGE


def test_generated_keypairs_are_fresh_and_consistent():
    pairs = [z.generate_keypair() for _ in range(32)]
    assert len({p.priv_key for p in pairs}) == 32
    for pair in pairs:
        assert len(pair.priv_key) == 64 and pair.priv_key == pair.priv_key.lower()
        assert 1 <= int(pair.priv_key, 16) < N
        assert pair.pub_key == oracle_public_key(pair.priv_key).hex()
        assert len(pair.pub_key) == 66 and pair.pub_key[:2] in ("02", "03")
        assert z.is_valid_private_key(pair.priv_key)
        assert z.derive_public_key(pair.priv_key) == pair.pub_key
        auth = z.load_agent(pair.priv_key)
        assert (auth.privkey, auth.pubkey) == (pair.priv_key, pair.pub_key)


def test_key_functions_take_only_text():
    for call, param in [(z.is_valid_private_key, "s"), (z.derive_public_key, "s"), (z.load_agent, "privkey")]:
        with pytest.raises(TypeError) as excinfo:
            call(KEY.encode())
        assert str(excinfo.value) == "'bytes' object is not an instance of 'str'"
        assert_note(excinfo, param)
        with pytest.raises(TypeError) as excinfo:
            call(None)
        assert str(excinfo.value) == "'None' is not an instance of 'str'"
    with pytest.raises(TypeError):
        z.generate_keypair(1)
    with pytest.raises(TypeError):
        z.generate_keypair(s=KEY)


# ---- KeyPair and AgentAuth -------------------------------------------------------------------


def test_reprs_never_show_the_private_key():
    pair = z.generate_keypair()
    auth = z.load_agent(pair.priv_key)
    assert repr(pair) == "KeyPair(priv_key='<redacted>', pub_key='%s\u2026')" % pair.pub_key[:10]
    assert repr(auth) == "AgentAuth(privkey='<redacted>', pubkey='%s\u2026')" % pair.pub_key[:10]
    assert str(auth) == repr(auth)
    assert auth.privkey == pair.priv_key  # the attribute itself is the full key


def test_value_equality_and_unhashability():
    a = z.load_agent(KEY)
    b = z.load_agent(" 0x" + KEY.upper())
    assert a is not b and a == b and not (a != b)
    other = z.load_agent("0" * 63 + "1")
    assert a != other and not (a == other)
    pair = z.generate_keypair()
    same_texts = z.load_agent(pair.priv_key)
    assert (same_texts.privkey, same_texts.pubkey) == (pair.priv_key, pair.pub_key)
    assert same_texts != pair and not (same_texts == pair)
    assert pair == pair and pair != z.generate_keypair()
    assert a != KEY and a != (KEY, a.pubkey)
    for obj in (a, pair):
        with pytest.raises(TypeError):
            hash(obj)
        with pytest.raises(TypeError):
            {obj}
        with pytest.raises(TypeError):
            obj < obj
        with pytest.raises(AttributeError):
            obj.pubkey = "x"


# ---- signature checks ------------------------------------------------------------------------

BODY = b'{"verdict":"safe","score":2}'


class Signer:
    """A judge key of `cryptography`, and its signatures over BODY in every form."""

    def __init__(self):
        self.key = ec.generate_private_key(ec.SECP256K1())
        pub = self.key.public_key()
        self.pub = pub.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.CompressedPoint).hex()
        self.pub_uncompressed = pub.public_bytes(
            serialization.Encoding.X962, serialization.PublicFormat.UncompressedPoint).hex()
        r, s = decode_dss_signature(self.key.sign(BODY, ec.ECDSA(hashes.SHA256())))
        self.r, self.s = r, min(s, N - s)  # OpenSSL does not normalise s; the verifier wants the lower half

    def compact(self, r=None, s=None):
        return ((self.r if r is None else r).to_bytes(32, "big") + (self.s if s is None else s).to_bytes(32, "big")).hex()

    def der(self, r=None, s=None):
        return encode_dss_signature(self.r if r is None else r, self.s if s is None else s).hex()


@pytest.fixture(scope="module")
def signer():
    return Signer()


def test_signatures_of_cryptography_verify_in_every_spelling(signer):
    c = signer.compact()
    sigs = [c, c.upper(), "0x" + c, "0X" + c, "0x0X" + c, "0x0x" + c, " \n" + c + "\u00a0", signer.der(),
            "0X" + signer.der().upper()]
    keys = [signer.pub, signer.pub.upper(), signer.pub_uncompressed, "0x" + signer.pub, "0x0x" + signer.pub,
            "\u2003" + signer.pub + "\n"]
    for sig in sigs:
        for key in keys:
            assert z.verify_signature(BODY, sig, key) is True, (sig, key)
    check = z.verify_judge_response_signature(BODY, c, signer.pub)
    assert (check.ok, check.reason) == (True, None)
    assert repr(check) == "JudgeSignatureCheck(ok=true, reason=None)"


def test_well_formed_signatures_that_do_not_verify(signer):
    other = Signer()
    changed = bytearray(BODY)
    changed[3] ^= 1
    cases = [
        (bytes(changed), signer.compact(), signer.pub),
        (BODY + b" ", signer.compact(), signer.pub),
        (BODY, signer.compact(), other.pub),
        (BODY, other.compact(), signer.pub),
        (BODY, signer.compact(s=N - signer.s), signer.pub),  # the high-S twin
        (BODY, signer.der(s=N - signer.s), signer.pub),
        (BODY, signer.der(r=N + signer.r), signer.pub),  # DER reads r at or above n as no signature
        (BODY, signer.compact(), G_COMPRESSED),
    ]
    for body, sig, key in cases:
        assert z.verify_signature(body, sig, key) is False
        check = z.verify_judge_response_signature(body, sig, key)
        assert (check.ok, check.reason) == (False, "signature does not verify against configured verifyPubKey")


SIG_FAILED = "signature verification failed: "
MALFORMED_HEADER = "malformed signature header"
GOOD_SIG = "11" * 64  # a compact signature that parses
GOOD_KEY = G_COMPRESSED


@pytest.mark.parametrize(
    "sig, key, display, reason",
    [
        ("0X0x" + GOOD_SIG, GOOD_KEY, SIG_FAILED + "signature is not hex",
         "malformed signature header"),
        ("zz", GOOD_KEY, SIG_FAILED + "signature is not hex",  # the digit test comes before the length test
         "malformed signature header"),
        (GOOD_SIG[:-1] + "\u00e9", GOOD_KEY, SIG_FAILED + "signature is not hex",
         "malformed signature header"),
        ("11 " + GOOD_SIG, GOOD_KEY, SIG_FAILED + "signature is not hex",
         "malformed signature header"),
        ("", GOOD_KEY, SIG_FAILED + "signature length out of range",
         "missing X-Zelvor-Signature header"),
        (" ", GOOD_KEY, SIG_FAILED + "signature length out of range",
         "malformed signature header"),
        ("0x0X", GOOD_KEY, SIG_FAILED + "signature length out of range",
         "malformed signature header"),
        ("1" * 62, GOOD_KEY, SIG_FAILED + "signature length out of range",
         "malformed signature header"),
        ("1" * 63, GOOD_KEY, SIG_FAILED + "signature length out of range",
         "malformed signature header"),
        ("1" * 258, GOOD_KEY, SIG_FAILED + "signature length out of range",
         "malformed signature header"),
        ("1" * 257, GOOD_KEY, SIG_FAILED + "signature length out of range",
         "malformed signature header"),
        ("1" * 65, GOOD_KEY, "hex decode failed: Odd number of digits",
         "signature verification threw: hex decode failed: Odd number of digits"),
        ("1" * 255, GOOD_KEY, "hex decode failed: Odd number of digits",
         "signature verification threw: hex decode failed: Odd number of digits"),
        ("1" * 64, GOOD_KEY, SIG_FAILED + "der sig: malformed signature",
         "signature verification threw: signature verification failed: der sig: malformed signature"),
        ("1" * 256, GOOD_KEY, SIG_FAILED + "der sig: malformed signature",
         "signature verification threw: signature verification failed: der sig: malformed signature"),
        ("%064x" % N + "11" * 32, GOOD_KEY, SIG_FAILED + "compact sig: malformed signature",
         "signature verification threw: signature verification failed: compact sig: malformed signature"),
        ("11" * 32 + "%064x" % N, GOOD_KEY, SIG_FAILED + "compact sig: malformed signature",
         "signature verification threw: signature verification failed: compact sig: malformed signature"),
        ("1" * 62, "0X" + GOOD_KEY, SIG_FAILED + "signature length out of range",  # the signature is read first
         "malformed signature header"),
        (GOOD_SIG, "0X" + GOOD_KEY, "hex decode failed: Invalid character 'X' at position 1",
         "signature verification threw: hex decode failed: Invalid character 'X' at position 1"),
        (GOOD_SIG, "0x0xg" + GOOD_KEY[1:], "hex decode failed: Invalid character 'g' at position 0",
         "signature verification threw: hex decode failed: Invalid character 'g' at position 0"),
        (GOOD_SIG, GOOD_KEY[:-2] + "\u00e9", "hex decode failed: Invalid character '\u00c3' at position 64",
         "signature verification threw: hex decode failed: Invalid character '\u00c3' at position 64"),
        (GOOD_SIG, GOOD_KEY[:-1], "hex decode failed: Odd number of digits",
         "signature verification threw: hex decode failed: Odd number of digits"),
        (GOOD_SIG, GOOD_KEY[:-2] + "g", "hex decode failed: Odd number of digits",  # odd length is tested first
         "signature verification threw: hex decode failed: Odd number of digits"),
        (GOOD_SIG, GOOD_KEY[:-2], SIG_FAILED + "pubkey: malformed public key",
         "signature verification threw: signature verification failed: pubkey: malformed public key"),
        (GOOD_SIG, "", SIG_FAILED + "pubkey: malformed public key",
         "signature verification threw: signature verification failed: pubkey: malformed public key"),
        (GOOD_SIG, "02" + "ff" * 32, SIG_FAILED + "pubkey: malformed public key",  # not on the curve
         "signature verification threw: signature verification failed: pubkey: malformed public key"),
        (GOOD_SIG, "05" + GOOD_KEY[2:], SIG_FAILED + "pubkey: malformed public key",
         "signature verification threw: signature verification failed: pubkey: malformed public key"),
    ],
)
def test_unreadable_input_errors_and_judge_reasons(sig, key, display, reason):
    assert value_error(z.verify_signature, BODY, sig, key) == display
    check = z.verify_judge_response_signature(BODY, sig, key)
    assert (check.ok, check.reason) == (False, reason)


def test_judge_check_missing_header():
    for sig in (None, ""):
        check = z.verify_judge_response_signature(BODY, sig, "not a key")
        assert (check.ok, check.reason) == (False, "missing X-Zelvor-Signature header")
        assert repr(check) == 'JudgeSignatureCheck(ok=false, reason=Some("missing X-Zelvor-Signature header"))'
    # white space alone is a present but malformed header
    assert z.verify_judge_response_signature(BODY, " ", "not a key").reason == MALFORMED_HEADER


def test_signature_argument_types():
    with pytest.raises(TypeError) as excinfo:
        z.verify_signature(bytearray(BODY), GOOD_SIG, GOOD_KEY)
    assert str(excinfo.value) == "'bytearray' object is not an instance of 'bytes'"
    assert_note(excinfo, "body")
    with pytest.raises(TypeError) as excinfo:
        z.verify_signature(BODY, None, GOOD_KEY)
    assert str(excinfo.value) == "'None' is not an instance of 'str'"
    assert_note(excinfo, "signature_hex")
    with pytest.raises(TypeError) as excinfo:
        z.verify_judge_response_signature(BODY, None, None)
    assert_note(excinfo, "pubkey_hex")
    with pytest.raises(TypeError) as excinfo:
        z.verify_judge_response_signature(BODY, b"ab", GOOD_KEY)
    assert_note(excinfo, "signature_hex")
    with pytest.raises(TypeError, match=r"missing 1 required positional argument: 'pubkey_hex'"):
        z.verify_judge_response_signature(BODY, None)


# ---- memory-content encryption ---------------------------------------------------------------

MEMORY_LABEL = b"zelvor-memory-content-v1"  # stored memory depends on it never changing


def oracle_memory_key(privkey_hex):
    return HKDF(algorithm=hashes.SHA256(), length=32, salt=None, info=MEMORY_LABEL).derive(bytes.fromhex(privkey_hex))


@pytest.mark.parametrize(
    "text",
    [KEY, KEY.upper(), "0x" + KEY, "0X" + KEY, "0x0X" + KEY, "0x0x0X0X" + KEY, " \u3000" + KEY + "\n",
     "\t0x" + KEY.upper() + " "],
)
def test_memory_key_spellings(text):
    assert z.derive_memory_key(text) == oracle_memory_key(KEY)


def test_memory_key_does_not_test_the_range():
    for text in ("0" * 64, "%064x" % N, "f" * 64):
        key = z.derive_memory_key(text)
        assert type(key) is bytes and key == oracle_memory_key(text)


@pytest.mark.parametrize(
    "text", [KEY[:-1], KEY + "0", KEY[:-1] + "g", "0X0x" + KEY, "0x " + KEY, "", "0x", KEY[:-1] + "\u00e9"])
def test_memory_key_refuses(text):
    assert value_error(z.derive_memory_key, text) == MEMORY_KEY_MESSAGE


@pytest.fixture(scope="module")
def memory_key():
    return oracle_memory_key(KEY)


@pytest.mark.parametrize("plaintext", ["", "a", "note: café \u2603 \U0001f600", "x" * 70000])
def test_encryption_is_standard_aes_gcm(memory_key, plaintext):
    data = plaintext.encode()
    sealed = z.encrypt_memory_content(plaintext, memory_key)
    assert len(sealed.nonce) == z.MEMORY_NONCE_LEN == 12
    assert len(sealed.ciphertext) == len(data) + 16
    assert repr(sealed) == "EncryptedMemory(ciphertext=<%d bytes>, nonce=<12 bytes>)" % (len(data) + 16)
    assert AESGCM(memory_key).decrypt(sealed.nonce, sealed.ciphertext, None) == data
    assert z.decrypt_memory_content(sealed.ciphertext, sealed.nonce, memory_key) == plaintext
    nonce = os.urandom(12)
    assert z.decrypt_memory_content(AESGCM(memory_key).encrypt(nonce, data, None), nonce, memory_key) == plaintext


def test_each_encryption_draws_a_fresh_nonce(memory_key):
    a = z.encrypt_memory_content("same", memory_key)
    b = z.encrypt_memory_content("same", memory_key)
    assert a.nonce != b.nonce and a.ciphertext != b.ciphertext
    assert z.decrypt_memory_content(a.ciphertext, a.nonce, memory_key) == "same"
    assert value_error(z.decrypt_memory_content, a.ciphertext, b.nonce, memory_key) == AEAD_DECRYPT


def test_tampering_fails_authentication(memory_key):
    sealed = z.encrypt_memory_content("abc", memory_key)
    ct, nonce = sealed.ciphertext, sealed.nonce

    def flips(data):
        for i in range(len(data) * 8):
            changed = bytearray(data)
            changed[i // 8] ^= 1 << (i % 8)
            yield bytes(changed)

    cases = [(c, nonce) for c in flips(ct)] + [(ct, n) for n in flips(nonce)]
    cases += [(ct[:-1], nonce), (ct + b"\0", nonce), (ct[3:], nonce), (bytes(16), nonce)]
    for c, n in cases:
        assert value_error(z.decrypt_memory_content, c, n, memory_key) == AEAD_DECRYPT
    other_key = z.derive_memory_key(z.generate_keypair().priv_key)
    assert value_error(z.decrypt_memory_content, ct, nonce, other_key) == AEAD_DECRYPT


def widths_and_boundaries():
    """Texts for every way a str is built and read: all ASCII, all below U+0100, wider; the edges of
    those ranges and of the UTF-8 forms; and a character of each width at every place around the
    words and blocks that ASCII is read in."""
    texts = ["", "a", "\x00" * 9, "\x7f" * 17, "\x80", "\xff", "\xe9", "\xff" * 33, "a\xe9" * 40, "\u0100", "\u07ff",
             "\u0800", "\ud7ff", "\ue000", "\uffff", "\U00010000", "\U0010ffff", "\xe9\u0100\u4e2d\U0001f600" * 5,
             "caf\xe9 \u2603 \U0001f600 " * 3000, "\xe9t\xe9 " * 20000, "\u8a18\u61b6" * 20000]
    for ch in ("\xe9", "\u0100", "\u4e2d", "\U0001f600"):
        for run in (1, 7, 8, 9, 15, 16, 17, 31, 32, 33, 64):
            texts += ["x" * run + ch, ch + "y" * run, "x" * run + ch + "y" * run, (ch + "z" * run) * 3]
    return texts


def test_texts_of_every_width_round_trip_through_the_standard_cipher(memory_key):
    cipher = AESGCM(memory_key)
    for text in widths_and_boundaries():
        sealed = z.encrypt_memory_content(text, memory_key)
        assert cipher.decrypt(sealed.nonce, sealed.ciphertext, None) == text.encode(), ascii(text[:40])
        nonce = os.urandom(12)
        assert z.decrypt_memory_content(cipher.encrypt(nonce, text.encode(), None), nonce, memory_key) == text


@settings(max_examples=300, deadline=None)
@given(st.text(max_size=200))
def test_any_text_round_trips_through_the_standard_cipher(text):
    key = oracle_memory_key(KEY)
    sealed = z.encrypt_memory_content(text, key)
    assert AESGCM(key).decrypt(sealed.nonce, sealed.ciphertext, None) == text.encode()
    assert z.decrypt_memory_content(sealed.ciphertext, sealed.nonce, key) == text


def utf8_error_of(data):
    """The UTF-8 error text for bytes that are not UTF-8, from Python's own decoder."""
    try:
        data.decode()
    except UnicodeDecodeError as e:
        if e.reason == "unexpected end of data":
            return "incomplete utf-8 byte sequence from index %d" % e.start
        return "invalid utf-8 sequence of %d bytes from index %d" % (e.end - e.start, e.start)
    raise AssertionError("valid UTF-8: %r" % data)


def test_a_bad_sequence_is_placed_wherever_it_stands(memory_key):
    """The bad sequence inside ASCII or wider text, at every place around the words and blocks that
    ASCII is read in, and cut off at the end."""
    for bad in (b"\xff", b"\x80", b"\xc0\xaf", b"\xc3", b"\xe2\x9c", b"\xed\xa0\x80", b"\xf0\x9f\x98", b"\xf4\x90\x80\x80"):
        for before in (b"", b"a" * 7, b"a" * 8, b"a" * 15, b"a" * 16, b"a" * 17, b"a" * 31, b"a" * 33, b"a" * 100,
                       "\xe9\u4e2d".encode() * 9, "\U0001f600".encode() * 5 + b"a"):
            for after in (b"", b"b", b"b" * 40, "\xe9".encode() * 20):
                data = before + bad + after
                nonce = os.urandom(12)
                sealed = AESGCM(memory_key).encrypt(nonce, data, None)
                assert value_error(z.decrypt_memory_content, sealed, nonce, memory_key) == (
                    "memory-crypto error: decrypted bytes not utf-8: " + utf8_error_of(data)), data


@pytest.mark.parametrize(
    "plain, error",
    [
        (b"\xff\xfe", "invalid utf-8 sequence of 1 bytes from index 0"),
        (b"a\xc3", "incomplete utf-8 byte sequence from index 1"),
        (b"ab\xf0\x9f\x98", "incomplete utf-8 byte sequence from index 2"),
        (b"\xf0\x9f\x98a", "invalid utf-8 sequence of 3 bytes from index 0"),
        (b"a\xed\xa0\x80", "invalid utf-8 sequence of 1 bytes from index 1"),  # a surrogate
        (b"\xc0\x80", "invalid utf-8 sequence of 1 bytes from index 0"),  # an overlong NUL
    ],
)
def test_decrypted_bytes_must_be_utf8(memory_key, plain, error):
    nonce = os.urandom(12)
    ct = AESGCM(memory_key).encrypt(nonce, plain, None)
    assert value_error(z.decrypt_memory_content, ct, nonce, memory_key) == (
        "memory-crypto error: decrypted bytes not utf-8: " + error)


@pytest.mark.parametrize(
    "ciphertext, nonce, key, message",
    [
        (b"", bytes(11), bytes(31), "decryptMemoryContent: key must be 32 bytes"),
        (b"", bytes(12), bytes(33), "decryptMemoryContent: key must be 32 bytes"),
        (b"", bytes(11), bytes(32), "decryptMemoryContent: nonce must be 12 bytes"),
        (b"", bytes(13), bytes(32), "decryptMemoryContent: nonce must be 12 bytes"),
        (bytes(15), bytes(12), bytes(32), "decryptMemoryContent: ciphertext too short to contain auth tag"),
        (bytes(16), bytes(12), bytes(32), "aes-gcm decrypt: aead::Error"),
    ],
)
def test_decrypt_checks_in_order(ciphertext, nonce, key, message):
    assert value_error(z.decrypt_memory_content, ciphertext, nonce, key) == "memory-crypto error: " + message


@pytest.mark.parametrize("size", [0, 16, 31, 33])
def test_encrypt_key_length(size):
    assert value_error(z.encrypt_memory_content, "x", bytes(size)) == (
        "memory-crypto error: encryptMemoryContent: key must be 32 bytes")


@pytest.mark.parametrize(
    "call, args, param, error",
    [
        (z.derive_memory_key, (KEY.encode(),), "privkey_hex", TypeError),
        (z.encrypt_memory_content, (b"text", bytes(32)), "plaintext", TypeError),
        (z.encrypt_memory_content, ("\ud800", bytes(32)), "plaintext", UnicodeEncodeError),
        (z.encrypt_memory_content, ("text", bytearray(32)), "key", TypeError),
        (z.encrypt_memory_content, ("text", KEY), "key", TypeError),
        # conversion comes before every check, even when the earlier arguments are already wrong
        (z.decrypt_memory_content, (b"", memoryview(bytes(12)), bytes(1)), "nonce", TypeError),
        (z.decrypt_memory_content, ([0] * 16, bytes(12), bytes(32)), "ciphertext", TypeError),
        (z.decrypt_memory_content, (bytes(16), bytes(12), None), "key", TypeError),
    ],
)
def test_memory_functions_take_exact_types(call, args, param, error):
    with pytest.raises(error) as excinfo:
        call(*args)
    assert_note(excinfo, param)


# ---- secrecy and threads ---------------------------------------------------------------------


def test_private_key_never_reaches_an_exception_text():
    secret = "5f" * 32
    attempts = [
        (z.derive_public_key, " " + secret),
        (z.derive_public_key, secret[:-1] + "g"),
        (z.load_agent, "0X" + secret),
        (z.load_agent, secret[:-1] + "g"),
        (z.load_agent, secret + "00"),
        (z.derive_memory_key, secret[:-1] + "g"),
        (z.derive_memory_key, secret + "0"),
    ]
    for call, text in attempts:
        with pytest.raises(ValueError) as excinfo:
            call(text)
        shown = str(excinfo.value) + repr(excinfo.value) + "".join(getattr(excinfo.value, "__notes__", []))
        assert secret[:16] not in shown and secret[:16].upper() not in shown
    for value in (N, 0):
        text = "%064x" % value
        with pytest.raises(ValueError) as excinfo:
            z.load_agent(text)
        assert text not in str(excinfo.value) and "ffffffff" not in str(excinfo.value)


def test_threads_generate_and_encrypt_independently():
    rounds = 200
    results = [None] * 8
    errors = []
    start = threading.Barrier(8)

    def work(slot):
        try:
            start.wait()
            pairs, sealed = [], []
            for i in range(rounds):
                pair = z.generate_keypair()
                key = z.derive_memory_key(pair.priv_key)
                pairs.append(pair)
                sealed.append((key, "%d:%d" % (slot, i), z.encrypt_memory_content("%d:%d" % (slot, i), key)))
            results[slot] = (pairs, sealed)
        except BaseException as e:  # the internal panic exception included
            errors.append(e)

    threads = [threading.Thread(target=work, args=(slot,)) for slot in range(8)]
    for t in threads:
        t.start()
    for t in threads:
        t.join()
    assert errors == []
    pairs = [p for r in results for p in r[0]]
    sealed = [s for r in results for s in r[1]]
    assert len({p.priv_key for p in pairs}) == 8 * rounds
    assert len({s.nonce for _, _, s in sealed}) == 8 * rounds
    for pair in pairs[::50]:
        assert pair.pub_key == oracle_public_key(pair.priv_key).hex()
    for key, text, s in sealed:
        assert AESGCM(key).decrypt(s.nonce, s.ciphertext, None) == text.encode()
