#!/usr/bin/env python3
"""Fails when the modules of engine/, gpu-engine/ and app/ include each other in a cycle.

A module is a library folder: engine/<name>, gpu-engine, app/<name>. An edge A -> B is an
`#include "B/..."` line in a source or header of A. Prints every edge, then any cycle found.
"""
import pathlib
import re
import sys

root = pathlib.Path(sys.argv[1] if len(sys.argv) > 1 else pathlib.Path(__file__).resolve().parent.parent)
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')

# Include prefixes name modules: "frames/...", "gpu-engine/...", "shell/..." (app folders).
modules = {}
for top in ("engine", "app"):
    for d in sorted((root / top).iterdir()) if (root / top).is_dir() else []:
        if d.is_dir() and d.name != "assets":
            # An app folder named like an engine module is included by its full path ("app/edit/...").
            key = f"{top}/{d.name}" if top == "app" and d.name in modules else d.name
            modules[key] = f"{top}/{d.name}"
if (root / "gpu-engine").is_dir():
    modules["gpu-engine"] = "gpu-engine"

edges = {}
for name, folder in modules.items():
    for path in (root / folder).rglob("*"):
        if path.suffix not in (".h", ".hpp", ".cpp", ".cc"):
            continue
        for line in path.read_text(errors="replace").splitlines():
            m = include.match(line)
            if not m or "/" not in m.group(1):
                continue
            target = m.group(1).split("/", 1)[0]
            if target == "app" and "/" in m.group(1).split("/", 1)[1]:
                target = "app/" + m.group(1).split("/")[1]
                if target not in modules:
                    target = target.split("/", 1)[1]
            if target in modules and target != name:
                edges.setdefault(name, {}).setdefault(target, str(path.relative_to(root)))

for a in sorted(edges):
    print(f"{modules[a]} -> " + ", ".join(modules[b] for b in sorted(edges[a])))

# The layering every module keeps: a module includes only modules of a lower rank. App folders not
# named here (the windows' feature folders) sit at the top.
rank = {"core": 0, "frames": 1, "measure": 2, "solve": 3, "catalog": 4, "stacking": 5, "gpu-engine": 6,
        "edit": 6, "workflow": 7, "base": 10, "stores": 11, "pictures": 12, "shell": 13, "sync": 13.5,
        "app/stacking": 13.7, "viewmodels": 14}
top_rank = 15
upward = [(a, b) for a in edges for b in edges[a]
          if rank.get(b, top_rank) >= rank.get(a, top_rank) and not (a not in rank and b not in rank)]
for a, b in sorted(upward):
    print(f"upward: {modules[a]} -> {modules[b]}: {edges[a][b]}", file=sys.stderr)

# Depth-first search for a back edge; report the cycle with one file per edge.
state, stack, cycles = {}, [], []


def visit(node):
    state[node] = "open"
    stack.append(node)
    for nxt in sorted(edges.get(node, {})):
        if state.get(nxt) == "open":
            cycle = stack[stack.index(nxt):] + [nxt]
            cycles.append(cycle)
        elif nxt not in state:
            visit(nxt)
    stack.pop()
    state[node] = "done"


for node in sorted(modules):
    if node not in state:
        visit(node)

for cycle in cycles:
    print("cycle: " + " -> ".join(modules[n] for n in cycle), file=sys.stderr)
    for a, b in zip(cycle, cycle[1:]):
        print(f"  {modules[a]} -> {modules[b]}: {edges[a][b]}", file=sys.stderr)
if cycles or upward:
    sys.exit(1)
print("module graph: no cycle, every include points down")
