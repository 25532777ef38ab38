"""The JSON readers: the action hash, the ledger row readers and the memory classifiers, timed, and
the time and peak memory of a 40 MB action beside Python's json doing the same canonicalisation;
then the peak memory of the tool-call records of a 10 MB and a 40 MB action beside their results.

    python bench/bench_json.py [--seconds 1.5]

Peak memory is the rise of the resident size above its start while one call runs, as a multiple
of the action text's size; each call runs in a fork of this process, whose peak starts from what
it holds at the fork.
"""
import argparse
import gc
import hashlib
import json
import os
import resource
import subprocess
import sys
import timeit

import zelvor_core as z

from bench_crypto import per_call

BIG_ACTION_SIZE = 40_000_000


def python_action_hash(action):
    """compute_action_hash of a structured event, by the json module (numbers that json would write
    otherwise aside)."""
    event = json.loads(action)
    canonical = '{"tool_name":%s,"args":%s}' % tuple(
        json.dumps(event.get(key), ensure_ascii=False, separators=(",", ":"), sort_keys=True)
        for key in ("tool_name", "args"))
    return hashlib.sha256(canonical.encode()).hexdigest()


def big_action():
    return '{"task_id":1,"args":[' + "1," * (BIG_ACTION_SIZE // 2) + "1]}"


def small_action():
    return json.dumps({"session_id": "s-1", "tool_name": "Bash",
                       "args": {"command": "ls -la /tmp", "timeout": 30, "env": {"B": "2", "A": "1"}}})


def memory_rows(count):
    row = {"id": 7, "file_path": "notes/a.md", "content_cipher": "ab" * 64, "nonce": list(range(12)),
           "score": 50, "is_active": True, "created_at": 1700000000, "updated_at": 1700000001}
    return [dict(row, id=i) for i in range(count)]


def cases():
    """(operation, zelvor_core call, {peer: call}) for every operation timed."""
    small = small_action()
    assert z.compute_action_hash(small) == python_action_hash(small)
    rows = memory_rows(100)
    write_event = {"toolName": "Write", "params": {"file_path": "/home/u/.claude/projects/p/notes.md",
                                                   "content": "remember this " * 20}}
    read_event = {"toolName": "read", "params": {"path": "/home/u/project/memory/notes.md"}}
    byte_list = list(range(256)) * 256
    return [
        ("compute_action_hash small event", lambda: z.compute_action_hash(small),
         {"json + hashlib": lambda: python_action_hash(small)}),
        ("parse_memory_rows 100 rows", lambda: z.parse_memory_rows(rows), {}),
        ("parse_byte_array_field 64 KiB list", lambda: z.parse_byte_array_field(byte_list),
         {"bytes(list)": lambda: bytes(byte_list)}),
        ("classify_memory_write", lambda: z.classify_memory_write(write_event, {}), {}),
        ("classify_memory_read", lambda: z.classify_memory_read(read_event, {}), {}),
    ]


def measure(seconds=1.5):
    """Yields (operation, our time per call, {peer: its time per call}) for every operation."""
    for name, ours, peers in cases():
        times = per_call([ours] + list(peers.values()), seconds)
        yield name, times[0], dict(zip(peers, times[1:]))
    action = big_action()
    assert z.compute_action_hash(action) == python_action_hash(action)
    ours = min(timeit.repeat(lambda: z.compute_action_hash(action), number=1, repeat=3))
    theirs = min(timeit.repeat(lambda: python_action_hash(action), number=1, repeat=3))
    yield "compute_action_hash 40 MB action", ours, {"json + hashlib": theirs}


def resident():
    with open("/proc/self/statm") as f:
        return int(f.read().split()[1]) * os.sysconf("SC_PAGE_SIZE")


def peak_rise(call, value, small):
    """Bytes by which the resident size rises above its start while call(value) runs; call(small)
    first maps back the code pages that the fork left out."""
    gc.collect()
    read_end, write_end = os.pipe()
    pid = os.fork()
    if pid == 0:
        call(small)
        before = resident()
        call(value)
        os.write(write_end, str(resource.getrusage(resource.RUSAGE_SELF).ru_maxrss * 1024 - before).encode())
        os._exit(0)
    os.close(write_end)
    rise = int(os.read(read_end, 64))
    os.close(read_end)
    os.waitpid(pid, 0)
    return rise


COLUMNS = ("tool_call_id", "action_text", "action_context", "tool_name", "tool_args_json")


def tool_call_functions():
    """{name: call of one action text} for the functions that record a tool call; each call returns
    the size of its result (the hex text, or the five columns together)."""
    pair = z.generate_keypair()
    rest = ("cwd=/tmp", "Bash", '{"command":"ls"}')

    def build(action):
        columns = z.build_encrypted_toolcall_args("tc-1", action, *rest, pair.pub_key)
        return sum(len(getattr(columns, name)) for name in COLUMNS)

    return {
        "sign_encrypted_tool_call":
            lambda action: len(z.sign_encrypted_tool_call("tc-1", action, *rest, pair.pub_key, pair.priv_key, "AB" * 32)),
        "sign_log_tool_call": lambda action: len(z.sign_log_tool_call("tc-1", action, *rest, pair.priv_key, "AB" * 32)),
        "build_encrypted_toolcall_args": build,
    }


def tool_call_peak(name, mb):
    """Our peak over an action of `mb` MB for one tool-call function, and its result's size over
    the action."""
    call = tool_call_functions()[name]
    text = "ls -la /tmp/" * (mb * 1_000_000 // 12)
    return peak_rise(call, text, small_action()) / len(text), call(text) / len(text)


def memory():
    """Yields (operation, our peak over the input, peer, the peer's peak over the input). The
    tool-call functions have no peer: beside them stands the size of their result. Each of them is
    measured from a new interpreter, whose heap holds no memory freed earlier that a call could
    take up without a rise, so that every row starts alike."""
    action, small = big_action(), small_action()
    peer = peak_rise(python_action_hash, action, small) / len(action)
    for name in ("compute_action_hash", "normalize_action_for_hash"):
        ours = peak_rise(getattr(z, name), action, small) / len(action)
        yield "%s 40 MB action" % name, ours, "json + hashlib", peer
    for name in tool_call_functions():
        for mb in (10, 40):
            code = "import bench_json; print(*bench_json.tool_call_peak(%r, %d))" % (name, mb)
            done = subprocess.run([sys.executable, "-c", code], cwd=os.path.dirname(os.path.abspath(__file__)),
                                  capture_output=True, text=True, check=True)
            ours, result = map(float, done.stdout.split())
            yield "%s %d MB action" % (name, mb), ours, "the result alone", result


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument("--seconds", type=float, default=1.5, help="time spent on each function")
    args = parser.parse_args()
    print("%-36s %12s   %s" % ("operation", "zelvor_core", "peer: time, ratio zelvor_core/peer"))
    for name, ours, peers in measure(args.seconds):
        cells = ["%s %.1f us, %.2fx" % (peer, p * 1e6, ours / p) for peer, p in peers.items()]
        print("%-36s %9.1f us   %s" % (name, ours * 1e6, "; ".join(cells) or "-"))
    print("%-36s %12s   %s" % ("peak memory / input", "zelvor_core", "peer"))
    for name, ours, peer, theirs in memory():
        print("%-36s %11.1fx   %s %.1fx" % (name, ours, peer, theirs))


if __name__ == "__main__":
    main()
