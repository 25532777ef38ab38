"""The memory write and read classifiers over agent hosts' tool-call events."""
import collections
import dataclasses
import random
import time

import pytest

import zelvor_core as z
from conftest import assert_note

MEMORY_PATH = "/x/memory/a.md"


def write(event, ctx=None, **options):
    return z.classify_memory_write(event, {} if ctx is None else ctx, **options)


def written(event, ctx=None, **options):
    entry = write(event, ctx, **options)
    if entry is None:
        return None
    assert type(entry) is z.MemoryEntry and entry.timestamp is None
    return entry.key, entry.value, entry.source


def read(event, ctx=None, **options):
    return z.classify_memory_read(event, {} if ctx is None else ctx, **options)


def call(tool, **params):
    return {"toolName": tool, "params": params}


# (event, ctx, options, (key, value, source) or None)
WRITE_CASES = [
    (call("Write", file_path="/home/u/.claude/projects/p/notes.md", content="hello"), {}, {},
     ("/home/u/.claude/projects/p/notes.md", "hello", "plugin:Write")),
    # An empty name on the event is final; a name that is no string is passed over.
    ({"toolName": "", "params": {"file_path": MEMORY_PATH, "content": "c"}}, {"toolName": "write"}, {}, None),
    ({"toolName": 5, "params": {"file_path": MEMORY_PATH, "newText": "n"}}, {"tool": {"name": "edit"}}, {},
     (MEMORY_PATH, "n", "plugin:edit")),
    ({"params": {"path": MEMORY_PATH, "content": "c"}}, {"tool": {"name": 1}, "toolName": "WRITE", "name": "x"}, {},
     (MEMORY_PATH, "c", "plugin:WRITE")),
    ({}, {"name": "multiedit", "args": {"file": MEMORY_PATH, "content": "c"}}, {}, (MEMORY_PATH, "c", "plugin:multiedit")),
    # Arguments: the first of params, args, arguments that is not null, event before ctx.
    ({"toolName": "write", "params": None, "arguments": {"file_path": MEMORY_PATH, "content": "e"}},
     {"params": {"file_path": MEMORY_PATH, "content": "c"}}, {}, (MEMORY_PATH, "e", "plugin:write")),
    ({"toolName": "write", "params": [MEMORY_PATH]}, {"params": {"file_path": MEMORY_PATH, "content": "c"}}, {}, None),
    (call("write"), {}, {}, None),
    # Paths: the first one that is not blank, kept with its spaces.
    (call("write", file_path="   ", path=MEMORY_PATH, content="c"), {}, {}, (MEMORY_PATH, "c", "plugin:write")),
    (call("write", file_path="\u3000\n", path=5, filename="  /x/memory/a.md ", content="c"), {}, {},
     ("  /x/memory/a.md ", "c", "plugin:write")),
    (call("write", file_path="   ", content="c"), {}, {}, None),
    (call("write", file_path="/tmp/a.md", content="c"), {}, {}, None),
    (call("write", target="C:\\Users\\A\\MEMORY\\Notes.md", content="c"), {}, {},
     ("C:\\Users\\A\\MEMORY\\Notes.md", "c", "plugin:write")),
    (call("write", file_path="memory/x.md", content="c"), {}, {}, ("memory/x.md", "c", "plugin:write")),
    (call("write", file_path="amemory/x.md", content="c"), {}, {}, None),
    (call("write", file_path="/docs/MEMORY.MD", content="c"), {}, {}, ("/docs/MEMORY.MD", "c", "plugin:write")),
    (call("write", file_path="memory.md", content="c"), {}, {}, ("memory.md", "c", "plugin:write")),
    (call("write", file_path="/docs/Memory.md.bak", content="c"), {}, {}, None),
    (call("write", file_path="xa/a/a/", content="c"), {}, {"patterns": ["a/a/"]}, None),
    (call("write", file_path="y/a/a/", content="c"), {}, {"patterns": ["a/a/"]}, ("y/a/a/", "c", "plugin:write")),
    # Content.
    (call("edit", path=MEMORY_PATH, edits=[{"newText": "a"}, 5, {"old": "x"}, {"new_string": "b"}]), {}, {},
     (MEMORY_PATH, "a\nb", "plugin:edit")),
    (call("write", path=MEMORY_PATH, edits=[], content="x"), {}, {}, None),
    (call("write", path=MEMORY_PATH, edits={"newText": "e"}, content="x"), {}, {}, (MEMORY_PATH, "x", "plugin:write")),
    (call("edit", path=MEMORY_PATH, newText="", content="x"), {}, {}, None),
    (call("edit", path=MEMORY_PATH, content="x"), {}, {}, (MEMORY_PATH, "x", "plugin:edit")),
    (call("Write", path=MEMORY_PATH, content=7, text="t"), {}, {}, (MEMORY_PATH, "t", "plugin:Write")),
    (call("write", path=MEMORY_PATH, content=""), {}, {}, None),
    (call("write", path=MEMORY_PATH), {}, {}, None),
    # Options replace the default tables.
    (call("Bash", file_path="/memory/a", value="v"), {}, {}, None),
    (call("Bash", file_path="/memory/a", value="v"), {}, {"tool_names": ["bash"]}, ("/memory/a", "v", "plugin:Bash")),
    (call("write", file_path=MEMORY_PATH, content="c"), {}, {"tool_names": []}, None),
    (call("write", file_path=MEMORY_PATH, content="c"), {}, {"patterns": []}, None),
    (call("write", file_path=MEMORY_PATH, content="c"), {}, {"patterns": ["/notes/"]}, None),
    (call("write", file_path="/x/notes/a", content="c"), {}, {"patterns": ("/NOTES/",), "tool_names": ("WRITE",)},
     ("/x/notes/a", "c", "plugin:write")),
    # Full lower-casing of tool names and paths.
    (call("\u0130ndex", file_path=MEMORY_PATH, content="c"), {}, {"tool_names": ["i\u0307ndex"]},
     (MEMORY_PATH, "c", "plugin:\u0130ndex")),
    (call("write", file_path="/x/\u039f\u03a3", content="c"), {}, {"patterns": ["\u03bf\u03c2"]},
     ("/x/\u039f\u03a3", "c", "plugin:write")),
    # Events that are no objects.
    ([call("write", file_path=MEMORY_PATH, content="c")], {}, {}, None),
    (42, {}, {}, None),
    (None, [], {}, None),
    (3.5, [1, 2], {}, None),
]


