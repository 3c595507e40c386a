#!/usr/bin/env python3
"""Checks that src/ depends only downwards, in its #include lines and in its CMake links.

Each library of src/ names its layer where it is added (orv_add_library(<name> LAYER <layer>
...)). The layers, lowest first: platform, app, engine, view, widgets, net, feature (annot, edit,
pages, navigation, convert, cloud: none may use another), doctab, mainwindow, program (the
composition of the services); the program itself (src/main.cpp) sits on top. A folder may use its own headers and anything below it.

Any upward edge fails the check, and so does a file of a lower layer that names a class defined
only above it (NAMES_CHECKED: a forward declaration hides an upward dependency from the include
scan), and a use a layer forbids itself (FORBIDDEN): the widgets
reach the document controller only through the interfaces it implements, and the engine never
spins a nested event loop (a close or a prompt goes on in a continuation instead).

No file of src/ or platform/ runs a nested event loop of its own (NESTED_LOOP: a QEventLoop,
processEvents, a modal DialogMgr run, a dialog's exec()) unless scripts/nested-loops-allowed.txt names it, with why;
a file named there that no longer runs one fails too, so the list only shrinks.
"""
import argparse
import os
import re
import sys

# "main" is the program itself (src/main.cpp and src/CMakeLists.txt), above every library.
LAYERS = ["platform", "app", "engine", "view", "widgets", "net", "feature", "doctab", "mainwindow", "program", "main"]
# Folders added without the helper, with their layer; the upgrader folder is a program of its own.
FIXED = {"ravelith": "platform", "lintaro": "platform", "os": "platform", "upgrader": "main", "main": "main"}

# (folder, what may not appear in its sources, why).
FORBIDDEN = [
    ("widgets", re.compile(r'^\s*#\s*include\s+"engine/DocBusinessController\.h"', re.M),
     "includes the document controller (take the interface it implements)"),
    ("engine", re.compile(r"\bQEventLoop\b|\bsendPostedEvents\b"),
     "spins a nested event loop (continue in a slot or callback)"),
]

# A nested event loop of our own; a question asked this way waits while the document it is about
# can change or close under it (show it, and go on from its answer). A dialog's exec() takes no
# arguments; a menu's or a drag's exec(...) is a pop-up's own and is not counted.
NESTED_LOOP = re.compile(r"\bQEventLoop\b|\bprocessEvents\s*\(|\bDialogMgr::exec(?:Message|MessageWithTip)?\s*\("
                         r"|\beventLoop\s*\(\s*\)|(?:\.|->)exec\s*\(\s*\)|\bQDialog::exec\s*\(")
LOOPS_ALLOWED = os.path.join("scripts", "nested-loops-allowed.txt")

# Layers whose files may not name a class of a higher layer, even by a forward declaration.
NAMES_CHECKED = ["platform", "engine"]
CLASS_DEF = re.compile(r"^(?:class|struct)\s+(?:\w+_EXPORT\s+)?(\w+)\s*(?:final\s*)?[:{]", re.M)
COMMENT = re.compile(r"//[^\n]*|/\*.*?\*/", re.S)
WORD = re.compile(r"\b[A-Za-z_]\w*\b")

INCLUDE = re.compile(r'^\s*#\s*include\s+"([a-z]+)/[^"]+"', re.M)
LIBS_CALL = re.compile(r"(?:orv_add_library|target_link_libraries)\s*\(([^)]*)\)", re.S)
ADD_LIBRARY = re.compile(r"\b(?:orv_add_library|add_library)\s*\(\s*([\w-]+)(?:\s+LAYER\s+(\w+))?")


def read_layers(root):
    """Folder -> layer and library -> folder, from the CMakeLists of src/ and platform/."""
    folder_layer = dict(FIXED)
    lib_folder = {}
    problems = []
    for top in ("src", "platform"):
        base = os.path.join(root, top)
        for name in sorted(os.listdir(base)):
            # A library in a subfolder (src/app/update) belongs to its top folder's layer.
            for sub, _, files in sorted(os.walk(os.path.join(base, name))):
                if "CMakeLists.txt" not in files:
                    continue
                with open(os.path.join(sub, "CMakeLists.txt"), encoding="utf-8") as f:
                    text = f.read()
                for m in ADD_LIBRARY.finditer(text):
                    lib, layer = m.group(1), m.group(2)
                    lib_folder.setdefault(lib, name)
                    if layer:
                        if layer not in LAYERS:
                            problems.append(f"check-layers: unknown layer {layer} of {lib} ({top}/{name})")
                        folder_layer[name] = layer
                if top == "src" and name not in folder_layer and "orv_add_library" in text:
                    problems.append(f"check-layers: {top}/{name} adds a library without a LAYER")
    return folder_layer, lib_folder, problems


def allowed(layers, src, dst):
    if src == dst or dst not in layers or src not in layers:
        return True
    if layers[src] == "feature" and layers[dst] == "feature":
        return False
    return LAYERS.index(layers[dst]) < LAYERS.index(layers[src])


def folder_of(path, root):
    rel = os.path.relpath(path, os.path.join(root, "src"))
    head = rel.split(os.sep)[0]
    return "main" if head == rel else head


