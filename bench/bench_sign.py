"""Time of sign_log_tool_call per call, as a ratio to a plain ECDSA signature of a 32-byte digest.

The floor is coincurve's PrivateKey.sign over a prehashed digest (libsecp256k1 behind cffi), measured
in the same run; install it with `pip install coincurve`. A missing peer is skipped. The two are
timed in alternating rounds and the median of the per-round ratios is reported, so that load on the
machine shifts both sides alike. Target: a ratio of at most 3.
"""
import hashlib
import statistics
import sys
import timeit

import zelvor_core as z

KEY = "6b3c8f1e2d4a5970c1b2e3f4a5d6c7b8e9f0a1b2c3d4e5f60718293a4b5c6d7e"
RID = "5A2F3C8E1B7D4096E0C1A3B5D7F9E2C4A6B8D0F1E3C5A7B9D2F4E6A8C0B1D3F5"
ARGS = ("tc-1", "read_file", 'ctx {"x":1}', "fs.read", '{"path":"/tmp/a"}')
TARGET = 3.0
ROUNDS = 15
NUMBER = 500


def ours():
    z.sign_log_tool_call(*ARGS, KEY, RID)


def measure():
    """(our median time per call, the peer's or None, the median of the per-round ratios or None)."""
    try:
        import coincurve
    except ImportError:
        coincurve = None
    peer = None
    if coincurve is not None:
        peer_key = coincurve.PrivateKey(bytes.fromhex(KEY))
        digest = hashlib.sha256(b"log_tool_call").digest()

        def peer():
            peer_key.sign(digest, hasher=None)

    ours_times, peer_times, ratios = [], [], []
    for _ in range(ROUNDS):
        t_ours = timeit.timeit(ours, number=NUMBER) / NUMBER
        ours_times.append(t_ours)
        if peer is not None:
            t_peer = timeit.timeit(peer, number=NUMBER) / NUMBER
            peer_times.append(t_peer)
            ratios.append(t_ours / t_peer)
    if peer is None:
        return statistics.median(ours_times), None, None
    return statistics.median(ours_times), statistics.median(peer_times), statistics.median(ratios)


def main():
    ours_time, peer_time, ratio = measure()
    print("sign_log_tool_call               %7.1f us/call" % (ours_time * 1e6))
    if peer_time is None:
        print("coincurve                        not installed; peer skipped")
        return 0
    print("coincurve sign, 32-byte digest   %7.1f us/call" % (peer_time * 1e6))
    verdict = "within" if ratio <= TARGET else "over"
    print("ratio (median of %d rounds)      %7.2fx   %s the target of %.0fx" % (ROUNDS, ratio, verdict, TARGET))
    return 0


if __name__ == "__main__":
    sys.exit(main())
