"""Prints the straight lines ezdxf's drawing add-on draws for each DXF file
named, seen from above: "FILE" on a line of its own, then "x1 y1 x2 y2" for
each line, in drawing units.

    ezdxf_lines.py PATH...
"""
import sys

import ezdxf
from ezdxf.addons.drawing.backend import Backend
from ezdxf.addons.drawing.frontend import Frontend
from ezdxf.addons.drawing.properties import RenderContext


class Lines(Backend):
    def __init__(self):
        super().__init__()
        self.lines = []

    def draw_line(self, start, end, properties):
        self.lines.append((start.x, start.y, end.x, end.y))

    def draw_point(self, pos, properties):
        pass

    def draw_filled_polygon(self, points, properties):
        pass

    def draw_text(self, text, transform, properties, cap_height):
        pass

    def get_font_measurements(self, cap_height, font=None):
        return None

    def get_text_line_width(self, text, cap_height, font=None):
        return 0.0

    def set_background(self, color):
        pass

    def clear(self):
        pass


def main(paths):
    for path in paths:
        doc = ezdxf.readfile(path)
        backend = Lines()
        Frontend(RenderContext(doc), backend).draw_layout(doc.modelspace(), finalize=True)
        print(path)
        for line in backend.lines:
            print("%.6f %.6f %.6f %.6f" % line)


if __name__ == "__main__":
    main(sys.argv[1:])
