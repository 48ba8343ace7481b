# Prints ezdxf's drawing of each of the format's twenty built-in arrowheads
# with its tip at (3, 4), 2.5 long, pointing at 30 degrees, one line a piece
# in the words of the dimension blocks' pieces:
#   NAME LINE x1 y1 x2 y2
#   NAME SOLID x1 y1 x2 y2 x3 y3 x4 y4   (the format's corner order)
#   NAME CIRCLE cx cy r
#   NAME ARC cx cy r start end
#   NAME DISC cx cy r                     (a filled circle)
#   NAME NONE                             (an arrowhead of no pieces)
# NAME is the arrow's block name. A polyline of no width is its lines; a
# wide straight one the solid of its outline; a wide ring that closes in the
# middle (a dot) the disc it covers.
#
#   ezdxf_arrowheads.py
import math

import ezdxf
from ezdxf.render.arrows import ARROWS

TIP = (3.0, 4.0)
SIZE = 2.5
ANGLE = 30.0


def numbers(*values):
    return " ".join("%.12g" % v for v in values)


def pieces(entity):
    kind = entity.dxftype()
    if kind == "LINE":
        yield "LINE " + numbers(entity.dxf.start.x, entity.dxf.start.y, entity.dxf.end.x, entity.dxf.end.y)
    elif kind == "SOLID":
        corners = [entity.dxf.get(v) for v in ("vtx0", "vtx1", "vtx2", "vtx3")]
        yield "SOLID " + numbers(*[c for p in corners for c in (p[0], p[1])])
    elif kind == "CIRCLE":
        yield "CIRCLE " + numbers(entity.dxf.center.x, entity.dxf.center.y, entity.dxf.radius)
    elif kind == "ARC":
        yield "ARC " + numbers(entity.dxf.center.x, entity.dxf.center.y, entity.dxf.radius,
                               entity.dxf.start_angle, entity.dxf.end_angle)
    elif kind == "LWPOLYLINE":
        points = list(entity.get_points("xyb"))
        width = entity.dxf.get("const_width", 0.0)
        if width and len(points) == 2 and all(abs(b) == 1 for _, _, b in points):
            (x1, y1, _), (x2, y2, _) = points
            radius = math.hypot(x2 - x1, y2 - y1) / 2 + width / 2
            yield "DISC " + numbers((x1 + x2) / 2, (y1 + y2) / 2, radius)
        elif width and len(points) == 2:
            (x1, y1, _), (x2, y2, _) = points
            length = math.hypot(x2 - x1, y2 - y1)
            nx, ny = -(y2 - y1) / length * width / 2, (x2 - x1) / length * width / 2
            yield "SOLID " + numbers(x1 - nx, y1 - ny, x2 - nx, y2 - ny, x1 + nx, y1 + ny, x2 + nx, y2 + ny)
        else:
            ends = list(zip(points, points[1:]))
            if entity.closed:
                ends.append((points[-1], points[0]))
            for (x1, y1, _), (x2, y2, _) in ends:
                yield "LINE " + numbers(x1, y1, x2, y2)
    else:
        raise SystemExit("an arrow piece of an unexpected kind: " + kind)


def main():
    doc = ezdxf.new("R2000")
    msp = doc.modelspace()
    names = sorted(n for n in ARROWS.__all_arrows__ if not n.startswith("EZ_"))
    if len(names) != 20:
        raise SystemExit("ezdxf knows %d built-in arrows, not 20" % len(names))
    for name in names:
        for entity in list(msp):
            msp.delete_entity(entity)
        ARROWS.render_arrow(msp, name, insert=TIP, size=SIZE, rotation=ANGLE)
        block = ARROWS.block_name(name)
        drawn = [piece for entity in msp for piece in pieces(entity)]
        for piece in drawn or ["NONE"]:
            print(block, piece)


if __name__ == "__main__":
    main()
