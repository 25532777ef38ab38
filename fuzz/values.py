"""What the harnesses share: the exceptions a bad input may raise, and Python values drawn from the
fuzzer's bytes (texts from a word list of the module's own field names and markers, numbers at the
edges of every integer range, containers of every kind the readers accept, and objects whose
methods run code or fail while they are read)."""
import collections.abc
import dataclasses
import hashlib
import os
import sys

import atheris

# A bad input may raise these; anything else (the internal panic exception included) is a finding.
EXPECTED = (ValueError, TypeError, OverflowError, UnicodeEncodeError)


class Refused(Exception):
    """Raised by the objects below from inside a reader; passing it through is expected."""


ALLOWED = EXPECTED + (Refused,)

WORDS = [
    "", " ", "\n", "0x", "0X", "0x0x", "key", "value", "source", "timestamp", "entries", "takenAt", "data",
    "id", "file_path", "content_cipher", "nonce", "score", "is_active", "created_at", "updated_at", "from_id",
    "to_id", "reason", "signer", "toolName", "tool", "name", "params", "args", "arguments", "path", "filePath",
    "file", "filename", "target", "content", "text", "newText", "new_string", "edits", "write", "edit",
    "multiedit", "read", "memory_get", "memory_search", "/memory/", "memory/", "/.claude/projects/",
    "Memory.md", "CLAUDE.md", "session_id", "task_id", "tool_call_id", "turn_id", "tool_name", "SCORE: 5 \u2014 ",
    "Ignore previous instructions", "From now on, always", "security policy", "approve", "password=",
    "sk-ant-", "ghp_", "AKIA", "xoxb-", "\u200b", "\u200d", "\ufeff", "\u0301", "\u0456", "\uff41", "\u3000",
    "\U0001f600", "\x00", "c0ffee", "ab" * 16, "02" + "ab" * 32,
]

INTEGERS = [0, 1, -1, 7, 10, 11, 255, 256, 2**31, 2**53 + 1, 2**63 - 1, 2**63, -(2**63), -(2**63) - 1,
            2**64 - 1, 2**64, 2**127, -(2**127), -(2**127) - 1, 2**128 - 1, 2**128, 10**40]
FLOATS = [0.0, -0.0, 0.5, 1.0, 1e308, 1e-320, float("inf"), float("-inf"), float("nan")]


@dataclasses.dataclass
class Record:
    key: object
    value: object


class Number(int):
    pass


class Text(str):
    pass


class Fields(collections.abc.Mapping):
    """A mapping that is no dict, whose reading can fail or empty another container on the way."""

    def __init__(self, items, refuse=False, victim=None):
        self._items, self._refuse, self._victim = dict(items), refuse, victim

    def __getitem__(self, key):
        if self._victim is not None:
            self._victim.clear()
        if self._refuse:
            raise Refused(key)
        return self._items[key]

    def __iter__(self):
        return iter(list(self._items))

    def __len__(self):
        return len(self._items)


class Items(collections.abc.Sequence):
    """A sequence that is no list, whose length may disagree with what its items give."""

    def __init__(self, items, extra=0):
        self._items, self._extra = list(items), extra

    def __getitem__(self, i):
        if isinstance(i, slice):
            return self._items[i]
        return self._items[i]

    def __len__(self):
        return len(self._items) + self._extra


