"""Prints what ezdxf's drawing add-on draws of the model space of each DXF
file named, read by ezdxf's recovering loader, seen from above: "FILE" on a
line of its own, then a line for each thing drawn with its colour and its
points in drawing units (3 decimals), curves flattened to 0.001:

    line #rrggbb x1 y1 x2 y2
    path #rrggbb x y x y ...
    filled #rrggbb x y x y ...
    point #rrggbb x y
    text #rrggbb 'value' x y ux uy vx vy   (its origin, its x and y axes)

    ezdxf_drawn.py PATH...
"""
import sys

import ezdxf.recover
from ezdxf.addons.drawing.backend import Backend
from ezdxf.addons.drawing.frontend import Frontend
from ezdxf.addons.drawing.properties import RenderContext
from ezdxf.tools.fonts import FontMeasurements


def xy(points):
    return " ".join("%.3f %.3f" % (p.x, p.y) for p in points)


class Drawn(Backend):
    def __init__(self):
        super().__init__()
        self.lines = []

    def draw_line(self, start, end, properties):
        self.lines.append("line %s %s" % (properties.color, xy([start, end])))

    def draw_path(self, path, properties):
        self.lines.append("path %s %s" % (properties.color, xy(path.flattening(0.001))))

    def draw_point(self, pos, properties):
        self.lines.append("point %s %s" % (properties.color, xy([pos])))

    def draw_filled_polygon(self, points, properties):
        self.lines.append("filled %s %s" % (properties.color, xy(points)))

    def draw_text(self, text, transform, properties, cap_height):
        origin = transform.transform((0, 0, 0))
        ux = transform.transform_direction((1, 0, 0))
        uy = transform.transform_direction((0, 1, 0))
        self.lines.append("text %s %r %s" % (properties.color, text, xy([origin, ux, uy])))

    def get_font_measurements(self, cap_height, font=None):
        return FontMeasurements(baseline=0.0, cap_height=cap_height, x_height=cap_height / 2,
                                descender_height=cap_height / 5)

    def get_text_line_width(self, text, cap_height, font=None):
        return len(text) * cap_height

    def set_background(self, color):
        pass

    def clear(self):
        pass


def main(paths):
    for path in paths:
        doc, auditor = ezdxf.recover.readfile(path)
        backend = Drawn()
        Frontend(RenderContext(doc), backend).draw_layout(doc.modelspace(), finalize=True)
        print(path)
        for line in backend.lines:
            print(line)


if __name__ == "__main__":
    main(sys.argv[1:])
