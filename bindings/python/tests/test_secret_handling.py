"""Secrets after use: the random stream across fork and PID reuse, and what memory keeps of a secret.

Each scenario runs in a child interpreter, so that forking, PID games and heap reads stay out of
the test process.
"""
import json
import os
import platform
import subprocess
import sys
import textwrap

import pytest
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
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


def collect_output(first):
    """The end of a child script: waits for its first child, then prints all that its processes
    wrote into the pipe (r, w)."""
    return """
    os.close(w)
    os.waitpid(%s, 0)
    out = b""
    while chunk := os.read(r, 4096):
        out += chunk
    print(out.decode())
""" % first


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
""" + collect_output("a")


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


# In a PID namespace of its own (where nothing else takes a PID), process P seeds its generator and
# makes a copy C, either with a raw clone system call, which runs no fork handlers (as glibc's _Fork
# or a restored checkpoint), or with fork; P draws and exits; C waits until P's PID is free and
# makes G into that PID the same way. G must not draw P's key or P's nonce.
COPY_INTO_A_PID = """
    import ctypes, os, platform, signal, sys, time, zelvor_core as z

    SYS_CLONE = {"x86_64": 56, "aarch64": 220}[platform.machine()]
    libc = ctypes.CDLL(None, use_errno=True)
    libc.syscall.restype = ctypes.c_long

    def copy():
        if sys.argv[1] == "fork":
            return os.fork()
        pid = libc.syscall(ctypes.c_long(SYS_CLONE), ctypes.c_long(signal.SIGCHLD), ctypes.c_long(0),
                           ctypes.c_long(0), ctypes.c_long(0), ctypes.c_long(0))
        if pid < 0:
            raise OSError(ctypes.get_errno(), "clone")
        return pid

    def draws():
        nonce = z.encrypt_memory_content("x", bytes(32)).nonce.hex()
        return z.generate_keypair().priv_key + " " + nonce

    r, w = os.pipe()
    p = os.fork()
    if p == 0:
        z.generate_keypair()  # P seeds its generator
        p_pid = os.getpid()
        if copy() == 0:  # C
            while True:  # until P has been reaped
                try:
                    os.kill(p_pid, 0)
                except ProcessLookupError:
                    break
                time.sleep(0.002)
            with open("/proc/sys/kernel/ns_last_pid", "w") as f:
                f.write(str(p_pid - 1))
            g = copy()
            if g == 0:
                os.write(w, ("G %d %s\\n" % (os.getpid() == p_pid, draws())).encode())
                os._exit(0)
            os.waitpid(g, 0)
            os._exit(0)
        os.write(w, ("P 1 %s\\n" % draws()).encode())
        os._exit(0)
