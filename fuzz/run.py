"""Runs every fuzz harness (fuzz/fuzz_*.py) for a bounded time, several at once, and fails on a finding.

    python fuzz/run.py [--seconds 20] [--jobs N] [--workdir build/fuzz] [fuzz_text ...]

Each harness keeps its corpus in WORKDIR/corpus/NAME, so a later run (a longer one, or one under
the sanitizer build) starts from what earlier runs found. A finding is a harness that stops on an
input: an unexpected exception (the internal panic exception included), a crash, a sanitizer report
or an input that runs longer than --timeout seconds. Its input is saved as WORKDIR/findings/NAME-*;
rerun it with `python fuzz/NAME.py FILE`.
"""
import argparse
import glob
import os
import re
import subprocess
import sys
import time
from concurrent.futures import ThreadPoolExecutor

HERE = os.path.dirname(os.path.abspath(__file__))


def fuzz(name, args):
    corpus = os.path.join(args.workdir, "corpus", name)
    findings = os.path.join(args.workdir, "findings")
    os.makedirs(corpus, exist_ok=True)
    os.makedirs(findings, exist_ok=True)
    log_path = os.path.join(args.workdir, name + ".log")
    command = [sys.executable, os.path.join(HERE, name + ".py"), corpus,
               "-max_total_time=%d" % args.seconds, "-timeout=%d" % args.timeout, "-len_control=0",
               "-max_len=2048", "-rss_limit_mb=4096", "-print_final_stats=1",
               "-artifact_prefix=" + os.path.join(findings, name + "-")]
    before = set(glob.glob(os.path.join(findings, name + "-*")))
    started = time.perf_counter()
    with open(log_path, "w") as log:
        try:
            code = subprocess.run(command, stdout=log, stderr=subprocess.STDOUT, cwd=HERE,
                                  timeout=args.seconds + 10 * args.timeout + 60).returncode
        except subprocess.TimeoutExpired:
            code = "hung"
    seconds = time.perf_counter() - started
    with open(log_path, errors="replace") as log:
        text = log.read()
    runs = re.findall(r"stat::number_of_executed_units:\s*(\d+)", text)
    new = sorted(set(glob.glob(os.path.join(findings, name + "-*"))) - before)
    return name, code, seconds, int(runs[-1]) if runs else 0, new, log_path, text


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("harnesses", nargs="*", help="harness names (default: all)")
    parser.add_argument("--seconds", type=int, default=20, help="time for each harness")
    parser.add_argument("--timeout", type=int, default=10, help="seconds one input may take")
    parser.add_argument("--jobs", type=int, default=os.cpu_count() or 2)
    parser.add_argument("--workdir", default=os.path.join(HERE, "..", "build", "fuzz"))
    args = parser.parse_args()
    args.workdir = os.path.abspath(args.workdir)
    names = args.harnesses or sorted(os.path.basename(p)[:-3] for p in glob.glob(os.path.join(HERE, "fuzz_*.py")))

    started = time.perf_counter()
    with ThreadPoolExecutor(max_workers=args.jobs) as pool:
        results = list(pool.map(lambda name: fuzz(name, args), names))
    failed = 0
    for name, code, seconds, runs, new, log_path, text in results:
        ok = code == 0 and not new
        failed += not ok
        print("%-22s %-8s %9d inputs in %5.1f s" % (name, "ok" if ok else "FINDING", runs, seconds))
        if not ok:
            print("  exit %s; log %s" % (code, log_path))
            for path in new:
                print("  input %s  (rerun: python fuzz/%s.py %s)" % (path, name, path))
            print("  " + "\n  ".join(text.strip().splitlines()[-40:]))
    print("fuzzing: %d harnesses, %d with findings, %.0f s" % (len(names), failed, time.perf_counter() - started))
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