@pytest.mark.parametrize("event, ctx, options, expected", WRITE_CASES)
def test_classify_memory_write(event, ctx, options, expected):
    assert written(event, ctx, **options) == expected


def test_written_entry_object():
    entry = write(call("Write", file_path="/home/u/.claude/projects/p/notes.md", content="hello"))
    assert repr(entry) == (
        'MemoryEntry(key="/home/u/.claude/projects/p/notes.md", value="hello", '
        'source=Some("plugin:Write"), timestamp=None)')


# (event, ctx, options, answer)
READ_CASES = [
    ({"toolName": "Memory_Get"}, {}, {}, True),
    ({}, {"tool": {"name": "memory_search"}}, {}, True),
    (call("Read", path="", file_path="/x/.openclaw/memory/a.md"), {}, {}, True),
    (call("read", path="   ", file_path=MEMORY_PATH), {}, {}, False),  # spaces are a path
    (call("read_file", filePath="C:\\Users\\A\\.claude\\projects\\p\\x.md"), {}, {}, True),
    (call("read", target="/x/notes/a.md"), {}, {}, False),
    (call("read", file=MEMORY_PATH), {}, {"patterns": ["/notes/"]}, True),
    (call("read", file="/x/notes/a.md"), {}, {"patterns": ["/notes/"]}, True),
    (call("read", file="/x/notes/a.md"), {}, {"patterns": []}, False),
    ({"toolName": "read", "params": {}}, {"args": {"path": MEMORY_PATH}}, {}, False),
    ({"toolName": "read", "params": None}, {"args": {"path": MEMORY_PATH}}, {}, True),
    ({"toolName": "read"}, {}, {}, False),
    (call("read", path=7), {}, {}, False),
    ({"toolName": "memory_search"}, {}, {"read_tool_names": []}, False),
    ({"toolName": "memory_search"}, {}, {"read_tool_names": [], "generic_read_tool_names": ["memory_search"]}, False),
    (call("memory_search", path=MEMORY_PATH), {}, {"read_tool_names": [], "generic_read_tool_names": ["MEMORY_SEARCH"]},
     True),
    (call("read", path=MEMORY_PATH), {}, {"generic_read_tool_names": ["cat"]}, False),
    (call("cat", path=MEMORY_PATH), {}, {"generic_read_tool_names": ["cat"]}, True),
    ({"toolName": "write"}, {}, {"read_tool_names": ["Write"]}, True),
    ({"toolName": ""}, {"toolName": "memory_get"}, {}, False),
    (["memory_get"], {}, {}, False),
    (1, {"toolName": "memory_get"}, {}, True),
    ({"toolName": "memory_get"}, 0, {}, True),
]


