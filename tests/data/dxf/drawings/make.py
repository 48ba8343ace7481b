"""Writes the fixtures of this folder, the meshes with ezdxf (run once; the
files are kept), through the tests' ezdxf runner:
/usr/bin/python3 tests/testlib/run_ezdxf.py tests/data/dxf/drawings/make.py FOLDER

Every mesh lies away from the origin, at x 100 and more, y 50 and more, with
heights (z) that a drawing seen from above leaves out.
"""
import math
import sys

import ezdxf


def polyface(msp, vertices, faces):
    """A polyface mesh of VERTICES, then a face record for each of FACES (up
    to four vertex numbers from 1, negative where the edge starting at that
    vertex is invisible)."""
    mesh = msp.add_polyface()
    for point in vertices:
        mesh.append_vertex(point)
    for face in faces:
        mesh.append_vertex((0, 0, 0))
        record = mesh.vertices[-1]
        record.dxf.flags = 128
        for k, index in enumerate(face):
            record.dxf.set("vtx%d" % k, index)
    mesh.dxf.m_count = len(vertices)
    mesh.dxf.n_count = len(faces)
    return mesh


# Two quads side by side sharing the edge 2-5:
#   6 --- 5 --- 4
#   |  A  |  B  |
#   1 --- 2 --- 3
QUADS = [(100, 50, 1), (102, 50, 2), (104, 50, 3), (104, 52, 4), (102, 52, 5), (100, 52, 6)]


def polymesh(msp, closed_m):
    """3 x 4: each of the 4 columns a triangle across its 3 rows."""
    mesh = msp.add_polymesh(size=(3, 4))
    rows = [(0, 0), (1, 2), (-1, 2.5)]
    for m in range(3):
        for n in range(4):
            dx, dy = rows[m]
            mesh.set_mesh_vertex((m, n), (100 + 3 * n + dx, 50 + dy, m + n))
    if closed_m:
        mesh.close(m_close=True, n_close=False)
    return mesh


def make(folder):
    def save(name, build):
        doc = ezdxf.new("R12", setup=False)
        build(doc.modelspace())
        doc.saveas("%s/%s.dxf" % (folder, name))

    # A: the edge from 2 invisible; B shows it. Hidden: B hides it too.
    save("polyface-shared-edge-shown", lambda msp: polyface(msp, QUADS, [(1, -2, 5, 6), (2, 3, 4, 5)]))
    save("polyface-shared-edge-hidden", lambda msp: polyface(msp, QUADS, [(1, -2, 5, 6), (2, 3, 4, -5)]))
    # Faces ended early: a triangle (74 is 0), a triangle written with four
    # numbers (its last repeated), one cut by a number past the vertices, a
    # line of two vertices, a face of one vertex.
    save("polyface-short-faces", lambda msp: polyface(
        msp, QUADS, [(1, 2, 5), (2, 3, 4, 4), (4, 5, 6, 9), (6, -1), (3,)]))
    save("polyface-without-faces", lambda msp: polyface(msp, QUADS, []))
    save("polymesh-3x4-open", lambda msp: polymesh(msp, False))
    save("polymesh-3x4-closed-m", lambda msp: polymesh(msp, True))

    def smoothed(msp):
        # The control net flagged 16, then surface vertices that are not drawn.
        mesh = polymesh(msp, False)
        mesh.dxf.flags |= 4
        mesh.dxf.m_smooth_density = 2
        mesh.dxf.n_smooth_density = 2
        for vertex in mesh.vertices:
            vertex.dxf.flags |= 16
        mesh.append_vertices([(0, 0, 0)] * 4)

    save("polymesh-smoothed", smoothed)

    def short(msp):
        mesh = polymesh(msp, False)
        mesh.dxf.m_count = 4  # 12 vertices of a 4 x 4 mesh

    save("polymesh-short", short)
    dimension_block_named_twice("%s/dimension-block-named-twice.dxf" % folder)
    far_splines("%s/far-splines.dxf" % folder)


def write_groups(path, groups):
    with open(path, "w", newline="\r\n") as out:
        for code, value in groups:
            out.write("%3d\n%s\n" % (code, value))


