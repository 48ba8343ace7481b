# Writes a drawing of dimensions without blocks, of every kind ezdxf draws
# as the format does, under dimension styles that set every value a
# measurement is written with; then prints ezdxf's own drawing of them, one
# line a dimension in file order:
#   TEXT<tab>x<tab>y<tab>rotation
# the text of its MTEXT ("%%d" for the degree sign), where and how it turns.
# (They are drawn before the drawing is read back: ezdxf rounds the lengths
# of a drawing it has read to whole numbers.)
#
#   ezdxf_dimensions.py PATH
import sys

import ezdxf

STYLES = {
    # Two decimals, trailing zeros dropped, a comma, a unit after the number,
    # lengths doubled.
    "COMMA": dict(dimdec=2, dimadec=2, dimzin=8, dimazin=2, dimdsep=ord(","), dimlfac=2.0,
                  dimpost="<> mm", dimtxt=2.5, dimgap=0.625, dimasz=2.5, dimexe=1.25, dimexo=0.625, dimtad=1),
    # Four decimals kept, no post text; angles as lengths (-1).
    "FOUR": dict(dimdec=4, dimadec=4, dimzin=0, dimazin=0, dimdsep=ord("."), dimlfac=1.0,
                 dimpost="", dimtxt=2.5, dimgap=0.625, dimasz=2.5, dimexe=1.25, dimexo=0.625, dimtad=1),
    # No decimals.
    "NONE": dict(dimdec=0, dimadec=0, dimzin=0, dimazin=0, dimdsep=ord("."), dimlfac=1.0,
                 dimpost="", dimtxt=2.5, dimgap=0.625, dimasz=2.5, dimexe=1.25, dimexo=0.625, dimtad=1),
}


def new_drawing(styles):
    """A new drawing holding the dimension styles STYLES (name: values)."""
    doc = ezdxf.new("R2000")
    for name, values in styles.items():
        style = doc.dimstyles.new(name)
        for key, value in values.items():
            style.dxf.set(key, value)
    return doc


def make(path):
    doc = new_drawing(STYLES)
    msp = doc.modelspace()
    # The smallest: one aligned dimension in the drawing's own style.
    msp.add_aligned_dim(p1=(10, 5), p2=(30, 5), distance=5)
    for name in STYLES:
        msp.add_aligned_dim(p1=(10, 5), p2=(30.125, 12.5), distance=5, dimstyle=name)
        msp.add_linear_dim(base=(0, 20), p1=(0, 0), p2=(10, 12.3456), angle=90, dimstyle=name)
        msp.add_linear_dim(base=(0, -20), p1=(0, 0), p2=(17.5, 3), angle=0, dimstyle=name)
        msp.add_radius_dim(center=(50, 50), radius=20.25, angle=45, dimstyle=name)
        msp.add_diameter_dim(center=(100, 50), radius=7.5, angle=30, dimstyle=name)
        msp.add_ordinate_x_dim(feature_location=(30.5, 40), offset=(0, 20), origin=(0.25, 0), dimstyle=name)
        msp.add_ordinate_y_dim(feature_location=(30, 40.75), offset=(20, 0), dimstyle=name)
        if name != "COMMA":  # ezdxf puts the post text after an angle too
            msp.add_angular_dim_3p(base=(10, 100), center=(0, 80), p1=(10, 80), p2=(3, 95), dimstyle=name)
    doc.saveas(path)
    for dim in msp.query("DIMENSION"):
        ezdxf.entities.DimStyleOverride(dim).render()
        block = doc.blocks.get(dim.dxf.geometry)
        texts = [e for e in block if e.dxftype() == "MTEXT"]
        if not texts:
            print("NONE")
            continue
        t = texts[0]
        print("%s\t%.6f\t%.6f\t%.6f" % (t.text.replace("\u00b0", "%%d"), t.dxf.insert.x, t.dxf.insert.y,
                                     t.dxf.get("rotation", 0.0)))


if __name__ == "__main__":
    make(sys.argv[1])
