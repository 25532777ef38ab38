"""Secrets after use: the random stream across fork and PID reuse, and what memory keeps of a secret.

Each scenario runs in a child interpreter, so that forking, PID games and heap reads stay out of
the test process.
"""
import contextlib
import hashlib
import hmac
import importlib.util
import json
import os
import platform
import shutil
import subprocess
import sys
import textwrap

import pytest
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

import oracles
from call_table import SECRET_PARAMETERS, call_with, taking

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


def draws_of_p_and_g(copy, env=None):
    """The key and nonce that P and then G drew, in a PID namespace of their own (skips where that
    is refused)."""
    try:
        done = subprocess.run(["unshare", "--pid", "--fork", sys.executable, "-c", textwrap.dedent(COPY_INTO_A_PID),
                               copy.replace(" ", "-")], env=env, capture_output=True, text=True, timeout=60)
    except FileNotFoundError:
        pytest.skip("no unshare command")
    if done.returncode != 0 and done.stderr.startswith("unshare"):
        pytest.skip("a PID namespace is refused here: " + done.stderr.strip())
    assert done.returncode == 0, done.stderr
    lines = {line.split()[0]: line.split()[1:] for line in done.stdout.splitlines() if line.strip()}
    assert set(lines) == {"P", "G"}, (done.stdout, done.stderr)
    assert lines["G"][0] == "1", "G did not get P's PID"
    return lines["P"][1:], lines["G"][1:]


needs_clone = pytest.mark.skipif(not LINUX or platform.machine() not in ("x86_64", "aarch64"),
                                 reason="needs Linux's clone")


@needs_clone
@pytest.mark.parametrize("copy", ["raw clone", "fork"])
def test_a_copy_in_an_earlier_processs_pid_draws_its_own_keys_and_nonces(copy):
    (p_key, p_nonce), (g_key, g_nonce) = draws_of_p_and_g(copy)
    assert p_key != g_key
    assert p_nonce != g_nonce


# ---- what the process keeps of a secret ---------------------------------------------------------

RID = "AB" * 32
MEMORY_LABEL = b"zelvor-memory-content-v1"

