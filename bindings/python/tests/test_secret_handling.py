"""Secrets after use: the random stream across fork and PID reuse, and what the heap keeps of a key.

Each scenario runs in a child interpreter, so that forking, PID games and heap reads stay out of
the test process.
"""
import os
import subprocess
import sys
import textwrap

import pytest
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

import oracles

LINUX = sys.platform.startswith("linux")
NS_LAST_PID = "/proc/sys/kernel/ns_last_pid"


def run_child(script, timeout=60):
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(script)], capture_output=True, text=True,
                          timeout=timeout)
    assert done.returncode == 0, done.stderr
    return done.stdout.split()


# ---- the random generator across fork -----------------------------------------------------------


@pytest.mark.skipif(not hasattr(os, "fork"), reason="needs fork")
def test_parent_and_child_of_a_fork_draw_different_keys():
    words = run_child("""
        import os, zelvor_core as z
        z.generate_keypair()  # seeds the generator before the fork
        r, w = os.pipe()
        pid = os.fork()
        if pid == 0:
            os.write(w, z.generate_keypair().priv_key.encode())
            os._exit(0)
        os.close(w)
        mine = z.generate_keypair().priv_key
        os.waitpid(pid, 0)
        print(mine, os.read(r, 64).decode())
    """)
    assert len(words) == 2 and words[0] != words[1]


# Process A seeds its generator, forks B and exits; B waits until A's PID is free and forks C
# into that PID (through ns_last_pid). C must not continue A's stream.
PID_REUSE = """
    import os, time, zelvor_core as z
    r, w = os.pipe()
    a = os.fork()
    if a == 0:
        z.generate_keypair()  # A seeds its generator
        a_pid = os.getpid()
        if os.fork() == 0:
            deadline = time.monotonic() + 20
            while time.monotonic() < deadline:  # until A has been reaped
                try:
                    os.kill(a_pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.005)
            for _ in range(300):
                try:
                    with open("/proc/sys/kernel/ns_last_pid", "w") as f:
                        f.write(str(a_pid - 1))
                except OSError:
                    os.write(w, b"no-access\\n")
                    os._exit(0)
                c = os.fork()
                if c == 0:
                    if os.getpid() == a_pid:
                        os.write(w, b"C:" + z.generate_keypair().priv_key.encode() + b"\\n")
                    os._exit(0)
                os.waitpid(c, 0)
                if c == a_pid:
                    os._exit(0)
            os.write(w, b"missed\\n")
            os._exit(0)
        os.write(w, b"A:" + z.generate_keypair().priv_key.encode() + b"\\n")
        os._exit(0)
    os.close(w)
    os.waitpid(a, 0)
    out = b""
    while chunk := os.read(r, 4096):
        out += chunk
    print(out.decode())
"""


@pytest.mark.skipif(not LINUX or not os.path.exists(NS_LAST_PID), reason="needs Linux's ns_last_pid")
def test_a_process_that_inherits_a_pid_does_not_continue_its_stream():
    if not os.access(NS_LAST_PID, os.W_OK):
        pytest.skip("ns_last_pid is not writable here")
    words = run_child(PID_REUSE)
    if "no-access" in words:
        pytest.skip("ns_last_pid refuses writes here")
    if "missed" in words:
        pytest.skip("another process took the PID first")
    keys = dict(word.split(":") for word in words)
    assert set(keys) == {"A", "C"}, words
    assert keys["A"] != keys["C"]


# ---- what the heap keeps of a key ---------------------------------------------------------------

RID = "AB" * 32
MEMORY_LABEL = b"zelvor-memory-content-v1"

# The child reads the key with every byte XOR 0x40 (so no plain copy sits in its input buffers),
# makes the call, drops the result and wipes its own copies (the key's str, a bytes result),
# then waits while the parent reads its memory.
HEAP_CHILD = """
    import ctypes, gc, sys
    import zelvor_core as z

    def wipe(obj):  # a bytes or compact ASCII str: its characters end the object, before a NUL
        ctypes.memset(id(obj) + sys.getsizeof(obj) - len(obj) - 1, 0, len(obj))

    name, payload, org_pub = sys.argv[1], bytes.fromhex(sys.argv[2]), sys.argv[3]
    line = bytearray(sys.stdin.buffer.readline().strip())
    for i in range(len(line)):
        line[i] ^= 0x40
    key = line.decode()
    ctypes.memset((ctypes.c_char * len(line)).from_buffer(line), 0, len(line))
    def memory_round_trip(k):
        memory_key = z.derive_memory_key(k)
        sealed = z.encrypt_memory_content("heap probe", memory_key)
        z.decrypt_memory_content(sealed.ciphertext, sealed.nonce, memory_key)
        wipe(memory_key)

    calls = {
        "is_valid_private_key": lambda k: z.is_valid_private_key(k),
        "derive_public_key": lambda k: z.derive_public_key(k),
        "derive_memory_key": lambda k: z.derive_memory_key(k),
        "load_agent": lambda k: z.load_agent(k),
        "sign_log_tool_call": lambda k: z.sign_log_tool_call("id", "a", "c", "t", "{}", k, "%(rid)s"),
        "sign_judge_action": lambda k: z.sign_judge_action("id", "a", "c", "e", k, "%(rid)s"),
        "sign_encrypted_tool_call": lambda k: z.sign_encrypted_tool_call("id", "a", "c", "t", "{}", org_pub, k,
                                                                         "%(rid)s"),
        "decrypt_for_org": lambda k: z.decrypt_for_org(payload, k, "aad"),
        "memory_round_trip": memory_round_trip,
    }
    for _ in range(3):
        result = calls[name](key)
        if isinstance(result, bytes):
            wipe(result)
        del result
    wipe(key)
    del key
    gc.collect()
    print("ready", flush=True)
    sys.stdin.readline()
""" % {"rid": RID}

