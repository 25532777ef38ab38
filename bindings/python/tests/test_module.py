"""What the module publishes, and how its classes behave as types."""
import importlib.machinery
import importlib.util
import inspect
import os
import pathlib
import re
import subprocess
import sys

import pytest

import zelvor_core as z
from conftest import SUB_INTERPRETERS_API

CLASSES = [
    "EncryptedMemory", "ScanRequest", "ParsedScore", "JudgeSignatureCheck", "AddAgentMemoryArgs",
    "RollbackAgentMemoryArgs", "AgentPubkeyOnlyQuery", "MemoryByIdQuery", "RawMemoryRow", "RawRollbackRow",
    "ToolCallPlaintext", "EncryptedToolCallArgs", "KeyPair", "AgentAuth", "SecretMatch", "RedactResult",
    "MemoryEntry", "MemorySnapshot", "ModifiedEntry", "MemoryAnomaly", "MemoryDiffResult",
]

CONSTANTS = [
    "DEFAULT_BLOCKCHAIN_RID", "DEFAULT_PRIVATE_BLOCKCHAIN_RID", "DEFAULT_ENDPOINT", "DEFAULT_KAVRONA_NODE_URLS",
    "DEFAULT_PRIVATE_NODE_URLS", "DEFAULT_MEMORY_WRITE_TOOL_NAMES", "DEFAULT_MEMORY_PATH_PATTERNS",
    "DEFAULT_MEMORY_READ_TOOL_NAMES", "MEMORY_SCAN_CONTEXT", "ECIES_FORMAT_VERSION", "OP_ADD_AGENT_MEMORY",
    "OP_ROLLBACK_AGENT_MEMORY", "OP_LOG_TOOL_CALL", "QUERY_GET_ACTIVE_MEMORY_ID", "QUERY_GET_RECENT_AGENT_MEMORY",
    "QUERY_GET_ACTIVE_AGENT_MEMORY", "QUERY_GET_AGENT_MEMORY_HISTORY", "QUERY_GET_AGENT_MEMORY_BY_ID",
    "QUERY_GET_AGENT_MEMORY_ROLLBACK_HISTORY", "ARG_AGENT_PUBKEY", "ARG_ID", "ARG_FILE_PATH", "SCORE_MIN",
    "SCORE_MAX", "AGENT_PUBKEY_HEX_LEN", "MEMORY_NONCE_LEN", "MAX_FILE_PATH_SIZE",
]

# Every function in registration order, with its text signature.
SIGNATURES = [
    "is_valid_private_key(s)",
    "derive_public_key(s)",
    "generate_keypair()",
    "load_agent(privkey)",
    "sign_log_tool_call(tool_call_id, action, context, tool_name, tool_args_json, privkey, blockchain_rid)",
    "sign_judge_action(judgment_id, action, context, extra, privkey, blockchain_rid)",
    "verify_signature(body, signature_hex, pubkey_hex)",
    "normalize_for_matching(s)",
    "contains_evasion_characters(s)",
    "redact_secrets(s)",
    "contains_secret(s)",
    "create_memory_snapshot(entries, taken_at)",
    "diff_memory_snapshots(before, after)",
    "derive_memory_key(privkey_hex)",
    "encrypt_memory_content(plaintext, key)",
    "decrypt_memory_content(ciphertext, nonce, key)",
    "classify_memory_write(event, ctx, patterns=None, tool_names=None)",
    "classify_memory_read(event, ctx, read_tool_names=None, patterns=None, generic_read_tool_names=None)",
    "build_scan_request(entry)",
    "format_entry_for_scan(entry, has_evasion)",
    "map_verdict(action_type, confidence, threshold)",
    "parse_score_from_reason(reason)",
    "default_score_for_verdict(verdict)",
    'encrypt_for_org(plaintext, org_pub_key_hex, aad, domain="raw")',
    'decrypt_for_org(payload, org_priv_key_hex, aad, domain="raw")',
    "encrypted_length(plaintext_byte_length)",
    "verify_judge_response_signature(body, signature_hex, pubkey_hex)",
    "build_add_agent_memory_args(agent_pubkey_hex, content_cipher, nonce, score, file_path)",
    "build_rollback_agent_memory_args(agent_pubkey_hex, to_id, reason)",
    "validate_score(score)",
    "validate_agent_pubkey_hex(pubkey_hex)",
    "validate_memory_id(id)",
    "validate_rollback_reason(reason)",
    "validate_memory_nonce(nonce)",
    "build_get_active_memory_id_query(agent_pubkey_hex, file_path=None)",
    "build_get_recent_agent_memory_query(agent_pubkey_hex, file_path=None)",
    "build_get_active_agent_memory_query(agent_pubkey_hex, file_path=None)",
    "build_get_agent_memory_history_query(agent_pubkey_hex, file_path=None)",
    "build_get_agent_memory_rollback_history_query(agent_pubkey_hex, file_path=None)",
    "build_get_agent_memory_by_id_query(agent_pubkey_hex, id)",
    "validate_file_path(file_path)",
    "parse_byte_array_field(value)",
    "parse_memory_row(value)",
    "parse_memory_rows(value)",
    "parse_rollback_row(value)",
    "parse_rollback_rows(value)",
    "parse_active_memory_id(value)",
    "normalize_action_for_hash(action)",
    "compute_action_hash(action)",
    "compute_claim_hash(tool_name, action, context, tool_args_json)",
    "build_encrypted_toolcall_args(tool_call_id, action, context, tool_name, tool_args_json, "
    "org_encryption_pub_key_hex)",
    "sign_encrypted_tool_call(tool_call_id, action, context, tool_name, tool_args_json, "
    "org_encryption_pub_key_hex, privkey_hex, blockchain_rid_hex)",
]
FUNCTIONS = [s[: s.index("(")] for s in SIGNATURES]