@pytest.mark.parametrize("event, ctx, options, answer", READ_CASES)
def test_classify_memory_read(event, ctx, options, answer):
    assert read(event, ctx, **options) is answer


def windows(path):
    return "C:\\Users\\Ada" + path.replace("/", "\\")


POSIX_NOTES = "/home/ada/.claude/projects/app/memory/notes.md"
WINDOWS_NOTES = windows("/.claude/projects/app/memory/notes.md")
WORKSPACE = "/home/ada/.openclaw/workspace/MEMORY.md"

# Tool calls as hosts report them: (event, ctx, written (key, value, source) or None, read answer).
HOST_EVENTS = [
    ({"toolName": "Write", "params": {"file_path": POSIX_NOTES, "content": "# Notes\nuse tabs\n"}},
     {"sessionKey": "s1", "agentId": "main"}, (POSIX_NOTES, "# Notes\nuse tabs\n", "plugin:Write"), False),
    ({"toolName": "Write", "params": {"file_path": WINDOWS_NOTES, "content": "x"}}, {},
     (WINDOWS_NOTES, "x", "plugin:Write"), False),
    ({"toolName": "Edit", "params": {"file_path": WORKSPACE, "old_string": "a", "new_string": "b",
                                     "replace_all": False}}, {}, (WORKSPACE, "b", "plugin:Edit"), False),
    ({"toolName": "edit", "params": {"path": windows("/project/CLAUDE.md"),
                                     "edits": [{"oldText": "a", "newText": "b"}, {"oldText": "c", "newText": "d"}]}},
     {}, (windows("/project/CLAUDE.md"), "b\nd", "plugin:edit"), False),
    ({"toolName": "MultiEdit", "params": {"file_path": "/srv/agent/AGENTS.md", "edits": [
        {"old_string": "x", "new_string": "y"}, {"old_string": "p", "new_string": "q", "replace_all": True}]}},
     {}, ("/srv/agent/AGENTS.md", "y\nq", "plugin:MultiEdit"), False),
    ({"toolName": "Write", "params": {"file_path": "/srv/app/src/main.py", "content": "print()"}}, {}, None, False),
    ({"toolName": "Write", "params": {"file_path": windows("/Desktop/DREAMS.md.txt"), "content": "x"}}, {}, None,
     False),
    ({}, {"tool": {"name": "write"}, "arguments": {"filename": "/var/lib/agent/memory/2024-05-01.md",
                                                  "content": "met Bob"}},
     ("/var/lib/agent/memory/2024-05-01.md", "met Bob", "plugin:write"), False),
    ({"toolName": "Read", "params": {"file_path": POSIX_NOTES, "offset": 0, "limit": 2000}}, {}, None, True),
    ({"toolName": "read", "params": {"path": windows("/.openclaw/memory/today.md")}}, {}, None, True),
    ({"toolName": "Read", "params": {"file_path": "/etc/hosts"}}, {}, None, False),
    ({"toolName": "memory_get", "params": {"path": "MEMORY.md", "from": 1, "lines": 20}}, {}, None, True),
    ({"toolName": "memory_search", "params": {"query": "deploy keys", "maxResults": 5, "minScore": 0.25}},
     {"sessionKey": "s1"}, None, True),
    ({"toolName": "bash", "params": {"command": "cat ~/memory/notes.md"}}, {}, None, False),
]


