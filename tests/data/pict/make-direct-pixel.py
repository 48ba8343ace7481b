#!/usr/bin/python3
"""Writes direct-pixel-6689x6688.pct: a version 2 picture of 628 bytes whose
frame of 6689 x 6688 pixels is as large as the PICT reader draws (6 bytes a
pixel within 2^28), and into which one DirectBitsRect draws one 32-bit
pixel, stored unpacked. Every other pixel of the frame is white."""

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
    data = picture(6689, 6688)
    assert len(data) == 628
    with open(os.path.join(os.path.dirname(os.path.abspath(__file__)), "direct-pixel-6689x6688.pct"), "wb") as out:
        out.write(data)
