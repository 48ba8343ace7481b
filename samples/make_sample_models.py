"""Writes the sample part and assembly models (samples/part/, samples/assembly/).

    /usr/bin/python3 samples/make_sample_models.py [FOLDER]

The part is a bracket: a base plate and a round boss, two groups with two
materials, one textured from a JPEG file and one from a PNG file, and a
datum curve along the plate's edge. The assembly places the bracket three
times, holds a clamp sub-assembly (an STL pin and an OBJ jaw) and an empty
NULLPRT component. The JPEG is encoded by cjpeg (libjpeg-turbo-progs). The
files are kept in the repository; run this again only to change them.
"""
import math
import os
import struct
import subprocess
import sys
import zlib


def write(path, text):
    with open(path, "w", newline="\n") as f:
        f.write(text)


def png(path, width, height, pixel):
    """An 8-bit RGB PNG of PIXEL(x, y) -> (r, g, b)."""
    rows = b"".join(b"\0" + bytes(c for x in range(width) for c in pixel(x, y)) for y in range(height))

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    with open(path, "wb") as f:
        f.write(b"\x89PNG\r\n\x1a\n")
        f.write(chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)))
        f.write(chunk(b"IDAT", zlib.compress(rows, 9)))
        f.write(chunk(b"IEND", b""))


def jpeg(path, width, height, pixel):
    """A baseline JPEG of PIXEL(x, y), through a PPM and cjpeg."""
    ppm = b"P6\n%d %d\n255\n" % (width, height)
    ppm += bytes(c for y in range(height) for x in range(width) for c in pixel(x, y))
    with open(path, "wb") as f:
        f.write(subprocess.run(["cjpeg", "-quality", "90", "-optimize"], input=ppm, stdout=subprocess.PIPE,
                               check=True).stdout)


def wood(x, y):
    """Smooth rings: a texture that survives JPEG well."""
    r = math.hypot(x - 20.5, y - 70.5) / 6.0 + 0.8 * math.sin(x / 9.0)
    t = 0.5 + 0.5 * math.sin(r)
    return (int(150 + 70 * t), int(100 + 50 * t), int(50 + 30 * t))


def brushed(x, y):
    t = 0.5 + 0.25 * math.sin(y / 3.0) + 0.25 * math.sin(x / 17.0 + y / 29.0)
    g = int(140 + 80 * t)
    return (g, g, min(255, g + 10))


class Obj:
    """An OBJ file's statements, with 1-based indexes handed out as they are added."""

    def __init__(self):
        self.v, self.vt, self.vn, self.body = [], [], [], []

    def add(self, table, values):
        table.append(values)
        return len(table)

    def text(self, header):
        out = [header]
        out += ["v %s" % " ".join(fmt(c) for c in p) for p in self.v]
        out += ["vt %s" % " ".join(fmt(c) for c in p) for p in self.vt]
        out += ["vn %s" % " ".join(fmt(c) for c in p) for p in self.vn]
        return "\n".join(out + self.body) + "\n"


def fmt(value):
    text = "%.6f" % value
    text = text.rstrip("0").rstrip(".")
    return "0" if text in ("-0", "") else text


def box(obj, lo, hi, uv_scale):
    """Six faces, each with its own normal and texture corners."""
    faces = [((0, -1, 0), [(0, 0, 0), (1, 0, 0), (1, 0, 1), (0, 0, 1)]),
             ((1, 0, 0), [(1, 0, 0), (1, 1, 0), (1, 1, 1), (1, 0, 1)]),
             ((0, 1, 0), [(1, 1, 0), (0, 1, 0), (0, 1, 1), (1, 1, 1)]),
             ((-1, 0, 0), [(0, 1, 0), (0, 0, 0), (0, 0, 1), (0, 1, 1)]),
             ((0, 0, 1), [(0, 0, 1), (1, 0, 1), (1, 1, 1), (0, 1, 1)]),
             ((0, 0, -1), [(0, 1, 0), (1, 1, 0), (1, 0, 0), (0, 0, 0)])]
    corners = {}
    for normal, quad in faces:
        n = obj.add(obj.vn, normal)
        refs = []
        for k, c in enumerate(quad):
            if c not in corners:
                corners[c] = obj.add(obj.v, tuple(lo[i] + c[i] * (hi[i] - lo[i]) for i in range(3)))
            t = obj.add(obj.vt, ((k in (1, 2)) * uv_scale, (k in (2, 3)) * uv_scale))
            refs.append("%d/%d/%d" % (corners[c], t, n))
        obj.body.append("f " + " ".join(refs))


def cylinder(obj, centre, radius, z0, z1, segments):
    """The side and the top of a round boss, smooth normals on the side."""
    cx, cy = centre
    ring = []
    for i in range(segments + 1):
        a = 2 * math.pi * i / segments
        c, s = math.cos(a), math.sin(a)
        low = obj.add(obj.v, (cx + radius * c, cy + radius * s, z0)) if i < segments else ring[0][0]
        high = obj.add(obj.v, (cx + radius * c, cy + radius * s, z1)) if i < segments else ring[0][1]
        n = obj.add(obj.vn, (c, s, 0)) if i < segments else ring[0][2]
        t0 = obj.add(obj.vt, (i / segments, 0))
        t1 = obj.add(obj.vt, (i / segments, 1))
        ring.append((low, high, n, t0, t1))
    for i in range(segments):
        (l0, h0, n0, a0, b0), (l1, h1, n1, a1, b1) = ring[i], ring[i + 1]
        obj.body.append("f %d/%d/%d %d/%d/%d %d/%d/%d %d/%d/%d" % (l0, a0, n0, l1, a1, n1, h1, b1, n1, h0, b0, n0))
    top = obj.add(obj.vn, (0, 0, 1))
    centre_v = obj.add(obj.v, (cx, cy, z1))
    centre_t = obj.add(obj.vt, (0.5, 0.5))
    for i in range(segments):
        a0, a1 = 2 * math.pi * i / segments, 2 * math.pi * (i + 1) / segments
        t0 = obj.add(obj.vt, (0.5 + 0.5 * math.cos(a0), 0.5 + 0.5 * math.sin(a0)))
        t1 = obj.add(obj.vt, (0.5 + 0.5 * math.cos(a1), 0.5 + 0.5 * math.sin(a1)))
        obj.body.append("f %d/%d/%d %d/%d/%d %d/%d/%d" % (centre_v, centre_t, top, ring[i][1], t0, top,
                                                          ring[i + 1][1], t1, top))


