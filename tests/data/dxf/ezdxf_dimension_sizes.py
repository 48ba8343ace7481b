# Writes a drawing of dimensions without blocks whose styles scale their
# sizes (DIMSCALE) and whose own overrides (DSTYLE in their extended data)
# change their numbers and sizes; then prints ezdxf's own drawing of them,
# one line a dimension in file order:
#   TEXT<tab>x<tab>y<tab>rotation<tab>height
# the text of its MTEXT, where it stands, how it turns and how high it is.
#
#   ezdxf_dimension_sizes.py PATH
import sys

# The styles' drawing comes from the script beside this one, which leaves
# no compiled copy in the source tree.
sys.dont_write_bytecode = True
from ezdxf_dimensions import new_drawing  # noqa: E402

METRIC = dict(dimtxt=2.5, dimgap=0.625, dimasz=2.5, dimexe=1.25, dimexo=0.625, dimtad=1, dimdec=2, dimzin=8)
STYLES = {
    "DOUBLE": dict(METRIC, dimscale=2.0),
    "HALF": dict(METRIC, dimscale=0.5),
    "PLAIN": dict(METRIC),
}


def make(path):
    doc = new_drawing(STYLES)
    msp = doc.modelspace()
    made = [
        # The length factor of the dimension's own: 180 long shows 222.12.
        msp.add_linear_dim(base=(0, 20), p1=(0, 0), p2=(180, 0), dimstyle="PLAIN",
                           override={"dimlfac": 1.234}),
        msp.add_aligned_dim(p1=(10, 5), p2=(30, 5), distance=5, dimstyle="DOUBLE"),
        msp.add_aligned_dim(p1=(10, 50), p2=(60, 50), distance=5, dimstyle="HALF"),
        # Its own scale, text height, gap and decimals over its style's.
        msp.add_aligned_dim(p1=(10, 100), p2=(60, 100), distance=5, dimstyle="DOUBLE",
                            override={"dimscale": 0.5, "dimtxt": 3.0, "dimgap": 1.0, "dimdec": 1}),
        msp.add_linear_dim(base=(0, 200), p1=(0, 150), p2=(40, 150), angle=0, dimstyle="PLAIN",
                           override={"dimpost": "<> mm", "dimdec": 0}),
        msp.add_radius_dim(center=(50, 300), radius=20, angle=45, dimstyle="DOUBLE"),
    ]
    # The overrides go into the extended data; the file holds no blocks.
    for dim in made:
        dim.commit()
    doc.saveas(path)
    for dim in made:
        dim.render()
        block = doc.blocks.get(dim.dimension.dxf.geometry)
        texts = [e for e in block if e.dxftype() == "MTEXT"]
        t = texts[0]
        print("%s\t%.6f\t%.6f\t%.6f\t%.6f" % (t.text, t.dxf.insert.x, t.dxf.insert.y, t.dxf.get("rotation", 0.0),
                                           t.dxf.char_height))


if __name__ == "__main__":
    make(sys.argv[1])
