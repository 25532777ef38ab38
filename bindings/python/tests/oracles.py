"""Independent reference implementations the tests compare the module against.

Built only on `cryptography` and hashlib: the organisation-key payload (ECDH on secp256k1, HKDF-SHA256,
AES-256-GCM) and a reader of signed ledger transactions with its tree hash.
"""
import hashlib
import os

from cryptography.hazmat.primitives import hashes, serialization
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

CURVE = ec.SECP256K1()
GROUP_ORDER = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
FIELD_PRIME = 2**256 - 2**32 - 977
DOMAINS = ["toolcall", "verdict", "note", "policy", "raw"]
LABEL_PREFIX = b"zelvor/org-ecies/aes256gcm/"


def private_key(secret):
    return ec.derive_private_key(secret, CURVE)


def compressed(public_key):
    return public_key.public_bytes(serialization.Encoding.X962, serialization.PublicFormat.CompressedPoint)


def label(domain):
    return LABEL_PREFIX + domain.encode()


def aes_key(secret_key, peer_public_bytes, ephemeral_public_bytes, domain):
    """ECDH X coordinate, then HKDF with the ephemeral key as salt and the domain label as info."""
    peer = ec.EllipticCurvePublicKey.from_encoded_point(CURVE, peer_public_bytes)
    shared_x = secret_key.exchange(ec.ECDH(), peer)
    return HKDF(hashes.SHA256(), 32, salt=ephemeral_public_bytes, info=label(domain)).derive(shared_x)


def associated_data(domain, aad):
    return label(domain) + b"|" + aad.encode()


def ecies_open(payload, org_key, aad, domain):
    """The plaintext bytes of a payload; raises cryptography's InvalidTag when it does not open."""
    assert payload[0] == 1
    ephemeral = payload[1:34]
    key = aes_key(org_key, ephemeral, ephemeral, domain)
    return AESGCM(key).decrypt(payload[34:46], payload[46:], associated_data(domain, aad))


def ecies_seal(plaintext, org_public_bytes, aad, domain):
    """A payload of the plaintext bytes, built from fresh randomness."""
    ephemeral = ec.generate_private_key(CURVE)
    ephemeral_bytes = compressed(ephemeral.public_key())
    key = aes_key(ephemeral, org_public_bytes, ephemeral_bytes, domain)
    nonce = os.urandom(12)
    sealed = AESGCM(key).encrypt(nonce, plaintext, associated_data(domain, aad))
    return b"\x01" + ephemeral_bytes + nonce + sealed


def x_off_the_curve():
    """The smallest X with no point on secp256k1 (x^3 + 7 is not a square mod p)."""
    x = 1
    while pow(x**3 + 7, (FIELD_PRIME - 1) // 2, FIELD_PRIME) == 1:
        x += 1
    return x


# ---- ledger transactions ------------------------------------------------------------------------

TEXT, BYTE_ARRAY, ARRAY = 0xA2, 0xA1, 0xA5


class Value:
    """A decoded ledger value: its context tag, its Python value (str, bytes or list) and its raw bytes."""

    def __init__(self, tag, value, raw):
        self.tag, self.value, self.raw = tag, value, raw


def _header(buf, pos):
    tag, length = buf[pos], buf[pos + 1]
    pos += 2
    if length & 0x80:
        n = length & 0x7F
        assert 1 <= n and buf[pos] != 0, "length not in its shortest form"
        length = int.from_bytes(buf[pos:pos + n], "big")
        assert length >= 0x80, "length not in its shortest form"
        pos += n
    assert pos + length <= len(buf)
    return tag, pos, pos + length


def _decode(buf, pos):
    tag, inner, end = _header(buf, pos)
    universal, start, stop = _header(buf, inner)
    assert stop == end
    content = bytes(buf[start:stop])
    if tag == ARRAY:
        assert universal == 0x30
        items, p = [], start
        while p < stop:
            item, p = _decode(buf, p)
            items.append(item)
        value = items
    elif tag == TEXT:
        assert universal == 0x0C
        value = content.decode("utf-8")
    elif tag == BYTE_ARRAY:
        assert universal == 0x04
        value = content
    else:
        raise AssertionError("unexpected tag %02x" % tag)
    return Value(tag, value, bytes(buf[pos:end])), end


def decode_value(data):
    value, end = _decode(data, 0)
    assert end == len(data)
    return value


def _der_length(n):
    if n < 0x80:
        return bytes([n])
    body = n.to_bytes((n.bit_length() + 7) // 8, "big")
    return bytes([0x80 + len(body)]) + body


def _wrap(tag, universal, content):
    inner = bytes([universal]) + _der_length(len(content)) + content
    return bytes([tag]) + _der_length(len(inner)) + inner


def encode_value(v):
    """Re-encodes a decoded value from its Python value alone."""
    if v.tag == TEXT:
        return _wrap(TEXT, 0x0C, v.value.encode("utf-8"))
    if v.tag == BYTE_ARRAY:
        return _wrap(BYTE_ARRAY, 0x04, v.value)
    return _wrap(ARRAY, 0x30, b"".join(encode_value(item) for item in v.value))


def _sha(*parts):
    return hashlib.sha256(b"".join(parts)).digest()


def tree_hash(v):
    """Version 2 of the tree hash, over texts, byte arrays and arrays."""
    if v.tag != ARRAY:
        return _sha(b"\x01", encode_value(v))
    zero = bytes(32)
    layer = [tree_hash(item) for item in v.value]
    if not layer:
        return _sha(b"\x07", zero, zero)
    if len(layer) == 1:
        return _sha(b"\x07", layer[0], zero)
    while len(layer) > 2:
        paired = [_sha(b"\x00", layer[i], layer[i + 1]) for i in range(0, len(layer) - 1, 2)]
        if len(layer) % 2:
            paired.append(layer[-1])
        layer = paired
    return _sha(b"\x07", layer[0], layer[1])


class SignedTransaction:
    """A signed one-operation transaction read back into its frame."""

    def __init__(self, hex_text):
        root = decode_value(bytes.fromhex(hex_text))
        assert root.tag == ARRAY and len(root.value) == 2
        self.body, signatures = root.value
        assert self.body.tag == ARRAY and len(self.body.value) == 3
        rid, operations, signers = self.body.value
        assert rid.tag == BYTE_ARRAY and operations.tag == ARRAY and signers.tag == ARRAY
        assert len(operations.value) == 1 and len(signers.value) == 1 and len(signatures.value) == 1
        operation = operations.value[0]
        assert operation.tag == ARRAY and len(operation.value) == 2
        name, args = operation.value
        assert name.tag == TEXT and args.tag == ARRAY and all(a.tag == TEXT for a in args.value)
        self.chain_id = rid.value
        self.op_name = name.value
        self.args = [a.value for a in args.value]
        self.signer = signers.value[0].value
        self.signature = signatures.value[0].value
        self.root = root

    def body_hash(self):
        return tree_hash(self.body)
