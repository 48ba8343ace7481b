"""Writes DXF fixtures with ezdxf and reports what ezdxf reads from a file.

    ezdxf_fixture.py make VERSION PATH   writes a drawing (R12 or R2000)
    ezdxf_fixture.py census PATH         prints counts and names, one per line
    ezdxf_fixture.py audit PATH          reads and audits; exit 1 on errors
"""
import sys
from collections import Counter

import ezdxf

KINDS = {"LINE", "POINT", "CIRCLE", "ELLIPSE", "SPLINE", "TEXT", "ARC", "SOLID", "INSERT",
         "POLYLINE", "DIMENSION", "MTEXT", "LWPOLYLINE", "HATCH"}


def populate(layout, r2000, dx=0.0):
    layout.add_line((dx, 0), (dx + 10, 5), dxfattribs={"layer": "Walls", "color": 3})
    layout.add_line((dx, 1), (dx + 4, 1), dxfattribs={"linetype": "DASHED2"})
    layout.add_point((dx + 2, 2))
    layout.add_circle((dx + 5, 5), 2.5, dxfattribs={"layer": "Walls"})
    layout.add_arc((dx + 5, 5), 3, 10, 170, dxfattribs={"thickness": 1.5})
    layout.add_solid([(dx, 0), (dx + 1, 0), (dx, 1), (dx + 1, 1)])
    layout.add_text("Hello", dxfattribs={"height": 2.5, "style": "Narrow", "layer": "Notes"}).set_placement(
        (dx + 1, 7))
    layout.add_polyline2d([(dx, 0), (dx + 3, 0), (dx + 3, 3)], dxfattribs={"layer": "Walls"})
    layout.add_polyline3d([(dx, 0, 0), (dx + 1, 1, 1)])
    if r2000:
        layout.add_ellipse((dx + 20, 0), major_axis=(4, 0), ratio=0.5)
        layout.add_spline([(dx, 0), (dx + 2, 3), (dx + 5, 1), (dx + 8, 4)])
        layout.add_mtext("Line one\\Psecond line " + "long text " * 40, dxfattribs={"char_height": 1.0})
        layout.add_lwpolyline([(dx, 0, 0, 0, 0.5), (dx + 5, 0), (dx + 5, 5)], dxfattribs={"layer": "Notes"})
        hatch = layout.add_hatch(color=2)
        hatch.paths.add_polyline_path([(dx, 0), (dx + 5, 0), (dx + 5, 5), (dx, 5)], is_closed=True)
        edge = hatch.paths.add_edge_path()
        edge.add_line((dx + 10, 0), (dx + 15, 0))
        edge.add_line((dx + 15, 0), (dx + 10, 5))
        edge.add_line((dx + 10, 5), (dx + 10, 0))


def make(version, path):
    doc = ezdxf.new(version, setup=False)
    doc.linetypes.add("DASHED2", pattern=[0.75, 0.5, -0.25], description="Dashed __ __")
    doc.layers.add("Walls", color=1, linetype="DASHED2")
    doc.layers.add("Notes", color=5)
    doc.styles.add("Narrow", font="txt")
    r2000 = version != "R12"
    part = doc.blocks.new("PART", base_point=(1, 1))
    populate(part, r2000)
    nested = doc.blocks.new("NESTED")
    nested.add_blockref("PART", (2, 2))
    nested.add_circle((0, 0), 1)
    msp = doc.modelspace()
    populate(msp, r2000)
    msp.add_blockref("PART", (30, 0), dxfattribs={"xscale": 2, "yscale": 2, "rotation": 30})
    msp.add_blockref("NESTED", (50, 0))
    msp.add_blockref("PART", (70, 0))
    msp.add_linear_dim(base=(5, 3), p1=(0, 0), p2=(10, 0)).render()
    msp.add_linear_dim(base=(3, 5), p1=(0, 0), p2=(0, 10), angle=90).render()
    doc.saveas(path)


def census(path):
    doc = ezdxf.readfile(path)
    for name, count in sorted(Counter(e.dxftype() for e in doc.modelspace() if e.dxftype() in KINDS).items()):
        print("main %s %d" % (name, count))
    for block in doc.blocks:
        if block.name.lower() in ("*model_space", "$model_space"):
            continue
        print("block %s" % block.name)
        counts = Counter(e.dxftype() for e in block if e.dxftype() in KINDS)
        for name, count in sorted(counts.items()):
            print("in %s %s %d" % (block.name, name, count))
    for layer in doc.layers:
        print("layer %s" % layer.dxf.name)
    for ltype in doc.linetypes:
        print("ltype %s" % ltype.dxf.name)


def audit(path):
    doc = ezdxf.readfile(path)
    auditor = doc.audit()
    for error in auditor.errors:
        print("error", error.code, error.message)
    return 1 if auditor.has_errors else 0


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], sys.argv[3])
    elif sys.argv[1] == "census":
        census(sys.argv[2])
    elif sys.argv[1] == "audit":
        sys.exit(audit(sys.argv[2]))
