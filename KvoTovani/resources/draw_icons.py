#!/usr/bin/env python3
"""Draws the console's status and row icons (32x32 RGBA PNG) into this folder.

The icons are the project's own: simple shapes, 4x4 supersampled, written with
the standard library only. Run it again after changing a shape; the PNGs are
kept in the repository so a build needs nothing but this folder.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from pngdraw import render, write_png  # noqa: E402

SIZE = 32


def person(x, y):
    head = (x - 16) ** 2 + (y - 10) ** 2 <= 6.5 ** 2
    body = y <= 29 and ((x - 16) / 11.5) ** 2 + ((y - 30) / 12.5) ** 2 <= 1
    return head or body


def badge(x, y):
    return (x - 24) ** 2 + (y - 24) ** 2 <= 7.5 ** 2


def stop_bar(x, y):
    return badge(x, y) and abs(y - 24) <= 1.6 and abs(x - 24) <= 4.8


def clock_hands(x, y):
    minute = abs(x - 24) <= 1.1 and 19.0 <= y <= 24.5
    hour = abs(y - 24) <= 1.1 and 23.5 <= x <= 28.0
    return badge(x, y) and (minute or hour)


def ring(x, y):
    d = ((x - 24) ** 2 + (y - 24) ** 2) ** 0.5
    return 6.0 <= d <= 7.5


def bubble(x, y):
    body = ((x - 16) / 13.5) ** 2 + ((y - 13) / 10.0) ** 2 <= 1
    tail = 7.0 <= x <= 13.0 and 20.0 <= y <= 29.0 and (x - 7.0) >= (y - 20.0) * 0.66
    return body or tail


def mark(x, y):
    bar = abs(x - 16) <= 2.2 and 4.0 <= y <= 19.0
    dot = (x - 16) ** 2 + (y - 25) ** 2 <= 2.6 ** 2
    return bar or dot


def triangle(x, y):
    return 2.0 <= y <= 30.0 and abs(x - 16) <= (y - 2.0) * 0.52


def disc(x, y):
    return (x - 16) ** 2 + (y - 16) ** 2 <= 13.5 ** 2


def wide_bar(x, y):
    return abs(y - 16) <= 2.6 and abs(x - 16) <= 8.5


def gear(x, y):
    dx, dy = x - 16, y - 16
    r = (dx * dx + dy * dy) ** 0.5
    teeth = 11.5 if math.cos(8 * math.atan2(dy, dx)) > 0.2 else 9.0
    return 4.5 <= r <= teeth


def plug(x, y):
    cable = abs(x - 16) <= 1.6 and 18.0 <= y <= 31.0
    head = abs(x - 16) <= 7.0 and 9.0 <= y <= 18.0
    pins = (abs(x - 12) <= 1.3 or abs(x - 20) <= 1.3) and 2.0 <= y <= 9.0
    return cable or head or pins


GREY = (150, 150, 150, 255)
PALE = (196, 196, 196, 255)
GREEN = (46, 139, 58, 255)
BLUE = (52, 101, 164, 255)
RED = (204, 0, 0, 255)
WHITE = (255, 255, 255, 255)
AMBER = (237, 164, 0, 255)
DARK = (60, 60, 60, 255)

ICONS = {
    "offline.png": [(person, GREY)],
    "person.png": [(person, GREEN)],
    "person_stop.png": [(person, BLUE), (badge, RED), (stop_bar, WHITE)],
    "person_time.png": [(person, BLUE), (badge, AMBER), (ring, DARK), (clock_hands, DARK)],
    "person_grey.png": [(person, PALE)],
    "exclamation.png": [(triangle, AMBER), (mark, DARK)],
    "chat.png": [(bubble, BLUE)],
    "chat_stop.png": [(bubble, BLUE), (badge, RED), (stop_bar, WHITE)],
    "stop.png": [(disc, RED), (wide_bar, WHITE)],
    "gear.png": [(gear, DARK)],
    "connection.png": [(plug, GREEN)],
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, layers in ICONS.items():
        write_png(os.path.join(here, name), SIZE, render(SIZE, layers))


if __name__ == "__main__":
    main()
