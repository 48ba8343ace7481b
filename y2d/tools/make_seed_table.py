#!/usr/bin/env python3
"""Generates y2d/YT_Seed_Table.cpp, the 13,523-byte table that primes the
stream compressors (its first 11,476 bytes are the deflate dictionary).

The table is made of what Y2D streams hold: its first 65 bytes are text,
about the next thousand binary opcode data, the next ten thousand stream
text (keywords, option words and typical ASCII records), and the rest
mostly binary. Every byte is derived from fixed lists and a fixed
generator, so running the script again gives the same table.

Run from the repository root:  python3 y2d/tools/make_seed_table.py
"""

import struct
import sys

SIZE = 13523
TEXT_HEAD = 65
BINARY_HEAD = 1000
TEXT_BODY = 10000

KEYWORDS = [
    "(Author", "(Alignment", "(Background", "(BlockMeaning", "(BlockRef", "(Circle", "(Contour",
    "(Color", "(ColorMap", "(Comments", "(Copyright", "(Creator", "(Created", "(CodePage",
    "(DashPattern", "(Description", "(Directory", "(Ellipse", "(Embed", "(EndOfRVX",
    "(Embedded_Font", "(Encryption", "(Font", "(FillPattern", "(FontExtension", "(Gouraud",
    "(GourLine", "(Group4PNGImage", "(GroupBegin", "(GroupEnd", "(Guid", "(GuidList", "(Image",
    "(InkedArea", "(Keywords", "(Layer", "(LinePattern", "(LinesOverwrite", "(LineWeight",
    "(LineStyle", "(Modified", "(NamedView", "(Node", "(Orientation", "(PlotInfo",
    "(PlotOptimized", "(Psswd", "(PenPattern", "(PenPat_Options", "(Projection",
    "(SourceCreated", "(SourceModified", "(SourceFilename", "(Subject", "(SignData", "(Text",
    "(Title", "(TrustedFontList", "(Time", "(URL", "(Units", "(UserData", "(Viewport", "(View",
]

OPTION_WORDS = [
    "(Name", "(Charset", "(Pitch", "(Family", "(Style", "(Height", "(Rotation", "(Widthscale",
    "(Spacing", "(Oblique", "(Flags", "(Bounds", "(CharPos", "(Underscore", "(Overscore",
    "(AdaptPatterns", "(LinePatternScale", "(LineJoin", "(DashStartCap", "(DashEndCap",
    "(LineStartCap", "(LineEndCap", "(MiterAngle", "(MiterLength", "(FillPatternScale",
]

WORDS = [
    "Arial", "Courier", "Default", "Layer", "Sheet", "millimeters", "inches", "solid", "dashed",
    "round", "butt", "square", "miter", "bevel", "diamond", "none", "on", "off", "true", "false",
    "landscape", "portrait", "centered", "Drawing", "Gouraud Polylines", "Border", "Title Block",
]


class Lcg:
    """A fixed linear congruential generator: the table never depends on
    the interpreter's random module."""

    def __init__(self, seed):
        self.state = seed

    def next(self, bound):
        self.state = (self.state * 1103515245 + 12345) & 0x7FFFFFFF
        return (self.state >> 8) % bound


def binary_records(rng, size):
    out = bytearray()
    while len(out) < size:
        kind = rng.next(9)
        if kind == 0:    # 16-bit relative line
            out += b"\x0c" + struct.pack("<4h", *(rng.next(2001) - 1000 for _ in range(4)))
        elif kind == 1:  # colour
            out += b"\x03" + bytes([rng.next(256), rng.next(256), rng.next(256), 255])
        elif kind == 2:  # 16-bit relative polyline
            n = 2 + rng.next(6)
            out += b"\x10" + bytes([n]) + struct.pack("<%dh" % (2 * n), *(rng.next(401) - 200 for _ in range(2 * n)))
        elif kind == 3:  # 32-bit circle
            out += b"\x92" + struct.pack("<2iIHH", rng.next(200001) - 100000, rng.next(200001) - 100000,
                                         rng.next(5000), rng.next(65536), rng.next(65536))
        elif kind == 4:  # line weight
            out += b"\x17" + struct.pack("<i", rng.next(64))
        elif kind == 5:  # layer reference
            out += b"\xac" + bytes([1 + rng.next(20)])
        elif kind == 6:  # 32-bit relative line
            out += b"l" + struct.pack("<4i", *(rng.next(20001) - 10000 for _ in range(4)))
        elif kind == 7:  # line pattern and fill
            out += b"\xcc" + bytes([1 + rng.next(14)]) + (b"F" if rng.next(2) else b"f")
        else:            # a binary extended record head
            out += b"{" + struct.pack("<IH", 2 + rng.next(64), [1, 6, 8, 12, 352, 354][rng.next(6)])
    return bytes(out[:size])


