#!/usr/bin/env python3
"""Checks that the code includes only downwards, in the layers listed here, and that the README's
layer tables are these lists.

A folder of core/src may include its own headers and those of folders in lower layers; folders of
one layer are independent of each other. Every folder of core/src must be placed in a layer. The
module's own files (bindings/python/src) form the top layer: they may include the headers of any
folder of core/src, and nothing in core/src includes them. Among themselves they stand in layers
of their own in the same way: a file may include the files of its own name (a .cpp its .h) and
those of names in lower layers. Every file of the module must be placed in a layer by its name.

Usage: include_layers.py REPO_ROOT           check the includes and the README tables
       include_layers.py REPO_ROOT --write   rewrite the README tables from the lists, then check
"""
from __future__ import annotations

import pathlib
import re
import sys

# Folders of core/src, lowest first.
LAYERS = [
    ["unicode"],
    ["text"],
    ["error"],
    ["data", "json", "crypto", "regex"],
    ["secp"],
    ["normalize", "redaction", "ledger", "identity", "crypto_ecies", "crypto_envelope",
     "chain_memory_ops", "chain_memory_parse"],
    ["memory", "chain_memory_queries", "chain_encrypted_toolcall"],
    ["memory_scan", "memory_classifier", "signing"],
]
# Files of bindings/python/src by name (a name stands for its .h and .cpp), lowest first.
MODULE_LAYERS = [
    ["py", "enum_names", "class_decl", "judge_verdicts", "ledger_args", "read_classifier", "no_environment"],
    ["panic", "plaintext", "module_state", "named_kinds", "repr_format", "deferred_releases"],
    ["raising", "class_info"],
    ["arg_kinds", "results", "recursion_guard", "published_names"],
    ["frame", "json_bridge", "content_safety", "org_encryption", "constants", "class_types"],
    ["result_classes"],
    ["memory_records"],
    ["functions"],
    ["module"],
]
CORE = "core/src"
MODULE = "bindings/python/src"

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')
CORE_TABLE_HEAD = f"| layer | folders of `{CORE}`, then the module |"
MODULE_TABLE_HEAD = f"| layer | files of `{MODULE}` (each name a .h with its .cpp) |"


def table_rows(head: str, layers: list[list[str]]) -> list[str]:
    rows = [head, "|---|---|"]
    rows += [f"| {n} | " + ", ".join(f"`{name}`" for name in layer) + " |" for n, layer in enumerate(layers)]
    return rows


def readme_tables() -> list[list[str]]:
    core = table_rows(CORE_TABLE_HEAD, LAYERS) + [f"| {len(LAYERS)} | `{MODULE}` (the module) |"]
    return [core, table_rows(MODULE_TABLE_HEAD, MODULE_LAYERS)]


def table_span(lines: list[str], head: str) -> tuple[int, int] | None:
    """The README lines [start, end) of the table that opens with `head`."""
    for start, line in enumerate(lines):
        if line.strip() == head:
            end = start
            while end < len(lines) and lines[end].startswith("|"):
                end += 1
            return start, end
    return None


def check_readme(readme: pathlib.Path, write: bool) -> list[str]:
    lines = readme.read_text(encoding="utf-8").splitlines()
    problems = []
    for wanted in readme_tables():
        span = table_span(lines, wanted[0])
        if span is None:
            problems.append(f"README.md: no layer table (a line {wanted[0]!r})")
        elif write:
            lines[span[0]:span[1]] = wanted
        elif lines[span[0]:span[1]] != wanted:
            problems += [f"README.md:{span[0] + 1}: a layer table differs from the lists in "
                         f"{pathlib.Path(__file__).name}; it should read (or run it with --write):"] + wanted
    if write and not problems:
        readme.write_text("\n".join(lines) + "\n", encoding="utf-8")
    return problems


def includes(path: pathlib.Path):
    lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
    for number, line in enumerate(lines, 1):
        match = INCLUDE.match(line)
        if match:
            yield number, match.group(1)


def check_core(root: pathlib.Path, layer_of: dict[str, int]) -> list[str]:
    src = root / CORE
    folders = sorted(p.name for p in src.iterdir() if p.is_dir())
    problems = [f"{name}: a folder of {CORE} in no layer" for name in folders if name not in layer_of]
    problems += [f"{name}: in a layer but not a folder of {CORE}" for name in layer_of if name not in folders]
    for path in sorted(src.rglob("*")):
        folder = path.relative_to(src).parts[0]
        if not path.is_file() or folder not in layer_of:
            continue
        for number, name in includes(path):
            where = f"{path.relative_to(root)}:{number}"
            target = name.split("/")[0] if "/" in name else None
            if target not in layer_of:
                problems.append(f'{where}: #include "{name}" names no folder of {CORE}')
            elif target != folder and layer_of[target] >= layer_of[folder]:
                problems.append(f'{where}: {folder} (layer {layer_of[folder]}) includes "{name}" '
                                f"from {target} (layer {layer_of[target]})")
    return problems


def file_name(path: str) -> str:
    """The name a module file is placed by: its file name up to the first dot."""
    return path.split(".")[0]


def check_module(root: pathlib.Path, layer_of: dict[str, int]) -> list[str]:
    src = root / MODULE
    files = sorted(p for p in src.iterdir() if p.is_file())
    own = {p.name for p in files}
    placed = {name: n for n, layer in enumerate(MODULE_LAYERS) for name in layer}
    names = {file_name(p.name) for p in files}
    problems = [f"{MODULE}/{p.name}: a file in no layer" for p in files if file_name(p.name) not in placed]
    problems += [f"{name}: in a layer but no file of {MODULE}" for name in placed if name not in names]
    for path in files:
        here = file_name(path.name)
        for number, name in includes(path):
            where = f"{path.relative_to(root)}:{number}"
            if "/" in name:
                if name.split("/")[0] not in layer_of:
                    problems.append(f'{where}: #include "{name}" names no folder of {CORE}')
            elif name not in own:
                problems.append(f'{where}: #include "{name}" names no file of {MODULE}')
            else:
                target = file_name(name)
                if here in placed and target in placed and target != here and placed[target] >= placed[here]:
                    problems.append(f'{where}: {here} (layer {placed[here]}) includes "{name}" '
                                    f"(layer {placed[target]})")
    return problems


def main(root: pathlib.Path, write: bool) -> int:
    layer_of = {folder: n for n, layer in enumerate(LAYERS) for folder in layer}
    problems = check_core(root, layer_of) + check_module(root, layer_of) + check_readme(root / "README.md", write)
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    if len(sys.argv) not in (2, 3) or sys.argv[2:] not in ([], ["--write"]):
        sys.exit(__doc__)
    sys.exit(main(pathlib.Path(sys.argv[1]), sys.argv[2:] == ["--write"]))
