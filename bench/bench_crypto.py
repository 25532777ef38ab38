"""Times signature checks, public-key derivation and memory encryption against peer libraries.

Each peer does the same work as zelvor_core from the same text inputs (hexadecimal decoding, key
and signature parsing, hashing). Ratios are zelvor_core's time per call over the peer's: below 1
is faster. The calls take turns in every round and each ratio is the median of the rounds' ratios,
so that load on the machine slows both sides alike. A peer that is not installed is skipped.

zelvor_core makes and blinds a fresh secp256k1 context for every key derivation and every
verification; blinding costs about one generator multiplication, nearly as much as the check
itself. So the verification target is set against coincurve doing the same per call; coincurve
with its one shared context and cryptography (no blinding) are shown beside it without a target.

    python bench/bench_crypto.py [--seconds 1.5]
"""
import argparse
import os
import statistics
import timeit

import zelvor_core as z

try:
    import coincurve
    from coincurve.context import Context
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
    for size in (100, 64 * 1024):
        text = "m" * size
        encrypt = {}
        if ec is not None:
            encrypt["cryptography"] = lambda text=text: AESGCM(key).encrypt(os.urandom(12), text.encode(), None)
        out.append(("encrypt_memory_content %d B" % size,
                     lambda text=text: z.encrypt_memory_content(text, key), encrypt))
    return out


# Ratios we hold ourselves to, by (operation, peer), each with its reason; None where a row is shown
# only for comparison.
TARGETS = {
    ("verify_signature", BLINDED): (
        1.25, "same work: a freshly blinded context per check (the system libsecp256k1 0.2 is slower)"),
    ("verify_signature", SHARED): (None, "no target: one context for the process, which a check may not reuse"),
}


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
    print("%-30s %12s   %s" % ("operation", "zelvor_core", "peer: time, ratio zelvor_core/peer"))
    for name, ours, peers in measure(args.seconds):
        cells = ["%s %.1f us, %.2fx" % (peer, p * 1e6, r) for peer, (p, r) in peers.items()]
        print("%-30s %9.1f us   %s" % (name, ours * 1e6, "; ".join(cells) or "no peer installed"))

if __name__ == "__main__":
    main()
