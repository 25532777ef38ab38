"""Plaintexts handed in for encryption: what memory keeps of them (nothing, once the caller has wiped
its own str; each scenario runs in a child interpreter whose writable memory the test then reads),
and the error for a str without UTF-8 form.
"""
import json
import os
import random
import subprocess
import sys
import textwrap

import pytest

import oracles
from call_table import taking
import zelvor_core as z
from test_secret_handling import LINUX, RID, read_regions

# The child reads each plaintext as code points XOR 0x5A5A (so no plain copy sits in its input
# buffers) and builds the str in one allocation; it makes the call three times, drops the results,
# wipes its strs and waits while the parent reads its memory.
PLAINTEXT_CHILD = """
    import ctypes, gc, json, sys
    import zelvor_core as z

    def wipe(text):  # a compact str: its characters end the object, before a NUL
        width = 1 if max(map(ord, text)) < 0x100 else 2 if max(map(ord, text)) < 0x10000 else 4
        size = len(text) * width
        ctypes.memset(id(text) + sys.getsizeof(text) - size - width, 0, size)

    name, given = sys.argv[1], json.loads(sys.argv[2])
    texts = ["".join(map(chr, (int(c) ^ 0x5A5A for c in sys.stdin.readline().split()))) for _ in range(3)]
    action, context, tool_args = texts
    calls = {
        "encrypt_memory_content": lambda: z.encrypt_memory_content(action, bytes(range(32))),
        "encrypt_for_org": lambda: z.encrypt_for_org(action, given["pub"], "aad", "note"),
        "build_encrypted_toolcall_args":
            lambda: z.build_encrypted_toolcall_args("id", action, context, "tool", tool_args, given["pub"]),
        "sign_encrypted_tool_call":
            lambda: z.sign_encrypted_tool_call("id", action, context, "tool", tool_args, given["pub"], given["key"],
                                               given["rid"]),
    }
    for _ in range(3):
        result = calls[name]()
        del result
    for text in texts:
        wipe(text)
    del text, texts, action, context, tool_args
    gc.collect()
    sys.stdout.write("ready\\n")
    sys.stdout.flush()
    sys.stdin.readline()
"""

def found_in_memory(pid, needles):
    """The needles that occur anywhere in the child's writable memory, its stack included."""
    with open("/proc/%d/maps" % pid) as maps:
        names = {fields[5] if len(fields) > 5 else "" for fields in map(str.split, maps)}
    found = set()
    for name in names:
        for chunk in read_regions(pid, name):
            found.update(n for n in needles if n in chunk)
    return found


CALLS = taking("plaintext")


def child_with_texts(script, args, texts):
    """A child interpreter running `script` with `args`, handed the texts on its standard input as
    code points XOR 0x5A5A, a text to a line."""
    child = subprocess.Popen([sys.executable, "-c", textwrap.dedent(script)] + args, stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE)
    for text in texts:
        child.stdin.write(" ".join(str(ord(c) ^ 0x5A5A) for c in text).encode() + b"\n")
    child.stdin.flush()
    return child


def secret_text(size, alphabet, rng):
    """About `size` UTF-8 bytes of random text: ASCII letters only, or runs of 30 letters between
    wider characters (so that a buffer grown through wider forms would leave a run behind)."""
    letters = "abcdefghijklmnopqrstuvwxyzABCDEFGHIJKLMNOPQRSTUVWXYZ0123456789 "
    wide = "\u00e9\u00df\u03a9\u20ac\u6f22\U0001f600"
    out = ""
    while len(out.encode()) < size:
        out += "".join(rng.choice(letters) for _ in range(30))
        if alphabet == "wide":
            out += rng.choice(wide)
    return out


def windows(text, form="utf-8"):
    """Three 24-byte pieces of the text's encoded form: its start, middle and end."""
    data = text.encode(form)
    return [data[at:at + 24] for at in (0, len(data) // 2, len(data) - 24)]


@pytest.mark.skipif(not LINUX, reason="reads /proc/<pid>/mem")
@pytest.mark.skipif(bool(os.environ.get("ZELVOR_SANITIZED")),
                    reason="the sanitizer's allocator and shadow memory are terabytes of mappings")
@pytest.mark.parametrize("size", [200, 2000])
@pytest.mark.parametrize("alphabet", ["ascii", "wide"])
@pytest.mark.parametrize("call", CALLS)
def test_no_copy_of_a_plaintext_stays_in_memory(call, alphabet, size):
    """The converter's copy, the claim hash's JSON work (the action is a structured event whose
    secret has an escape to decode) and the sealing leave no piece of the action, the context or
    the tool arguments, in UTF-8 or as 32-bit code points."""
    rng = random.Random(os.urandom(16))
    secret_a, secret_b = secret_text(size // 2, alphabet, rng), secret_text(size // 2, alphabet, rng)
    action = json.dumps({"task_id": 1, "args": {"text": secret_a + "\n" + secret_b}}, ensure_ascii=False)
    texts = [action, secret_text(size, alphabet, rng), secret_text(size, alphabet, rng)]
    needles = {"action": windows(action) + [(secret_a[-12:] + "\n" + secret_b[:12]).encode()],
               "context": windows(texts[1]), "tool arguments": windows(texts[2])}
    if alphabet == "wide":
        for name, text in zip(needles, texts):
            needles[name] += windows(text, "utf-32-le")
    key = oracles.private_key(int.from_bytes(os.urandom(31), "big") + 1)
    given = {"pub": oracles.compressed(key.public_key()).hex(), "key": "11" * 32, "rid": RID}

    child = child_with_texts(PLAINTEXT_CHILD, [call, json.dumps(given)], texts)
    try:
        line = child.stdout.readline()
        assert line == b"ready\n", child.stderr.read().decode()
        try:
            found = found_in_memory(child.pid, [n for pieces in needles.values() for n in pieces])
        except PermissionError:
            pytest.skip("cannot read another process's memory here")
    finally:
        child.stdin.close()
        child.wait(timeout=30)
    left = ["%s piece %d" % (name, i) for name, pieces in needles.items() for i, n in enumerate(pieces) if n in found]
    assert left == []


@pytest.mark.parametrize("text", ["ab\ud800cd", "\u00e9\ud800\udc00x", "\udfff", "\U0001f600" * 3 + "\ud801"])
def test_a_plaintext_without_utf8_form_raises_the_interpreters_error(text):
    """The plaintexts' own encoder raises what str.encode raises: class, message, positions, object."""
    with pytest.raises(UnicodeEncodeError) as expected:
        text.encode()
    pub = oracles.compressed(oracles.private_key(5).public_key()).hex()
    for call in (lambda: z.encrypt_memory_content(text, bytes(32)), lambda: z.encrypt_for_org(text, pub, "aad"),
                 lambda: z.build_encrypted_toolcall_args("id", "a", text, "tool", "{}", pub)):
        with pytest.raises(UnicodeEncodeError) as raised:
            call()
        assert (str(raised.value), raised.value.start, raised.value.end) == \
            (str(expected.value), expected.value.start, expected.value.end)
        assert raised.value.object is text