""" + collect_output("p")


@pytest.mark.skipif(not LINUX or platform.machine() not in ("x86_64", "aarch64"), reason="needs Linux's clone")
@pytest.mark.parametrize("copy", ["raw clone", "fork"])
def test_a_copy_in_an_earlier_processs_pid_draws_its_own_keys_and_nonces(copy):
    try:
        done = subprocess.run(["unshare", "--pid", "--fork", sys.executable, "-c", textwrap.dedent(COPY_INTO_A_PID),
                               copy.replace(" ", "-")], capture_output=True, text=True, timeout=60)
    except FileNotFoundError:
        pytest.skip("no unshare command")
    if done.returncode != 0 and done.stderr.startswith("unshare"):
        pytest.skip("a PID namespace is refused here: " + done.stderr.strip())
    assert done.returncode == 0, done.stderr
    lines = {line.split()[0]: line.split()[1:] for line in done.stdout.splitlines() if line.strip()}
    assert set(lines) == {"P", "G"}, (done.stdout, done.stderr)
    assert lines["G"][0] == "1", "G did not get P's PID"
    p_key, p_nonce = lines["P"][1:]
    g_key, g_nonce = lines["G"][1:]
    assert p_key != g_key
    assert p_nonce != g_nonce


# ---- what the process keeps of a secret ---------------------------------------------------------

RID = "AB" * 32
MEMORY_LABEL = b"zelvor-memory-content-v1"

# The child reads the key with every byte XOR 0x40 (so no plain copy sits in its input buffers),
# makes the call three times, drops each result and wipes its own copies (the key's str, a bytes or
# str result), writes what the parent needs to work out the call's secrets, then waits while the
# parent reads its memory.
MEMORY_CHILD = """
    import ctypes, gc, json, os, sys
    import zelvor_core as z

    def wipe(obj):  # a bytes or compact str: its characters end the object, before a NUL
        width = 1
        if isinstance(obj, str) and obj:
            top = max(map(ord, obj))
            width = 1 if top < 0x100 else 2 if top < 0x10000 else 4
        size = len(obj) * width
        ctypes.memset(id(obj) + sys.getsizeof(obj) - size - width, 0, size)

    def report(text):  # a text the module returned, to the parent and then wiped
        data = text.encode()
        os.write(1, data)
        os.write(1, b"\\n")
        wipe(data)
        wipe(text)

    name, given = sys.argv[1], json.loads(sys.argv[2])
    payload, bad_payload = bytes.fromhex(given["payload"]), bytes.fromhex(given["bad_payload"])
    memory_sealed, memory_nonce = bytes.fromhex(given["memory_sealed"]), bytes.fromhex(given["memory_nonce"])
    line = bytearray(sys.stdin.buffer.readline().strip())
    for i in range(len(line)):
        line[i] ^= 0x40
    key = line.decode()
    ctypes.memset((ctypes.c_char * len(line)).from_buffer(line), 0, len(line))

    def decrypt_refused(k):
        try:
            z.decrypt_for_org(bad_payload, k, "aad")
        except ValueError:
            pass

    def memory_round_trip(k):
        memory_key = z.derive_memory_key(k)
        z.encrypt_memory_content("probe", memory_key)
        plain = z.decrypt_memory_content(memory_sealed, memory_nonce, memory_key)
        wipe(memory_key)
        return plain

    calls = {
        "is_valid_private_key": lambda k: z.is_valid_private_key(k),
        "derive_public_key": lambda k: z.derive_public_key(k),
        "load_agent": lambda k: z.load_agent(k),
        "generate_keypair": lambda k: report(z.generate_keypair().priv_key),
        "derive_memory_key": lambda k: z.derive_memory_key(k),
        "sign_log_tool_call": lambda k: report(z.sign_log_tool_call("id", "a", "c", "t", "{}", k, RID)),
        "sign_judge_action": lambda k: report(z.sign_judge_action("id", "a", "c", "e", k, RID)),
        "sign_encrypted_tool_call": lambda k: report(z.sign_encrypted_tool_call("id", "a", "c", "t", "{}",
                                                                                given["other_pub"], k, RID)),
        "encrypt_for_org": lambda k: report(z.encrypt_for_org("probe", given["own_pub"], "aad").hex()),
        "decrypt_for_org": lambda k: z.decrypt_for_org(payload, k, "aad"),
        "decrypt_for_org with a bad tag": decrypt_refused,
        "decrypt_memory_content": memory_round_trip,
    }
    RID = "%(rid)s"
    for _ in range(3):
        result = calls[name](key)
        if isinstance(result, (bytes, str)):
            wipe(result)
        del result
    wipe(key)
    del key
    gc.collect()
    os.write(1, b"ready\\n")
    sys.stdin.readline()
""" % {"rid": RID}

CALLS = ["is_valid_private_key", "derive_public_key", "load_agent", "generate_keypair", "derive_memory_key",
         "sign_log_tool_call", "sign_judge_action", "sign_encrypted_tool_call", "encrypt_for_org",
         "decrypt_for_org", "decrypt_for_org with a bad tag", "decrypt_memory_content"]


def writable_regions(pid, only=None):
    """(start, end) of the child's writable memory: heap, stack, anonymous mappings and the data of
    the loaded objects (or only the mappings named `only`, such as "[stack]")."""
    with open("/proc/%d/maps" % pid) as maps:
        for line in maps:
            fields = line.split()
            perms, path = fields[1], fields[5] if len(fields) > 5 else ""
            if perms.startswith("rw") and (only is None or path == only):
                start, end = (int(x, 16) for x in fields[0].split("-"))
                yield start, end


def read_regions(pid, only=None):
    """Yields the contents of the writable regions in pieces that overlap by 64 bytes."""
    with open("/proc/%d/mem" % pid, "rb", buffering=0) as mem:
        for start, end in writable_regions(pid, only):
            tail = b""
            for at in range(start, end, 1 << 20):
                try:
                    mem.seek(at)
                    chunk = tail + mem.read(min(1 << 20, end - at))
                except OSError:
                    tail = b""
                    continue
                yield chunk
                tail = chunk[-64:]


def found_in_memory(pid, needles):
    """The needles that occur anywhere in the child's writable memory."""
    found = set()
    for chunk in read_regions(pid):
        found.update(n for n in needles if n in chunk)
    return found


