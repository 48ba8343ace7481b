"""Writes the DXF files of the sample drawing model (samples/drawing/).

    /usr/bin/python3 samples/make_sample_drawing.py [FOLDER]

Three sheets of a small bracket: the part with its holes and dimensions, a
section with hatches, and a parts list made of block inserts and text. The
files are kept in the repository; run this again only to change them.
"""
import os
import sys

import ezdxf

FIXED_HEADER = {
    "$TDCREATE": 2461000.5, "$TDUPDATE": 2461000.5,
    "$FINGERPRINTGUID": "{6A0B1C3E-5D2F-4E8A-9B7C-1D2E3F405162}",
    "$VERSIONGUID": "{0F1E2D3C-4B5A-6978-8796-A5B4C3D2E1F0}",
}


def new_sheet(width, height):
    doc = ezdxf.new("R2000", setup=True)
    for key, value in FIXED_HEADER.items():
        doc.header[key] = value
    doc.header["$INSUNITS"] = 4  # millimetres
    # The sheet's extents are the paper's (the saved header takes them from the model space).
    msp = doc.modelspace()
    msp.dxf.extmin = (0, 0, 0)
    msp.dxf.extmax = (width, height, 0)
    msp.dxf.limmin = (0, 0)
    msp.dxf.limmax = (width, height)
    doc.linetypes.add("HIDDEN", pattern=[0.375, 0.25, -0.125], description="Hidden __ __ __")
    doc.layers.add("Outline", color=7)
    doc.layers.add("Hidden", color=8, linetype="HIDDEN")
    doc.layers.add("Center", color=1, linetype="CENTER")
    doc.layers.add("Dims", color=3)
    doc.layers.add("Hatch", color=4)
    doc.layers.add("Notes", color=5)
    frame_block(doc, width, height)
    msp.add_blockref("FRAME", (0, 0))
    return doc, msp


def frame_block(doc, width, height):
    """Border and title block, inserted once per sheet."""
    frame = doc.blocks.new("FRAME")
    frame.add_lwpolyline([(10, 10), (width - 10, 10), (width - 10, height - 10), (10, height - 10)],
                         close=True, dxfattribs={"color": 0})
    x0 = width - 190
    frame.add_lwpolyline([(x0, 10), (width - 10, 10), (width - 10, 50), (x0, 50)], close=True)
    frame.add_line((x0, 30), (width - 10, 30))
    frame.add_line((x0 + 90, 10), (x0 + 90, 50))
    frame.add_text("VEXLON SAMPLE", dxfattribs={"height": 5}).set_placement((x0 + 5, 37))
    frame.add_text("BRACKET", dxfattribs={"height": 7}).set_placement((x0 + 5, 16))
    frame.add_text("SCALE 1:1", dxfattribs={"height": 3.5}).set_placement((x0 + 95, 37))
    frame.add_text("MATERIAL S235", dxfattribs={"height": 3.5}).set_placement((x0 + 95, 17))


def hole_block(doc):
    """A hole with its centre mark, inserted at every hole."""
    hole = doc.blocks.new("HOLE")
    hole.add_circle((0, 0), 4)
    hole.add_line((-6, 0), (6, 0), dxfattribs={"layer": "Center"})
    hole.add_line((0, -6), (0, 6), dxfattribs={"layer": "Center"})


def sheet_part(path):
    doc, msp = new_sheet(420, 297)
    hole_block(doc)
    outline = [(60, 80), (260, 80), (260, 150), (200, 210), (60, 210)]
    msp.add_lwpolyline(outline, close=True, dxfattribs={"layer": "Outline", "const_width": 0.5})
    msp.add_arc((130, 145), 30, 0, 180, dxfattribs={"layer": "Hidden"})
    msp.add_line((100, 145), (160, 145), dxfattribs={"layer": "Hidden"})
    for x, y in [(80, 100), (240, 100), (80, 190), (180, 190)]:
        msp.add_blockref("HOLE", (x, y), dxfattribs={"layer": "Outline"})
    msp.add_circle((130, 145), 12, dxfattribs={"layer": "Outline"})
    dims = {"layer": "Dims"}
    msp.add_linear_dim(base=(60, 60), p1=(60, 80), p2=(260, 80), dxfattribs=dims).render()
    msp.add_linear_dim(base=(40, 80), p1=(60, 80), p2=(60, 210), angle=90, dxfattribs=dims).render()
    msp.add_linear_dim(base=(80, 230), p1=(80, 190), p2=(180, 190), dxfattribs=dims).render()
    msp.add_aligned_dim(p1=(260, 150), p2=(200, 210), distance=15, dxfattribs=dims).render()
    msp.add_radius_dim(center=(130, 145), radius=12, angle=45, dxfattribs=dims).render()
    msp.add_text("4 HOLES %%c8", dxfattribs={"layer": "Notes", "height": 3.5}).set_placement((245, 110))
    doc.saveas(path)


