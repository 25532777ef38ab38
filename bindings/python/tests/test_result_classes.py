"""Attributes, reprs and comparison of result objects, through the functions that make them."""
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