def scalars_on_stack(pid, publics):
    """Whether a secret scalar of one of the compressed public keys lies on the child's stack, as
    its big-endian bytes or in the curve library's limb order (the bytes reversed), at any 8-byte
    aligned place."""
    for chunk in read_regions(pid, "[stack]"):
        for at in range(0, len(chunk) - 31, 8):
            window = chunk[at:at + 32]
            if window.count(0) > 4:  # pointers and small numbers; a random scalar has almost no zeros
                continue
            for candidate in (window, window[::-1]):
                d = int.from_bytes(candidate, "big")
                if 0 < d < oracles.GROUP_ORDER and oracles.compressed(oracles.private_key(d).public_key()) in publics:
                    return True
    return False


def scalar_forms(secret):
    """16-byte pieces of a 32-byte secret as the process may hold it: its bytes, and the curve
    library's scalar limbs (the 32 bytes reversed, read as two 16-byte halves)."""
    limbs = secret[::-1]
    return {"bytes": [secret[:16], secret[16:]], "limbs": [limbs[:16], limbs[16:]]}


def key_text_forms(secret):
    return {"hex text": [secret[:16].hex().encode(), secret[16:].hex().encode()],
            "upper-case hex text": [secret[:16].hex().upper().encode(), secret[16:].hex().upper().encode()]}


def field_limbs(x):
    """The first 32 bytes of a field element in the curve library's 5 x 52-bit limbs."""
    value = int.from_bytes(x, "big")
    packed = b"".join(((value >> (52 * i)) & ((1 << 52) - 1)).to_bytes(8, "little") for i in range(5))
    return [packed[:16], packed[16:32]]


def needles_of(named):
    """{description: needle} for {secret name: {form: [needles]}}."""
    return {"%s as %s (%d)" % (name, form, i): n
            for name, forms in named.items() for form, pieces in forms.items() for i, n in enumerate(pieces)}


def agreement_secrets(org, ephemeral_bytes):
    """The shared X and AES key of a payload opened with `org`."""
    shared_x = org.exchange(ec.ECDH(), ec.EllipticCurvePublicKey.from_encoded_point(oracles.CURVE, ephemeral_bytes))
    aes_key = oracles.aes_key(org, ephemeral_bytes, ephemeral_bytes, "raw")
    return {"shared X": dict(scalar_forms(shared_x), field=field_limbs(shared_x)),
            "AES key": scalar_forms(aes_key)}


def signing_nonces(tx_hex, secret):
    """Both signs of the ECDSA nonce k of a signed transaction, worked out from the signature."""
    tx = oracles.SignedTransaction(tx_hex)
    n = oracles.GROUP_ORDER
    digest = int.from_bytes(tx.body_hash(), "big")
    r, s = int.from_bytes(tx.signature[:32], "big"), int.from_bytes(tx.signature[32:], "big")
    k = pow(s, -1, n) * (digest + r * secret) % n
    return {"nonce": scalar_forms(k.to_bytes(32, "big")), "negated nonce": scalar_forms((n - k).to_bytes(32, "big"))}