# The child reads the key with every byte XOR 0x40 (so no plain copy sits in its input buffers),
# makes the call three times, each below ten more C frames than it uses later and followed by a
# signal (whose frame the kernel writes onto the stack with every register in it), drops each
# result and wipes its own copies (the key's str, a bytes or str result), writes what the parent
# needs to work out the call's secrets, then waits while the parent reads its memory.
MEMORY_CHILD = """
    import base64, ctypes, gc, json, os, signal, sys, threading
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

    def payloads_of(args):  # the payloads in the envelopes, as hexadecimal text
        envelopes = (args.action_text, args.action_context, args.tool_args_json)
        return " ".join(base64.b64decode(e.rsplit(".", 1)[1]).hex() for e in envelopes)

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
        "build_encrypted_toolcall_args": lambda k: report(payloads_of(z.build_encrypted_toolcall_args(
            "id", "probe", "context", "tool", "{}", given["own_pub"]))),
        "decrypt_for_org": lambda k: z.decrypt_for_org(payload, k, "aad"),
        "decrypt_for_org with a bad tag": decrypt_refused,
        "decrypt_memory_content": memory_round_trip,
    }
    RID = "%(rid)s"
    signal.signal(signal.SIGUSR1, lambda *_: None)

    def call_and_signal():
        result = calls[name](key)
        signal.pthread_kill(threading.get_ident(), signal.SIGUSR1)
        return result

    def deeper(levels):  # the call runs below the stack that the child uses later
        return call_and_signal() if levels == 0 else next(map(lambda _: deeper(levels - 1), [None]))

    for _ in range(3):
        result = deeper(10)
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
         "build_encrypted_toolcall_args", "decrypt_for_org", "decrypt_for_org with a bad tag",
         "decrypt_memory_content"]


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


def agreement_secrets(org, ephemeral_bytes, domain="raw"):
    """The shared X and AES key of a payload opened with `org`."""
    shared_x = org.exchange(ec.ECDH(), ec.EllipticCurvePublicKey.from_encoded_point(oracles.CURVE, ephemeral_bytes))
    aes_key = oracles.aes_key(org, ephemeral_bytes, ephemeral_bytes, domain)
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


@contextlib.contextmanager
def child_after(call, key_hex, given):
    """Runs the call in a child that then waits; yields its PID and the lines it wrote."""
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(MEMORY_CHILD), call, json.dumps(given)],
                             stdin=subprocess.PIPE, stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    try:
        child.stdin.write(bytes(b ^ 0x40 for b in key_hex.encode()) + b"\n")
        child.stdin.flush()
        output = []
        while (line := child.stdout.readline()) not in (b"ready\n", b""):
            output.append(line.decode().strip())
        assert line == b"ready\n", child.stderr.read().decode()
        try:
            yield child.pid, output
        except PermissionError:
            pytest.skip("cannot read another process's memory here")
    finally:
        child.stdin.close()
        child.wait(timeout=30)


def run_and_scan(call, key_hex, given, needles_for_output):
    """Runs the call in a child; returns the names of the needles found in its memory and whether
    the secret scalar of a public key lies on its stack (both worked out from its output)."""
    with child_after(call, key_hex, given) as (pid, output):
        needles, publics = needles_for_output(output)
        found = found_in_memory(pid, list(needles.values()))
        scalar_left = bool(publics) and scalars_on_stack(pid, publics)
        return [name for name, needle in needles.items() if needle in found], scalar_left


memory_scan = pytest.mark.skipif(not LINUX, reason="reads /proc/<pid>/mem")
unsanitized = pytest.mark.skipif(bool(os.environ.get("ZELVOR_SANITIZED")),
                                 reason="the sanitizer's allocator and shadow memory are terabytes of mappings")
SEALING = ("encrypt_for_org", "build_encrypted_toolcall_args")


def sealed_payloads(output):
    """The payloads a sealing call reported: bytes, one or more to a line."""
    return [bytes.fromhex(word) for line in output for word in line.split()]


@memory_scan
@unsanitized
@pytest.mark.parametrize("call", CALLS)
def test_no_copy_of_a_secret_stays_in_memory(call, one_key):
    """Heap, stack, anonymous mappings and data segments hold no piece of the key or of what the call
    derived from it: not as bytes, not as the curve library's limbs, not as hexadecimal text; also
    once a signal has written every register onto the stack right after the call."""
    key_hex, secret, org, given, key, extra = one_key

    def needles_for_output(output):
        named, publics = dict(key, **extra.get(call, {})), set()
        if call == "generate_keypair":  # the new keys, not the one passed in
            named = {"new key %d" % i: dict(scalar_forms(bytes.fromhex(k)), **key_text_forms(bytes.fromhex(k)))
                     for i, k in enumerate(output)}
        elif call.startswith("sign_"):
            for i, tx_hex in enumerate(output):
                named.update({"%s %d" % (name, i): forms for name, forms in signing_nonces(tx_hex, secret).items()})
        elif call in SEALING:  # the ephemeral scalars: only their public keys are known
            named = {}
            domain = "raw" if call == "encrypt_for_org" else "toolcall"
            for i, payload in enumerate(sealed_payloads(output)):
                publics.add(payload[1:34])
                named.update({"%s %d" % (name, i): forms
                              for name, forms in agreement_secrets(org, payload[1:34], domain).items()})
        return needles_of(named), publics

    left, scalar_left = run_and_scan(call, key_hex, given, needles_for_output)
    assert left == []
    assert not scalar_left, "an ephemeral secret scalar stays on the stack"


# ---- HKDF: what its intermediate values on the stack would give away ----------------------------

# The first round constants of SHA-256: a message schedule kept as W[t] + K[t].
SHA256_K = (0x428A2F98, 0x71374491, 0xB5C0FBCF, 0xE9B5DBA5, 0x3956C25B, 0x59F111F1, 0x923F82A4, 0xAB1C5ED5)


def _xor(data, byte):
    return (int.from_bytes(data, "big") ^ int.from_bytes(bytes([byte]) * len(data), "big")).to_bytes(len(data), "big")


def _word_swapped(data):
    return b"".join(data[i:i + 4][::-1] for i in range(0, len(data), 4))


def _schedule_block(data):
    """The block bytes behind eight native words W[t] + K[t], t = 0..7."""
    return b"".join(((int.from_bytes(data[4 * t:4 * t + 4], "little") - SHA256_K[t]) & 0xFFFFFFFF).to_bytes(4, "big")
                    for t in range(8))


def hkdf_key_from_stack(stack, derivations):
    """Tries every 32 bytes of the stack as an HKDF intermediate of one of the derivations
    (salt, info): the inner HMAC digest of Extract, the pseudorandom key itself, or the key block
    (the key XOR ipad or opad) as bytes, as native words or as a message schedule, and expands it
    with an HKDF of Python's own. Returns the first output key that the derivations list as
    theirs, else None."""
    outer = []
    for salt, info, key in derivations:
        block = (salt or bytes(32)).ljust(64, b"\0")  # the RFC's default salt; both salts fit a block
        outer.append((_xor(block, 0x5C), info + b"\x01", key))
    for at in range(0, len(stack) - 31, 4):
        window = stack[at:at + 32]
        if window.count(0) > 4:  # pointers and small numbers; a digest has almost no zeros
            continue
        forms = (window, _word_swapped(window))
        prks = set(forms)
        for form in forms + (_schedule_block(window),):
            prks.update((_xor(form, 0x36), _xor(form, 0x5C)))
        for opad_block, expand_info, key in outer:
            candidates = prks | {hashlib.sha256(opad_block + inner).digest() for inner in forms}
            if any(hmac.digest(prk, expand_info, "sha256") == key for prk in candidates):
                return key
    return None


def stack_of(pid):
    return b"".join(read_regions(pid, "[stack]"))


HKDF_CALLS = ["derive_memory_key", "encrypt_for_org", "decrypt_for_org", "decrypt_for_org with a bad tag",
              "build_encrypted_toolcall_args"]


@memory_scan
@unsanitized
@pytest.mark.parametrize("call", HKDF_CALLS)
def test_the_stack_and_public_values_do_not_give_a_derived_key(call, one_key):
    """After each call that derives a key with HKDF, its public salt and info and the calling
    thread's stack do not give the key: neither the memory key nor the AES key of a payload."""
    key_hex, secret, org, given, key, extra = one_key
    with child_after(call, key_hex, given) as (pid, output):
        if call == "derive_memory_key":
            derivations = [(b"", MEMORY_LABEL, extra[call]["memory key"]["bytes"][0]
                            + extra[call]["memory key"]["bytes"][1])]
        else:
            domain = "toolcall" if call == "build_encrypted_toolcall_args" else "raw"
            payloads = sealed_payloads(output) if call in SEALING else [bytes.fromhex(given["payload"])]
            derivations = [(p[1:34], oracles.label(domain), oracles.aes_key(org, p[1:34], p[1:34], domain))
                           for p in payloads]
        found = hkdf_key_from_stack(stack_of(pid), derivations)
    assert found is None, "a derived key follows from the stack"


