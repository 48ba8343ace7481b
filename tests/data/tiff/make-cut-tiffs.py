#!/usr/bin/python3
# Writes the small TIFFs of 1 x 2^28 pixels whose one strip holds a few
# bytes of compressed data: they decode to a few rows, then the data ends.
# Run once; the files are kept beside this script.
import os
import struct
import zlib

HEIGHT = 1 << 28

# (tag, type, value): type 3 SHORT, 4 LONG; one value each.
def tiff(entries, data):
    count = len(entries)
    data_at = 8 + 2 + 12 * count + 4
    out = bytearray(b"II*\x00" + struct.pack("<I", 8) + struct.pack("<H", count))
    for tag, kind, value in entries:
        value = data_at if value == "offset" else len(data) if value == "count" else value
        packed = struct.pack("<H", value) + b"\x00\x00" if kind == 3 else struct.pack("<I", value)
        out += struct.pack("<HHI", tag, kind, 1) + packed
    out += struct.pack("<I", 0) + data
    return bytes(out)


# CODES of 9 bits each, the first in the high bits; the last byte's spare
# bits are 0.
def lzw_codes(codes):
    bits = "".join(format(code, "09b") for code in codes)
    bits += "0" * (-len(bits) % 8)
    return bytes(int(bits[i:i + 8], 2) for i in range(0, len(bits), 8))


def deflated(data):
    coder = zlib.compressobj(9, zlib.DEFLATED, 15)
    return coder.compress(data) + coder.flush(zlib.Z_SYNC_FLUSH)


def gray(compression, data, samples_entry=True):
    entries = [(256, 4, 1), (257, 4, HEIGHT), (258, 3, 8), (259, 3, compression), (262, 3, 1),
               (273, 4, "offset")]
    if samples_entry:
        entries.append((277, 3, 1))
    entries += [(278, 4, HEIGHT), (279, 4, "count")]
    return tiff(entries, data)


files = {
    # Rows 0 to 7 of 7, each packed on its own (a run may not cross rows).
    "packbits-1x268435456.tif": gray(32773, bytes([0, 7] * 8)),
    # The clear code and the literals 1 to 11 in 9-bit codes, and no end
    # code: rows 0 to 10 are 1 to 11.
    "lzw-1x268435456.tif": gray(5, lzw_codes([256] + list(range(1, 12))), False),
    # The first 14 bytes of a zlib stream of 1 to 9: rows 0 to 8, and no
    # end of the stream.
    "deflate-1x268435456.tif": gray(8, deflated(bytes(range(1, 10)))[:14], False),
    # Group 4, white is zero: eight rows coded V0 (each as white as the
    # row above), then the data ends.
    "g4-1x268435456.tif": tiff([(256, 4, 1), (257, 4, HEIGHT), (258, 3, 1), (259, 3, 4), (262, 3, 0),
                                (273, 4, "offset"), (277, 3, 1), (278, 4, HEIGHT), (279, 4, "count")],
                               bytes([0xFF])),
}
folder = os.path.dirname(os.path.abspath(__file__))
for name, data in files.items():
    with open(os.path.join(folder, name), "wb") as f:
        f.write(data)
