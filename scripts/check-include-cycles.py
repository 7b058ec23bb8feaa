#!/usr/bin/env python3
"""Fails when source files of the project include each other, directly or in a circle.

Two checks, each circle printed with the include lines that close it (exit code 1):
- files: no circle of quoted includes among the project's own files;
- units: a header and the source file of the same name (Foo.h, Foo.cpp) count as one unit,
  and the unit Foo uses the unit Bar when either of Foo's files includes Bar.h. No circle of
  units that use each other, except the known ones listed in include-cycles-known.txt beside
  this script (one circle a line, its units sorted and separated by spaces). A listed circle
  that no longer exists fails too, so that the list only shrinks.

Usage: check-include-cycles.py [root]   (root: the project's top folder, by default the one
above this script)
"""

import os
import re
import sys

SOURCE_EXTENSIONS = (".h", ".hpp", ".hh", ".inl", ".c", ".cc", ".cpp", ".cxx")
SKIPPED_FOLDERS = {".git", ".ci", "cmake", "scripts", "resources", "corpus", "findings", "data", "fixtures"}
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')


def source_files(root):
    for folder, subfolders, files in os.walk(root):
        subfolders[:] = sorted(
            d for d in subfolders if d not in SKIPPED_FOLDERS and not d.startswith("build"))
        for name in sorted(files):
            if name.endswith(SOURCE_EXTENSIONS):
                yield os.path.relpath(os.path.join(folder, name), root)


def unit_of(path, units):
    return os.path.splitext(path)[0] if units else path


def resolve(root, including, target, known):
    # The including file's folder first, then the project's top folder (the include path
    # of every target).
    for base in (os.path.dirname(including), ""):
        candidate = os.path.normpath(os.path.join(base, target))
        if candidate in known:
            return candidate
    return None


def include_graph(root, units):
    files = list(source_files(root))
    known = set(files)
    edges = {}  # unit -> {used unit -> (file, line number, included path)}
    for path in files:
        with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
            for number, line in enumerate(f, 1):
                match = INCLUDE.match(line)
                if not match:
                    continue
                target = resolve(root, path, match.group(1), known)
                if target is None:
                    continue
                a, b = unit_of(path, units), unit_of(target, units)
                if a != b:
                    edges.setdefault(a, {}).setdefault(b, (path, number, match.group(1)))
    return edges


def strongly_connected(edges):
    """Tarjan's algorithm without recursion; returns the components with more than one unit."""
    index, low, on_stack, stack, found = {}, {}, set(), [], []
    counter = 0
    nodes = sorted(set(edges) | {b for targets in edges.values() for b in targets})
    for start in nodes:
        if start in index:
            continue
        work = [(start, iter(sorted(edges.get(start, {}))))]
        index[start] = low[start] = counter
        counter += 1
        stack.append(start)
        on_stack.add(start)
        while work:
            node, successors = work[-1]
            advanced = False
            for nxt in successors:
                if nxt not in index:
                    index[nxt] = low[nxt] = counter
                    counter += 1
                    stack.append(nxt)
                    on_stack.add(nxt)
                    work.append((nxt, iter(sorted(edges.get(nxt, {})))))
                    advanced = True
                    break
                if nxt in on_stack:
                    low[node] = min(low[node], index[nxt])
            if advanced:
                continue
            work.pop()
            if work:
                parent = work[-1][0]
                low[parent] = min(low[parent], low[node])
            if low[node] == index[node]:
                component = []
                while True:
                    member = stack.pop()
                    on_stack.discard(member)
                    component.append(member)
                    if member == node:
                        break
                if len(component) > 1:
                    found.append(sorted(component))
    return found


def one_cycle(edges, component):
    """A shortest circle through the component's first unit, as a list of units."""
    members = set(component)
    start = component[0]
    previous = {start: None}
    queue = [start]
    while queue:
        node = queue.pop(0)
        for nxt in sorted(edges.get(node, {})):
            if nxt not in members:
                continue
            if nxt == start:
                cycle = [node]
                while previous[cycle[-1]] is not None:
                    cycle.append(previous[cycle[-1]])
                return list(reversed(cycle)) + [start]
            if nxt not in previous:
                previous[nxt] = node
                queue.append(nxt)
    return component + [start]


def report(edges, components):
    for component in components:
        print("include circle among: " + ", ".join(component))
        cycle = one_cycle(edges, component)
        for a, b in zip(cycle, cycle[1:]):
            path, number, included = edges[a][b]
            print(f"  {path}:{number}: #include \"{included}\"")


def known_unit_circles():
    listed = os.path.join(os.path.dirname(os.path.abspath(__file__)), "include-cycles-known.txt")
    if not os.path.exists(listed):
        return set()
    with open(listed, encoding="utf-8") as f:
        return {" ".join(sorted(line.split())) for line in f
                if line.strip() and not line.lstrip().startswith("#")}


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    failed = False

    file_edges = include_graph(root, units=False)
    file_circles = strongly_connected(file_edges)
    report(file_edges, file_circles)
    if file_circles:
        print(f"{len(file_circles)} circle(s) of files including each other")
        failed = True

    unit_edges = include_graph(root, units=True)
    unit_circles = strongly_connected(unit_edges)
    known = known_unit_circles()
    new = [c for c in unit_circles if " ".join(c) not in known]
    gone = known - {" ".join(c) for c in unit_circles}
    report(unit_edges, new)
    if new:
        print(f"{len(new)} new circle(s) of units using each other")
        failed = True
    for circle in sorted(gone):
        print(f"listed in include-cycles-known.txt but no longer a circle: {circle}")
        failed = True

    if not failed:
        print(f"no include circle among {len(file_edges)} files; "
              f"{len(unit_circles)} known circle(s) of units")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main())