def part(folder):
    os.makedirs(folder, exist_ok=True)
    obj = Obj()
    obj.body.append("g base")
    obj.body.append("usemtl steel")
    box(obj, (0, 0, 0), (80, 50, 10), 2)
    obj.body.append("g boss")
    obj.body.append("usemtl paint")
    cylinder(obj, (55, 25), 15, 10, 35, 24)
    # A datum curve along the top edge of the plate, a little above it.
    first = len(obj.v) + 1
    for p in [(0, 0, 12), (80, 0, 12), (80, 50, 12), (0, 50, 12), (0, 0, 12)]:
        obj.add(obj.v, p)
    obj.body.append("l " + " ".join(str(first + i) for i in range(5)))
    write(os.path.join(folder, "bracket.obj"), obj.text("# Sample bracket (samples/make_sample_models.py)\n"
                                                         "mtllib bracket.mtl"))
    write(os.path.join(folder, "bracket.mtl"),
          "# Materials of the sample bracket\n"
          "newmtl steel\nKa 0.2 0.2 0.2\nKd 0.62 0.64 0.68\nKs 0.5 0.5 0.5\nNs 200\nd 1\n"
          "map_Kd -s 2 2 brushed.jpg\n"
          "newmtl paint\nKa 0.1 0.05 0\nKd 0.85 0.35 0.1\nKs 0.3 0.3 0.3\nNs 50\nd 0.9\n"
          "map_Kd grain.png\n")
    jpeg(os.path.join(folder, "brushed.jpg"), 64, 64, brushed)
    png(os.path.join(folder, "grain.png"), 96, 64, wood)
    write(os.path.join(folder, "vexmodel.txt"),
          "# The sample part: a bracket with a textured plate and boss, in millimetres.\n"
          "# Its files are made by samples/make_sample_models.py.\n"
          "type = PRT\nname = bracket\nversion = 1\nmesh = bracket.obj\nunits = mm kg\n"
          "material = STEEL\ndensity = 7.85e-6\n")


def stl_cylinder(path, radius, height, segments):
    facets = []
    for i in range(segments):
        a0, a1 = 2 * math.pi * i / segments, 2 * math.pi * (i + 1) / segments
        p0 = (radius * math.cos(a0), radius * math.sin(a0))
        p1 = (radius * math.cos(a1), radius * math.sin(a1))
        mid = (a0 + a1) / 2
        side = (math.cos(mid), math.sin(mid), 0)
        facets.append((side, (p0 + (0,)), (p1 + (0,)), (p1 + (height,))))
        facets.append((side, (p0 + (0,)), (p1 + (height,)), (p0 + (height,))))
        facets.append(((0, 0, 1), (0, 0, height), (p0 + (height,)), (p1 + (height,))))
        facets.append(((0, 0, -1), (0, 0, 0), (p1 + (0,)), (p0 + (0,))))
    data = b"sample pin (samples/make_sample_models.py)".ljust(80, b" ") + struct.pack("<I", len(facets))
    for facet in facets:
        data += struct.pack("<12f", *[c for v in facet for c in v]) + b"\0\0"
    with open(path, "wb") as f:
        f.write(data)


def assembly(folder):
    clamp = os.path.join(folder, "clamp")
    os.makedirs(clamp, exist_ok=True)
    stl_cylinder(os.path.join(clamp, "pin.stl"), 4, 40, 16)
    jaw = Obj()
    jaw.body.append("g jaw")
    box(jaw, (0, 0, 0), (30, 12, 20), 1)
    write(os.path.join(clamp, "jaw.obj"), jaw.text("# Jaw of the sample clamp (samples/make_sample_models.py)"))
    write(os.path.join(clamp, "vexmodel.txt"),
          "# A clamp: a pin through a jaw.\n"
          "type = ASM\nname = clamp\nunits = mm kg\n"
          "component 1 = jaw.obj\n"
          "component 2 = pin.stl  1 0 0 0  0 1 0 0  0 0 1 0  15 6 -10 1\n")
    write(os.path.join(folder, "vexmodel.txt"),
          "# The sample assembly: three brackets, a clamp and an empty component.\n"
          "# Its files are made by samples/make_sample_models.py.\n"
          "type = ASM\nname = fixture\nversion = 1\nunits = mm kg\n"
          "component 1 = ../part\n"
          "component 2 = ../part  1 0 0 0  0 1 0 0  0 0 1 0  100 0 0 1\n"
          "component 3 = ../part  0 1 0 0  -1 0 0 0  0 0 1 0  40 80.5 0 1\n"
          "component 4 = clamp  1 0 0 0  0 0 1 0  0 -1 0 0  200 20 10 1\n"
          "component 5 = NULLPRT\n")


def main():
    root = sys.argv[1] if len(sys.argv) > 1 else os.path.dirname(os.path.abspath(__file__))
    part(os.path.join(root, "part"))
    assembly(os.path.join(root, "assembly"))


if __name__ == "__main__":
    main()
