#!/usr/bin/env python3
"""Checks that every file under src/ includes only headers of its own layer or of the layers
beneath it, and that a cell's layout is used only where its datatype lives: raw `.dataN` /
`->dataN` and cells built with braces (`cell{type::...}`) are allowed only in the folders and
files listed below. Prints each violation; exits 1 when there is one.

Usage: check-layers.py [SRC_DIR] [--summary] [--cells]
  --summary  the include arrows between layers, with their counts
  --cells    per folder: raw cell accesses and brace-built cells (allowed ones included), and
             how many of them the check flags
"""
import os
import re
import sys

# Bottom to top.
LAYERS = ["runtime", "memory", "core", "datatypes", "loader", "platform", "eval", "parse",
          "natives", "library", "view", "console", "start"]
RANK = {name: i for i, name in enumerate(LAYERS)}
INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z_]+)/')

# Raw payload words of a cell, and cells built field by field.
RAW = re.compile(r'(\.|->)data[123]\b')
BRACED = re.compile(r'\bcell\s*(\w+\s*)?\{\s*type::')
# Where cell layouts are known: the datatypes, the layers beneath the value model, core (the
# storage of contexts, objects, functions, errors and words).
CELL_FOLDERS = {"runtime", "memory", "core", "datatypes"}
# Files whose cells are records, not values of a datatype.
CELL_FILES = {
    "parse/parse_frame.h",          # the parse rule stack's frames and command records
    "loader/lexer_marker.h",        # the lexer's open-series markers
}


def cell_uses(path):
    """(line number, kind) of each raw access or brace-built cell outside comments."""
    found = []
    in_comment = False
    with open(path, encoding="utf-8", errors="replace") as f:
        for n, line in enumerate(f, 1):
            code = ""
            i = 0
            while i < len(line):
                if in_comment:
                    end = line.find("*/", i)
                    if end < 0:
                        break
                    in_comment = False
                    i = end + 2
                elif line.startswith("/*", i):
                    in_comment = True
                    i += 2
                elif line.startswith("//", i):
                    break
                else:
                    code += line[i]
                    i += 1
            if RAW.search(code):
                found.append((n, "raw"))
            if BRACED.search(code):
                found.append((n, "braced"))
    return found


def layer_of(path, src):
    rel = os.path.relpath(path, src)
    top = rel.split(os.sep)[0]
    if top == "main.cpp":
        return "start"
    return top


def main():
    args = [a for a in sys.argv[1:] if not a.startswith("--")]
    summary = "--summary" in sys.argv
    cells = "--cells" in sys.argv
    src = args[0] if args else os.path.join(os.path.dirname(__file__), "..", "src")
    bad = 0
    arrows = {}
    per_folder = {}
    per_listed_file = {}
    for root, _, files in os.walk(src):
        for name in sorted(files):
            path = os.path.join(root, name)
            own = layer_of(path, src)
            if own not in RANK:
                print(f"{path}: folder '{own}' is in no layer")
                bad += 1
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                for n, line in enumerate(f, 1):
                    m = INCLUDE.match(line)
                    if not m or m.group(1) not in RANK:
                        continue
                    target = m.group(1)
                    arrows[(own, target)] = arrows.get((own, target), 0) + 1
                    if RANK[target] > RANK[own]:
                        print(f"{os.path.relpath(path, src)}:{n}: {own} includes {line.strip()}")
                        bad += 1
            rel = os.path.relpath(path, src).replace(os.sep, "/")
            uses = cell_uses(path)
            counts = per_folder.setdefault(own, [0, 0, 0])
            for n, kind in uses:
                counts[0 if kind == "raw" else 1] += 1
                if rel in CELL_FILES:
                    per_listed_file[rel] = per_listed_file.get(rel, 0) + 1
                if own in CELL_FOLDERS or rel in CELL_FILES:
                    continue
                counts[2] += 1
                what = "raw dataN" if kind == "raw" else "cell built with braces"
                print(f"{rel}:{n}: {what} outside its datatype")
                bad += 1
    if summary:
        for (a, b), count in sorted(arrows.items(), key=lambda x: (RANK[x[0][0]], RANK[x[0][1]])):
            if a != b:
                print(f"{a:>10} -> {b:<10} {count}")
    if cells:
        for name in LAYERS:
            if name in per_folder:
                raw, braced, flagged = per_folder[name]
                note = "  (folder allowed)" if name in CELL_FOLDERS else ""
                print(f"{name:>10}  raw {raw:4}  braced {braced:4}  flagged {flagged:4}{note}")
        for rel in sorted(per_listed_file):
            print(f"  allowed file {rel}: {per_listed_file[rel]}")
    return 1 if bad else 0


if __name__ == "__main__":
    sys.exit(main())