def text_records(rng, size):
    out = []
    length = 0
    while length < size:
        kind = rng.next(10)
        if kind == 0:
            piece = "(Color %d,%d,%d,255)" % (rng.next(256), rng.next(256), rng.next(256))
        elif kind == 1:
            piece = "L %d,%d %d,%d" % tuple(rng.next(100000) for _ in range(4))
        elif kind == 2:
            n = 3 + rng.next(4)
            piece = "P %d %s" % (n, " ".join("%d,%d" % (rng.next(100000), rng.next(100000)) for _ in range(n)))
        elif kind == 3:
            piece = "%s %s" % (KEYWORDS[rng.next(len(KEYWORDS))], WORDS[rng.next(len(WORDS))])
        elif kind == 4:
            piece = "(Font %s %s %d)" % (WORDS[rng.next(3)], OPTION_WORDS[rng.next(11)], rng.next(1000))
        elif kind == 5:
            piece = "%s %d)" % (OPTION_WORDS[rng.next(len(OPTION_WORDS))], rng.next(65536))
        elif kind == 6:
            piece = "(LineWeight %d) (Layer %d '%s')" % (rng.next(50), 1 + rng.next(30), WORDS[rng.next(len(WORDS))])
        elif kind == 7:
            piece = "R %d,%d %d" % (rng.next(100000), rng.next(100000), rng.next(5000))
        elif kind == 8:
            piece = "(Text %d,%d \"%04X%04X\")" % (rng.next(100000), rng.next(100000), 0x41 + rng.next(26), 0x61 + rng.next(26))
        else:
            piece = "(View %d,%d %d,%d)" % tuple(rng.next(100000) for _ in range(4))
        piece += "\r\n" + " " * (5 * rng.next(3))
        out.append(piece)
        length += len(piece)
    return "".join(out).encode("ascii")[:size]


def mixed_tail(rng, size):
    out = bytearray()
    while len(out) < size:
        if rng.next(8) == 0:
            out += KEYWORDS[rng.next(len(KEYWORDS))].encode("ascii") + b" "
        else:
            out += binary_records(rng, 24 + rng.next(40))
    return bytes(out[:size])


def build():
    head = b"(Y2D V06.00)(EndOfRVX)\r\n(Units '' (1 0 0 0 0 1 0 0 0 0 1 0 0 0 0 1))"
    head = (head + b" " * TEXT_HEAD)[:TEXT_HEAD]
    rng = Lcg(0x59324420)
    table = head + binary_records(rng, BINARY_HEAD) + text_records(rng, TEXT_BODY)
    table += mixed_tail(rng, SIZE - len(table))
    assert len(table) == SIZE
    return table


def main():
    table = build()
    lines = [
        "// Generated by y2d/tools/make_seed_table.py; do not edit.",
        "// The seed table of the stream compressors (see YT_Compression.h).",
        "",
        "#include \"y2d/YT_Compression.h\"",
        "",
        "const uint8_t YT_Seed_Table[kYT_Seed_Table_Size] = {",
    ]
    for i in range(0, len(table), 16):
        lines.append("    " + " ".join("0x%02X," % b for b in table[i:i + 16]))
    lines.append("};")
    target = sys.argv[1] if len(sys.argv) > 1 else "y2d/YT_Seed_Table.cpp"
    with open(target, "w", newline="\n") as f:
        f.write("\n".join(lines) + "\n")


if __name__ == "__main__":
    main()
