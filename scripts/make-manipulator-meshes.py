#!/usr/bin/env python3
"""Writes the manipulator meshes of the 3D view as OFF files into
QuorlitexGUI/resources/Resources/ (sphere, plane, position, rotation, cylinder, arrow)."""
import math
import os
import sys

OUT = os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "QuorlitexGUI", "resources", "Resources")


def fmt(x):
    s = "%.7g" % x
    return "0" if s in ("-0", "0") else s


def write(name, vertices, faces):
    with open(os.path.join(OUT, name + ".off"), "w", newline="\n") as f:
        f.write("OFF\n%d %d 0\n" % (len(vertices), len(faces)))
        for v in vertices:
            f.write(" ".join(fmt(c) for c in v) + "\n")
        for face in faces:
            f.write("%d %s\n" % (len(face), " ".join(str(i) for i in face)))


def sphere():
    t = (1 + 5 ** 0.5) / 2
    verts = [(-1, t, 0), (1, t, 0), (-1, -t, 0), (1, -t, 0), (0, -1, t), (0, 1, t), (0, -1, -t), (0, 1, -t),
             (t, 0, -1), (t, 0, 1), (-t, 0, -1), (-t, 0, 1)]
    verts = [tuple(c / math.sqrt(sum(x * x for x in v)) for c in v) for v in verts]
    faces = [(0, 11, 5), (0, 5, 1), (0, 1, 7), (0, 7, 10), (0, 10, 11), (1, 5, 9), (5, 11, 4), (11, 10, 2),
             (10, 7, 6), (7, 1, 8), (3, 9, 4), (3, 4, 2), (3, 2, 6), (3, 6, 8), (3, 8, 9), (4, 9, 5), (2, 4, 11),
             (6, 2, 10), (8, 6, 7), (9, 8, 1)]
    for _ in range(5):
        cache = {}

        def mid(a, b):
            key = (min(a, b), max(a, b))
            if key not in cache:
                p = [(verts[a][k] + verts[b][k]) / 2 for k in range(3)]
                n = math.sqrt(sum(x * x for x in p))
                verts.append(tuple(x / n for x in p))
                cache[key] = len(verts) - 1
            return cache[key]

        new = []
        for a, b, c in faces:
            ab, bc, ca = mid(a, b), mid(b, c), mid(c, a)
            new += [(a, ab, ca), (b, bc, ab), (c, ca, bc), (ab, bc, ca)]
        faces = new
    return verts, faces


def ring(radius, y, n):
    return [(radius * math.cos(2 * math.pi * i / n), y, -radius * math.sin(2 * math.pi * i / n)) for i in range(n)]


def bands(rings, n):
    """Quadrilaterals between consecutive rings of n vertices, outward for rings going up +Y
    counter-clockwise seen from +Y."""
    faces = []
    for r in range(len(rings) - 1):
        lo, hi = rings[r] * n, rings[r + 1] * n
        for i in range(n):
            j = (i + 1) % n
            faces.append((lo + i, lo + j, hi + j, hi + i))
    return faces


def position():
    n = 64
    verts = ring(0.02, 0, n) + ring(0.02, 0.9, n) + ring(0.04, 0.9, n) + ring(0.0, 1.0, n)
    faces = bands([0, 1, 2, 3], n)
    faces.append(tuple(reversed(range(n))))  # the base, facing -Y
    return verts, faces


def rotation():
    around, tube = 64, 32
    verts = []
    for i in range(around):
        a = 2 * math.pi * i / around
        for j in range(tube):
            b = 2 * math.pi * j / tube
            rho = 1 + 0.02 * math.cos(b)
            verts.append((0.02 * math.sin(b), rho * math.cos(a), rho * math.sin(a)))
    faces = []
    for i in range(around):
        for j in range(tube):
            a = i * tube + j
            b = ((i + 1) % around) * tube + j
            c = ((i + 1) % around) * tube + (j + 1) % tube
            d = i * tube + (j + 1) % tube
            faces += [(a, b, c), (a, c, d)]
    return verts, faces


def cylinder():
    n = 256
    verts = ring(1, -1, n) + ring(1, 1, n)
    faces = []
    for a, b, c, d in bands([0, 1], n):
        faces += [(a, b, c), (a, c, d)]
    return verts, faces


def arrow():
    n = 64
    verts = ring(0.02, 0, n) + ring(0.04, 0, n) + ring(0.0, 0.1, n)
    faces = []
    # The flat ring faces -Y: from the outer ring inward.
    for i in range(n):
        j = (i + 1) % n
        faces += [(i, j, n + j), (i, n + j, n + i)]
    for a, b, c, d in bands([1, 2], n):
        faces += [(a, b, c), (a, c, d)]
    return verts, faces


def main():
    os.makedirs(OUT, exist_ok=True)
    write("sphere", *sphere())
    write("plane", [(-1, 0, 1), (1, 0, 1), (-1, 0, -1), (1, 0, -1)], [(1, 3, 2), (0, 1, 2)])
    write("position", *position())
    write("rotation", *rotation())
    write("cylinder", *cylinder())
    write("arrow", *arrow())
    return 0


if __name__ == "__main__":
    sys.exit(main())