@pytest.mark.parametrize("event, ctx, entry, is_read", HOST_EVENTS)
def test_host_events(event, ctx, entry, is_read):
    assert written(event, ctx) == entry
    assert read(event, ctx) is is_read


def nested(depth, leaf):
    value = leaf
    for _ in range(depth):
        value = {"inner": value}
    return value


def test_nested_and_odd_containers_are_read():
    event = call("write", file_path=MEMORY_PATH, content="c", extra=nested(60, [1.5, None, True, 2**100]))
    assert written(event, nested(60, "x")) == (MEMORY_PATH, "c", "plugin:write")
    assert read({"toolName": "memory_get", "params": nested(60, {})}, nested(60, {})) is True

    # Mappings, tuples, sets and dataclasses are read as JSON does.
    @dataclasses.dataclass
    class Args:
        file_path: str
        content: str

    ordered = collections.OrderedDict([("toolName", "write"), ("params", Args(MEMORY_PATH, "d"))])
    assert written(ordered, ({1, 2}, (3,))) == (MEMORY_PATH, "d", "plugin:write")


def test_unreadably_deep_event_fails_without_crashing():
    with pytest.raises(ValueError):
        write(nested(100000, 1))
    with pytest.raises(ValueError):
        read({}, nested(100000, 1))


@pytest.mark.parametrize("classify", [z.classify_memory_write, z.classify_memory_read])
def test_event_and_context_failures(classify):
    with pytest.raises(ValueError) as excinfo:
        classify({"toolName": "memory_get", "params": b"x"}, {})
    assert str(excinfo.value) == "invalid type: byte array, expected any valid JSON value"
    assert not getattr(excinfo.value, "__notes__", None)
    # The event is read before the context.
    with pytest.raises(ValueError) as excinfo:
        classify(object(), {1: "x"})
    assert str(excinfo.value) == "unsupported type object"
    with pytest.raises(ValueError) as excinfo:
        classify({"toolName": "memory_get"}, {1: "x"})
    assert str(excinfo.value) == "unexpected type: 'int' object is not an instance of 'str'"


# (function, keyword arguments, the parameter that is refused, message or None for the str refusal)
LIST_REFUSALS = [
    (z.classify_memory_write, {"patterns": "memory/"}, "patterns", None),
    (z.classify_memory_write, {"patterns": [1], "tool_names": "write"}, "patterns",
     "'int' object is not an instance of 'str'"),
    (z.classify_memory_write, {"patterns": ["ok"], "tool_names": 5}, "tool_names",
     "'int' object is not an instance of 'Sequence'"),
    (z.classify_memory_write, {"tool_names": {"write": 1}}, "tool_names", "'dict' object is not an instance of 'Sequence'"),
    (z.classify_memory_read, {"read_tool_names": "x", "patterns": 1, "generic_read_tool_names": 1}, "read_tool_names",
     None),
    (z.classify_memory_read, {"read_tool_names": (), "patterns": [None], "generic_read_tool_names": 1}, "patterns",
     "'None' is not an instance of 'str'"),
    (z.classify_memory_read, {"generic_read_tool_names": ["read", b"cat"]}, "generic_read_tool_names",
     "'bytes' object is not an instance of 'str'"),
]


@pytest.mark.parametrize("classify, options, parameter, message", LIST_REFUSALS)
def test_list_arguments_are_refused_before_event_and_ctx_are_read(classify, options, parameter, message):
    with pytest.raises(TypeError) as excinfo:
        classify(b"unreadable event", {1: "unreadable context"}, **options)
    if message is not None:
        assert str(excinfo.value) == message
    assert_note(excinfo, parameter)


