#!/usr/bin/env python3
"""Checks that no two files batched into one unity translation unit of a library can meet.

Usage: check-unity-collisions.py BUILD_FOLDER [--why]

For every application and engine target of a configured build folder, lists each source's
file-local names (helpers in an anonymous namespace, static functions, namespace-scope constants,
types and aliases, macros) and its free functions, with universal-ctags. Two files of one target
that are both batched must share none of them, whichever batch CMake puts them in: adding or
removing a file moves the batch boundaries. Exits 1 and names the pair and the names otherwise.

--why lists, for each file compiled on its own (cmake/Unity.cmake), the names that keep it out.

Not covered, so checked by hand: a local helper named like a header's function that a neighbour
brings in with a using-directive (the compiler reports most as an ambiguity), and using-directives
inside an anonymous namespace, which reach into the files after them (reported here).
"""
import collections
import json
import os
import re
import subprocess
import sys

SOURCE = os.path.dirname(os.path.dirname(os.path.abspath(__file__)))
LIBRARY_FOLDERS = ('app', 'engine', 'gpu-engine')
TYPE_KINDS = ('variable', 'class', 'struct', 'enum', 'union')


def targets_of(build):
    """target -> [(source, batched)] from the folder's build.ninja."""
    targets = collections.defaultdict(list)
    rule = re.compile(r'build (\S+\.o): CXX_COMPILER__(\S+?)_(RelWithDebInfo|Debug|Release|MinSizeRel)\s+(\S+)')
    with open(os.path.join(build, 'build.ninja')) as ninja:
        for line in ninja:
            m = rule.match(line)
            if not m:
                continue
            target, source = m.group(2), m.group(4)
            if '/Unity/unity_' in source:
                with open(source) as unity:
                    for included in re.findall(r'#include "([^"]+)"', unity.read()):
                        targets[target].append((included, True))
            elif source.endswith('.cpp'):
                targets[target].append((source, False))
    library = lambda f: os.path.relpath(f, SOURCE).split(os.sep)[0] in LIBRARY_FOLDERS
    return {t: [s for s in v if library(s[0]) and os.path.exists(s[0])] for t, v in targets.items()}


def resolve(include, source):
    for base in (os.path.dirname(source), SOURCE, os.path.join(SOURCE, 'engine'), os.path.join(SOURCE, 'app')):
        candidate = os.path.normpath(os.path.join(base, include))
        if os.path.exists(candidate):
            return candidate
    return None


HEADERS = {}


def declared_in(header, namespaces):
    """Names a header declares directly in one of the namespaces (by their last component)."""
    if header not in HEADERS:
        tags = subprocess.run(['ctags', '--output-format=json', '--fields=+KZs', '--extras=-q', '--kinds-c++=+p',
                               '--language-force=c++', '-o', '-', header], capture_output=True, text=True).stdout
        found = collections.defaultdict(set)
        for line in tags.splitlines():
            tag = json.loads(line)
            if tag.get('_type') == 'tag' and tag.get('scopeKind') == 'namespace':
                found[tag['scope'].split('::')[-1]].add(tag['name'])
        HEADERS[header] = found
    return set().union(*(HEADERS[header].get(n, set()) for n in namespaces)) if namespaces else set()


class Names:
    def __init__(self, path):
        self.local, self.free, self.used, self.aliases, self.leaks = set(), set(), set(), {}, False
        self.directives, self.includes = set(), []
        with open(path, errors='replace') as text:
            for line in text:
                m = re.match(r'\s*#\s*include\s+"([^"]+)"', line)
                if m:
                    self.includes.append(resolve(m.group(1), path))
        tags = subprocess.run(['ctags', '--output-format=json', '--fields=+KSZsp', '--fields-c++=+{properties}',
                               '--extras=-q', '--kinds-c++=+dNU', '--language-force=c++', '-o', '-', path],
                              capture_output=True, text=True, check=True).stdout
        for line in tags.splitlines():
            tag = json.loads(line)
            if tag.get('_type') != 'tag' or tag['name'].startswith('__anon'):
                continue
            kind, name = tag['kind'], tag['name']
            scope, scope_kind = tag.get('scope', ''), tag.get('scopeKind', '')
            anonymous = '__anon' in scope
            if kind == 'macro':
                self.local.add(name)
            elif scope_kind not in ('namespace', ''):
                continue
            elif kind == 'using':
                self.leaks |= anonymous
                self.directives.add(name.split('::')[-1])
            elif kind == 'name':  # a using-declaration: the same one twice is allowed
                self.used.add(name)
            elif kind == 'typedef' and not anonymous:  # so is the same alias twice
                self.aliases.setdefault(name, set()).add(tag.get('pattern', '').strip('/^$ '))
            elif kind == 'function':
                (self.local if anonymous or 'static' in tag.get('properties', '') else self.free).add(name)
            elif kind in TYPE_KINDS or kind == 'typedef':
                self.local.add(name)

    def meet(self, other):
        a, b = self, other
        hit = (a.local & (b.local | b.free | b.used)) | (b.local & (a.free | a.used))
        hit |= (set(a.aliases) & (b.local | b.free)) | (set(b.aliases) & (a.local | a.free))
        hit |= {n for n in set(a.aliases) & set(b.aliases) if a.aliases[n] != b.aliases[n]}
        return hit


def main():
    if len(sys.argv) < 2:
        sys.exit(__doc__)
    why = '--why' in sys.argv[2:]
    rel = lambda f: os.path.relpath(f, SOURCE)
    names = {}
    faults = 0
    for target, files in sorted(targets_of(sys.argv[1]).items()):
        for path, _ in files:
            if path not in names:
                names[path] = Names(path)
        batched = [f for f, b in files if b]
        # A using-directive at namespace scope reaches the files after it: a file-local name equal to a
        # name of that namespace would then be ambiguous, or silently join its overloads.
        directives = set().union(*(names[f].directives for f in batched)) if batched else set()
        reached = set()
        for f in batched:
            for header in names[f].includes:
                if header and header.endswith('.h'):
                    reached |= declared_in(header, directives)
        if not why:
            for f in batched:
                hit = names[f].local & reached
                if hit:
                    faults += 1
                    print(f'{target}: {rel(f)} defines {", ".join(sorted(hit))}, which a using-directive of the target brings in')
        if why:
            for path, b in files:
                if b:
                    continue
                hits = {rel(o): sorted(names[path].meet(names[o])) for o, _ in files if o != path}
                hits = {o: h for o, h in hits.items() if h}
                print(f'{target}: {rel(path)}: {json.dumps(hits) if hits else "nothing"}'
                      + (' (using-directive in an anonymous namespace)' if names[path].leaks else ''))
            continue
        for i, a in enumerate(batched):
            for b in batched[i + 1:]:
                hit = names[a].meet(names[b])
                if hit:
                    faults += 1
                    print(f'{target}: {rel(a)} and {rel(b)} both define {", ".join(sorted(hit))}')
            if names[a].leaks:
                print(f'{target}: {rel(a)} has a using-directive in an anonymous namespace (reaches the files after it)')
    if faults:
        print(f'{faults} pairs of batched files meet: rename the names or list a file in cmake/Unity.cmake')
        sys.exit(1)


if __name__ == '__main__':
    main()
