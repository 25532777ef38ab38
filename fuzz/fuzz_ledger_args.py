"""Key texts, chain identifiers and ledger arguments from outside: key loading, the argument checks
and query builders, and the signing and sealing functions, with texts and values of any shape."""
import atheris

with atheris.instrument_imports():
    from values import ALLOWED, Draw, run

import zelvor_core as z

KEY = "c9afa9d845ba75166b5c215767b1d6934e50c3db36e89b127b8a622b120f6721"
ORG_PUB = "02796d98a5fbe9fcf2533ec08e63474b5e41dff419c2171ce9e8a886c64458050e"
RID = "5A2F3C8E1B7D4096E0C1A3B5D7F9E2C4A6B8D0F1E3C5A7B9D2F4E6A8C0B1D3F5"
PUBKEY = "02" + "ab" * 32
QUERIES = ["build_get_active_memory_id_query", "build_get_recent_agent_memory_query",
           "build_get_active_agent_memory_query", "build_get_agent_memory_history_query",
           "build_get_agent_memory_rollback_history_query"]
KEY_READERS = ["is_valid_private_key", "derive_public_key", "load_agent", "derive_memory_key"]
DOMAINS = ["toolcall", "verdict", "note", "policy", "raw"]


def spelled(draw, hex_text):
    """A key-like text: the given one respelled, cut or changed, or any text."""
    if draw.chance(20):
        return draw.text(80, surrogates=True)
    text = hex_text.upper() if draw.chance(30) else hex_text
    if draw.chance(30):
        at = draw.fdp.ConsumeIntInRange(0, len(text))
        text = text[:at] + draw.text(4) + text[at + draw.fdp.ConsumeIntInRange(0, 3):]
    if draw.chance(30):
        text = draw.pick(["0x", "0X", " ", "0x0x", "0X0x", "\u3000", "\t0x"]) + text + draw.pick(["", " ", "\n"])
    return text


def texts(draw, count):
    return [draw.text(40, surrogates=True) if draw.chance(90) else draw.value() for _ in range(count)]


def one_input(data):
    draw = Draw(data)
    mode = draw.fdp.ConsumeIntInRange(0, 6)
    try:
        if mode == 0:
            text = spelled(draw, KEY)
            for name in KEY_READERS:
                try:
                    getattr(z, name)(text)
                except ALLOWED:
                    pass
        elif mode == 1:
            key = spelled(draw, PUBKEY)
            path = draw.text(40, surrogates=True) if draw.chance(90) else draw.value()
            getattr(z, draw.pick(QUERIES))(key, path if draw.chance(70) else None)
            z.build_get_agent_memory_by_id_query(key, draw.integer())
        elif mode == 2:
            sequence = lambda: draw.value() if draw.chance(40) else [draw.integer() for _ in range(12)]  # noqa: E731
            z.build_add_agent_memory_args(spelled(draw, PUBKEY), sequence(), sequence(), draw.integer(),
                                          draw.text(600) if draw.chance(90) else draw.value())
        elif mode == 3:
            z.build_rollback_agent_memory_args(spelled(draw, PUBKEY), draw.integer(), draw.text(64))
            for check, value in ((z.validate_agent_pubkey_hex, spelled(draw, PUBKEY)),
                                 (z.validate_file_path, draw.text(600)), (z.validate_rollback_reason, draw.text()),
                                 (z.validate_score, draw.integer()), (z.validate_memory_id, draw.integer()),
                                 (z.validate_memory_nonce, draw.raw(16)), (z.encrypted_length, draw.integer())):
                try:
                    check(value)
                except ALLOWED:
                    pass
        elif mode == 4:
            key, rid = spelled(draw, KEY), spelled(draw, RID)
            if draw.chance(50):
                z.sign_log_tool_call(*texts(draw, 5), key, rid)
            else:
                z.sign_judge_action(*texts(draw, 4), key, rid)
        elif mode == 5:
            domain = draw.pick(DOMAINS) if draw.chance(80) else draw.text()
            z.encrypt_for_org(draw.text(64, surrogates=True), spelled(draw, ORG_PUB), draw.text(), domain)
        else:
            args = texts(draw, 5) + [spelled(draw, ORG_PUB)]
            if draw.chance(50):
                z.build_encrypted_toolcall_args(*args)
            else:
                z.sign_encrypted_tool_call(*args, spelled(draw, KEY), spelled(draw, RID))
    except ALLOWED:
        pass


if __name__ == "__main__":
    run(one_input)
