"""Times signature checks, public-key derivation and the encryption functions against peer libraries.

Each peer does the same work as zelvor_core from the same text inputs (hexadecimal decoding, key
and signature parsing, hashing). Ratios are zelvor_core's time per call over the peer's: below 1
is faster. The calls take turns in every round and each ratio is the median of the rounds' ratios,
so that load on the machine slows both sides alike. A peer that is not installed is skipped.

zelvor_core makes and blinds a fresh secp256k1 context for every key derivation and every
verification; blinding costs about one generator multiplication, nearly as much as the check
itself. So the verification target is set against coincurve doing the same per call; coincurve
with its one shared context and cryptography (no blinding) are shown beside it without a target.

The four encryption functions are timed on 64 KiB and 1 MiB of four kinds of text (ASCII, Latin
letters with accents, CJK, emoji), where their cost is the cipher and the text's conversion: the
memory functions against cryptography's AESGCM with `str.encode` and `bytes.decode`, the
organisation functions against the same payload built from coincurve and cryptography, a fresh
blinded context per curve operation as the module makes. Each peer's result is checked against
ours before the timing. Last comes the peak memory of one decryption of 16 MiB of emoji text.

    python bench/bench_crypto.py [--seconds 1.5]
"""
import argparse
import os
import statistics
import subprocess
import sys
import timeit

import zelvor_core as z

try:
    import coincurve
    from coincurve.context import Context
except ImportError:
    coincurve = None
try:
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.kdf.hkdf import HKDF
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature, encode_dss_signature
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
except ImportError:
    ec = None

N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141
BLINDED = "coincurve, blinded per call"
SHARED = "coincurve, shared context"


def interleaved(fns, seconds, rounds=15):
    """Time per call of each function in every round, one list per function; the functions take
    turns in every round, so that a busy machine slows them alike."""
    timers = [timeit.Timer(fn) for fn in fns]
    numbers = []
    for timer in timers:
        number, elapsed = timer.autorange()
        numbers.append(max(1, int(number * seconds / rounds / max(elapsed, 1e-9))))
    times = [[] for _ in fns]
    for _ in range(rounds):
        for timer, number, out in zip(timers, numbers, times):
            out.append(timer.timeit(number) / number)
    return times


def per_call(fns, seconds, rounds=15):
    """Median time per call of each function, timed in turns as `interleaved` does."""
    return [statistics.median(t) for t in interleaved(fns, seconds, rounds)]


def compare(ours, peers, seconds):
    """(our median time per call, {peer: (its median time, median ratio)}) for a call and
    {peer: call}: each ratio is the median over the rounds of our time over the peer's time in
    the same round."""
    times = interleaved([ours] + list(peers.values()), seconds)
    return statistics.median(times[0]), {
        peer: (statistics.median(t), statistics.median(a / b for a, b in zip(times[0], t)))
        for peer, t in zip(peers, times[1:])}


def der_signature(privkey_hex, body):
    """A lower-S DER signature over SHA-256(body), made without zelvor_core."""
    if coincurve is not None:
        return coincurve.PrivateKey(bytes.fromhex(privkey_hex)).sign(body).hex()
    key = ec.derive_private_key(int(privkey_hex, 16), ec.SECP256K1())
    r, s = decode_dss_signature(key.sign(body, ec.ECDSA(hashes.SHA256())))
    return encode_dss_signature(r, min(s, N - s)).hex()


def cases():
    """(operation, zelvor_core call, {peer: call}) for every operation timed."""
    pair = z.generate_keypair()
    priv, pub = pair.priv_key, pair.pub_key
    body = b'{"verdict":"safe","score":2,"reason":"no instruction-like content"}'
    sig = der_signature(priv, body)
    assert z.verify_signature(body, sig, pub)

    verify, derive = {}, {}
    if coincurve is not None:
        verify[BLINDED] = lambda: coincurve.PublicKey(bytes.fromhex(pub), Context()).verify(bytes.fromhex(sig), body)
        verify[SHARED] = lambda: coincurve.PublicKey(bytes.fromhex(pub)).verify(
            bytes.fromhex(sig), body)
        derive["coincurve"] = lambda: coincurve.PrivateKey(bytes.fromhex(priv)).public_key.format().hex()
    if ec is not None:
        curve, ecdsa = ec.SECP256K1(), ec.ECDSA(hashes.SHA256())
        x962, compressed = serialization.Encoding.X962, serialization.PublicFormat.CompressedPoint
        verify["cryptography"] = lambda: ec.EllipticCurvePublicKey.from_encoded_point(
            curve, bytes.fromhex(pub)).verify(bytes.fromhex(sig), body, ecdsa)
        derive["cryptography"] = lambda: ec.derive_private_key(
            int(priv, 16), curve).public_key().public_bytes(x962, compressed).hex()
    out = [
        ("verify_signature", lambda: z.verify_signature(body, sig, pub), verify),
        ("derive_public_key", lambda: z.derive_public_key(priv), derive),
    ]

    key = z.derive_memory_key(priv)
    text = "m" * 100
    encrypt = {}
    if ec is not None:
        encrypt["cryptography"] = lambda: AESGCM(key).encrypt(os.urandom(12), text.encode(), None)
    out.append(("encrypt_memory_content 100 B", lambda: z.encrypt_memory_content(text, key), encrypt))
    return out + list(text_cases(key, priv, pub))