# ---- key text that has no UTF-8 form ------------------------------------------------------------

# (function, arguments with KEY where the private key goes)
KEY_TAKERS = [(name, call_with(name, **{p: "KEY" for p, kind in SECRET_PARAMETERS[name].items() if kind == "private key"}))
              for name in taking("private key")]


@pytest.mark.parametrize("name, args", KEY_TAKERS, ids=[name for name, _ in KEY_TAKERS])
def test_a_key_without_utf8_form_is_not_carried_by_its_exception(name, args):
    import zelvor_core as z

    digits = os.urandom(32).hex()
    key = digits[:40] + "\udcff\ud800" + digits[40:]  # as os.environ gives undecodable bytes
    with pytest.raises(UnicodeEncodeError) as raised:
        getattr(z, name)(*[key if a == "KEY" else a for a in args])
    error = raised.value
    with pytest.raises(UnicodeEncodeError) as plain:
        key.encode("utf-8")
    assert (error.encoding, error.start, error.end, error.reason) == \
        (plain.value.encoding, plain.value.start, plain.value.end, plain.value.reason)
    assert len(error.object) == len(key)
    assert error.__context__ is None and error.__cause__ is None
    shown = [str(error), repr(error), repr(error.args), error.object] + list(getattr(error, "__notes__", []))
    shown += [repr(getattr(error, a)) for a in dir(error) if not a.startswith("__")]
    pieces = [digits[i:i + 8] for i in range(0, 64, 8)] + ["\udcff", "\ud800", "udcff", "ud800"]
    assert [p for p in pieces if any(p in text for text in shown)] == []


# ---- preloaded stand-ins for C library calls ----------------------------------------------------

