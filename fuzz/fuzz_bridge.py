"""Python values read as JSON: the ledger row readers and the memory classifiers' events."""
import atheris

with atheris.instrument_imports():
    from values import ALLOWED, Draw, run

import zelvor_core as z

MEMORY_ROW = {"id": 12, "file_path": "notes/Memory.md", "content_cipher": "0xc0ffee", "nonce": [0] * 12,
              "score": 7, "is_active": True, "created_at": 1700000000, "updated_at": 1700000500}
ROLLBACK_ROW = {"from_id": 9, "to_id": 4, "file_path": "notes/Memory.md", "reason": "poisoned entry",
                "signer": {"data": [2] + [171] * 32}, "created_at": 1700000900}
EVENTS = [
    {"toolName": "Write", "params": {"file_path": "/home/u/.claude/projects/p/notes.md", "content": "hi"}},
    {"toolName": "edit", "params": {"path": "/x/memory/a.md", "edits": [{"newText": "a"}, {"new_string": "b"}]}},
    {"toolName": "memory_get", "params": {"path": "MEMORY.md", "from": 1}},
    {"tool": {"name": "read"}, "arguments": {"filePath": "C:\\Users\\A\\.claude\\projects\\p\\x.md"}},
]
ROW_READERS = ["parse_memory_row", "parse_rollback_row", "parse_byte_array_field", "parse_active_memory_id"]


def text_list(draw):
    if draw.chance(40):
        return None
    if draw.chance(5):
        return draw.value()
    return [draw.text() for _ in range(draw.fdp.ConsumeIntInRange(0, 4))]


def one_input(data):
    draw = Draw(data)
    mode = draw.fdp.ConsumeIntInRange(0, 5)
    try:
        if mode == 0:
            value = draw.value()
            for name in ROW_READERS + ["parse_memory_rows", "parse_rollback_rows"]:
                try:
                    getattr(z, name)(value)
                except ALLOWED:
                    pass
        elif mode == 1:
            row = draw.shaped(MEMORY_ROW)
            z.parse_memory_rows([row] * draw.fdp.ConsumeIntInRange(0, 2) + [row])
        elif mode == 2:
            z.parse_rollback_rows((draw.shaped(ROLLBACK_ROW),))
        elif mode == 3:
            getattr(z, draw.pick(ROW_READERS))(draw.shaped(draw.pick([MEMORY_ROW, ROLLBACK_ROW, {"data": [1, 2]}])))
        elif mode == 4:
            event = draw.shaped(draw.pick(EVENTS)) if draw.chance(70) else draw.value()
            ctx = draw.shaped(draw.pick(EVENTS)) if draw.chance(30) else draw.value()
            entry = z.classify_memory_write(event, ctx, text_list(draw), text_list(draw))
            assert entry is None or type(entry) is z.MemoryEntry
        else:
            event = draw.shaped(draw.pick(EVENTS)) if draw.chance(70) else draw.value()
            answer = z.classify_memory_read(event, draw.value(), text_list(draw), text_list(draw), text_list(draw))
            assert answer is True or answer is False
    except ALLOWED:
        pass


if __name__ == "__main__":
    run(one_input)
