#!/usr/bin/env python3
"""Checks that the code includes only downwards, in the layers listed here, and that the README's
layer table is this list.

A folder of core/src may include its own headers and those of folders in lower layers; folders of
one layer are independent of each other. Every folder of core/src must be placed in a layer. The
module's own files (bindings/python/src) form the top layer: they may include each other (by file
name) and the headers of any folder of core/src, and nothing in core/src includes them.

Usage: include_layers.py REPO_ROOT           check the includes and the README table
       include_layers.py REPO_ROOT --write   rewrite the README table from the list, then check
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
CORE = "core/src"
MODULE = "bindings/python/src"

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')
TABLE_HEAD = f"| layer | folders of `{CORE}`, then the module |"


def readme_table() -> list[str]:
    rows = [TABLE_HEAD, "|---|---|"]
    rows += [f"| {n} | " + ", ".join(f"`{folder}`" for folder in layer) + " |" for n, layer in enumerate(LAYERS)]
    rows.append(f"| {len(LAYERS)} | `{MODULE}` (the module) |")
    return rows


def table_span(lines: list[str]) -> tuple[int, int] | None:
    """The README lines [start, end) of the layer table."""
    for start, line in enumerate(lines):
        if line.strip() == TABLE_HEAD:
            end = start
            while end < len(lines) and lines[end].startswith("|"):
                end += 1
            return start, end
    return None


def check_readme(readme: pathlib.Path, write: bool) -> list[str]:
    lines = readme.read_text(encoding="utf-8").splitlines()
    span = table_span(lines)
    if span is None:
        return [f"README.md: no layer table (a line {TABLE_HEAD!r})"]
    wanted = readme_table()
    if write:
        lines[span[0]:span[1]] = wanted
        readme.write_text("\n".join(lines) + "\n", encoding="utf-8")
        return []
    if lines[span[0]:span[1]] != wanted:
        return [f"README.md:{span[0] + 1}: the layer table differs from the list in {pathlib.Path(__file__).name}; "
                "it should read (or run it with --write):"] + wanted
    return []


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


def check_module(root: pathlib.Path, layer_of: dict[str, int]) -> list[str]:
    src = root / MODULE
    own = {p.name for p in src.iterdir() if p.is_file()}
    problems = []
    for path in sorted(src.iterdir()):
        if not path.is_file():
            continue
        for number, name in includes(path):
            where = f"{path.relative_to(root)}:{number}"
            if "/" in name:
                if name.split("/")[0] not in layer_of:
                    problems.append(f'{where}: #include "{name}" names no folder of {CORE}')
            elif name not in own:
                problems.append(f'{where}: #include "{name}" names no file of {MODULE}')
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