# Refuses wipe-on-fork, as kernels before 4.14 do, and counts the refusals.
REFUSE_WIPE_ON_FORK = r"""
#define _GNU_SOURCE
#include <errno.h>
#include <sys/mman.h>
#include <sys/syscall.h>
#include <unistd.h>
int wipe_on_fork_refusals;
int madvise(void *addr, size_t len, int advice) {
    if (advice == MADV_WIPEONFORK) {
        wipe_on_fork_refusals++;
        errno = EINVAL;
        return -1;
    }
    return (int)syscall(SYS_madvise, addr, len, advice);
}
"""

# Records, once armed, every file opened and every environment variable read.
RECORD_FILES_AND_ENVIRONMENT = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <fcntl.h>
#include <stdarg.h>
#include <stdio.h>
#include <string.h>
int armed;
char record[1 << 16];
static size_t used;
static void note(const char *kind, const char *what) {
    if (armed && what && used + strlen(kind) + strlen(what) + 2 < sizeof record)
        used += (size_t)sprintf(record + used, "%s %s\n", kind, what);
}
#define NEXT(name) ((__typeof__(&name))dlsym(RTLD_NEXT, #name))
#define OPEN(name, ...) { va_list ap; va_start(ap, flags); int mode = va_arg(ap, int); va_end(ap); \
    note("open", path); return NEXT(name)(__VA_ARGS__, flags, mode); }
int open(const char *path, int flags, ...) OPEN(open, path)
int open64(const char *path, int flags, ...) OPEN(open64, path)
int openat(int dir, const char *path, int flags, ...) OPEN(openat, dir, path)
int openat64(int dir, const char *path, int flags, ...) OPEN(openat64, dir, path)
FILE *fopen(const char *path, const char *mode) { note("open", path); return NEXT(fopen)(path, mode); }
FILE *fopen64(const char *path, const char *mode) { note("open", path); return NEXT(fopen64)(path, mode); }
char *getenv(const char *name) { note("env", name); return NEXT(getenv)(name); }
char *secure_getenv(const char *name) { note("env", name); return NEXT(secure_getenv)(name); }
"""


@pytest.fixture(scope="module")
def preload(tmp_path_factory):
    """Compiles a stand-in's C source into a library to preload; skips where no C compiler is."""
    compiler = shutil.which("gcc") or shutil.which("cc")
    if compiler is None or not LINUX:
        pytest.skip("needs a C compiler on Linux to build the preloaded stand-in")

    def build(name, source):
        folder = tmp_path_factory.mktemp(name)
        (folder / "shim.c").write_text(source)
        library = folder / "shim.so"
        subprocess.run([compiler, "-shared", "-fPIC", "-O1", "-o", str(library), str(folder / "shim.c"), "-ldl"],
                       check=True, capture_output=True)
        return str(library)
    return build


def preloading(shim, **variables):
    """The environment of a child that preloads `shim` after what is preloaded already (a
    sanitizer's runtime must stay first)."""
    preloads = " ".join(p for p in (os.environ.get("LD_PRELOAD", ""), shim) if p)
    return dict(os.environ, LD_PRELOAD=preloads, **variables)


@needs_clone
def test_where_wipe_on_fork_is_refused_a_raw_clone_in_a_reused_pid_repeats_nothing(preload):
    shim = preload("refuse_wipe", REFUSE_WIPE_ON_FORK)
    env = preloading(shim)
    refused = subprocess.run([sys.executable, "-c", "import ctypes, zelvor_core as z; z.generate_keypair(); "
                              "print(ctypes.c_int.in_dll(ctypes.CDLL(None), 'wipe_on_fork_refusals').value)"],
                             env=env, capture_output=True, text=True, timeout=60)
    assert refused.returncode == 0, refused.stderr
    assert int(refused.stdout) >= 1, "the stand-in refused nothing"
    for run in range(3):
        (p_key, p_nonce), (g_key, g_nonce) = draws_of_p_and_g("raw clone", env)
        assert p_key != g_key and p_nonce != g_nonce, "run %d repeated" % run


# ---- libcrypto reads no configuration -----------------------------------------------------------

# A configuration that leaves libcrypto with the null provider alone: nothing would compute.
NULL_PROVIDER_CONF = """
openssl_conf = openssl_init
[openssl_init]
providers = provider_sect
[provider_sect]
null = null_sect
[null_sect]
activate = 1
"""

