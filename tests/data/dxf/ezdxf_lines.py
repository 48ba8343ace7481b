"""Prints the straight lines ezdxf's drawing add-on draws for each DXF file
named, seen from above: "FILE" on a line of its own, then "x1 y1 x2 y2" for
each line, in drawing units.

    ezdxf_lines.py PATH...
"""
import sys

import ezdxf

from ezdxf_drawn import drawn


def main(paths):
    for path in paths:
        doc = ezdxf.readfile(path)
        print(path)
        for kind, colour, points, *text in drawn(doc, paths=False):
            if kind == "line":
                print("%.6f %.6f %.6f %.6f" % (points[0].x, points[0].y, points[1].x, points[1].y))


if __name__ == "__main__":
    main(sys.argv[1:])
