#!/usr/bin/env python3
"""Fails when a room of the viewer's user interface includes a header of a higher room.

The rooms are the sub-folders of QuorlitexGUI/src/Standalone/GUI/; the folder's own files
form the room ".". gui-rooms.txt beside this script lists them lowest first, one a line
(a room's name, then what it holds). A file may include headers of its own room and of the
rooms listed before it. Includes are the quoted #include lines and the <header> of a designer
form's custom widgets. Also fails when a room is missing from the list or listed but gone, and
when two rooms' names differ only by case or a plural "s".

Every failure is printed as file:line with the include (exit code 1).

Usage: check-include-direction.py [root]   (root: the project's top folder, by default the one
above this script)
"""

import os
import re
import sys

GUI = "QuorlitexGUI/src/Standalone/GUI"
SOURCE_EXTENSIONS = (".h", ".hpp", ".inl", ".cpp", ".h.in", ".ui")
INCLUDE = re.compile(r'^\s*#\s*include\s*"([^"]+)"')
FORM_HEADER = re.compile(r"<header>([^<]+)</header>")
ROOMS_FILE = os.path.join(os.path.dirname(os.path.abspath(__file__)), "gui-rooms.txt")


def listed_rooms():
    rooms = []
    with open(ROOMS_FILE, encoding="utf-8") as f:
        for line in f:
            line = line.strip()
            if line and not line.startswith("#"):
                rooms.append(line.split()[0])
    return rooms


def source_files(root):
    top = os.path.join(root, GUI)
    for folder, subfolders, files in os.walk(top):
        subfolders.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_EXTENSIONS):
                yield os.path.relpath(os.path.join(folder, name), root)


def room_of(path):
    parts = os.path.relpath(path, GUI).split(os.sep)
    return parts[0] if len(parts) > 1 else "."


def includes(root, path):
    with open(os.path.join(root, path), encoding="utf-8", errors="replace") as f:
        for number, line in enumerate(f, 1):
            pattern = FORM_HEADER if path.endswith(".ui") else INCLUDE
            for match in pattern.finditer(line):
                yield number, match.group(1).strip()
                if pattern is INCLUDE:
                    break


def resolve(including, target, known):
    # The including file's folder first, then the project's top folder (the include path of
    # every target).
    for base in (os.path.dirname(including), ""):
        candidate = os.path.normpath(os.path.join(base, target))
        if candidate in known:
            return candidate
    return None


def name_key(room):
    key = room.lower()
    return key[:-1] if key.endswith("s") else key


def main():
    root = os.path.abspath(sys.argv[1] if len(sys.argv) > 1 else
                           os.path.join(os.path.dirname(__file__), ".."))
    order = listed_rooms()
    rank = {room: n for n, room in enumerate(order)}
    failures = []

    if len(rank) != len(order):
        failures.append("gui-rooms.txt lists a room twice")
    present = {"."} | {d for d in os.listdir(os.path.join(root, GUI))
                       if os.path.isdir(os.path.join(root, GUI, d))}
    for room in sorted(present - set(order)):
        failures.append(f"{GUI}/{room}/: a room missing from gui-rooms.txt")
    for room in sorted(set(order) - present):
        failures.append(f"gui-rooms.txt lists the room {room}, which is gone")
    seen = {}
    for room in sorted(present):
        other = seen.setdefault(name_key(room), room)
        if other != room:
            failures.append(f"the rooms {other}/ and {room}/ differ only by case or a plural")

    files = list(source_files(root))
    known = set(files)
    arrows = 0
    for path in files:
        here = room_of(path)
        for number, included in includes(root, path):
            target = resolve(path, included, known)
            if target is None:
                continue
            there = room_of(target)
            if there == here or here not in rank or there not in rank:
                continue
            arrows += 1
            if rank[there] > rank[here]:
                failures.append(f"{path}:{number}: #include \"{included}\" "
                                f"(room {here} includes the higher room {there})")

    for failure in failures:
        print(failure)
    if failures:
        print(f"{len(failures)} fault(s) in the order of the rooms (gui-rooms.txt, lowest first)")
        return 1
    print(f"{len(order)} rooms in order, {arrows} includes between rooms, none upward")
    return 0


if __name__ == "__main__":
    sys.exit(main())
