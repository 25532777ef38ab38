"""Canonical action texts, the action hash and the claim hash, checked against json and hashlib."""
import hashlib
import json
import time

import pytest
from hypothesis import given, settings
from hypothesis import strategies as st

import zelvor_core as z
from conftest import assert_note, peak_memory

IDENTIFIERS = ["session_id", "task_id", "tool_call_id", "turn_id", "api_request_id"]
# The characters with the Unicode White_Space property.
WHITE_SPACE = "\t\n\x0b\x0c\r \x85\xa0\u1680" + "".join(map(chr, range(0x2000, 0x200B))) + "\u2028\u2029\u202f\u205f\u3000"


def sha256_hex(text):
    return hashlib.sha256(text.encode("utf-8")).hexdigest()


def compact(value):
    return json.dumps(value, ensure_ascii=False, separators=(",", ":"), sort_keys=True)


def structured(args_text, tool_name_text="null"):
    return '{"tool_name":%s,"args":%s}' % (tool_name_text, args_text)


@pytest.mark.parametrize(
    "action, canonical",
    [
        ("", ""),
        (" \t\r\n ", ""),
        ("\u3000\u2029\x85", ""),
        ("  ls -la\n", "ls -la"),
        ("\u00a0ls  -la\u202f", "ls  -la"),
        ("\u200bls\x1c", "\u200bls\x1c"),  # neither is White_Space
        ('{"args":{"x":1}}', '{"args":{"x":1}}'),
        ('{"session_id":"s"}', '{"session_id":"s"}'),
        ('{ "args" : 1 }', '{ "args" : 1 }'),
        ('{"Session_id":1,"args":1}', '{"Session_id":1,"args":1}'),
        ('[{"session_id":1,"args":1}]', '[{"session_id":1,"args":1}]'),
        ('"text"', '"text"'),
        (" 42 ", "42"),
        ('{"session_id":1,"args":1} {}', '{"session_id":1,"args":1} {}'),
        ('{"session_id":1,"args":1}x', '{"session_id":1,"args":1}x'),
        ('{"session_id":1,"args":1,}', '{"session_id":1,"args":1,}'),
        ('{"turn_id":null,"args":null}', structured("null")),
        (' \n{ "task_id" : 1 ,\t"args" : [ 1 , 2 ] }\r\n', structured("[1,2]")),
        ('{"task_id":1,"tool_name":7,"args":1}', structured("1", "7")),
        ('{"task_id":1,"tool_name":{"b":1, "a":[1, true]},"args":1}', structured("1", '{"a":[1,true],"b":1}')),
        ('{"session_id":"s1","tool_name":"Bash","args":{"command":"ls","a":1}}',
         '{"tool_name":"Bash","args":{"a":1,"command":"ls"}}'),
        ('{"task_id":1,"args":{"b":1,"a":2,"Z":3,"é":4,"~":5}}', structured('{"Z":3,"a":2,"b":1,"~":5,"é":4}')),
        ('{"task_id":1,"args":1,"args":2}', structured("2")),
        ('{"task_id":1,"args":{"k":1,"k":{"x":2}}}', structured('{"k":{"x":2}}')),
    ]
    + [('{"%s":0,"other":[1],"args":[]}' % key, structured("[]")) for key in IDENTIFIERS],
)
def test_canonical_action_text(action, canonical):
    assert z.normalize_action_for_hash(action) == canonical
    assert z.compute_action_hash(action) == sha256_hex(canonical)


@pytest.mark.parametrize(
    "number, kept",
    [
        ("1.50", "1.50"),
        ("1E+2", "1e+2"),
        ("1E2", "1e+2"),
        ("1e-7", "1e-7"),
        ("2E-3", "2e-3"),
        ("1e400", "1e+400"),
        ("1.0e007", "1.0e+007"),
        ("-0", "0"),
        ("-0.0", "-0.0"),
        ("0.0", "0.0"),
        ("18446744073709551615", "18446744073709551615"),
        ("18446744073709551616", "18446744073709551616"),
        ("-9223372036854775808", "-9223372036854775808"),
        ("-9223372036854775809", "-9223372036854775809"),
        ("123456789012345678901234567890", "123456789012345678901234567890"),
    ],
)
def test_numbers_keep_their_text(number, kept):
    assert z.normalize_action_for_hash('{"task_id":1,"args":[%s]}' % number) == structured("[%s]" % kept)