# The line type CONTINUOUS and layer 0 of the drawings written by hand.
LTYPE_AND_LAYER_TABLES = [
    (0, "TABLE"), (2, "LTYPE"), (70, 1),
    (0, "LTYPE"), (2, "CONTINUOUS"), (70, 64), (3, "Solid line"), (72, 65), (73, 0), (40, "0.0"),
    (0, "ENDTAB"),
    (0, "TABLE"), (2, "LAYER"), (70, 1),
    (0, "LAYER"), (2, "0"), (70, 0), (62, 7), (6, "CONTINUOUS"),
    (0, "ENDTAB")]


def dimension_block_named_twice(path):
    """By hand, as R11-era programs write it: the dimension's block is named
    "*D2" by group 2 and "*D" by group 3."""
    groups = [(0, "SECTION"), (2, "HEADER"), (9, "$ACADVER"), (1, "AC1009"), (0, "ENDSEC"),
              (0, "SECTION"), (2, "TABLES")]
    groups += LTYPE_AND_LAYER_TABLES
    groups += [(0, "TABLE"), (2, "DIMSTYLE"), (70, 1),
               (0, "DIMSTYLE"), (2, "STANDARD"), (70, 0), (41, "0.18"), (140, "0.18"),
               (0, "ENDTAB"),
               (0, "ENDSEC"),
               (0, "SECTION"), (2, "BLOCKS"),
               (0, "BLOCK"), (8, "0"), (2, "*D2"), (70, 1), (10, "0.0"), (20, "0.0"), (30, "0.0"), (3, "*D"),
               (0, "LINE"), (8, "0"), (10, "100.0"), (20, "55.0"), (11, "110.0"), (21, "55.0"),
               (0, "LINE"), (8, "0"), (10, "100.0"), (20, "50.5"), (11, "100.0"), (21, "55.5"),
               (0, "LINE"), (8, "0"), (10, "110.0"), (20, "50.5"), (11, "110.0"), (21, "55.5"),
               (0, "ENDBLK"), (8, "0"),
               (0, "ENDSEC"),
               (0, "SECTION"), (2, "ENTITIES"),
               (0, "DIMENSION"), (8, "0"), (2, "*D2"), (3, "STANDARD"),
               (10, "110.0"), (20, "55.0"), (30, "0.0"), (11, "105.0"), (21, "55.5"), (31, "0.0"), (70, 0),
               (13, "100.0"), (23, "50.0"), (33, "0.0"), (14, "110.0"), (24, "50.0"), (34, "0.0"),
               (0, "ENDSEC"),
               (0, "EOF")]
    write_groups(path, groups)


def far_splines(path):
    """By hand: two weighted SPLINEs of degree 5 (55 and 30 control points,
    every tenth of weight 2, the others 1, so that most spans weigh alike)
    in a block FAR, inserted at scale 1e300, so that they reach far past any
    32-bit sheet; no extents in the header."""
    weights = [1] * 9 + [2]

    def spline(count, seed):
        knots = [0] * 6 + list(range(1, count - 5)) + [count - 5] * 6
        groups = [(0, "SPLINE"), (8, "0"), (70, 12), (71, 5), (72, len(knots)), (73, count), (74, 0)]
        groups += [(40, "%d" % k) for k in knots]
        groups += [(41, repr(weights[(i + seed) % len(weights)])) for i in range(count)]
        for i in range(count):
            a = i * 0.7 + seed
            groups += [(10, "%.6f" % (10 * math.cos(a) + i * 0.5)), (20, "%.6f" % (10 * math.sin(a * 1.3))),
                       (30, "0.0")]
        return groups

    groups = [(0, "SECTION"), (2, "HEADER"), (9, "$ACADVER"), (1, "AC1015"), (0, "ENDSEC"),
              (0, "SECTION"), (2, "TABLES")]
    groups += LTYPE_AND_LAYER_TABLES
    groups += [(0, "ENDSEC"),
               (0, "SECTION"), (2, "BLOCKS"),
               (0, "BLOCK"), (8, "0"), (2, "FAR"), (70, 0), (10, "0.0"), (20, "0.0"), (30, "0.0")]
    groups += spline(55, 0) + spline(30, 3)
    groups += [(0, "ENDBLK"), (8, "0"),
               (0, "ENDSEC"),
               (0, "SECTION"), (2, "ENTITIES"),
               (0, "INSERT"), (8, "0"), (2, "FAR"), (10, "0.0"), (20, "0.0"), (30, "0.0"),
               (41, "1e300"), (42, "1e300"), (43, "1.0"),
               (0, "ENDSEC"),
               (0, "EOF")]
    write_groups(path, groups)


if __name__ == "__main__":
    make(sys.argv[1])