CALLS = ["is_valid_private_key", "derive_public_key", "derive_memory_key", "load_agent", "sign_log_tool_call",
         "sign_judge_action", "sign_encrypted_tool_call", "decrypt_for_org", "memory_round_trip"]


def heap_regions(pid):
    """(start, end) of the writable private memory that is not a file or a stack: the heap and the
    anonymous mappings where the allocators keep their arenas."""
    with open("/proc/%d/maps" % pid) as maps:
        for line in maps:
            fields = line.split()
            perms, path = fields[1], fields[5] if len(fields) > 5 else ""
            if perms.startswith("rw") and perms.endswith("p") and path in ("", "[heap]"):
                start, end = (int(x, 16) for x in fields[0].split("-"))
                yield start, end


def found_in_heap(pid, needles):
    """The needles that occur anywhere in the child's heap."""
    found = set()
    overlap = max(len(n) for n in needles) - 1
    with open("/proc/%d/mem" % pid, "rb", buffering=0) as mem:
        for start, end in heap_regions(pid):
            tail = b""
            for at in range(start, end, 1 << 20):
                try:
                    mem.seek(at)
                    chunk = tail + mem.read(min(1 << 20, end - at))
                except OSError:
                    tail = b""
                    continue
                found.update(n for n in needles if n in chunk)
                tail = chunk[-overlap:]
    return found


@pytest.fixture(scope="module")
def secrets_of_one_key():
    """A private key, the payload sealed to it, and the secrets each call works with."""
    secret = int.from_bytes(os.urandom(32), "big") % (oracles.GROUP_ORDER - 1) + 1
    org = oracles.private_key(secret)
    raw = secret.to_bytes(32, "big")
    payload = oracles.ecies_seal(b"heap probe", oracles.compressed(org.public_key()), "aad", "raw")
    ephemeral_bytes = payload[1:34]
    shared_x = org.exchange(ec.ECDH(), ec.EllipticCurvePublicKey.from_encoded_point(oracles.CURVE, ephemeral_bytes))
    aes_key = oracles.aes_key(org, ephemeral_bytes, ephemeral_bytes, "raw")
    memory_key = HKDF(hashes.SHA256(), 32, salt=None, info=MEMORY_LABEL).derive(raw)
    tail = raw[16:]
    common = {"private key": tail, "private key text": tail.hex().encode(),
              "upper-case key text": tail.hex().upper().encode()}
    extra = {
        "derive_memory_key": {"memory key": memory_key[16:]},
        "memory_round_trip": {"memory key": memory_key[16:]},
        "decrypt_for_org": {"shared X": shared_x[16:], "AES key": aes_key[16:]},
    }
    return raw.hex(), payload, oracles.compressed(oracles.private_key(7).public_key()).hex(), common, extra


@pytest.mark.skipif(not LINUX, reason="reads /proc/<pid>/mem")
@pytest.mark.skipif(bool(os.environ.get("ZELVOR_SANITIZED")),
                    reason="the sanitizer's allocator and shadow memory are terabytes of mappings")
@pytest.mark.parametrize("call", CALLS)
def test_no_copy_of_the_key_stays_in_the_heap(call, secrets_of_one_key):
    key_hex, payload, org_pub, common, extra = secrets_of_one_key
    needles = dict(common, **extra.get(call, {}))
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(HEAP_CHILD), call, payload.hex(), org_pub],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        child.stdin.write(bytes(b ^ 0x40 for b in key_hex.encode()) + b"\n")
        child.stdin.flush()
        assert child.stdout.readline() == b"ready\n", child.stderr.read().decode()
        try:
            found = found_in_heap(child.pid, list(needles.values()))
        except PermissionError:
            pytest.skip("cannot read another process's memory here")
        assert [name for name, needle in needles.items() if needle in found] == []
    finally:
        child.stdin.close()
        child.wait(timeout=30)
