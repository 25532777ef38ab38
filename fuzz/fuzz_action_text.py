"""Action texts read as JSON for the canonical action text, and the action and claim hashes."""
import hashlib

import atheris

with atheris.instrument_imports():
    from values import EXPECTED, run

import zelvor_core as z

SEEDS = [
    b'{"session_id":"s1","tool_name":"Bash","args":{"b":1,"a":2}}',
    b' \n{ "task_id" : 1 ,\t"args" : [ 1 , 2.50, -0.0, 1e400, "\\ud83d\\ude00" ] }\r\n',
    b'{"turn_id":null,"tool_name":{"x":[true,false,null]},"args":{"k":"\\u0000\\n","k":2}}',
    b'{"api_request_id":"r","tool_call_id":"t","args":' + b"[" * 130 + b"]" * 130 + b"}",
    b'[{"session_id":1,"args":1}]',
    b"  ls -la\n",
]


def one_input(data):
    # A leading 0xff asks for lone surrogates, which no text parameter accepts.
    action = data[1:].decode("utf-8", "surrogateescape") if data[:1] == b"\xff" else data.decode("utf-8", "replace")
    try:
        canonical = z.normalize_action_for_hash(action)
    except EXPECTED:
        assert any("\ud800" <= ch <= "\udfff" for ch in action)
        return
    assert z.compute_action_hash(action) == hashlib.sha256(canonical.encode()).hexdigest()
    parts = canonical.split("\x00", 3) + ["", "", ""]
    claim = z.compute_claim_hash(*parts[:4])
    assert len(claim) == 64


if __name__ == "__main__":
    run(one_input, SEEDS)
