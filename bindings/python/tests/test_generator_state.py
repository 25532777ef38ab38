"""The per-thread random generator: its stream against an independent ChaCha20, and where its state
lives. A preloaded stand-in for getrandom hands the generator seeds the test chose, so that every
draw can be worked out with `cryptography`'s ChaCha20; each scenario runs in a child interpreter.
"""
import json
import os
import subprocess
import sys
import textwrap

import pytest
from cryptography.hazmat.primitives.ciphers import Cipher, algorithms

import oracles
from test_secret_handling import LINUX, preload, preloading, writable_regions  # noqa: F401 (a fixture)

RESEED = 64 * 1024
SEED = 48  # key, then the 32-bit block counter and the 96-bit nonce

# Once armed, getrandom hands out the bytes of `source` in order and counts its calls.
CHOSEN_ENTROPY = r"""
#define _GNU_SOURCE
#include <dlfcn.h>
#include <string.h>
#include <sys/types.h>
int armed;
int calls;
unsigned char source[1 << 16];
static size_t used;
ssize_t getrandom(void *buf, size_t len, unsigned flags) {
    if (!armed || used + len > sizeof source)
        return ((ssize_t (*)(void *, size_t, unsigned))dlsym(RTLD_NEXT, "getrandom"))(buf, len, flags);
    memcpy(buf, source + used, len);
    used += len;
    calls++;
    return (ssize_t)len;
}
"""


class Model:
    """The generator as its draws are fixed: a ChaCha20 keystream per seed, whose bytes after each
    draw are the next seed (key and IV); a fresh seed from the operating system after every 64 KiB."""

    def __init__(self, seeds):
        self.seeds = iter(seeds)
        self.seed = None
        self.produced = 0
        self.reseeds = 0

    def draw(self, n):
        out = b""
        while n:
            if self.seed is None or self.produced >= RESEED:
                self.seed, self.produced = next(self.seeds), 0
                self.reseeds += 1
            chunk = min(n, RESEED - self.produced)
            stream = Cipher(algorithms.ChaCha20(self.seed[:32], self.seed[32:]), mode=None).encryptor().update(
                bytes(chunk + SEED))
            out += stream[:chunk]
            self.seed = stream[chunk:]
            self.produced += chunk
            n -= chunk
        return out


# The child arms the stand-in with the seeds on its standard input, then makes the calls named on
# its command line and prints, per call, the draws it can see: a nonce, or the 32-byte key of a
# key pair, or a payload's ephemeral public key and nonce.
STREAM_CHILD = """
    import ctypes, json, sys
    import zelvor_core as z
    shim = ctypes.CDLL(sys.argv[1])
    seeds = bytes.fromhex(sys.stdin.readline())
    ctypes.memmove(ctypes.addressof(ctypes.c_char.in_dll(shim, "source")), seeds, len(seeds))
    org_pub = sys.argv[3]
    ctypes.c_int.in_dll(shim, "armed").value = 1
    seen = []
    for name in json.loads(sys.argv[2]):
        if name == "nonce":
            seen.append(z.encrypt_memory_content("x", bytes(32)).nonce.hex())
        elif name == "keypair":
            seen.append(z.generate_keypair().priv_key)
        elif name == "payload":
            payload = z.encrypt_for_org("x", org_pub, "aad")
            seen.append(payload[1:34].hex() + " " + payload[34:46].hex())
        elif name == "verify":
            z.verify_signature(b"body", "11" * 64, org_pub)
            seen.append("")
    ctypes.c_int.in_dll(shim, "armed").value = 0
    print(json.dumps({"seen": seen, "calls": ctypes.c_int.in_dll(shim, "calls").value}))
    sys.stdout.flush()
    if len(sys.argv) > 4:  # waits while the parent reads its memory
        sys.stdin.readline()
"""

ORG = oracles.private_key(0x5EED)
ORG_PUB = oracles.compressed(ORG.public_key()).hex()