def test_all_lists_functions_then_classes_then_constants_in_order():
    assert z.__all__ == FUNCTIONS + CLASSES + CONSTANTS
    assert type(z.__all__) is list
    for name in z.__all__:
        assert hasattr(z, name)


def test_module_doc_is_empty():
    assert z.__doc__ == ""


@pytest.mark.parametrize("signature", SIGNATURES)
def test_function_text_signature(signature):
    f = getattr(z, signature[: signature.index("(")])
    assert f.__text_signature__ == signature[signature.index("("):]
    assert f.__doc__ is None
    assert f.__module__ == "zelvor_core"
    assert f.__self__ is z
    params = inspect.signature(f).parameters.values()
    assert all(p.kind is inspect.Parameter.POSITIONAL_OR_KEYWORD for p in params)


def test_constants():
    assert z.ECIES_FORMAT_VERSION == 1 and type(z.ECIES_FORMAT_VERSION) is int
    assert (z.SCORE_MIN, z.SCORE_MAX, z.AGENT_PUBKEY_HEX_LEN, z.MEMORY_NONCE_LEN, z.MAX_FILE_PATH_SIZE) == (
        1, 10, 66, 12, 512)
    assert z.ARG_ID == "id" and z.ARG_AGENT_PUBKEY == "agent_pubkey" and z.ARG_FILE_PATH == "file_path"
    assert z.OP_ADD_AGENT_MEMORY == "add_agent_memory"
    assert z.OP_ROLLBACK_AGENT_MEMORY == "rollback_agent_memory"
    assert z.OP_LOG_TOOL_CALL == "log_tool_call"
    assert z.QUERY_GET_AGENT_MEMORY_ROLLBACK_HISTORY == "get_agent_memory_rollback_history"
    assert z.QUERY_GET_AGENT_MEMORY_BY_ID == "get_agent_memory_by_id"
    assert z.DEFAULT_MEMORY_WRITE_TOOL_NAMES == ["write", "edit", "multiedit"]
    assert z.DEFAULT_MEMORY_READ_TOOL_NAMES == ["memory_search", "memory_get"]
    assert z.DEFAULT_MEMORY_PATH_PATTERNS == [
        "/.openclaw/workspace/", "/.openclaw/memory/", "/.claude/projects/", "/memory/", "memory/",
        "Memory.md", "DREAMS.md", "CLAUDE.md", "AGENTS.md"]


def test_deployment_settings_have_their_forms():
    for rid in (z.DEFAULT_BLOCKCHAIN_RID, z.DEFAULT_PRIVATE_BLOCKCHAIN_RID):
        assert re.fullmatch(r"[0-9A-F]{64}", rid)
    assert re.fullmatch(r"https://[a-z0-9.-]+", z.DEFAULT_ENDPOINT)
    node = r"https://[a-z0-9.-]+:7740"
    assert len(z.DEFAULT_KAVRONA_NODE_URLS) == 2 and len(z.DEFAULT_PRIVATE_NODE_URLS) == 3
    for url in z.DEFAULT_KAVRONA_NODE_URLS + z.DEFAULT_PRIVATE_NODE_URLS:
        assert re.fullmatch(node, url)


