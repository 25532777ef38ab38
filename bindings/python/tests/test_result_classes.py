"""Attributes, reprs and comparison of result objects, through the functions that make them."""
import json
import subprocess
import sys

import pytest

import zelvor_core as z

KEY = "02" + "ab" * 32


def test_attributes_are_read_only_and_instances_have_no_dict():
    q = z.build_get_active_memory_id_query(KEY, "p")
    with pytest.raises(AttributeError):
        q.file_path = "other"
    with pytest.raises(AttributeError):
        q.extra = 1
    assert not hasattr(q, "__dict__")


def test_each_read_makes_a_new_object():
    args = z.build_add_agent_memory_args(KEY, [1, 2], bytes(12), 3, "p")
    assert args.content_cipher == b"\x01\x02"
    assert args.agent_pubkey == bytes.fromhex(KEY)
    assert type(args.score) is int and args.score == 3


def test_identity_comparison_and_hash_for_ordinary_classes():
    a = z.build_get_active_memory_id_query(KEY)
    b = z.build_get_active_memory_id_query(KEY)
    assert a != b and a == a
    assert isinstance(hash(a), int)


@pytest.mark.parametrize(
    "make, expected",
    [
        (
            lambda: z.build_add_agent_memory_args(KEY, b"xyz", bytes(12), 7, " dir/Memory.md "),
            'AddAgentMemoryArgs(agent_pubkey=<33 bytes>, content_cipher=<3 bytes>, nonce=<12 bytes>, score=7, '
            'file_path="dir/Memory.md")',
        ),
        (
            lambda: z.build_rollback_agent_memory_args(KEY, 4, ' say "no"\n'),
            'RollbackAgentMemoryArgs(agent_pubkey=<33 bytes>, to_id=4, reason=" say \\"no\\"\\n")',
        ),
        (
            lambda: z.build_get_active_memory_id_query(KEY),
            'AgentPubkeyOnlyQuery(agent_pubkey_hex="%s", file_path=None)' % KEY,
        ),
        (
            lambda: z.build_get_active_memory_id_query(KEY, "it's é 😀"),
            'AgentPubkeyOnlyQuery(agent_pubkey_hex="%s", file_path=Some("it\'s é 😀"))' % KEY,
        ),
        (
            lambda: z.build_get_active_memory_id_query(KEY, "a\u200bb\u00a0c\u0301\\\t\0"),
            'AgentPubkeyOnlyQuery(agent_pubkey_hex="%s", file_path=Some("a\\u{200b}b\\u{a0}c\\u{301}\\\\\\t\\0"))'
            % KEY,
        ),
        (
            lambda: z.build_get_agent_memory_by_id_query(KEY, 9),
            'MemoryByIdQuery(agent_pubkey_hex="%s", id=9)' % KEY,
        ),
    ],
)
def test_repr(make, expected):
    obj = make()
    assert repr(obj) == expected
    assert str(obj) == expected


# Instances that lack their record, or hold another class's, made from pure Python where the
# interpreter lets a class object be changed (3.9); from 3.10 the classes are immutable.
RECORDLESS = """
import json, sys
import zelvor_core as z

def outcome(action):
    try:
        action()
        return "ok"
    except TypeError as e:
        return str(e)

key = z.generate_keypair()
entry = z.classify_memory_write({"toolName": "write", "params": {"file_path": "/memory/a", "content": "x"}}, {})
bare_new = staticmethod(lambda cls: object.__new__(cls))
results = [outcome(lambda: setattr(z.MemoryEntry, "__new__", bare_new)),
           outcome(lambda: setattr(z.KeyPair, "__new__", bare_new)),
           outcome(lambda: setattr(z.MemorySnapshot, "__new__", bare_new)),
           outcome(lambda: setattr(entry, "__class__", z.KeyPair))]
if results[0] == "ok":
    bare_entry, bare_key, bare_snapshot = z.MemoryEntry(), z.KeyPair(), z.MemorySnapshot()
    results += [outcome(action) for action in [
        lambda: bare_entry.key, lambda: repr(bare_entry), lambda: str(bare_entry),
        lambda: bare_key == key, lambda: key == bare_key, lambda: bare_key != key, lambda: bare_key < key,
        lambda: bare_key.priv_key, lambda: z.build_scan_request(bare_entry),
        lambda: z.diff_memory_snapshots(bare_snapshot, bare_snapshot)]]
print(json.dumps(results))
"""


def test_instances_without_their_record_raise_type_error():
    done = subprocess.run([sys.executable, "-c", RECORDLESS], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr
    results = json.loads(done.stdout)
    assert results[3].startswith("__class__ assignment")
    if sys.version_info >= (3, 10):
        assert results[:3] == ["cannot set '__new__' attribute of immutable type 'builtins.%s'" % name
                               for name in ("MemoryEntry", "KeyPair", "MemorySnapshot")]
        assert len(results) == 4
    else:
        no_entry, no_key = "'MemoryEntry' object holds no MemoryEntry record", "'KeyPair' object holds no KeyPair record"
        assert results[:3] + results[4:] == ["ok"] * 3 + [no_entry] * 3 + [no_key] * 5 + [
            no_entry, "'MemorySnapshot' object holds no MemorySnapshot record"]


@pytest.mark.skipif(sys.version_info < (3, 10), reason="immutable types exist from 3.10")
def test_classes_refuse_attribute_assignment():
    for name in ("MemoryEntry", "KeyPair", "AgentAuth"):
        cls = getattr(z, name)
        with pytest.raises(TypeError):
            cls.__eq__ = lambda self, other: True
        with pytest.raises(TypeError):
            cls.extra = 1
        with pytest.raises(TypeError):
            del cls.__repr__