def expected(model, name):
    """What the call shows of its draws, by the model: (shown text, draws in order)."""
    if name == "nonce":
        return model.draw(12).hex()
    if name == "keypair":  # the blinding of a fresh context, then the key
        model.draw(32)
        return model.draw(32).hex()
    if name == "payload":  # blinding, ephemeral key, the agreement's blinding, nonce
        model.draw(32)
        ephemeral = int.from_bytes(model.draw(32), "big")
        model.draw(32)
        nonce = model.draw(12)
        return oracles.compressed(oracles.private_key(ephemeral).public_key()).hex() + " " + nonce.hex()
    if name == "verify":  # a check blinds its context too
        model.draw(32)
        return ""
    raise ValueError(name)


def run_stream(shim, seeds, calls, wait=False):
    args = [sys.executable, "-c", textwrap.dedent(STREAM_CHILD), shim, json.dumps(calls), ORG_PUB]
    child = subprocess.Popen(args + (["wait"] if wait else []), env=preloading(shim), stdin=subprocess.PIPE,
                             stdout=subprocess.PIPE, stderr=subprocess.PIPE, text=True)
    child.stdin.write(b"".join(seeds).hex() + "\n")
    child.stdin.flush()
    line = child.stdout.readline()
    assert line, child.stderr.read()
    return child, json.loads(line)


linux_only = pytest.mark.skipif(not LINUX, reason="preloads a stand-in for Linux's getrandom")


def seeds_with_counter(*counters):
    """Random seeds whose 32-bit block counters (little-endian, after the key) are those given."""
    return [os.urandom(32) + c.to_bytes(4, "little") + os.urandom(12) for c in counters]


@linux_only
@pytest.mark.parametrize("counters", [(7, 9), (0xFFFFFFFF, 0xFFFFFFF0)], ids=["counter low", "counter wraps"])
def test_every_draw_is_the_chacha20_stream_that_the_last_draw_left(preload, counters):
    """Nonces, keys and payloads, across the reseed after 64 KiB, are what an independent ChaCha20
    gives from the seeds; a counter that wraps carries into the nonce's first word, as OpenSSL's
    ChaCha20 does."""
    shim = preload("chosen_entropy", CHOSEN_ENTROPY)
    seeds = seeds_with_counter(*counters)
    # 5,461 nonces fill 65,532 bytes: the next nonce takes 4 bytes of the first seed's stream and 8
    # of the second's.
    calls = ["nonce", "keypair", "payload", "verify", "nonce"] + ["nonce"] * 5440 + ["payload", "keypair", "nonce"]
    child, got = run_stream(shim, seeds, calls)
    child.wait(timeout=30)
    model = Model(seeds)
    want = [expected(model, name) for name in calls]
    assert model.reseeds == 2
    assert got["calls"] == 2
    mismatches = [(i, name) for i, (name, a, b) in enumerate(zip(calls, got["seen"], want)) if a != b]
    assert mismatches == []


def seed_pieces(seed):
    """The next key and IV as the process could hold them: the bytes and the 32-bit words."""
    return {"key": [seed[:16], seed[16:32]], "iv": [seed[32:48]]}


@linux_only
@pytest.mark.skipif(bool(os.environ.get("ZELVOR_SANITIZED")),
                    reason="the sanitizer's allocator and shadow memory are terabytes of mappings")
@pytest.mark.parametrize("last", ["nonce", "payload", "keypair", "verify"])
def test_the_next_seed_is_only_in_the_generators_page(preload, last):
    """After a nonce draw, an organisation encryption, a key pair or a signature check, the
    generator's next key and IV are in one page of their own and nowhere else in writable memory."""
    shim = preload("chosen_entropy", CHOSEN_ENTROPY)
    seeds = seeds_with_counter(3)
    calls = ["nonce", "payload", "nonce", last]
    child, got = run_stream(shim, seeds, calls, wait=True)
    try:
        model = Model(seeds)
        assert got["seen"] == [expected(model, name) for name in calls]
        needles = seed_pieces(model.seed)
        where = {}
        try:
            with open("/proc/%d/mem" % child.pid, "rb", buffering=0) as mem:
                for start, end in writable_regions(child.pid):
                    try:
                        mem.seek(start)
                        data = mem.read(end - start)
                    except OSError:
                        continue
                    for name, pieces in needles.items():
                        if any(p in data for p in pieces):
                            where.setdefault(name, []).append(end - start)
        except PermissionError:
            pytest.skip("cannot read another process's memory here")
    finally:
        child.stdin.close()
        child.wait(timeout=30)
    assert where == {"key": [4096], "iv": [4096]}