@pytest.mark.parametrize(
    "escaped, written",
    [
        (r"\u00e9", "é"),
        (r"\/", "/"),
        (r"\u001F", r"\u001f"),
        (r"\u000b", r"\u000b"),
        (r"\u0000", r"\u0000"),
        (r"\u007f", "\x7f"),
        (r"\t\n\r\b\f", r"\t\n\r\b\f"),
        (r"\u0008\u000C", r"\b\f"),
        (r"\"\\", r"\"\\"),
        (r"\ud83d\ude00", "😀"),
        (r"\u2028", "\u2028"),
        ("é😀", "é😀"),
    ],
)
def test_strings_are_decoded_and_written_compactly(escaped, written):
    action = '{"task_id":1,"args":"%s"}' % escaped
    assert z.normalize_action_for_hash(action) == structured('"%s"' % written)


@pytest.mark.parametrize(
    "bad_string",
    [r"\ud800", r"\udc00", r"\ud800\u0041", r"\ud800\ud800", r"\ud83d", r"\x41", r"\u12", "raw\ttab", "raw\x01"],
)
def test_unreadable_events_come_back_trimmed(bad_string):
    action = '{"task_id":1,"args":"%s"}' % bad_string
    assert z.normalize_action_for_hash(" " + action + " ") == action


def nested_event(depth):
    # the event object is the first level
    return '{"session_id":1,"args":' + "[" * (depth - 1) + "]" * (depth - 1) + "}"


def test_nesting_limit():
    assert z.normalize_action_for_hash(nested_event(127)) == structured("[" * 126 + "]" * 126)
    assert z.normalize_action_for_hash(nested_event(128)) == nested_event(128)


@pytest.mark.parametrize(
    "action",
    [
        "[" * 100_000,
        "[" * 100_000 + "]" * 100_000,
        '{"session_id":1,"args":' + '{"a":' * 100_000,
        '{"session_id":1,"args":' + '[{"a":' * 50_000 + "1" + "}]" * 50_000 + "}",
    ],
)
def test_deep_brackets_are_refused_quickly(action):
    start = time.perf_counter()
    assert z.normalize_action_for_hash(action) == action
    assert z.compute_action_hash(action) == sha256_hex(action)
    assert time.perf_counter() - start < 5


def test_ten_megabyte_texts():
    big = "x\u00e9" * 5_000_000
    event = '{"tool_call_id":"t","args":{"content":"%s"}}' % big
    canonical = structured('{"content":"%s"}' % big)
    assert z.normalize_action_for_hash(event) == canonical
    assert z.compute_action_hash(event) == sha256_hex(canonical)
    assert z.compute_action_hash(" " + big + "\n") == sha256_hex(big)
    claim = compact(["t", canonical, big, big])
    assert z.compute_claim_hash("t", event, big, big) == sha256_hex(claim)


json_values = st.recursive(
    st.none() | st.booleans() | st.integers() | st.text(),
    lambda inner: st.lists(inner, max_size=4) | st.dictionaries(st.text(max_size=5), inner, max_size=4),
    max_leaves=20,
)


@settings(max_examples=150, deadline=None)
@given(
    identifiers=st.lists(st.sampled_from(IDENTIFIERS), min_size=1, unique=True),
    tool_name=st.none() | json_values,
    args=json_values,
    others=st.dictionaries(st.text(max_size=5), json_values, max_size=3),
    ascii_only=st.booleans(),
    indent=st.none() | st.integers(0, 2),
)
def test_structured_events_against_the_json_module(identifiers, tool_name, args, others, ascii_only, indent):
    event = dict(others)
    event.update({key: "id-" + key for key in identifiers})
    event["args"] = args
    if tool_name is not None:
        event["tool_name"] = tool_name
    else:
        event.pop("tool_name", None)
    action = json.dumps(event, ensure_ascii=ascii_only, indent=indent)
    canonical = structured(compact(args), compact(tool_name))
    assert z.normalize_action_for_hash(action) == canonical
    assert z.compute_action_hash(action) == sha256_hex(canonical)


# Texts of the argument shapes whose nodes once took 10 to 33 times the text, as expressions of a
# size n in bytes.
ARGS_SHAPES = {
    "numbers": '"[" + "1," * (n // 2) + "1]"',
    "empty arrays": '"[" + "[]," * (n // 3) + "[]]"',
    "empty objects": '"[" + "{}," * (n // 3) + "{}]"',
    "short strings": '"[" + \'"ab",\' * (n // 5) + \'"ab"]\'',
    "many keys": '"{" + ",".join(\'"k%07d":1\' % i for i in range(n // 13, 0, -1)) + "}"',
}


def args_text(shape, n):
    return eval(ARGS_SHAPES[shape], {"n": n})


