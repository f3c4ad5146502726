#!/usr/bin/env python3
"""Fails when a C++ file of the program includes a header of a layer above
its own.

Layers, lowest first: base, platform, core, app. Inside core the folders are
layered too (CORE_STEPS): a folder includes its own headers and those of
lower steps only, so folders on one step never include each other. A core
folder missing from CORE_STEPS is an error, so a new folder gets its place
when it is made. Tests and tools are not checked: they may include anything.

Usage: check_layers.py <checkout>
"""

import os
import re
import sys

LAYERS = ["base", "platform", "core", "app"]

# Lowest first. "" stands for the files directly in core/ (core/events.h).
CORE_STEPS = [
    [""],
    ["files", "maintain"],
    ["model"],
    ["index"],
    ["parse"],
    ["journal", "convert"],
    ["scan"],
    ["backup", "templates"],
    ["browse"],
    ["connect", "inbox"],
    ["live", "deliver"],
    ["media"],
    ["organize"],
]

SOURCE_SUFFIXES = (".cpp", ".h")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def core_folder(path):
    """The folder under core/ that holds `path` ("" for core/ itself)."""
    parts = path.split("/")
    return parts[1] if len(parts) > 2 else ""


def core_step(folder):
    for step, folders in enumerate(CORE_STEPS):
        if folder in folders:
            return step
    return None


def place(path):
    """(layer index, core step or None); None for paths outside the layers."""
    top = path.split("/")[0]
    if top not in LAYERS:
        return None
    layer = LAYERS.index(top)
    return layer, core_step(core_folder(path)) if top == "core" else None


def violations(sources):
    """Every fault in `sources`, a mapping of checkout-relative path to text."""
    faults = []
    for path in sorted(sources):
        own = place(path)
        if own is None:
            continue
        if path.startswith("core/") and own[1] is None:
            faults.append(f"{path}: core/{core_folder(path)} has no step in CORE_STEPS of tools/check_layers.py")
            continue
        for number, line in enumerate(sources[path].splitlines(), start=1):
            match = INCLUDE.match(line)
            if not match:
                continue
            header = match.group(1)
            where = f"{path}:{number}: includes {header}"
            if header.startswith("tests/"):
                faults.append(f"{where}, a test header")
                continue
            theirs = place(header)
            if theirs is None:
                continue
            if theirs[0] > own[0]:
                faults.append(f"{where}, from layer {LAYERS[theirs[0]]} above {LAYERS[own[0]]}")
            elif theirs[0] == own[0] and own[1] is not None and core_folder(header) != core_folder(path):
                if theirs[1] is None:
                    faults.append(f"{where}, from core/{core_folder(header)}, which has no step")
                elif theirs[1] >= own[1]:
                    faults.append(
                        f"{where}, from core/{core_folder(header)}, which is not below core/{core_folder(path)}")
    return faults


def read_tree(root):
    sources = {}
    for layer in LAYERS:
        for folder, _, names in os.walk(os.path.join(root, layer)):
            for name in names:
                if name.endswith(SOURCE_SUFFIXES):
                    full = os.path.join(folder, name)
                    with open(full, encoding="utf-8", errors="replace") as f:
                        sources[os.path.relpath(full, root).replace(os.sep, "/")] = f.read()
    return sources


def main(argv):
    if len(argv) != 2:
        print(__doc__.strip().splitlines()[-1], file=sys.stderr)
        return 2
    faults = violations(read_tree(argv[1]))
    for fault in faults:
        print(fault)
    if faults:
        print(f"{len(faults)} include(s) against the layers (see ARCHITECTURE.md, Layers)")
        return 1
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