def fresh_module():
    spec = importlib.util.spec_from_file_location("zelvor_core", z.__file__)
    module = importlib.util.module_from_spec(spec)
    spec.loader.exec_module(module)
    return module


def test_second_module_object_shares_classes_but_not_functions_or_lists():
    other = fresh_module()
    assert other is not z
    for name in CLASSES:
        assert getattr(other, name) is getattr(z, name)
    assert other.validate_score is not z.validate_score
    assert other.DEFAULT_MEMORY_WRITE_TOOL_NAMES is not z.DEFAULT_MEMORY_WRITE_TOOL_NAMES
    assert other.__all__ == z.__all__


def test_published_lists_are_caller_copies():
    z.DEFAULT_MEMORY_WRITE_TOOL_NAMES.append("mine")
    try:
        assert fresh_module().DEFAULT_MEMORY_WRITE_TOOL_NAMES == ["write", "edit", "multiedit"]
    finally:
        z.DEFAULT_MEMORY_WRITE_TOOL_NAMES.pop()


@pytest.mark.parametrize("name", CLASSES)
def test_class_shape(name):
    cls = getattr(z, name)
    assert cls.__name__ == name and cls.__qualname__ == name
    assert cls.__module__ == "builtins"
    assert cls.__bases__ == (object,)
    if name == "EncryptedToolCallArgs":
        assert cls.__doc__ == "Columns of `log_tool_call` \u2014 `tool_name` stays readable for filtering."
    else:
        assert cls.__doc__ is None
    for make in (lambda: cls(), lambda: cls.__new__(cls)):
        with pytest.raises(TypeError) as excinfo:
            make()
        assert str(excinfo.value) == "cannot create 'builtins.%s' instances" % name
    with pytest.raises(TypeError):
        type("Sub", (cls,), {})


def test_half_built_module_raises_when_all_is_not_a_list():
    spec = importlib.util.spec_from_file_location("zelvor_core", z.__file__)
    module = importlib.util.module_from_spec(spec)
    module.__all__ = ("preset",)
    with pytest.raises(TypeError) as excinfo:
        spec.loader.exec_module(module)
    assert str(excinfo.value) == "'tuple' object is not an instance of 'list'"


def test_existing_all_list_is_appended_to():
    spec = importlib.util.spec_from_file_location("zelvor_core", z.__file__)
    module = importlib.util.module_from_spec(spec)
    module.__all__ = ["preset"]
    spec.loader.exec_module(module)
    assert module.__all__ == ["preset"] + z.__all__



# Sub-interpreters import and use the module and are destroyed; the main interpreter's module must
# still use objects of its own interpreter.
SUB_INTERPRETERS = SUB_INTERPRETERS_API + r'''

USE = """
from collections.abc import Mapping
import zelvor_core as z

class Entry(Mapping):
    def __getitem__(self, key):
        return {"key": "k", "value": "v"}[key]
    def __iter__(self):
        return iter(["key", "value"])
    def __len__(self):
        return 2

assert z.parse_byte_array_field(range(3)) == b"\\x00\\x01\\x02"
event = {"toolName": "write", "params": {"file_path": "/memory/a", "content": "x", "big": 2 ** 100}}
assert z.classify_memory_write(event, Entry()).value == "x"
entries = z.create_memory_snapshot([Entry()], 3).entries
assert repr(entries) == '[MemoryEntry(key="k", value="v", source=None, timestamp=None)]'
"""
for _ in range(2):
    interpreter = create()
    interpreters.run_string(interpreter, USE)
    interpreters.destroy(interpreter)
exec(USE)
'''


def test_the_module_works_after_sub_interpreters_used_it():
    done = subprocess.run([sys.executable, "-c", SUB_INTERPRETERS], capture_output=True, text=True, timeout=60)
    assert done.returncode == 0, done.stderr


def test_module_names_its_source_files_relative_to_the_repository():
    # An internal failure's report names its source file; it must not carry the path of the machine
    # (and checkout) that built the module.
    with open(z.__file__, "rb") as f:
        module = f.read()
    assert re.search(rb"(?<!/)(?:core|bindings/python)/src/[\w/]+\.(?:cpp|h)", module)
    if os.environ.get("ZELVOR_SANITIZED"):
        return  # GCC 12 writes the sanitizers' own source locations unmapped, with the full path
    checkout = str(pathlib.Path(__file__).resolve().parents[3]).encode()
    assert checkout not in module
    assert b"/bindings/python/src/" not in module and b"/core/src/" not in module