def include_edges(root, layers):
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
                if not allowed(layers, src, dst):
                    line = text.count("\n", 0, m.start()) + 1
                    rel = os.path.relpath(path, root)
                    edges.append((f"include {rel} -> {dst}", f"{rel}:{line}"))
    return edges


def forbidden_uses(root):
    uses = []
    for folder, pattern, why in FORBIDDEN:
        for base, _, files in os.walk(os.path.join(root, "src", folder)):
            for name in sorted(files):
                if not name.endswith((".cpp", ".h")):
                    continue
                path = os.path.join(base, name)
                with open(path, encoding="utf-8", errors="replace") as f:
                    text = f.read()
                for m in pattern.finditer(text):
                    line = text.count("\n", 0, m.start()) + 1
                    uses.append(f"check-layers: {os.path.relpath(path, root)}:{line} {why}")
    return uses


def allowed_loops(root):
    """Path -> why, from the allow-list (lines "path  # why"; blank lines and comments skipped)."""
    allowed = {}
    path = os.path.join(root, LOOPS_ALLOWED)
    if not os.path.exists(path):
        return allowed
    with open(path, encoding="utf-8") as f:
        for line in f:
            entry, _, why = line.partition("#")
            if entry.strip():
                allowed[entry.strip()] = why.strip()
    return allowed


def nested_loops(root):
    """Files of src/ and platform/ that run a nested event loop and are not on the allow-list,
    and entries of the list whose file runs none (any more)."""
    allowed = allowed_loops(root)
    found = []
    running = set()
    for top in ("src", "platform"):
        for path in sources(os.path.join(root, top)):
            rel = os.path.relpath(path, root).replace(os.sep, "/")
            with open(path, encoding="utf-8", errors="replace") as f:
                text = COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), f.read())
            m = NESTED_LOOP.search(text)
            if not m:
                continue
            running.add(rel)
            if rel not in allowed:
                line = text.count("\n", 0, m.start()) + 1
                what = m.group(0).rstrip("( ")
                found.append(f"check-layers: {rel}:{line} runs a nested event loop ({what}): show the "
                             f"dialog and go on from its answer, or name the file in {LOOPS_ALLOWED} with why")
    for rel in sorted(set(allowed) - running):
        found.append(f"check-layers: {LOOPS_ALLOWED} names {rel}, which runs no nested event loop: take it off")
    return found


def sources(top):
    for base, _, files in os.walk(top):
        for name in sorted(files):
            if name.endswith((".cpp", ".h")):
                yield os.path.join(base, name)


def upward_names(root, layers):
    """Files of the NAMES_CHECKED layers that name a class defined only in folders above them."""
    defined = {}
    for top in ("src", "platform"):
        for path in sources(os.path.join(root, top)):
            owner = folder_of(path, root) if top == "src" else "platform"
            # Above platform, a folder's classes are those its headers are named for.
            stem = os.path.splitext(os.path.basename(path))[0]
            with open(path, encoding="utf-8", errors="replace") as f:
                for m in CLASS_DEF.finditer(COMMENT.sub("", f.read())):
                    if top == "platform" or (path.endswith(".h") and m.group(1) == stem):
                        defined.setdefault(m.group(1), set()).add(owner)
    found = []
    for top in ("src", "platform"):
        for path in sources(os.path.join(root, top)):
            src = folder_of(path, root) if top == "src" else "platform"
            layer = layers.get(src, "platform" if top == "platform" else None)
            if layer not in NAMES_CHECKED:
                continue
            with open(path, encoding="utf-8", errors="replace") as f:
                text = COMMENT.sub(lambda m: "\n" * m.group(0).count("\n"), f.read())
            seen = set()
            for m in WORD.finditer(text):
                word = m.group(0)
                owners = defined.get(word)
                if word in seen or not owners or any(allowed_for(layers, layer, owner) for owner in owners):
                    continue
                seen.add(word)
                line = text.count("\n", 0, m.start()) + 1
                found.append(f"check-layers: {os.path.relpath(path, root)}:{line} names {word} "
                             f"(defined in {', '.join(sorted(owners))}, above it)")
    return found


def allowed_for(layers, layer, folder):
    """Whether a file of `layer` may use a class of `folder`."""
    owner = "platform" if folder == "platform" else layers.get(folder)
    return owner is None or LAYERS.index(owner) <= LAYERS.index(layer)


def link_edges(root, layers, lib_folder):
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
                folder = lib_folder.get(word)
                if folder and not allowed(layers, src, folder):
                    rel = os.path.relpath(path, root)
                    edges.append((f"link {rel} -> {word}", rel))
    return edges


def main():
    parser = argparse.ArgumentParser()
    parser.add_argument("--root", default=os.path.join(os.path.dirname(__file__), ".."))
    args = parser.parse_args()
    root = os.path.abspath(args.root)
    layers, lib_folder, problems = read_layers(root)
    for problem in problems:
        print(problem)
    edges = include_edges(root, layers) + link_edges(root, layers, lib_folder)
    for key, where in edges:
        print(f"check-layers: upward dependency: {key} ({where})")
    print(f"check-layers: {len(edges)} upward dependencies")
    uses = upward_names(root, layers) + forbidden_uses(root) + nested_loops(root)
    for use in uses:
        print(use)
    return 1 if edges or problems or uses else 0


if __name__ == "__main__":
    sys.exit(main())
