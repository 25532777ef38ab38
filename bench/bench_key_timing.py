"""Times decrypt_for_org under keys of very different size: the key 1, keys below 2^64 and random
keys. The calls of the three groups are interleaved in one run, so that a busy machine slows them
alike; the script prints the median time per call of each group and its ratio to the random keys'.
A private key must not show in the time: each ratio should stay within 10% of 1.

    python bench/bench_key_timing.py [--rounds 1000] [--keys 16]
"""
import argparse
import random
import statistics
import time

import zelvor_core as z

N = 0xFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFFEBAAEDCE6AF48A03BBFD25E8CD0364141


def key_groups(keys, rng):
    """(group name, list of private-key texts)."""
    return [
        ("d = 1", ["%064x" % 1]),
        ("d < 2^64", ["%064x" % rng.randrange(1, 1 << 64) for _ in range(keys)]),
        ("random d", ["%064x" % rng.randrange(1, N) for _ in range(keys)]),
    ]


def measure(rounds, keys, seed=None):
    """{group: median seconds per decrypt_for_org call}."""
    rng = random.Random(seed)
    groups = key_groups(keys, rng)
    # One payload per key, sealed to that key, so that every call decrypts successfully.
    cases = []
    for name, privs in groups:
        for priv in privs:
            payload = z.encrypt_for_org("timing probe", z.derive_public_key(priv), "aad")
            cases.append((name, payload, priv))
    samples = {name: [] for name, _ in groups}
    clock = time.perf_counter_ns
    for _ in range(rounds):
        rng.shuffle(cases)
        for name, payload, priv in cases:
            start = clock()
            z.decrypt_for_org(payload, priv, "aad")
            samples[name].append(clock() - start)
    return {name: statistics.median(times) / 1e9 for name, times in samples.items()}


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--rounds", type=int, default=1000, help="passes over every key")
    parser.add_argument("--keys", type=int, default=16, help="keys in each group of small and random keys")
    parser.add_argument("--seed", type=int, default=None, help="seed of the key choice")
    args = parser.parse_args()
    medians = measure(args.rounds, args.keys, args.seed)
    reference = medians["random d"]
    print("%-10s %12s %8s" % ("key", "median", "ratio"))
    for name, seconds in medians.items():
        print("%-10s %9.1f us %8.3f" % (name, seconds * 1e6, seconds / reference))


if __name__ == "__main__":
    main()
