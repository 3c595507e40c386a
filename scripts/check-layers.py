#!/usr/bin/env python3
"""Checks that src/ depends only downwards, in its #include lines and in its CMake links.

The layers, lowest first: platform libraries, app (and the upgrader's checks), engine, view,
widgets, net, the features (annot, edit, pages, navigation, convert, cloud: none may use
another), doctab, mainwindow, and the program itself (src/main.cpp). A folder may use its own
headers and anything below it.

Upward edges that are known and waiting to be removed are listed in scripts/layers-known.txt;
any other upward edge fails the check. --write-known rewrites that list from the tree as it is.
"""
import argparse
import os
import re
import sys

PLATFORM = {"ravelith", "dunmoor", "qwk", "ribbon", "os", "keelrun", "quorvex", "objectstore", "lintaro"}
FEATURES = {"annot", "edit", "pages", "navigation", "convert", "cloud"}
RANK = {"app": 1, "upgrader": 1, "engine": 2, "view": 3, "widgets": 4, "net": 5, "doctab": 7,
        "mainwindow": 8, "program": 9, "main": 10}
RANK.update({f: 6 for f in FEATURES})
RANK.update({p: 0 for p in PLATFORM})
# Libraries that CMake names differently from their folder.
LIB_FOLDER = {"orv_upgrade": "upgrader", "ribbon": "ribbon", "ravelith": "ravelith", "dunmoor": "dunmoor",
              "qwk": "qwk", "keelrun": "keelrun", "quorvex": "quorvex", "objectstore": "objectstore",
              "lintaro": "lintaro"}

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/[^"]+"', re.M)
LIBS_CALL = re.compile(r"(?:orv_add_library|target_link_libraries)\s*\(([^)]*)\)", re.S)


def allowed(src, dst):
    if src == dst or dst not in RANK:
        return True
    if src in FEATURES and dst in FEATURES:
        return False
    return RANK[dst] < RANK[src]


def folder_of(path, root):
    rel = os.path.relpath(path, os.path.join(root, "src"))
    head = rel.split(os.sep)[0]
    return "main" if head == rel else head


def include_edges(root):
    edges = []
    for base, _, files in os.walk(os.path.join(root, "src")):
        for name in sorted(files):
            if not name.endswith((".cpp", ".h")):
                continue
            path = os.path.join(base, name)
            src = folder_of(path, root)
            with open(path, encoding="utf-8", errors="replace") as f:
                text = f.read()
            for m in INCLUDE.finditer(text):
                dst = m.group(1)
                if not allowed(src, dst):
                    line = text.count("\n", 0, m.start()) + 1
                    rel = os.path.relpath(path, root)
                    edges.append((f"include {rel} -> {dst}", f"{rel}:{line}"))
    return edges


def link_edges(root):
    edges = []
    for base, _, files in os.walk(os.path.join(root, "src")):
        if "CMakeLists.txt" not in files:
            continue
        path = os.path.join(base, "CMakeLists.txt")
        src = folder_of(os.path.join(base, "x"), root)
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for call in LIBS_CALL.finditer(text):
            for word in call.group(1).split():
                folder = LIB_FOLDER.get(word) or (word[4:] if word.startswith("orv_") else None)
                if folder in RANK and not allowed(src, folder):
                    rel = os.path.relpath(path, root)
                    edges.append((f"link {rel} -> {word}", rel))
    return edges


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    parser.add_argument("--write-known", action="store_true")
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    known_path = os.path.join(root, "scripts", "layers-known.txt")
    edges = include_edges(root) + link_edges(root)
    keys = sorted({key for key, _ in edges})
    if args.write_known:
        with open(known_path, "w", encoding="utf-8") as f:
            f.write("# Upward dependencies still in the tree, one a line; scripts/check-layers.py fails on\n")
            f.write("# any other. Remove a line when its dependency goes.\n")
            f.writelines(k + "\n" for k in keys)
        print(f"check-layers: {len(keys)} known upward dependencies written")
        return 0
    known = set()
    if os.path.exists(known_path):
        with open(known_path, encoding="utf-8") as f:
            known = {l.strip() for l in f if l.strip() and not l.startswith("#")}
    new = [(k, where) for k, where in edges if k not in known]
    gone = sorted(known - set(keys))
    for key, where in new:
        print(f"check-layers: upward dependency: {key} ({where})")
    for key in gone:
        print(f"check-layers: gone, remove from layers-known.txt: {key}")
    print(f"check-layers: {len(keys)} upward dependencies, {len(known)} known, {len(new)} new, {len(gone)} gone")
    return 1 if new or gone else 0


if __name__ == "__main__":
    sys.exit(main())
