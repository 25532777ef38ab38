"""Times signature checks, public-key derivation and memory encryption against peer libraries.

Each peer does the same work as zelvor_core from the same text inputs (hexadecimal decoding, key
and signature parsing, hashing). Ratios are zelvor_core's time per call over the peer's: below 1
is faster. A peer that is not installed is skipped. zelvor_core blinds a fresh secp256k1 context
on every key derivation and every verification, which costs one generator multiplication per call;
the peers reuse one context for the process.

    python bench/bench_crypto.py [--seconds 1.5]
"""
import argparse
import os
import timeit

import zelvor_core as z

try:
    import coincurve
except ImportError:
    coincurve = None
try:
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import ec
    from cryptography.hazmat.primitives.asymmetric.utils import decode_dss_signature, encode_dss_signature
    from cryptography.hazmat.primitives.ciphers.aead import AESGCM
except ImportError:
    ec = None

N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141


def per_call(fns, seconds, rounds=15):
    """Best time per call of each function; the functions take turns in every round, so that a
    busy machine slows them alike."""
    timers = [timeit.Timer(fn) for fn in fns]
    numbers = []
    for timer in timers:
        number, elapsed = timer.autorange()
        numbers.append(max(1, int(number * seconds / rounds / max(elapsed, 1e-9))))
    best = [float("inf")] * len(fns)
    for _ in range(rounds):
        for i, (timer, number) in enumerate(zip(timers, numbers)):
            best[i] = min(best[i], timer.timeit(number) / number)
    return best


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
        verify["coincurve"] = lambda: coincurve.PublicKey(bytes.fromhex(pub)).verify(bytes.fromhex(sig), body)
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
    for size in (100, 64 * 1024):
        text = "m" * size
        encrypt = {}
        if ec is not None:
            encrypt["cryptography"] = lambda text=text: AESGCM(key).encrypt(os.urandom(12), text.encode(), None)
        out.append(("encrypt_memory_content %d B" % size,
                     lambda text=text: z.encrypt_memory_content(text, key), encrypt))
    return out


# Ratios we hold ourselves to, by (operation, peer).
TARGETS = {("verify_signature", "coincurve"): 1.5}


def measure(seconds=1.5):
    """Yields (operation, our time per call, {peer: its time per call}) for every operation."""
    for name, ours, peers in cases():
        times = per_call([ours] + list(peers.values()), seconds)
        yield name, times[0], dict(zip(peers, times[1:]))


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=1.5, help="time spent on each function")
    args = parser.parse_args()
    for name, peer in (("coincurve", coincurve), ("cryptography", ec)):
        if peer is None:
            print("(%s is not installed: skipped)" % name)
    print("%-30s %12s   %s" % ("operation", "zelvor_core", "peer: time, ratio zelvor_core/peer"))
    for name, ours, peers in measure(args.seconds):
        cells = ["%s %.1f us, %.2fx" % (peer, p * 1e6, ours / p) for peer, p in peers.items()]
        print("%-30s %9.1f us   %s" % (name, ours * 1e6, "; ".join(cells) or "no peer installed"))

if __name__ == "__main__":
    main()
