"""Secrecy by parameter kind: the calls that clear the stack are exactly those that call_table lists
with a secret parameter or result, and the texts of the hash and redaction functions and key texts
that are not ASCII leave no piece behind. Each scenario runs in a child interpreter.
"""
import json
import os
import platform
import random
import subprocess
import sys
import textwrap

import pytest

import zelvor_core as z
from call_table import SECRET_CALLS, SECRET_PARAMETERS, call_with, published, taking
from test_plaintext_residue import child_with_texts, found_in_memory
from test_secret_handling import LINUX, read_regions

# In a thread of its own (whose stack is mapped whole), the child paints the stack below it, makes
# each published function's first call of call_table.CALLS and reports whether the paint below the
# call was overwritten with zeros.
PROBE_CHILD = """
    import ctypes, json, sys, threading
    import zelvor_core as z
    from call_table import CALLS, published

    libc = ctypes.CDLL(None)
    PAINT, KIB = 0xA5, 1024

    def stack_pointer():  # getcontext's saved RSP (x86-64 ucontext_t: gregs at 40, RSP is the 16th)
        context = ctypes.create_string_buffer(2048)
        assert libc.getcontext(context) == 0
        return int.from_bytes(context.raw[40 + 15 * 8:40 + 16 * 8], "little")

    def probe(name):
        args, kwargs = CALLS[name][0]
        sp = stack_pointer()
        ctypes.memset(sp - 72 * KIB, PAINT, 64 * KIB)
        try:
            getattr(z, name)(*args, **kwargs)
        except Exception:
            pass
        window = ctypes.string_at(sp - 36 * KIB, 24 * KIB)
        return window.count(0) == len(window)

    result = {}
    threading.stack_size(4 << 20)
    worker = threading.Thread(target=lambda: result.update({name: probe(name) for name in published()}))
    worker.start()
    worker.join()
    print(json.dumps(result))
"""


@pytest.mark.skipif(not LINUX or platform.machine() != "x86_64", reason="reads the stack pointer of x86-64 Linux")
@pytest.mark.skipif(bool(os.environ.get("ZELVOR_SANITIZED")), reason="the sanitizer keeps frames of its own")
def test_the_calls_that_clear_the_stack_are_those_with_a_secret_kind():
    """A call clears the stack below it exactly when call_table lists it with a secret parameter or
    result: adding a secret kind to a function's parameters is all it takes, and a small call such
    as validate_score does not pay for a clear."""
    done = subprocess.run([sys.executable, "-c", textwrap.dedent(PROBE_CHILD)], capture_output=True, text=True,
                          timeout=120, cwd=os.path.dirname(__file__))
    assert done.returncode == 0, done.stderr
    cleared = json.loads(done.stdout)
    assert set(cleared) == set(published())
    assert SECRET_CALLS <= set(cleared)
    assert sorted(name for name, yes in cleared.items() if yes) == sorted(SECRET_CALLS)


# The child reads its texts as code points XOR 0x5A5A (so that no plain copy sits in its input
# buffers), makes the call three times, drops the results and wipes its strs (and any str result),
# then waits while the parent reads its memory.
TEXT_CHILD = """
    import ctypes, gc, json, os, sys
    import zelvor_core as z

    def wipe(obj):
        if isinstance(obj, str) and len(obj) > 1:
            top = max(map(ord, obj))
            width = 1 if top < 0x100 else 2 if top < 0x10000 else 4
            size = len(obj) * width
            ctypes.memset(id(obj) + sys.getsizeof(obj) - size - width, 0, size)

    name, count = sys.argv[1], int(sys.argv[2])
    lines = [sys.stdin.buffer.readline() for _ in range(count)]
    texts = ["".join(map(chr, (int(c) ^ 0x5A5A for c in line.split()))) for line in lines]
    del lines
    for _ in range(3):
        try:
            result = getattr(z, name)(*texts)
        except ValueError:
            result = None
        if hasattr(result, "redacted"):
            redacted = result.redacted
            wipe(redacted)
            del redacted
        wipe(result)
        del result
    os.write(1, b"stack\\n")  # the parent reads the stack before anything else runs on it
    os.read(0, 1)
    for text in texts:
        wipe(text)
    del texts
    gc.collect()
    sys.stdout.write("ready\\n")
    sys.stdout.flush()
    sys.stdin.readline()
"""


