#!/usr/bin/env python3
"""Draws the pop-up notification's two images (standard library only).

info.png        a blue disc with a white "i"
close_info.png  a grey cross

Run from anywhere; the images are written beside this script. They are
48 x 48 so that they stay sharp at twice the 24 x 24 they are shown at.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "..", "scripts"))
from pngdraw import render, write_png  # noqa: E402

SIZE = 48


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
    info = render(SIZE, [
        (disc(c, c, 22), (40, 96, 176)),
        (disc(c, c, 20), (66, 133, 214)),
        (disc(c, 13.5, 3.6), (255, 255, 255)),
        (box(c - 3.2, 20, c + 3.2, 37), (255, 255, 255)),
        (box(c - 6, 34, c + 6, 37.5), (255, 255, 255)),
        (box(c - 6, 20, c, 23), (255, 255, 255)),
    ])
    write_png(os.path.join(here, "info.png"), SIZE, info)
    close = render(SIZE, [
        (bar(13, 13, 35, 35, 3.2), (96, 96, 96)),
        (bar(35, 13, 13, 35, 3.2), (96, 96, 96)),
    ])
    write_png(os.path.join(here, "close_info.png"), SIZE, close)


if __name__ == "__main__":
    main()
