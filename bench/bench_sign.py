"""Time of sign_log_tool_call per call against the curve work that every such call must do.

Every signature takes two freshly made and blinded secp256k1 contexts (one derives the signer's
public key, one signs), besides the key check, the derivation and the signature itself. The peer
is coincurve (libsecp256k1 behind cffi) doing exactly that curve work per call; what the ratio
leaves on our side is the transaction's encoding, its SHA-256 tree hash, the hex text and the
binding. A plain signature of a digest (one context for the process) is shown beside it, to tell
what the blinding and the derivation cost; it has no target. Install the peer with
`pip install coincurve`; a missing peer is skipped. The calls take turns in every round and the
ratio is the median of the rounds' ratios, so that load on the machine shifts both sides alike.
"""
import hashlib
import sys

import zelvor_core as z
from bench_crypto import compare

KEY = "6b3c8f1e2d4a5970c1b2e3f4a5d6c7b8e9f0a1b2c3d4e5f60718293a4b5c6d7e"
RID = "5A2F3C8E1B7D4096E0C1A3B5D7F9E2C4A6B8D0F1E3C5A7B9D2F4E6A8C0B1D3F5"
ARGS = ("tc-1", "read_file", 'ctx {"x":1}', "fs.read", '{"path":"/tmp/a"}')
OPERATION = "sign_log_tool_call"
CURVE_WORK = "coincurve, same curve work"
BARE = "coincurve sign of a digest"
# As in bench_crypto: (target or None, reason) by (operation, peer).
TARGETS = {
    (OPERATION, CURVE_WORK): (
        1.25, "same curve work (two blinded contexts, derivation, signature); ours adds encoding, tree hash"),
    (OPERATION, BARE): (None, "no target: one signature, without the two blindings and the derivation"),
}


def ours():
    return z.sign_log_tool_call(*ARGS, KEY, RID)


def peers():
    """{peer: call}, empty when coincurve is not installed."""
    try:
        import coincurve
        from coincurve.context import Context
        from coincurve._libsecp256k1 import ffi, lib
    except ImportError:
        return {}
    digest = hashlib.sha256(b"log_tool_call").digest()

    def curve_work():
        secret = bytes.fromhex(KEY)
        if not lib.secp256k1_ec_seckey_verify(lib.secp256k1_context_static, secret):
            raise ValueError("secret key out of range")
        pubkey = coincurve.PublicKey.from_valid_secret(secret, Context()).format()
        ctx = Context()
        sig = ffi.new("secp256k1_ecdsa_signature *")
        if not lib.secp256k1_ecdsa_sign(ctx.ctx, sig, digest, secret, ffi.NULL, ffi.NULL):
            raise ValueError("signing failed")
        compact = ffi.new("unsigned char[64]")
        lib.secp256k1_ecdsa_signature_serialize_compact(ctx.ctx, compact, sig)
        return pubkey, ffi.buffer(compact)[:]

    # The signer key in our transaction is the one the peer derives.
    assert curve_work()[0].hex() in ours()
    bare_key = coincurve.PrivateKey(bytes.fromhex(KEY))
    return {CURVE_WORK: curve_work, BARE: lambda: bare_key.sign(digest, hasher=None)}


def measure(seconds=1.5):
    """Yields (operation, our median time per call, {peer: (its median time, median ratio)})."""
    yield (OPERATION,) + compare(ours, peers(), seconds)


def main():
    for operation, ours_time, peer_times in measure():
        print("%-30s %7.1f us/call" % (operation, ours_time * 1e6))
        if not peer_times:
            print("coincurve is not installed; peer skipped")
        for peer, (peer_time, ratio) in peer_times.items():
            target = TARGETS[operation, peer][0]
            verdict = "" if target is None else "  %s the target of %.2fx" % (
                "within" if ratio <= target else "over", target)
            print("%-30s %7.1f us/call, ratio %.2fx%s" % (peer, peer_time * 1e6, ratio, verdict))
    return 0


if __name__ == "__main__":
    sys.exit(main())