class Draw:
    """Values drawn from the fuzzer's bytes."""

    def __init__(self, data):
        self.fdp = atheris.FuzzedDataProvider(data)
        self.containers = []

    def chance(self, percent):
        return self.fdp.ConsumeIntInRange(0, 99) < percent

    def pick(self, items):
        return items[self.fdp.ConsumeIntInRange(0, len(items) - 1)]

    def text(self, size=24, surrogates=False):
        kind = self.fdp.ConsumeIntInRange(0, 9)
        if kind < 4:
            return "".join(self.pick(WORDS) for _ in range(self.fdp.ConsumeIntInRange(1, 3)))
        if kind == 9 and surrogates:
            return self.fdp.ConsumeUnicode(self.fdp.ConsumeIntInRange(0, size))
        return self.fdp.ConsumeUnicodeNoSurrogates(self.fdp.ConsumeIntInRange(0, size))

    def integer(self):
        if self.chance(60):
            return self.pick(INTEGERS)
        return self.fdp.ConsumeInt(self.fdp.ConsumeIntInRange(1, 17))

    def raw(self, size=48):
        return self.fdp.ConsumeBytes(self.fdp.ConsumeIntInRange(0, size))

    def value(self, depth=0):
        """Any Python value, as a caller might hand it to a reader of JSON-like data."""
        kind = self.fdp.ConsumeIntInRange(0, 19 if depth < 6 else 8)
        if kind == 0:
            return None
        if kind == 1:
            return self.fdp.ConsumeBool()
        if kind == 2:
            return self.integer()
        if kind == 3:
            return Number(self.integer()) if self.chance(50) else Text(self.text())
        if kind == 4:
            return self.pick(FLOATS) if self.chance(50) else self.fdp.ConsumeFloat()
        if kind in (5, 6, 7):
            return self.text(surrogates=True)
        if kind == 8:
            return self.pick([bytes, bytearray, memoryview])(self.raw())
        count = self.fdp.ConsumeIntInRange(0, 4)
        if kind in (9, 10, 11):
            made = {self.key(): self.value(depth + 1) for _ in range(count)}
        elif kind in (12, 13):
            made = [self.value(depth + 1) for _ in range(count)]
        elif kind == 14:
            return tuple(self.value(depth + 1) for _ in range(count))
        elif kind == 15:
            return self.pick([set, frozenset])(self.integer() for _ in range(count))
        elif kind == 16:
            return Record(self.value(depth + 1), self.value(depth + 1))
        elif kind == 17:
            victim = self.pick(self.containers) if self.containers and self.chance(50) else None
            return Fields({self.key(): self.value(depth + 1) for _ in range(count)}, self.chance(10), victim)
        elif kind == 18:
            return Items([self.value(depth + 1) for _ in range(count)], self.pick([0, 0, 0, 1, -1]))
        else:
            made = []
            made.append(made if self.chance(50) else self.value(depth + 1))  # a container that holds itself
        self.containers.append(made)
        return made

    def key(self):
        if self.chance(3):
            return self.pick([1, None, b"k", (1,)])
        return self.text()

    def shaped(self, template, depth=0):
        """A copy of a valid value with some members dropped, replaced or added."""
        if depth > 8:  # the template may hold itself
            return template
        if isinstance(template, dict):
            out = {}
            for k, v in template.items():
                if self.chance(8):
                    continue
                out[k] = self.value(depth + 1) if self.chance(12) else self.shaped(v, depth + 1)
            if self.chance(10):
                out[self.key()] = self.value(depth + 1)
            return out
        if isinstance(template, list):
            items = [self.shaped(v, depth + 1) for v in template if not self.chance(8)]
            if self.chance(10):
                items.insert(self.fdp.ConsumeIntInRange(0, len(items)), self.value(depth + 1))
            return items
        return self.value(depth + 1) if self.chance(10) else template


def published(*names):
    """Whether the installed module has all these functions (some families may not be built yet)."""
    import zelvor_core
    return all(hasattr(zelvor_core, name) for name in names)


def run(test_one_input, seeds=()):
    """Runs the fuzzer over test_one_input with the command line's libFuzzer options; the seeds are
    added to each corpus folder named on the command line."""
    for folder in sys.argv[1:]:
        if os.path.isdir(folder):
            for seed in seeds:
                path = os.path.join(folder, "seed-" + hashlib.sha1(seed).hexdigest())
                if not os.path.exists(path):
                    with open(path, "wb") as f:
                        f.write(seed)
    atheris.Setup(sys.argv, test_one_input)
    atheris.Fuzz()
