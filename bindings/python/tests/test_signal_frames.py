"""Signals delivered during calls that handle a secret: the kernel writes every register into a frame
on the thread's stack, below the call's own frames. After each call the stack holds no key, shared
point, AES key, signing nonce or plaintext of it, with a 20 microsecond timer (a Python handler or
one of C) and with a free-running 1 kHz timer such as a sampling profiler sets.

Each scenario runs in a child interpreter that reads its own stack after every call.
"""
import json
import os
import subprocess
import sys
import textwrap

import pytest
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.ciphers.aead import AESGCM
from cryptography.hazmat.primitives.kdf.hkdf import HKDF

import oracles
from test_secret_handling import (LINUX, MEMORY_LABEL, RID, agreement_secrets, key_text_forms, needles_of, preload,  # noqa: F401
                                  scalar_forms, signing_nonces)

# A handler of C that does nothing, for the timer's signal.
C_HANDLER = r"""
#include <signal.h>
#include <string.h>
static void nothing(int sig) { (void)sig; }
int install(int sig) {
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = nothing;
    action.sa_flags = SA_RESTART;
    return sigaction(sig, &action, 0);
}
"""

# The child reads the key with every byte XOR 0x40, sets the timer, makes the call `count` times and
# after each one searches its own stack for the needles; it prints the calls after which one was
# found, and which.
SIGNAL_CHILD = """
    import ctypes, json, signal, sys
    import zelvor_core as z

    def wipe(obj):
        if isinstance(obj, (bytes, str)) and len(obj) > 1:
            width = 1 if isinstance(obj, bytes) or max(map(ord, obj)) < 0x100 else 4
            size = len(obj) * width
            ctypes.memset(id(obj) + sys.getsizeof(obj) - size - width, 0, size)

    name, handler, period, count = sys.argv[1], sys.argv[2], float(sys.argv[3]), int(sys.argv[4])
    given = json.loads(sys.argv[5])
    needles = [bytes.fromhex(n) for n in json.loads(sys.stdin.buffer.readline())]
    line = bytearray(sys.stdin.buffer.readline().strip())
    for i in range(len(line)):
        line[i] ^= 0x40
    key = line.decode()
    ctypes.memset((ctypes.c_char * len(line)).from_buffer(line), 0, len(line))
    payload = bytes.fromhex(given["payload"])
    sealed, nonce = bytes.fromhex(given["memory_sealed"]), bytes.fromhex(given["memory_nonce"])
    memory_key = bytes.fromhex(given["memory_key"])
    calls = {
        "derive_memory_key": lambda: z.derive_memory_key(key),
        "load_agent": lambda: z.load_agent(key),
        "decrypt_for_org": lambda: z.decrypt_for_org(payload, key, "aad"),
        "decrypt_memory_content": lambda: z.decrypt_memory_content(sealed, nonce, memory_key),
        "sign_judge_action": lambda: z.sign_judge_action("j", "a", "c", "e", key, given["rid"]),
        "sign_log_tool_call": lambda: z.sign_log_tool_call("id", "a", "c", "t", "{}", key, given["rid"]),
    }
    call = calls[name]
    with open("/proc/self/maps") as maps:
        for row in maps:
            if row.rstrip().endswith("[stack]"):
                start, end = (int(x, 16) for x in row.split()[0].split("-"))
    if handler == "python":
        signal.signal(signal.SIGALRM, lambda *_: None)
    else:
        assert ctypes.CDLL(handler).install(signal.SIGALRM) == 0
    signal.setitimer(signal.ITIMER_REAL, period, period)
    found = []
    for i in range(count):
        result = call()
        if hasattr(result, "privkey"):
            result = None
        wipe(result)
        del result
        stack = ctypes.string_at(start, end - start)
        hits = [j for j, needle in enumerate(needles) if needle in stack]
        del stack
        if hits:
            found.append([i, hits])
    signal.setitimer(signal.ITIMER_REAL, 0)
    print(json.dumps(found))
"""


