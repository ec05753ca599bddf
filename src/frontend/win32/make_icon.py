#!/usr/bin/env python3
"""Writes velkor.ico: one 32 x 32 image in the 16 standard colours.

The picture is a sheet of paper with a folded corner, three script lines
and a large "V" over it. Run from anywhere: python3 make_icon.py [out.ico]
"""
import os
import struct
import sys

# The 16 colours of the standard palette, as (red, green, blue).
PALETTE = [
    (0, 0, 0), (128, 0, 0), (0, 128, 0), (128, 128, 0),
    (0, 0, 128), (128, 0, 128), (0, 128, 128), (192, 192, 192),
    (128, 128, 128), (255, 0, 0), (0, 255, 0), (255, 255, 0),
    (0, 0, 255), (255, 0, 255), (0, 255, 255), (255, 255, 255),
]
BLACK, DARK_BLUE, GREY, LIGHT_GREY, RED, YELLOW, BLUE, WHITE = 0, 4, 8, 7, 9, 11, 12, 15
TRANSPARENT = None

SIZE = 32


def picture():
    px = [[TRANSPARENT] * SIZE for _ in range(SIZE)]
    # The sheet: x 5..26, y 2..29, with the top right corner folded.
    for y in range(2, 30):
        for x in range(5, 27):
            fold = (x - 20) > (y - 2)
            if fold:
                continue
            edge = x in (5, 26) or y in (2, 29) or (x - 20) == (y - 2)
            px[y][x] = BLACK if edge else WHITE
    for y in range(2, 9):  # the folded-over flap
        for x in range(20, 27):
            if (x - 20) <= (y - 2):
                px[y][x] = LIGHT_GREY if (x - 20) < (y - 2) and x < 26 and y < 8 else BLACK
    # Script lines.
    for y in (12, 16, 20, 24):
        for x in range(8, 24 if y != 24 else 17):
            px[y][x] = GREY
    # The "V", drawn thick in dark blue with a red outline on the left.
    for y in range(9, 28):
        t = (y - 9) / 18.0
        left = round(7 + t * 8)
        right = round(25 - t * 8)
        for x0 in (left, right - 3):
            for x in range(x0, x0 + 4):
                if 0 <= x < SIZE:
                    px[y][x] = DARK_BLUE
        px[y][left - 1] = RED
    return px


def ico(px):
    # XOR bitmap: bottom-up rows of 4-bit indices; AND mask: 1 = transparent.
    xor = bytearray()
    mask = bytearray()
    for y in reversed(range(SIZE)):
        row = px[y]
        for x in range(0, SIZE, 2):
            hi = row[x] if row[x] is not None else 0
            lo = row[x + 1] if row[x + 1] is not None else 0
            xor.append((hi << 4) | lo)
        bits = 0
        for x in range(SIZE):
            bits = (bits << 1) | (1 if row[x] is None else 0)
        mask += struct.pack(">I", bits)
    header = struct.pack("<IiiHHIIiiII", 40, SIZE, SIZE * 2, 1, 4, 0, len(xor) + len(mask), 0, 0, 16, 0)
    palette = b"".join(struct.pack("BBBB", b, g, r, 0) for (r, g, b) in PALETTE)
    image = header + palette + bytes(xor) + bytes(mask)
    directory = struct.pack("<HHH", 0, 1, 1) + struct.pack("<BBBBHHII", SIZE, SIZE, 16, 0, 1, 4, len(image), 6 + 16)
    return directory + image


if __name__ == "__main__":
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(os.path.abspath(__file__)), "velkor.ico")
    with open(out, "wb") as f:
        f.write(ico(picture()))
