#!/usr/bin/env python3
"""Draws the pop-up notification's two images (standard library only).

info.png        a blue disc with a white "i"
close_info.png  a grey cross

Run from anywhere; the images are written beside this script. They are
48 x 48 so that they stay sharp at twice the 24 x 24 they are shown at.
"""
import math
import os
import struct
import zlib

SIZE = 48
SAMPLES = 4  # per axis, for smooth edges


def coverage(inside, x, y):
    hits = 0
    for sy in range(SAMPLES):
        for sx in range(SAMPLES):
            px = x + (sx + 0.5) / SAMPLES
            py = y + (sy + 0.5) / SAMPLES
            hits += inside(px, py)
    return hits / (SAMPLES * SAMPLES)


def render(layers):
    """layers: (inside(x, y) -> bool, (r, g, b)) painted in order."""
    rows = []
    for y in range(SIZE):
        row = bytearray()
        for x in range(SIZE):
            r = g = b = a = 0.0
            for inside, colour in layers:
                c = coverage(inside, x, y)
                if c == 0:
                    continue
                # "over" composition, premultiplied
                r = colour[0] * c + r * (1 - c)
                g = colour[1] * c + g * (1 - c)
                b = colour[2] * c + b * (1 - c)
                a = c + a * (1 - c)
            if a > 0:
                row += bytes((round(r / a), round(g / a), round(b / a), round(a * 255)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def write_png(path, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", SIZE, SIZE, 8, 6, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(png)


def disc(cx, cy, radius):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def box(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def bar(x0, y0, x1, y1, half_width):
    """A thick line segment with round ends."""
    dx, dy = x1 - x0, y1 - y0
    length2 = dx * dx + dy * dy

    def inside(x, y):
        t = max(0.0, min(1.0, ((x - x0) * dx + (y - y0) * dy) / length2))
        px, py = x0 + t * dx, y0 + t * dy
        return math.hypot(x - px, y - py) <= half_width

    return inside


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    c = SIZE / 2
    info = render([
        (disc(c, c, 22), (40, 96, 176)),
        (disc(c, c, 20), (66, 133, 214)),
        (disc(c, 13.5, 3.6), (255, 255, 255)),
        (box(c - 3.2, 20, c + 3.2, 37), (255, 255, 255)),
        (box(c - 6, 34, c + 6, 37.5), (255, 255, 255)),
        (box(c - 6, 20, c, 23), (255, 255, 255)),
    ])
    write_png(os.path.join(here, "info.png"), info)
    close = render([
        (bar(13, 13, 35, 35, 3.2), (96, 96, 96)),
        (bar(35, 13, 13, 35, 3.2), (96, 96, 96)),
    ])
    write_png(os.path.join(here, "close_info.png"), close)


if __name__ == "__main__":
    main()