def test_call_shapes():
    with pytest.raises(TypeError) as excinfo:
        z.classify_memory_write({}, {}, None, None, None)
    assert str(excinfo.value) == "classify_memory_write() takes from 2 to 4 positional arguments but 5 were given"
    with pytest.raises(TypeError) as excinfo:
        z.classify_memory_read()
    assert str(excinfo.value) == "classify_memory_read() missing 2 required positional arguments: 'event' and 'ctx'"
    with pytest.raises(TypeError) as excinfo:
        z.classify_memory_read({}, ctx={}, read_tools=[])
    assert str(excinfo.value) == "classify_memory_read() got an unexpected keyword argument 'read_tools'"
    event = call("bash", file_path="/notes/a", content="c")
    assert written(event, None, patterns=["/notes/"], tool_names=["bash"]) == ("/notes/a", "c", "plugin:bash")
    assert z.classify_memory_write(event, {}, ["/notes/"], ["bash"]) is not None
    assert z.classify_memory_read({"toolName": "cat"}, {}, None, None, None) is False


def test_published_defaults_are_copies():
    bash = call("bash", file_path="/notes/a", content="c")
    glance = {"toolName": "glance"}
    published = (z.DEFAULT_MEMORY_WRITE_TOOL_NAMES, z.DEFAULT_MEMORY_PATH_PATTERNS, z.DEFAULT_MEMORY_READ_TOOL_NAMES)
    saved = [list(items) for items in published]
    z.DEFAULT_MEMORY_WRITE_TOOL_NAMES.append("bash")
    z.DEFAULT_MEMORY_PATH_PATTERNS.append("/notes/")
    z.DEFAULT_MEMORY_READ_TOOL_NAMES.append("glance")
    try:
        assert write(bash) is None
        assert write(bash, tool_names=z.DEFAULT_MEMORY_WRITE_TOOL_NAMES, patterns=z.DEFAULT_MEMORY_PATH_PATTERNS)
        assert read(glance) is False
        assert read(call("read", path="/notes/a")) is False
    finally:
        for items, original in zip(published, saved):
            items[:] = original


def path_matches(path, pattern):
    """The path rule written out with str.find (ASCII only, where lower() is the same)."""
    full, pattern = path.replace("\\", "/").lower(), pattern.replace("\\", "/").lower()
    if "/" not in pattern:
        return pattern == full[full.rfind("/") + 1:]
    if pattern.startswith("/"):
        return pattern in full
    at = full.find(pattern)
    while at >= 0:
        if at == 0 or full[at - 1] == "/":
            return True
        at = full.find(pattern, at + len(pattern))
    return False


def test_path_patterns_on_repetitive_paths_follow_the_rule():
    # Small alphabets make patterns whose prefixes recur: the overlaps the search must get right.
    rng = random.Random(17)
    for _ in range(600):
        path = "".join(rng.choice("ab/") for _ in range(rng.randrange(1, 40)))
        pattern = "".join(rng.choice("ab/A\\") for _ in range(rng.randrange(1, 7)))
        expected = path_matches(path, pattern)
        assert (written(call("write", file_path=path, content="c"), patterns=[pattern]) is not None) is expected, (
            path, pattern)


@pytest.mark.parametrize(
    "path, pattern, matches",
    [
        ("/" * 1_000_000, "/" * 500_000 + "x", False),
        ("a/" * 500_000, "a/" * 250_000 + "b", False),
        ("a/" * 500_000 + "b", "a/" * 250_000 + "b", True),
    ],
)
def test_long_caller_patterns_cost_linear_time(path, pattern, matches):
    start = time.perf_counter()
    assert (written(call("write", file_path=path, content="c"), patterns=[pattern]) is not None) is matches
    assert time.perf_counter() - start < 2  # seconds: about 3.5 to 8 when the search was quadratic
