#!/usr/bin/env python3
"""Checks that the folders of core/src include each other only downwards.

A folder may include its own headers and those of folders in lower layers; folders of one layer
are independent of each other. Every folder of core/src must be placed in a layer.

Usage: include_layers.py CORE_SRC_DIR
"""
import pathlib
import re
import sys

# Lowest first.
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

INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]*)"')


def main(src: pathlib.Path) -> int:
    layer_of = {folder: n for n, layer in enumerate(LAYERS) for folder in layer}
    folders = sorted(p.name for p in src.iterdir() if p.is_dir())
    problems = [f"{name}: a folder of core/src in no layer" for name in folders if name not in layer_of]
    problems += [f"{name}: in a layer but not a folder of core/src" for name in layer_of if name not in folders]
    for path in sorted(src.rglob("*")):
        if not path.is_file():
            continue
        folder = path.relative_to(src).parts[0]
        if folder not in layer_of:
            continue
        lines = path.read_text(encoding="utf-8", errors="replace").splitlines()
        for number, line in enumerate(lines, 1):
            match = INCLUDE.match(line)
            if not match:
                continue
            where = f"{path.relative_to(src.parent.parent)}:{number}"
            target = match.group(1).split("/")[0] if "/" in match.group(1) else None
            if target not in layer_of:
                problems.append(f'{where}: #include "{match.group(1)}" names no folder of core/src')
            elif target != folder and layer_of[target] >= layer_of[folder]:
                problems.append(f'{where}: {folder} (layer {layer_of[folder]}) includes "{match.group(1)}" '
                                f"from {target} (layer {layer_of[target]})")
    for problem in problems:
        print(problem)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(pathlib.Path(sys.argv[1])))