# One phrase of each kind of text; a text of a given size repeats its phrase.
PHRASES = {
    "ASCII": "The quick brown fox jumps over the lazy dog. ",
    "Latin": "D\u00e9j\u00e0 vu: la fa\u00e7ade na\u00efve du th\u00e9\u00e2tre, o\u00f9 l'\u00e9t\u00e9 s'ach\u00e8ve. ",
    "CJK": "\u8a18\u61b6\u306e\u5185\u5bb9\u306f\u6697\u53f7\u5316\u3055\u308c\u3001\u9375\u3092\u6301\u3064"
           "\u8005\u3060\u3051\u304c\u8aad\u3081\u308b\u3002",
    "emoji": "\U0001f600\U0001f389\U0001f680\u2728\U0001f44d ",
}
SIZES = {"64 KiB": 64 * 1024, "1 MiB": 1024 * 1024}


def sample_text(kind, size):
    """The kind's phrase repeated to `size` UTF-8 bytes, cut after a whole character."""
    phrase = PHRASES[kind]
    data = (phrase * (size // len(phrase.encode()) + 1)).encode()[:size]
    return data.decode(errors="ignore")


def ecies_label(domain):
    return b"zelvor/org-ecies/aes256gcm/" + domain.encode()


def ecies_seal(text, pub_bytes, aad, domain="raw"):
    """The organisation payload of `text`, from coincurve and cryptography: a fresh blinded context
    for the ephemeral key and another for the shared point, as the module makes."""
    ephemeral = coincurve.PrivateKey(context=Context())
    ephemeral_pub = ephemeral.public_key.format()
    x = coincurve.PublicKey(pub_bytes, Context()).multiply(ephemeral.secret).format()[1:]
    label = ecies_label(domain)
    aes_key = HKDF(hashes.SHA256(), 32, salt=ephemeral_pub, info=label).derive(x)
    nonce = os.urandom(12)
    return b"\x01" + ephemeral_pub + nonce + AESGCM(aes_key).encrypt(nonce, text.encode(), label + b"|" + aad.encode())


def ecies_open(payload, priv_hex, aad, domain="raw"):
    """The text sealed in an organisation payload, opened as `ecies_seal` seals it."""
    ephemeral_pub = payload[1:34]
    x = coincurve.PublicKey(ephemeral_pub, Context()).multiply(bytes.fromhex(priv_hex.strip())).format()[1:]
    label = ecies_label(domain)
    aes_key = HKDF(hashes.SHA256(), 32, salt=ephemeral_pub, info=label).derive(x)
    return AESGCM(aes_key).decrypt(payload[34:46], payload[46:], label + b"|" + aad.encode()).decode()


MEMORY_PEER = "cryptography AESGCM"
ORG_PEER = "coincurve + cryptography"


def text_cases(key, priv, pub):
    """The four encryption functions on every kind and size of text, with their peers, each peer's
    result checked against ours first."""
    aad = "tool-call 7"
    for size_name, size in SIZES.items():
        for kind in PHRASES:
            text = sample_text(kind, size)
            sealed = z.encrypt_memory_content(text, key)
            ciphertext, nonce = sealed.ciphertext, sealed.nonce  # each read of the fields is a new copy
            payload = z.encrypt_for_org(text, pub, aad)
            memory, org = {}, {}
            if ec is not None:
                aesgcm = AESGCM(key)
                assert aesgcm.decrypt(nonce, ciphertext, None).decode() == text
                memory = {
                    "encrypt": lambda text=text, aesgcm=aesgcm: aesgcm.encrypt(os.urandom(12), text.encode(), None),
                    "decrypt": lambda ciphertext=ciphertext, nonce=nonce, aesgcm=aesgcm: aesgcm.decrypt(
                        nonce, ciphertext, None).decode(),
                }
            if ec is not None and coincurve is not None:
                assert ecies_open(payload, priv, aad) == text
                assert z.decrypt_for_org(ecies_seal(text, bytes.fromhex(pub), aad), priv, aad) == text
                org = {
                    "encrypt": lambda text=text: ecies_seal(text, bytes.fromhex(pub), aad),
                    "decrypt": lambda payload=payload: ecies_open(payload, priv, aad),
                }
            label = "%s %s" % (kind, size_name)

            def peer(peers, side, name):
                return {name: peers[side]} if peers else {}

            yield ("encrypt_memory_content " + label, lambda text=text: z.encrypt_memory_content(text, key),
                   peer(memory, "encrypt", MEMORY_PEER))
            yield ("decrypt_memory_content " + label,
                   lambda ciphertext=ciphertext, nonce=nonce: z.decrypt_memory_content(ciphertext, nonce, key),
                   peer(memory, "decrypt", MEMORY_PEER))
            yield ("encrypt_for_org " + label, lambda text=text: z.encrypt_for_org(text, pub, aad),
                   peer(org, "encrypt", ORG_PEER))
            yield ("decrypt_for_org " + label, lambda payload=payload: z.decrypt_for_org(payload, priv, aad),
                   peer(org, "decrypt", ORG_PEER))


# Ratios we hold ourselves to, by (operation, peer), each with its reason; None where a row is shown
# only for comparison.
TARGETS = {
    ("verify_signature", BLINDED): (
        1.25, "same work: a freshly blinded context per check (the system libsecp256k1 0.2 is slower)"),
    ("verify_signature", SHARED): (None, "no target: one context for the process, which a check may not reuse"),
    ("encrypt_memory_content 100 B", "cryptography"): (
        None, "no target: the cost of a call, shown beside the long texts' rows, which have one"),
}
for _size in SIZES:
    for _kind in PHRASES:
        _label = "%s %s" % (_kind, _size)
        TARGETS["encrypt_memory_content " + _label, MEMORY_PEER] = (
            1.25, "same cipher and UTF-8 encoding; ours also wipes the copy of the text it encrypted")
        TARGETS["decrypt_memory_content " + _label, MEMORY_PEER] = (
            1.25, "same cipher and UTF-8 decoding; ours also wipes the plaintext and what it converted through")
        TARGETS["encrypt_for_org " + _label, ORG_PEER] = (
            1.25, "same payload, two blinded contexts as ours; ours also wipes the copy of the text")
        TARGETS["decrypt_for_org " + _label, ORG_PEER] = (
            1.25, "same payload, a blinded context as ours; ours also wipes the plaintext and its conversion")


MEMORY_TEXT = ("emoji", 16 * 1024 * 1024)
MEMORY_TARGETS = {
    "decrypt_memory_content": (1.5, "the same str is built; ours also holds its plaintext while it converts"),
}


def decryption_peak(side):
    """Peak memory of one decryption of the memory text, ours or the peer's, over the text's UTF-8 size."""
    from bench_json import peak_rise  # bench_json imports this module

    key = bytes(range(32))
    text = sample_text(*MEMORY_TEXT)
    sealed = z.encrypt_memory_content(text, key)
    sealed = sealed.ciphertext, sealed.nonce  # each read of the fields is a new copy
    small = z.encrypt_memory_content("\U0001f600 small", key)
    small = small.ciphertext, small.nonce
    if side == "ours":
        call = lambda s: z.decrypt_memory_content(s[0], s[1], key)  # noqa: E731
    else:
        call = lambda s: AESGCM(key).decrypt(s[1], s[0], None).decode()  # noqa: E731
    size = len(text.encode())
    del text
    return peak_rise(call, sealed, small) / size


def memory():
    """Yields (operation, our peak memory over the text's size, peer, the peer's, target, reason). Each
    side is measured from a new interpreter, whose heap holds no memory freed earlier that the call
    could take up without a rise."""
    if ec is None:
        return
    kind, size = MEMORY_TEXT
    peaks = {}
    for side in ("ours", "peer"):
        code = "import bench_crypto; print(bench_crypto.decryption_peak(%r))" % side
        done = subprocess.run([sys.executable, "-c", code], cwd=os.path.dirname(os.path.abspath(__file__)),
                              capture_output=True, text=True, check=True)
        peaks[side] = float(done.stdout)
    operation = "decrypt_memory_content"
    yield ("%s %s %d MiB" % (operation, kind, size >> 20), peaks["ours"], MEMORY_PEER, peaks["peer"]) + \
        MEMORY_TARGETS[operation]


def measure(seconds=1.5):
    """Yields (operation, our median time per call, {peer: (its median time, median ratio)})."""
    for name, ours, peers in cases():
        yield (name,) + compare(ours, peers, seconds)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=1.5, help="time spent on each function")
    args = parser.parse_args()
    for name, peer in (("coincurve", coincurve), ("cryptography", ec)):
        if peer is None:
            print("(%s is not installed: skipped)" % name)
    print("%-36s %12s   %s" % ("operation", "zelvor_core", "peer: time, ratio zelvor_core/peer"))
    for name, ours, peers in measure(args.seconds):
        cells = ["%s %.1f us, %.2fx" % (peer, p * 1e6, r) for peer, (p, r) in peers.items()]
        print("%-36s %9.1f us   %s" % (name, ours * 1e6, "; ".join(cells) or "no peer installed"))
    for name, ours, peer, theirs, target, reason in memory():
        print("peak memory of %s: %.1fx the text, %s %.1fx: ratio %.2f, target %.2f (%s)" % (
            name, ours, peer, theirs, ours / theirs, target, reason))

if __name__ == "__main__":
    main()
