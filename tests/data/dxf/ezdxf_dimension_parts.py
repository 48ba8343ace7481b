# Writes a drawing of dimensions without blocks whose styles, or whose own
# overrides, leave out an extension line (DIMSE1, DIMSE2) or a half of the
# dimension line (DIMSD1, DIMSD2): a rotated, an aligned, a three-point
# angular and a radius dimension for each flag, none first, the styles'
# first; then the same drawing with the blocks ezdxf draws for them. Prints
# ezdxf's drawing of each dimension, one line a dimension in file order:
#   FLAG<tab>KIND<tab>ENTITIES<tab>PIECE;PIECE...
# FLAG the group of the flag set ("0" for none, "o75" for an override of
# 75), KIND the dimension's type (70, low bits), ENTITIES the number of
# entities of its block, and each PIECE a line "L x1 y1 x2 y2" or an arc
# "A cx cy r start end" of the block.
#
#   ezdxf_dimension_parts.py PATH PATH_WITH_BLOCKS
import sys

sys.dont_write_bytecode = True
from ezdxf_dimensions import new_drawing  # noqa: E402

BASE = dict(dimtxt=1.0, dimgap=0.25, dimasz=0.5, dimexe=0.5, dimexo=0.25, dimtad=1, dimdec=0)
FLAGS = {75: "dimse1", 76: "dimse2", 281: "dimsd1", 282: "dimsd2"}
STYLES = {"NONE": dict(BASE)}
STYLES.update({"S%d" % group: dict(BASE, **{name: 1}) for group, name in FLAGS.items()})


def dimensions(msp, style, override):
    kw = dict(dimstyle=style, override=override)
    return [
        msp.add_linear_dim(base=(5, 5), p1=(0, 0), p2=(10, 0), angle=0, **kw),
        msp.add_aligned_dim(p1=(0, 0), p2=(8, 6), distance=3, **kw),
        msp.add_angular_dim_3p(base=(7, 7), center=(0, 0), p1=(5, 0), p2=(0, 5), **kw),
        msp.add_radius_dim(center=(0, 0), radius=10, angle=30, **kw),
    ]


def make(path, with_blocks):
    doc = new_drawing(STYLES)
    msp = doc.modelspace()
    made = [("0", d) for d in dimensions(msp, "NONE", {})]
    for group in FLAGS:
        made += [(str(group), d) for d in dimensions(msp, "S%d" % group, {})]
    for group, name in FLAGS.items():
        made += [("o%d" % group, d) for d in dimensions(msp, "NONE", {name: 1})]
    # The overrides go into the extended data; the file holds no blocks.
    for _, dim in made:
        dim.commit()
    doc.saveas(path)
    for flag, dim in made:
        dim.render()
        block = doc.blocks.get(dim.dimension.dxf.geometry)
        pieces = []
        for e in block:
            if e.dxftype() == "LINE":
                pieces.append("L %.6f %.6f %.6f %.6f" % (e.dxf.start.x, e.dxf.start.y, e.dxf.end.x, e.dxf.end.y))
            elif e.dxftype() == "ARC":
                pieces.append("A %.6f %.6f %.6f %.6f %.6f" % (e.dxf.center.x, e.dxf.center.y, e.dxf.radius,
                                                              e.dxf.start_angle, e.dxf.end_angle))
        print("%s\t%d\t%d\t%s" % (flag, dim.dimension.dimtype & 7, len(block), ";".join(pieces)))
    doc.saveas(with_blocks)


if __name__ == "__main__":
    make(sys.argv[1], sys.argv[2])
