#!/usr/bin/env python3
"""Fails when a module of engine/, gpu-engine/ or app/ reaches a module it must not.

A module is a library folder: engine/<name>, gpu-engine, app/<name>. Every `#include "..."` of a
source or header is resolved to the file the compiler would open (the including file's folder,
then the target's own folder, then the include directories the CMakeLists name), and every QML
`import Orvella.X` to the folder whose CMakeLists defines that QML module. Each such edge must
point down the layering below; a feature folder (the app's folders above the view models) may
reach another feature folder only where FEATURE_EDGES lists the pair. No include may start with a
folder name that two include directories hold (engine/edit and app/edit): such an include means
whichever the compiler finds first, so it is spelled with its full path ("engine/edit/...",
"app/edit/..."). Prints every edge, then each fault, and exits 1 on any.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent).resolve()

# The floors. A module includes only modules of a lower rank; engine modules of one rank (edit and
# gpu-engine) do not reach each other. App folders not named here are feature folders: they sit on
# one floor above the view models and reach each other only through FEATURE_EDGES.
RANK = {
    "engine/core": 0, "engine/frames": 1, "engine/measure": 2, "engine/solve": 3, "engine/catalog": 4,
    "engine/stacking": 5, "gpu-engine": 6, "engine/edit": 6, "engine/workflow": 7,
    "app/base": 10, "app/stores": 11, "app/pictures": 12, "app/shell": 13, "app/sync": 13.5,
    "app/screening": 14, "app/stacking": 15, "app/viewmodels": 16,
}
FEATURE_RANK = 17
# The executable composes every feature.
TOP = {"app/main": 18}

# Feature folder -> the feature folders it may reach; every pair is one way, and a folder listed
# on the right never reaches back.
FEATURE_EDGES = {
    # The main window's pages open the other windows and show their cards.
    "app/views": {"app/annotate", "app/edit", "app/mosaic", "app/projects", "app/reports"},
    # The editor saves projects, draws the frame and its notes, and writes pictures.
    "app/edit": {"app/annotate", "app/export", "app/framing", "app/projects"},
    # A stitched mosaic opens in the editor and is saved as a project.
    "app/mosaic": {"app/edit", "app/export", "app/projects"},
    # A workflow's result opens in the editor.
    "app/workflows": {"app/edit"},
    "app/annotate": {"app/export", "app/framing"},
}

SOURCE_SUFFIXES = (".h", ".hpp", ".cpp", ".cc")
include_line = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
qml_import = re.compile(r'^\s*import\s+(Orvella(?:\.\w+)+)\b')


def module_of(path):
    parts = path.relative_to(root).parts
    if parts[0] == "gpu-engine":
        return "gpu-engine"
    if parts[0] in ("engine", "app") and len(parts) > 2 and parts[1] != "assets":
        return f"{parts[0]}/{parts[1]}"
    return None


def cmake_files():
    for top in ("engine", "gpu-engine", "app"):
        if (root / top).is_dir():
            yield from sorted((root / top).rglob("CMakeLists.txt"))


def calls(text, name):
    """The argument lists of every `name(...)` call in a CMakeLists text."""
    for m in re.finditer(rf"\b{name}\s*\(", text):
        depth, i = 1, m.end()
        while i < len(text) and depth:
            depth += {"(": 1, ")": -1}.get(text[i], 0)
            i += 1
        yield re.sub(r"#[^\n]*", "", text[m.end():i - 1]).split()


# Include directories: every directory a target_include_directories call names, with the CMake
# variables that point into the source tree filled in.
include_dirs = []
qml_modules = {}
for cmake in cmake_files():
    text = cmake.read_text(errors="replace")
    here = cmake.parent
    for args in calls(text, "target_include_directories"):
        for arg in args[1:]:
            if arg in ("PUBLIC", "PRIVATE", "INTERFACE", "SYSTEM", "BEFORE", "AFTER"):
                continue
            value = (arg.replace("${CMAKE_CURRENT_SOURCE_DIR}", str(here))
                     .replace("${PROJECT_SOURCE_DIR}", str(root)).replace("${CMAKE_SOURCE_DIR}", str(root)))
            if "$" in value:
                continue
            d = pathlib.Path(value).resolve()
            if d.is_dir() and d not in include_dirs and (d == root or root in d.parents):
                include_dirs.append(d)
    for args in calls(text, "qt_add_qml_module"):
        if "URI" in args and args.index("URI") + 1 < len(args):
            qml_modules[args[args.index("URI") + 1]] = module_of(cmake) or f"app/{here.name}"


def target_folder(path):
    """The folder of the CMakeLists that builds path: a target sees its own folder's headers."""
    for d in path.parents:
        if (d / "CMakeLists.txt").is_file():
            return d
        if d == root:
            break
    return path.parent