def sheet_section(path):
    doc, msp = new_sheet(420, 297)
    body = [(80, 90), (300, 90), (300, 110), (200, 110), (200, 200), (180, 200), (180, 110), (80, 110)]
    msp.add_lwpolyline(body, close=True, dxfattribs={"layer": "Outline"})
    steel = msp.add_hatch(color=4, dxfattribs={"layer": "Hatch"})
    steel.set_pattern_fill("ANSI31", scale=2)
    steel.paths.add_polyline_path(body, is_closed=True)
    insert = msp.add_hatch(color=8, dxfattribs={"layer": "Hatch"})
    insert.paths.add_polyline_path([(120, 60), (160, 60), (160, 75), (120, 75)], is_closed=True)
    msp.add_lwpolyline([(120, 60), (160, 60), (160, 75), (120, 75)], close=True, dxfattribs={"layer": "Outline"})
    msp.add_line((190, 80), (190, 220), dxfattribs={"layer": "Center"})
    dims = {"layer": "Dims"}
    msp.add_linear_dim(base=(80, 70), p1=(80, 90), p2=(300, 90), dxfattribs=dims).render()
    msp.add_linear_dim(base=(320, 90), p1=(300, 90), p2=(300, 110), angle=90, dxfattribs=dims).render()
    msp.add_linear_dim(base=(180, 215), p1=(180, 200), p2=(200, 200), dxfattribs=dims).render()
    msp.add_text("SECTION A-A", dxfattribs={"layer": "Notes", "height": 7}).set_placement((150, 240))
    msp.add_mtext("Weld all round.\\PRemove sharp edges.", dxfattribs={"layer": "Notes", "char_height": 3.5}) \
        .set_location((230, 180))
    doc.saveas(path)


def sheet_parts_list(path):
    doc, msp = new_sheet(420, 297)
    row = doc.blocks.new("ROW")
    row.add_lwpolyline([(0, 0), (220, 0), (220, 12), (0, 12)], close=True)
    row.add_line((20, 0), (20, 12))
    row.add_line((160, 0), (160, 12))
    parts = [("1", "Bracket plate", "1"), ("2", "Rib", "1"), ("3", "Bolt M8x20", "4"), ("4", "Washer 8", "4")]
    top = 240
    msp.add_text("PARTS LIST", dxfattribs={"layer": "Notes", "height": 7}).set_placement((60, top + 10))
    for index, (item, name, count) in enumerate(parts):
        y = top - 12 * (index + 1)
        msp.add_blockref("ROW", (60, y), dxfattribs={"layer": "Outline", "color": 2})
        for x, text in [(65, item), (85, name), (225, count)]:
            msp.add_text(text, dxfattribs={"layer": "Notes", "height": 4}).set_placement((x, y + 4))
    hatch = msp.add_hatch(color=1, dxfattribs={"layer": "Hatch"})
    hatch.set_pattern_fill("ANSI37", scale=3)
    edges = hatch.paths.add_edge_path()
    edges.add_line((300, 150), (360, 150))
    edges.add_arc((330, 150), 30, 0, 180)
    msp.add_arc((330, 150), 30, 0, 180, dxfattribs={"layer": "Outline"})
    msp.add_line((300, 150), (360, 150), dxfattribs={"layer": "Outline"})
    msp.add_mtext("General tolerances ISO 2768-m.\\PAll dimensions in mm.",
                  dxfattribs={"layer": "Notes", "char_height": 3.5}).set_location((60, 120))
    msp.add_linear_dim(base=(300, 130), p1=(300, 150), p2=(360, 150), dxfattribs={"layer": "Dims"}).render()
    doc.saveas(path)


def main():
    folder = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)),
                                                                "drawing")
    os.makedirs(folder, exist_ok=True)
    for number, make in enumerate([sheet_part, sheet_section, sheet_parts_list], start=1):
        make(os.path.join(folder, "sheet%d.dxf" % number))


if __name__ == "__main__":
    main()