@pytest.fixture(scope="module")
def secrets():
    """A private key, what each call works out from it, and the inputs the child needs."""
    secret = int.from_bytes(os.urandom(32), "big") % (oracles.GROUP_ORDER - 1) + 1
    org = oracles.private_key(secret)
    raw = secret.to_bytes(32, "big")
    plaintext = ("%s caf\u00e9 %s" % (os.urandom(12).hex(), os.urandom(12).hex())).encode()
    payload = oracles.ecies_seal(plaintext, oracles.compressed(org.public_key()), "aad", "raw")
    memory_key = HKDF(hashes.SHA256(), 32, salt=None, info=MEMORY_LABEL).derive(raw)
    memory_nonce = os.urandom(12)
    given = {"payload": payload.hex(), "memory_key": memory_key.hex(), "memory_nonce": memory_nonce.hex(),
             "memory_sealed": AESGCM(memory_key).encrypt(memory_nonce, plaintext, None).hex(), "rid": RID}
    key = {"private key": dict(scalar_forms(raw), **key_text_forms(raw))}
    plain = {"plaintext": {"UTF-8": [plaintext[:16], plaintext[16:32], plaintext[-16:]]}}
    import zelvor_core as z
    signed = {"sign_judge_action": z.sign_judge_action("j", "a", "c", "e", raw.hex(), RID),
              "sign_log_tool_call": z.sign_log_tool_call("id", "a", "c", "t", "{}", raw.hex(), RID)}
    named = {
        "derive_memory_key": dict(key, **{"memory key": scalar_forms(memory_key)}),
        "load_agent": key,
        "decrypt_for_org": dict(key, **plain, **agreement_secrets(org, payload[1:34])),
        "decrypt_memory_content": dict(plain, **{"memory key": scalar_forms(memory_key)}),
    }
    for name, tx_hex in signed.items():  # deterministic signing: the same nonce in every call
        named[name] = dict(key, **signing_nonces(tx_hex, secret))
    return raw.hex(), given, {name: needles_of(n) for name, n in named.items()}


def calls_leaving_secrets(call, handler, period, count, secrets):
    key_hex, given, needles = secrets
    names = list(needles[call])
    done = subprocess.run(
        [sys.executable, "-c", textwrap.dedent(SIGNAL_CHILD), call, handler, str(period), str(count), json.dumps(given)],
        input=(json.dumps([needles[call][n].hex() for n in names]) + "\n").encode()
        + bytes(b ^ 0x40 for b in key_hex.encode()) + b"\n", capture_output=True, timeout=600)
    assert done.returncode == 0, done.stderr.decode()
    return [(i, [names[j] for j in hits]) for i, hits in json.loads(done.stdout)]


needs_linux = pytest.mark.skipif(not LINUX, reason="reads /proc/self/maps for the stack")
unsanitized = pytest.mark.skipif(bool(os.environ.get("ZELVOR_SANITIZED")),
                                 reason="the sanitizer keeps frames of its own")
SIGNED_CALLS = ["decrypt_for_org", "derive_memory_key", "load_agent", "decrypt_memory_content", "sign_judge_action",
                "sign_log_tool_call"]


@needs_linux
@unsanitized
@pytest.mark.parametrize("handler", ["python", "c"])
@pytest.mark.parametrize("call", SIGNED_CALLS)
def test_a_20_microsecond_timer_leaves_no_secret_on_the_stack(call, handler, secrets, preload):
    library = preload("c_handler", C_HANDLER) if handler == "c" else handler
    assert calls_leaving_secrets(call, library, 20e-6, 300, secrets) == []


@needs_linux
@unsanitized
@pytest.mark.parametrize("call", ["derive_memory_key", "decrypt_for_org"])
def test_a_free_running_1_khz_timer_leaves_no_secret_on_the_stack(call, secrets):
    count = 20000 if call == "derive_memory_key" else 3000
    assert calls_leaving_secrets(call, "python", 1e-3, count, secrets) == []


@pytest.mark.skipif(bool(os.environ.get("ZELVOR_SANITIZED")), reason="the sanitizer's frames need a larger stack")
def test_the_clear_stays_within_a_small_thread_stack():
    """A thread with the smallest stack the interpreter allows makes secret calls: the clear at their
    end reaches no further than the stack goes (the call runs in a child, so that a fault fails
    this test only)."""
    script = textwrap.dedent("""
        import threading, zelvor_core as z
        key = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721"
        out = []
        threading.stack_size(32 * 1024)
        worker = threading.Thread(target=lambda: out.append(
            (z.load_agent(key).pubkey, z.derive_memory_key(key).hex(), z.redact_secrets("password=Sup3rSecretValu3"))))
        worker.start()
        worker.join()
        print(out[0][0] == z.derive_public_key(key), out[0][1] == z.derive_memory_key(key).hex())
    """)
    done = subprocess.run([sys.executable, "-c", script], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    assert done.stdout.split() == ["True", "True"]