# The calls that use libcrypto (hashing, key derivation, encryption, signing), with fixed inputs;
# prints what is deterministic.
LIBCRYPTO_CALLS = textwrap.dedent("""
    import zelvor_core as z
    key = "1f" * 32
    memory_key = z.derive_memory_key(key)
    pub = z.derive_public_key(key)
    sealed = z.encrypt_memory_content("text", memory_key)
    payload = z.encrypt_for_org("plain", pub, "aad")
    print(z.compute_action_hash("act"), memory_key.hex(), pub,
          z.decrypt_memory_content(sealed.ciphertext, sealed.nonce, memory_key),
          z.decrypt_for_org(payload, key, "aad"), z.sign_judge_action("j", "a", "c", "e", key, "%s"))
""" % RID)


def test_a_configuration_named_by_openssl_conf_changes_no_result(tmp_path):
    conf = tmp_path / "null.cnf"
    conf.write_text(NULL_PROVIDER_CONF)
    results = []
    for env in (dict(os.environ), dict(os.environ, OPENSSL_CONF=str(conf), OPENSSL_MODULES=str(tmp_path))):
        done = subprocess.run([sys.executable, "-c", LIBCRYPTO_CALLS], env=env, capture_output=True, text=True,
                              timeout=60)
        assert done.returncode == 0, done.stderr
        results.append(done.stdout)
    assert results[0] == results[1]
    words = results[0].split()
    memory_key = HKDF(hashes.SHA256(), 32, salt=None, info=MEMORY_LABEL).derive(bytes.fromhex("1f" * 32))
    assert words[1] == memory_key.hex()
    assert words[3:5] == ["text", "plain"]


# Shows the record so far between a child's steps (between markers, the stand-in disarmed meanwhile).
SHOW_RECORD = ("ctypes.c_int.in_dll(shim, 'armed').value = 0\n"
               "record = ctypes.string_at(ctypes.addressof(ctypes.c_char.in_dll(shim, 'record'))).decode()\n"
               "sys.stdout.write('\\f' + record + '\\f')\n"
               "ctypes.c_int.in_dll(shim, 'armed').value = 1\n")


def recorded(shim, env, *steps):
    """Runs `steps` (Python source each) one after the other in one child that preloads the
    recording stand-in, armed from the first step on; gives what each step opened and read, as
    lines "open PATH" and "env NAME"."""
    script = "import ctypes, sys\nshim = ctypes.CDLL(sys.argv[1])\nctypes.c_int.in_dll(shim, 'armed').value = 1\n"
    script += "".join(step + "\n" + SHOW_RECORD for step in steps)
    done = subprocess.run([sys.executable, "-c", script, shim], env=env, capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    totals = [""] + done.stdout.split("\f")[1::2]
    assert len(totals) == len(steps) + 1
    return [[line for line in total[len(before):].splitlines() if line.strip()]
            for before, total in zip(totals, totals[1:])]


def test_no_call_opens_a_file_or_reads_the_environment(preload, tmp_path):
    """From its import on, the module opens no file (no configuration of libcrypto's either) and
    reads no environment variable, not even those libcrypto reads at load. The one thing the
    import may bring that reads any is the system's C++ runtime, which the bundled libre2 needs:
    where the process has not loaded it yet, it reads what it reads when loaded alone
    (GLIBCXX_TUNABLES from GCC 13 on, to size its reserve for exceptions)."""
    shim = preload("record", RECORD_FILES_AND_ENVIRONMENT)
    env = preloading(shim, OPENSSL_CONF=str(tmp_path / "missing.cnf"), OPENSSL_ia32cap=":~0x20000000")
    (runtime,) = recorded(shim, env, "ctypes.CDLL('libstdc++.so.6')")
    imported, called = recorded(shim, env, "import zelvor_core", LIBCRYPTO_CALLS)
    module_dir = os.path.dirname(importlib.util.find_spec("zelvor_core").origin)

    def not_the_interpreters(record):
        """Leaves out what the interpreter itself opens and reads to import the module."""
        return [line for line in record if not (line.startswith("open ") and (
            line[5:].startswith(tuple(sys.path[1:] + [module_dir])) or not line[5:]))]
    assert [line for line in not_the_interpreters(imported) if line not in runtime] == []
    assert not_the_interpreters(called) == []
