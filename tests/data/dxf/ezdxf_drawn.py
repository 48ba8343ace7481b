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


class Drawn(Backend):
    """Keeps what the add-in draws, a (kind, colour, points[, text]) for each
    call; with PATHS, a curve as one path flattened to 0.001, else as the
    lines the add-in flattens it into."""

    def __init__(self, paths=True):
        super().__init__()
        self.paths = paths
        self.calls = []

    def draw_line(self, start, end, properties):
        self.calls.append(("line", properties.color, [start, end]))

    def draw_path(self, path, properties):
        if not self.paths:
            super().draw_path(path, properties)
            return
        self.calls.append(("path", properties.color, list(path.flattening(0.001))))

    def draw_point(self, pos, properties):
        self.calls.append(("point", properties.color, [pos]))

    def draw_filled_polygon(self, points, properties):
        self.calls.append(("filled", properties.color, list(points)))

    def draw_text(self, text, transform, properties, cap_height):
        axes = [transform.transform((0, 0, 0)), transform.transform_direction((1, 0, 0)),
                transform.transform_direction((0, 1, 0))]
        self.calls.append(("text", properties.color, axes, text))

    def get_font_measurements(self, cap_height, font=None):
        return FontMeasurements(baseline=0.0, cap_height=cap_height, x_height=cap_height / 2,
                                descender_height=cap_height / 5)

    def get_text_line_width(self, text, cap_height, font=None):
        return len(text) * cap_height

    def set_background(self, color):
        pass

    def clear(self):
        pass


def drawn(doc, paths=True):
    """What the add-in draws of DOC's model space."""
    backend = Drawn(paths)
    Frontend(RenderContext(doc), backend).draw_layout(doc.modelspace(), finalize=True)
    return backend.calls


def main(paths):
    for path in paths:
        doc, auditor = ezdxf.recover.readfile(path)
        print(path)
        for call in drawn(doc):
            points = " ".join("%.3f %.3f" % (p.x, p.y) for p in call[2])
            if call[0] == "text":
                print("text %s %r %s" % (call[1], call[3], points))
            else:
                print("%s %s %s" % (call[0], call[1], points))


if __name__ == "__main__":
    main(sys.argv[1:])
