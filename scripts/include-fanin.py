#!/usr/bin/env python3
"""Counts the translation units that include a header, directly or through other headers.

    scripts/include-fanin.py app/viewmodels/MainViewModel.h [--list] [--root CHECKOUT]

A quoted include is resolved against the including file's folder, then the include roots (the
repository, app/, engine/, gpu-engine/, tests/, tests/app/, bench/). The units are the .cpp files under
app/, tests/, bench/ and tools/: what a rebuild compiles after the header is touched, less the units
the build generates (moc and QML type registrations).
"""
import functools
import os
import pathlib
import re
import sys

argv = sys.argv[1:]
root = pathlib.Path(__file__).resolve().parent.parent
if "--root" in argv:
    at = argv.index("--root")
    root = pathlib.Path(argv[at + 1]).resolve()
    del argv[at:at + 2]
args = [a for a in argv if a != "--list"]
if len(args) != 1:
    sys.exit(__doc__)
include = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
roots = [root / d for d in ("", "app", "engine", "gpu-engine", "tests", "tests/app", "bench")]


def resolve(source, name):
    for base in [source.parent] + roots:
        candidate = base / name
        if candidate.is_file():
            return pathlib.Path(os.path.normpath(candidate))
    return None


@functools.lru_cache(None)
def includes(path):
    found = []
    for line in path.read_text(errors="replace").splitlines():
        m = include.match(line)
        if m and (target := resolve(path, m.group(1))):
            found.append(target)
    return found


def reaches(path, header):
    seen, stack = set(), [path]
    while stack:
        for nxt in includes(stack.pop()):
            if nxt == header:
                return True
            if nxt not in seen:
                seen.add(nxt)
                stack.append(nxt)
    return False


header = pathlib.Path(os.path.normpath(root / args[0]))
units = sorted(str(p.relative_to(root)) for top in ("app", "tests", "bench", "tools") if (root / top).is_dir()
               for p in (root / top).rglob("*.cpp") if "build" not in p.relative_to(root).parts[:1] and reaches(p, header))
if "--list" in argv:
    print("\n".join(units))
print(f"{len(units)} translation units include {args[0]}")