@pytest.fixture(scope="module")
def one_key():
    """A private key, the payloads sealed to it and the secrets each call works with."""
    secret = int.from_bytes(os.urandom(32), "big") % (oracles.GROUP_ORDER - 1) + 1
    org = oracles.private_key(secret)
    raw = secret.to_bytes(32, "big")
    own_pub = oracles.compressed(org.public_key())
    # A plaintext with a long ASCII run and wider characters, so that a str grown through wider
    # buffers would leave the run behind.
    word = os.urandom(12).hex()
    plaintext = ("%s caf\u00e9 %s \U0001f600" % (word, os.urandom(12).hex())).encode()
    payload = oracles.ecies_seal(plaintext, own_pub, "aad", "raw")
    bad_payload = payload[:-1] + bytes([payload[-1] ^ 1])
    memory_key = HKDF(hashes.SHA256(), 32, salt=None, info=MEMORY_LABEL).derive(raw)
    memory_nonce = os.urandom(12)
    memory_sealed = AESGCM(memory_key).encrypt(memory_nonce, plaintext, None)
    given = {"payload": payload.hex(), "bad_payload": bad_payload.hex(), "own_pub": own_pub.hex(),
             "other_pub": oracles.compressed(oracles.private_key(7).public_key()).hex(),
             "memory_sealed": memory_sealed.hex(), "memory_nonce": memory_nonce.hex()}
    key = {"private key": dict(scalar_forms(raw), **key_text_forms(raw))}
    plain = {"plaintext": {"UTF-8": [plaintext], "ASCII run": [word.encode()]}}
    payload_secrets = agreement_secrets(org, payload[1:34])
    extra = {
        "derive_memory_key": {"memory key": scalar_forms(memory_key)},
        "decrypt_memory_content": dict(plain, **{"memory key": scalar_forms(memory_key)}),
        "decrypt_for_org": dict(plain, **payload_secrets),
        "decrypt_for_org with a bad tag": dict(plain, **payload_secrets),
    }
    return raw.hex(), secret, org, given, key, extra


def run_and_scan(call, key_hex, given, needles_for_output):
    """Runs the call in a child; returns the names of the needles found in its memory and whether
    the secret scalar of a public key lies on its stack (both worked out from its output)."""
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(MEMORY_CHILD), call, json.dumps(given)],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        child.stdin.write(bytes(b ^ 0x40 for b in key_hex.encode()) + b"\n")
        child.stdin.flush()
        output = []
        while (line := child.stdout.readline()) not in (b"ready\n", b""):
            output.append(line.decode().strip())
        assert line == b"ready\n", child.stderr.read().decode()
        needles, publics = needles_for_output(output)
        try:
            found = found_in_memory(child.pid, list(needles.values()))
            scalar_left = bool(publics) and scalars_on_stack(child.pid, publics)
        except PermissionError:
            pytest.skip("cannot read another process's memory here")
        return [name for name, needle in needles.items() if needle in found], scalar_left
    finally:
        child.stdin.close()
        child.wait(timeout=30)


@pytest.mark.skipif(not LINUX, reason="reads /proc/<pid>/mem")
@pytest.mark.skipif(bool(os.environ.get("ZELVOR_SANITIZED")),
                    reason="the sanitizer's allocator and shadow memory are terabytes of mappings")
@pytest.mark.parametrize("call", CALLS)
def test_no_copy_of_a_secret_stays_in_memory(call, one_key):
    """Heap, stack, anonymous mappings and data segments hold no piece of the key or of what the call
    derived from it: not as bytes, not as the curve library's limbs, not as hexadecimal text."""
    key_hex, secret, org, given, key, extra = one_key

    def needles_for_output(output):
        named, publics = dict(key, **extra.get(call, {})), set()
        if call == "generate_keypair":  # the new keys, not the one passed in
            named = {"new key %d" % i: dict(scalar_forms(bytes.fromhex(k)), **key_text_forms(bytes.fromhex(k)))
                     for i, k in enumerate(output)}
        elif call.startswith("sign_"):
            for i, tx_hex in enumerate(output):
                named.update({"%s %d" % (name, i): forms for name, forms in signing_nonces(tx_hex, secret).items()})
        elif call == "encrypt_for_org":  # the ephemeral scalars: only their public keys are known
            named = {}
            for i, payload_hex in enumerate(output):
                payload = bytes.fromhex(payload_hex)
                publics.add(payload[1:34])
                named.update({"%s %d" % (name, i): forms for name, forms in agreement_secrets(org, payload[1:34]).items()})
        return needles_of(named), publics

    left, scalar_left = run_and_scan(call, key_hex, given, needles_for_output)
    assert left == []
    assert not scalar_left, "an ephemeral secret scalar stays on the stack"