@pytest.mark.parametrize("function", ["compute_action_hash", "normalize_action_for_hash"])
@pytest.mark.parametrize("shape", sorted(ARGS_SHAPES))
def test_memory_stays_within_eight_times_the_action(shape, function):
    size = 4_000_000
    setup = """
def event(n):
    return '{"task_id":1,"args":' + %s + '}'
value, small = event(%d), event(1000)
call = z.%s
""" % (ARGS_SHAPES[shape], size, function)
    assert peak_memory(setup) <= 8 * size


BIG = "x\u00e9" * 400_000  # past a megabyte of UTF-8


CANONICAL_CASES = (
    [
        '{"b":1,"a":{"d":[],"c":{}},"Z":null,"\u00e9":true,"z":false,"~":"t","\U0001f600":-7,"":""}',
        '{"k":1,"k":{"x":2},"j":[{"y":1,"y":2}]}',
        '["\\u00e9\\/\\u001F\\t\\"\\\\\\ud83d\\ude00\\b\\f\\n\\r\\u0000\\u007f", "\x7f\u2028\u00a0/"]',
        "[0, -0, 12, -34, 18446744073709551616, -9223372036854775809, 123456789012345678901234567890]",
        " [ true , false , null , [ ] , { } , [ [ [ ] ] ] ] ",
        "[" * 100 + "]" * 100,
        '"%s"' % BIG,
        '{"%s":["%s\\n",1]}' % (BIG, BIG),
    ]
    + [args_text(shape, 300) for shape in sorted(ARGS_SHAPES)]
)


@pytest.mark.parametrize("args", CANONICAL_CASES, ids=[str(i) for i in range(len(CANONICAL_CASES))])
def test_canonical_texts_against_the_json_module(args):
    # Where the json module writes the same text: integers, strings and key order by code point.
    event = '{"tool_name":{"b":[1,{"y":0,"x":"\\u00e9"}],"a":"A"},"session_id":"s","args":%s}' % args
    expected = '{"tool_name":%s,"args":%s}' % (compact(json.loads(event)["tool_name"]), compact(json.loads(args)))
    assert z.normalize_action_for_hash(event) == expected
    assert z.compute_action_hash(event) == sha256_hex(expected)


def test_claim_array_examples():
    assert compact(["Bash", "ls", "", "{}"]) == '["Bash","ls","","{}"]'
    assert z.compute_claim_hash("Bash", "ls", "", "{}") == sha256_hex('["Bash","ls","","{}"]')
    expected = '["Bash","{\\"tool_name\\":null,\\"args\\":{\\"cmd\\":\\"ls\\"}}","c","{}"]'
    assert z.compute_claim_hash("Bash", '{"task_id":1,"args":{"cmd":"ls"}}', "c", "{}") == sha256_hex(expected)
    event = '{"session_id":"s","tool_name":"Bash","args":{"b":1,"a":2}}'
    assert z.compute_claim_hash("Bash", event, "c", "{}") == z.compute_claim_hash(
        "Bash", z.normalize_action_for_hash(event), "c", "{}"
    )


no_edge_space = st.text().filter(lambda t: not t or (t[0] not in WHITE_SPACE and t[-1] not in WHITE_SPACE))
padding = st.text(alphabet=WHITE_SPACE, max_size=3)


@settings(max_examples=300, deadline=None)
@given(
    texts=st.tuples(no_edge_space, no_edge_space, no_edge_space, no_edge_space),
    pads=st.lists(padding, min_size=8, max_size=8),
)
def test_claim_hash_against_the_json_module(texts, pads):
    tool_name, action, context, tool_args = texts
    expected = sha256_hex(compact([tool_name, z.normalize_action_for_hash(action), context, tool_args]))
    assert z.compute_claim_hash(tool_name, action, context, tool_args) == expected
    padded = [pads[2 * i] + text + pads[2 * i + 1] for i, text in enumerate(texts)]
    assert z.compute_claim_hash(*padded) == expected


def test_claim_elements_are_escaped_json_strings():
    context = 'quote " backslash \\ controls \x00\x08\x0b\x1f\x7f slash / line\u2028separator end'
    expected = sha256_hex(compact(["t", "a", context, "{}"]))
    assert r"\u000b" in compact([context]) and "\x7f" in compact([context])
    assert z.compute_claim_hash("t", "a", context, "{}") == expected


def test_arguments_are_text():
    with pytest.raises(TypeError) as excinfo:
        z.compute_claim_hash("t", "a", None, "{}")
    assert str(excinfo.value) == "'None' is not an instance of 'str'"
    assert_note(excinfo, "context")
    with pytest.raises(UnicodeEncodeError) as excinfo:
        z.normalize_action_for_hash("\ud800")
    assert_note(excinfo, "action")
    assert z.compute_action_hash(action="ls") == sha256_hex("ls")
