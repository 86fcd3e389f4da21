#!/usr/bin/env python3
"""Holds the libraries of internal/ to the layer order.

The order is VANTLE_LAYERS in the top CMakeLists.txt, lowest first; main.cpp stands above them
all. Fails, naming each breach, when:
  - a file of internal/<x>/ includes "internal/<y>/..." for a y above x, or that is no layer;
  - vantle_<x> does not link (directly) a layer that its files include, links a layer that none
    of them includes, or links PRIVATE a layer that one of its headers includes;
  - a folder of internal/ is not in the list.
main.cpp and the links of terraform-provider-vantle are held to the same.

Usage: check-layers.py [ROOT]   (ROOT: the source tree, by default the one holding this script)
"""
import os
import re
import sys

MAIN = "main"  # the layer above every other: main.cpp, linked as MAIN_TARGET
MAIN_TARGET = "terraform-provider-vantle"
SOURCE_SUFFIXES = (".h", ".cpp", ".inc")
INCLUDE = re.compile(r'^\s*#\s*include\s*[<"]internal/([^/">]+)/', re.MULTILINE)
LINK_KEYWORDS = {"PUBLIC", "PRIVATE", "INTERFACE"}


def cmake_code(path):
    with open(path, encoding="utf-8") as f:
        return re.sub(r"#[^\n]*", "", f.read())


def read_layers(root):
    code = cmake_code(os.path.join(root, "CMakeLists.txt"))
    match = re.search(r"\bset\(\s*VANTLE_LAYERS\s+([^)]*)\)", code)
    if not match:
        sys.exit("check-layers: no set(VANTLE_LAYERS ...) in CMakeLists.txt")
    return match.group(1).split() + [MAIN]


def links(cmake_file, target):
    """{library: scope} for each argument of target_link_libraries(target ...) in cmake_file."""
    found = {}
    call = re.compile(r"\btarget_link_libraries\(\s*" + re.escape(target) + r"\s+([^)]*)\)")
    for match in call.finditer(cmake_code(cmake_file)):
        scope = "PUBLIC"  # what CMake takes for arguments before any keyword
        for word in match.group(1).split():
            if word in LINK_KEYWORDS:
                scope = word
            else:
                found[word] = scope
    return found


def includes(files, root):
    """(path relative to root, line, included layer) for each #include "internal/..." in files."""
    for path in files:
        with open(path, encoding="utf-8") as f:
            text = f.read()
        for match in INCLUDE.finditer(text):
            line = text.count("\n", 0, match.start(1)) + 1
            yield os.path.relpath(path, root), line, match.group(1)


def layer_files(root, layer):
    if layer == MAIN:
        return [os.path.join(root, "main.cpp")]
    files = []
    for folder, _, names in os.walk(os.path.join(root, "internal", layer)):
        files += [os.path.join(folder, n) for n in sorted(names) if n.endswith(SOURCE_SUFFIXES)]
    return sorted(files)


def check(root):
    layers = read_layers(root)
    rank = {layer: i for i, layer in enumerate(layers)}
    breaches = []
    for folder in sorted(os.listdir(os.path.join(root, "internal"))):
        if os.path.isdir(os.path.join(root, "internal", folder)) and folder not in rank:
            breaches.append(f"internal/{folder}/: no layer of VANTLE_LAYERS in CMakeLists.txt")

    for layer in layers:
        target = MAIN_TARGET if layer == MAIN else f"vantle_{layer}"
        cmake_file = "CMakeLists.txt" if layer == MAIN else f"internal/{layer}/CMakeLists.txt"
        linked = {}  # linked layer -> scope
        for lib, scope in links(os.path.join(root, cmake_file), target).items():
            if lib.startswith("vantle_") and lib[len("vantle_"):] in rank:
                linked[lib[len("vantle_"):]] = scope
        used = {}  # included layer -> whether a header includes it
        for path, line, included in includes(layer_files(root, layer), root):
            where = f"{path}:{line}: includes internal/{included}/"
            if included not in rank or included == MAIN:
                breaches.append(f"{where}, which is no layer")
            elif rank[included] > rank[layer]:
                breaches.append(f"{where}, a layer above {layer}")
            elif included != layer:
                used[included] = used.get(included, False) or path.endswith(".h")
                if included not in linked:
                    breaches.append(f"{where}, but {target} does not link vantle_{included}")
        for lib_layer, scope in sorted(linked.items()):
            if lib_layer not in used:
                breaches.append(f"{cmake_file}: {target} links vantle_{lib_layer}, which none"
                                " of its files includes")
            elif used[lib_layer] and scope == "PRIVATE":
                breaches.append(f"{cmake_file}: {target} links vantle_{lib_layer} PRIVATE, but"
                                " one of its headers includes it: PUBLIC")
    return layers, breaches


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..")
    layers, breaches = check(os.path.abspath(root))
    for breach in breaches:
        print(breach)
    if breaches:
        count = f"{len(breaches)} breach" + ("es" if len(breaches) > 1 else "")
        print(f"check-layers: {count} of the layer order {' < '.join(layers)}", file=sys.stderr)
        sys.exit(1)
    print(f"check-layers: includes and links follow {' < '.join(layers)}")


if __name__ == "__main__":
    main()
