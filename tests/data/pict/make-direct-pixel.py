#!/usr/bin/python3
"""Writes direct-pixel-6689x6688.pct and direct-pixel-16384x16384.pct:
version 2 pictures of 628 bytes, the first of a frame of 6689 x 6688 pixels
(6 bytes a pixel within 2^28), the second of a frame of 2^28 pixels, into
which one DirectBitsRect draws one 32-bit pixel, stored unpacked. Every
other pixel of the frame is white."""

import os
import struct


def u16(value):
    return struct.pack(">H", value & 0xFFFF)


def rect(top, left, bottom, right):
    return u16(top) + u16(left) + u16(bottom) + u16(right)


def picture(width, height):
    b = bytes(512) + u16(0) + rect(0, 0, height, width)
    b += u16(0x0011) + u16(0x02FF) + u16(0x0C00) + bytes(24)
    # DirectBitsRect: base address, row size, pixel map of one pixel.
    b += u16(0x009A) + struct.pack(">I", 0xFF) + u16(0x8000 | 4) + rect(0, 0, 1, 1)
    b += u16(0) + u16(0) + struct.pack(">III", 0, 0x480000, 0x480000)
    b += u16(16) + u16(32) + u16(3) + u16(8) + struct.pack(">III", 0, 0, 0)
    b += rect(0, 0, 1, 1) + rect(0, 0, 1, 1) + u16(0)
    b += bytes([0, 0x10, 0x20, 0x30])
    return b + u16(0x00FF)


if __name__ == "__main__":
    for width, height in ((6689, 6688), (16384, 16384)):
        data = picture(width, height)
        assert len(data) == 628
        name = "direct-pixel-%dx%d.pct" % (width, height)
        with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), name), "wb") as out:
            out.write(data)
