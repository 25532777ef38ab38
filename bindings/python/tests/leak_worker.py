"""Makes one call of call_table.CALLS `count` times and reports how much the process grew.

    python leak_worker.py FUNCTION INDEX COUNT

Prints one JSON object: the process's resident memory growth in bytes (C++ allocations included),
the growth of the interpreter's allocated blocks and of the reference counts of the arguments,
measured after a warm-up that lets the allocators and the one-time tables settle.
"""
import gc
import json
import os
import sys
import time

import zelvor_core as z
from call_table import CALLS, EXPECTED_ERRORS

PAGE = os.sysconf("SC_PAGE_SIZE")


def resident_bytes():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * PAGE


def main(name, index, count):
    fn = getattr(z, name)
    args, kwargs = CALLS[name][index]
    arguments = list(args) + list(kwargs.values())

    def run(times):
        for _ in range(times):
            try:
                fn(*args, **kwargs)
            except EXPECTED_ERRORS:
                pass

    run(max(1000, count // 50))
    gc.collect()
    rss, blocks = resident_bytes(), sys.getallocatedblocks()
    refs = sum(sys.getrefcount(a) for a in arguments)
    started = time.perf_counter()
    run(count)
    seconds = time.perf_counter() - started
    gc.collect()
    print(json.dumps({
        "name": name, "index": index, "calls": count, "seconds": seconds,
        "rss_growth": resident_bytes() - rss,
        "block_growth": sys.getallocatedblocks() - blocks,
        "ref_growth": sum(sys.getrefcount(a) for a in arguments) - refs,
    }))


if __name__ == "__main__":
    main(sys.argv[1], int(sys.argv[2]), int(sys.argv[3]))
