"""Runs every benchmark under bench/ and prints two tables: operation, our time, the peer and its time,
the ratio (ours over the peer's: below 1 is faster), the target ratio where there is one and why it
is set there (or why a row has none); then peak memory, as a multiple of the input's size, beside
the peer's (a 40 MB action beside Python's json, the tool-call records beside their results, a
decryption of 16 MiB of text beside cryptography's, with its target).

    python bench/run_all.py [--seconds 1.5]

Peers that are not installed are shown as such (`pip install coincurve cryptography` brings them).
"""
import argparse
import os
import sys

sys.path.insert(0, os.path.dirname(os.path.abspath(__file__)))

import bench_crypto  # noqa: E402
import bench_json  # noqa: E402
import bench_memory_diff  # noqa: E402
import bench_normalize  # noqa: E402
import bench_readers  # noqa: E402
import bench_sign  # noqa: E402


def rows(seconds):
    """(operation, our seconds, peer, peer seconds or None, ratio or None, target or None, reason)."""
    for operation, ours, peer, theirs, target in bench_normalize.measure():
        yield operation, ours, peer, theirs, ours / theirs, target, bench_normalize.REASONS.get(operation, "")
    for operation, ours, peer, theirs, target in bench_memory_diff.measure():
        ratio = None if theirs is None else ours / theirs
        yield operation, ours, peer, theirs, ratio, target, bench_memory_diff.REASONS.get(operation, "")
    for module in (bench_crypto, bench_sign):
        for operation, ours, peers in module.measure(seconds):
            if not peers:
                yield operation, ours, "not installed", None, None, None, ""
            for peer, (theirs, ratio) in peers.items():
                target, reason = module.TARGETS.get((operation, peer), (None, ""))
                yield operation, ours, peer, theirs, ratio, target, reason
    for operation, ours, peers in bench_json.measure(seconds):
        if not peers:
            yield operation, ours, "-", None, None, None, ""
        for peer, theirs in peers.items():
            yield operation, ours, peer, theirs, ours / theirs, None, ""
    yield from bench_readers.measure(seconds)


def duration(seconds):
    if seconds is None:
        return "-"
    if seconds >= 1e-3:
        return "%.3f ms" % (seconds * 1e3)
    return "%.1f us" % (seconds * 1e6)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=1.5, help="time spent on each crypto function")
    args = parser.parse_args()
    line = "%-36s %11s  %-28s %11s %7s %7s  %-6s  %s"
    print((line % ("operation", "ours", "peer", "peer time", "ratio", "target", "", "")).rstrip())
    for operation, ours, peer, theirs, ratio, target, reason in rows(args.seconds):
        verdict = "" if target is None or ratio is None else ("within" if ratio <= target else "OVER")
        print((line % (operation, duration(ours), peer, duration(theirs), "-" if ratio is None else "%.2f" % ratio,
                       "-" if target is None else "%.2f" % target, verdict, reason)).rstrip())
        sys.stdout.flush()
    print()
    print("%-44s %7s  %-28s %7s %7s %7s" % ("peak memory above the start", "ours", "peer", "peer", "ratio", "target"))
    for operation, ours, peer, theirs, *target in list(bench_json.memory()) + list(bench_readers.memory()) + list(bench_crypto.memory()):
        print(("%-44s %6.1fx  %-28s %6.1fx" % (operation, ours, peer, theirs)) + (
            "" if not target else " %7.2f %7.2f  %-6s  %s" % (
                ours / theirs, target[0], "within" if ours / theirs <= target[0] else "OVER", target[1])))


if __name__ == "__main__":
    main()
