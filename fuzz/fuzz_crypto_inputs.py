"""Signatures, keys and sealed payloads from outside: the judge's signature checks, the organisation
payload and memory-content decryption, mutated from valid inputs."""
import atheris

with atheris.instrument_imports():
    from values import EXPECTED, Draw, run

import zelvor_core as z

KEY = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721"
PUB = "032c8c31fc9f990c6b55e3865a184a4ce50e09481f2eaeb3e60ec1cea13a6ae645"
BODY = b'{"verdict":"safe","score":2}'
SIG = ("c7ab1efd7804495c37ab0fdf4c48e89bd7b51fe512ef0c193af07bbef17971e6"
       "336df5efa0be4e48d8c4e9e71f5dcad9decb1775d83168f800ef7e5174194fac")
DER_SIG = ("3045022100c7ab1efd7804495c37ab0fdf4c48e89bd7b51fe512ef0c193af07bbef17971e60220"
           "336df5efa0be4e48d8c4e9e71f5dcad9decb1775d83168f800ef7e5174194fac")
ORG_PRIV = "1f2e3d4c5b6a79880123456789abcdeffedcba98765432100f1e2d3c4b5a6978"
ORG_PUB = "02796d98a5fbe9fcf2533ec08e63474b5e41dff419c2171ce9e8a886c64458050e"
MEMORY_KEY = bytes.fromhex("e2fbfa853e8890d7eb6c65491484ef295290b00d90b192ce3e527e53409a536f")
MEMORY_CT = bytes.fromhex("ad05bdabad82502e98baf860daff6dba9791da39c84c56ca39376cd0704b0c3a92cfe4107f")
MEMORY_NONCE = bytes.fromhex("129619d8e004acbabc629665")
ORG_PAYLOAD = bytes.fromhex(
    "0102924f8a5f5a03bf0040c30a4946cb6b0e7ab4eb2119da47d6ac89b3699d20e66d7e2e148d8c2b6f25b1"
    "bf9c4bc5bffcb235dbb9b2404591cda67f9752f746cadcfae2854de1")
DOMAINS = ["toolcall", "verdict", "note", "policy", "raw"]


def mutated(draw, seed):
    """The seed with a few bytes changed, cut, repeated or inserted, or fresh bytes."""
    if draw.chance(10):
        return draw.raw(160)
    out = bytearray(seed)
    for _ in range(draw.fdp.ConsumeIntInRange(0, 3)):
        at = draw.fdp.ConsumeIntInRange(0, max(0, len(out) - 1))
        how = draw.fdp.ConsumeIntInRange(0, 3)
        if how == 0 and out:
            out[at] ^= 1 << draw.fdp.ConsumeIntInRange(0, 7)
        elif how == 1:
            del out[at:at + draw.fdp.ConsumeIntInRange(1, 40)]
        elif how == 2:
            out[at:at] = draw.raw(8)
        else:
            out += out[at:]
    return bytes(out)


def hex_text(draw, seed_hex):
    if draw.chance(15):
        return draw.text(140, surrogates=True)
    text = mutated(draw, bytes.fromhex(seed_hex)).hex() if draw.chance(50) else seed_hex
    if draw.chance(20):
        text = text.upper()
    if draw.chance(25):
        text = draw.pick(["0x", "0X", " ", "0x0x", "\u3000", "\n0x"]) + text + draw.pick(["", " ", "\t", "\u2029"])
    return text


def one_input(data):
    draw = Draw(data)
    mode = draw.fdp.ConsumeIntInRange(0, 2)
    try:
        if mode == 0:
            body = mutated(draw, BODY) if draw.chance(50) else BODY
            sig = hex_text(draw, draw.pick([SIG, DER_SIG]))
            key = hex_text(draw, PUB)
            if draw.chance(5):
                assert z.verify_judge_response_signature(body, None, key).reason == "missing X-Zelvor-Signature header"
                return
            check = z.verify_judge_response_signature(body, sig, key)
            assert check.ok is (check.reason is None)
            if check.ok:
                assert body == BODY, "a signature verified over another body"
            try:
                assert z.verify_signature(body, sig, key) is check.ok
            except ValueError:
                assert not check.ok
        elif mode == 1:
            payload = mutated(draw, ORG_PAYLOAD)
            key = hex_text(draw, ORG_PRIV) if draw.chance(20) else ORG_PRIV
            aad = "note-17" if draw.chance(80) else draw.text()
            domain = "note" if draw.chance(80) else draw.pick(DOMAINS + [draw.text()])
            text = z.decrypt_for_org(payload, key, aad, domain)
            assert (payload, text) == (ORG_PAYLOAD, "note text"), "a changed payload opened"
        else:
            ciphertext = mutated(draw, MEMORY_CT)
            nonce = mutated(draw, MEMORY_NONCE) if draw.chance(30) else MEMORY_NONCE
            key = mutated(draw, MEMORY_KEY) if draw.chance(10) else MEMORY_KEY
            text = z.decrypt_memory_content(ciphertext, nonce, key)
            assert (ciphertext, nonce, key, text) == (MEMORY_CT, MEMORY_NONCE, MEMORY_KEY, "remember: prefers tea")
    except EXPECTED:
        pass


if __name__ == "__main__":
    run(one_input)