def leftovers(name, texts, needles, keyed=None):
    """Runs `name` in a child on the texts (or, with `keyed`, on its first call with the key put in);
    returns the needles found on the child's stack right after the calls, or anywhere in its
    writable memory once it has wiped its own copies."""
    script = TEXT_CHILD
    if keyed is not None:
        args = call_with(name, **{p: "KEY" for p, kind in SECRET_PARAMETERS[name].items() if kind == "private key"})
        script = script.replace("getattr(z, name)(*texts)", "getattr(z, name)(*%r)" % (args,)).replace(
            "'KEY'", "texts[0]")
    child = child_with_texts(script, [name, str(len(texts))], texts)
    try:
        line = child.stdout.readline()
        assert line == b"stack\n", child.stderr.read().decode()
        try:
            found = {n for chunk in read_regions(child.pid, "[stack]") for n in needles if n in chunk}
            child.stdin.write(b"g")
            child.stdin.flush()
            line = child.stdout.readline()
            assert line == b"ready\n", child.stderr.read().decode()
            found |= found_in_memory(child.pid, needles)
        except PermissionError:
            pytest.skip("cannot read another process's memory here")
        return found
    finally:
        child.stdin.close()
        child.wait(timeout=30)


def secret_word(rng, alphabet):
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789"
    word = "".join(rng.choice(letters) for _ in range(51))
    return word if alphabet == "ascii" else word[:25] + "\u00e9\u6f22" + word[25:]


def pieces(secret):
    """Every 16-byte piece of the secret's UTF-8, at every offset."""
    data = secret.encode()
    return [data[i:i + 16] for i in range(len(data) - 15)]


def texts_for(name, secret, alphabet):
    """The call's texts, each carrying the secret."""
    wide = " \u00e9\u6f22 " if alphabet == "wide" else " "
    event = json.dumps({"task_id": 1, "tool_name": "Bash", "args": {"cmd": secret + "\t/"}}, ensure_ascii=False)
    if name in ("normalize_action_for_hash", "compute_action_hash"):
        return [event]
    if name == "compute_claim_hash":
        return [" tool " + secret, event, secret + " context ", '{"arg": "%s"}' % secret]
    if name == "redact_secrets":
        return ["the key is%spassword=%s and more text%s" % (wide, secret, wide)]
    return ["does this hold a secret?%spassword=%s" % (wide, secret)]


memory_scan = pytest.mark.skipif(not LINUX, reason="reads /proc/<pid>/mem")
unsanitized = pytest.mark.skipif(bool(os.environ.get("ZELVOR_SANITIZED")),
                                 reason="the sanitizer's allocator and shadow memory are terabytes of mappings")


@memory_scan
@unsanitized
@pytest.mark.parametrize("alphabet", ["ascii", "wide"])
@pytest.mark.parametrize("name", taking("text"))
def test_no_piece_of_a_secret_text_stays_in_memory(name, alphabet):
    """The claim and action hashes, the canonical action and the redaction functions: once the caller
    has wiped its texts (and the str results), no 16-byte piece of the secret is anywhere in the
    process's writable memory: not in freed copies, not on the stack."""
    # A credential the redaction patterns know is ASCII: there the wide characters are around it.
    secret = secret_word(random.Random(os.urandom(16)), "ascii" if name == "redact_secrets" else alphabet)
    found = leftovers(name, texts_for(name, secret, alphabet), pieces(secret))
    assert found == set()


@memory_scan
@unsanitized
@pytest.mark.parametrize("mark", ["\ufeff", "\u00a0"], ids=["byte-order mark", "no-break space"])
@pytest.mark.parametrize("name", taking("private key"))
def test_a_key_text_that_is_not_ascii_leaves_no_digits_behind(name, mark):
    """A key with a byte-order mark before it or a no-break space after it: the module's own encoder
    reads it, and no 16 digits of it are left anywhere once the caller has wiped its str."""
    digits = os.urandom(32).hex()
    key = mark + digits if mark == "\ufeff" else digits + mark
    needles = [digits[i:i + 16].encode() for i in range(0, 49)] + [digits[i:i + 16].upper().encode()
                                                                     for i in range(0, 49, 16)]
    assert leftovers(name, [key], needles, keyed=True) == set()


def test_a_key_text_that_is_not_ascii_gives_the_results_of_its_ascii_form():
    """The module's own encoder reads such keys as the interpreter's would: the no-break space is
    trimmed where white space is, and the byte-order mark is a character like any other."""
    digits = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721"
    assert z.load_agent(digits + "\u00a0").pubkey == z.derive_public_key(digits)
    assert z.derive_memory_key("\u00a0" + digits + "\u2003") == z.derive_memory_key(digits)
    assert not z.is_valid_private_key("\ufeff" + digits[1:])
    for call in (lambda k: z.load_agent(k), lambda k: z.derive_public_key(k), lambda k: z.derive_memory_key(k)):
        with pytest.raises(ValueError):
            call("\ufeff" + digits)
    with pytest.raises(ValueError, match="Invalid character"):
        z.decrypt_for_org(bytes([1]) + bytes.fromhex(z.derive_public_key(digits)) + bytes(28), "\u00e9" * 64, "")