faults = []


def resolve(path, spelled):
    for d in (path.parent, target_folder(path)):
        if (d / spelled).is_file():
            return (d / spelled).resolve()
    head = spelled.split("/", 1)[0]
    if "/" in spelled:
        named = sorted({str((d / head).relative_to(root)) for d in include_dirs if (d / head).is_dir()})
        if len(named) > 1:
            faults.append(f"ambiguous: {path.relative_to(root)}: \"{spelled}\": \"{head}/\" names "
                          + " and ".join(named) + "; spell the full path")
    for d in include_dirs:
        if (d / spelled).is_file():
            return (d / spelled).resolve()
    return None  # a system or generated header


modules = set()
for top in ("engine", "app"):
    for d in sorted((root / top).iterdir()) if (root / top).is_dir() else []:
        if d.is_dir() and d.name != "assets":
            modules.add(f"{top}/{d.name}")
if (root / "gpu-engine").is_dir():
    modules.add("gpu-engine")

edges = {}


def add_edge(a, b, where):
    if b and b != a:
        edges.setdefault(a, {}).setdefault(b, where)


for module in sorted(modules):
    for path in sorted((root / module).rglob("*")):
        if path.suffix in SOURCE_SUFFIXES:
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = include_line.match(line)
                if m:
                    target = resolve(path, m.group(1))
                    if target is not None and (target == root or root in target.parents):
                        add_edge(module, module_of(target), f"{path.relative_to(root)}:{number}")
        elif path.suffix == ".qml":
            for number, line in enumerate(path.read_text(errors="replace").splitlines(), 1):
                m = qml_import.match(line)
                if m:
                    if m.group(1) not in qml_modules:
                        faults.append(f"unknown QML module: {path.relative_to(root)}:{number}: {m.group(1)}")
                    add_edge(module, qml_modules.get(m.group(1)), f"{path.relative_to(root)}:{number}")

# Tests, benchmarks and tools are no module, yet are built with the same include directories: their
# includes must name one folder too.
for top in ("tests", "bench", "tools"):
    for path in sorted((root / top).rglob("*")) if (root / top).is_dir() else []:
        if path.suffix in SOURCE_SUFFIXES:
            for line in path.read_text(errors="replace").splitlines():
                m = include_line.match(line)
                if m:
                    resolve(path, m.group(1))

for a in sorted(edges):
    print(f"{a} -> " + ", ".join(sorted(edges[a])))


def rank(module):
    return RANK.get(module, TOP.get(module, FEATURE_RANK))


for a in sorted(edges):
    for b in sorted(edges[a]):
        if rank(a) == FEATURE_RANK and rank(b) == FEATURE_RANK:
            if b not in FEATURE_EDGES.get(a, set()):
                faults.append(f"unlisted feature edge: {a} -> {b}: {edges[a][b]}")
        elif rank(b) >= rank(a):
            faults.append(f"upward: {a} -> {b}: {edges[a][b]}")

# Depth-first search for a back edge; report the cycle with one file per edge.
state, stack = {}, []


def visit(node):
    state[node] = "open"
    stack.append(node)
    for nxt in sorted(edges.get(node, {})):
        if state.get(nxt) == "open":
            cycle = stack[stack.index(nxt):] + [nxt]
            faults.append("cycle: " + " -> ".join(cycle) + "".join(
                f"\n  {a} -> {b}: {edges[a][b]}" for a, b in zip(cycle, cycle[1:])))
        elif nxt not in state:
            visit(nxt)
    stack.pop()
    state[node] = "done"


for node in sorted(modules):
    if node not in state:
        visit(node)

for fault in dict.fromkeys(faults):
    print(fault, file=sys.stderr)
if faults:
    sys.exit(1)
print("module graph: no cycle, every include and import points down")
