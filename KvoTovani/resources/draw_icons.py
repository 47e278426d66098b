#!/usr/bin/env python3
"""Draws the console's icons into this folder: 32x32 RGBA PNG, and the
application icon also at 128x128.

The icons are the project's own: simple flat shapes (from icon_shapes),
4x4 supersampled, written with the standard library only. Run it again after changing a shape; the PNGs are
kept in the repository so a build needs nothing but this folder.
"""
import math
import os
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "..", "scripts"))
from pngdraw import render, write_png  # noqa: E402

from icon_shapes import (arc, circle, ellipse, frame, minus, moved, polygon, rect, ring as band, rounded,  # noqa: E402
                         scaled, stroke, turned, union, within)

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


# The action, settings and notification icons, built from icon_shapes.

def person_at(cx, head_y, head_r, body_y, body_rx, body_ry, bottom):
    return union(circle(cx, head_y, head_r),
                 within(ellipse(cx, body_y, body_rx, body_ry), rect(0, 0, 32, bottom)))


badge_plus = union(rect(22.8, 19.6, 25.2, 28.4), rect(19.6, 22.8, 28.4, 25.2))
badge_exclamation = union(rounded(22.8, 18.8, 25.2, 25.0, 1.0), circle(24, 27.6, 1.4))
badge_up = polygon((24, 19.2), (28.6, 23.8), (25.3, 23.8), (25.3, 28.6), (22.7, 28.6), (22.7, 23.8), (19.4, 23.8))
badge_down = turned(badge_up, 180, 24, 24)
badge_right = turned(badge_up, 90, 24, 24)

close_disc = circle(16, 16, 13.5)
close_cross = union(stroke(10.5, 10.5, 21.5, 21.5, 4.2), stroke(21.5, 10.5, 10.5, 21.5, 4.2))

arrow = polygon((3, 12.5), (16, 12.5), (16, 5), (29, 16), (16, 27), (16, 19.5), (3, 19.5))

calendar_page = rounded(3, 5, 29, 29, 3)
calendar_paper = rect(5, 12, 27, 27)
calendar_band = within(calendar_page, rect(0, 0, 32, 11.5))
calendar_rings = union(rounded(8.6, 2, 11.4, 8.5, 1.4), rounded(20.6, 2, 23.4, 8.5, 1.4))
calendar_days = union(*(rect(x, y, x + 3.4, y + 2.8)
                        for x in (6.6, 11.6, 16.6, 21.6) for y in (14.2, 18.6, 23.0)))
calendar_today = rect(16.6, 18.6, 20.0, 21.4)

window_outline = rounded(2, 4, 30, 28, 2.5)
window_inside = rect(4, 9, 28, 26)
view_side = rect(5, 10, 12.5, 25)
view_panes = union(rect(14, 10, 27, 16.8), rect(14, 18.2, 27, 25))

puzzle = minus(union(rect(4, 10, 22, 28), circle(13, 7.5, 4.2), circle(24.5, 19, 4.2)),
               union(circle(4, 19, 3.4), circle(13, 28, 3.4)))

pencil_tip = turned(polygon((3, 16), (10, 11.5), (10, 20.5)), -45)
pencil_lead = turned(polygon((3, 16), (5.8, 14.2), (5.8, 17.8)), -45)
pencil_body = turned(rect(10, 11.5, 24.5, 20.5), -45)
pencil_band = turned(rect(24.5, 11.5, 26.5, 20.5), -45)
pencil_end = turned(rounded(26.5, 11.5, 30, 20.5, 1.8), -45)


def page_at(dx):
    outline = moved(polygon((6, 2), (19, 2), (26, 9), (26, 30), (6, 30)), dx, 0)
    paper = moved(polygon((8, 4), (18.2, 4), (24, 9.8), (24, 28), (8, 28)), dx, 0)
    fold = moved(polygon((18, 2.5), (18, 10), (25.5, 10)), dx, 0)
    lines = moved(union(rect(11, 14, 21, 15.6), rect(11, 18.2, 21, 19.8), rect(11, 22.4, 18, 24)), dx, 0)
    return outline, paper, fold, lines


card = rounded(2, 6, 30, 26, 3)
card_inside = rounded(3.8, 7.8, 28.2, 24.2, 1.4)
card_person = person_at(10, 12.8, 3.2, 24.5, 5.2, 6.5, 22.5)
card_lines = union(rect(17, 11, 26.5, 12.8), rect(17, 15.1, 26.5, 16.9), rect(17, 19.2, 23.5, 21))


def envelope(x0, y0, x1, y1):
    body = rounded(x0, y0, x1, y1, 1.5)
    paper = rect(x0 + 1.6, y0 + 1.6, x1 - 1.6, y1 - 1.6)
    mx, my = (x0 + x1) / 2, (y0 + y1) / 2 + 1.5
    flap = within(union(stroke(x0 + 1, y0 + 1, mx, my, 1.8), stroke(x1 - 1, y0 + 1, mx, my, 1.8)), body)
    return body, paper, flap


globe = circle(16, 16, 13.2)
globe_lines = within(union(rect(3, 15.2, 29, 16.8), rect(3, 8.6, 29, 10.0), rect(3, 22.0, 29, 23.4),
                           rect(15.2, 3, 16.8, 29),
                           minus(ellipse(16, 16, 7.0, 13.2), ellipse(16, 16, 5.5, 12.0))), globe)

shackle = union(arc(16, 13, 5.2, 8.2, 180, 360), rect(7.8, 13, 10.8, 16), rect(21.2, 13, 24.2, 16))
lock_body = rounded(5, 14, 27, 29.5, 2.5)
keyhole = union(circle(16, 20, 2.4), polygon((14.9, 21), (17.1, 21), (18, 26.2), (14, 26.2)))


def handset_part(cx, cy, radius, start, end):
    band = arc(cx, cy, radius - 1.8, radius + 2.4, start, end)
    cap = rounded(cx + radius - 6.5, cy - 3.8, cx + radius + 2.4, cy + 3.8, 2.6)
    return union(band, turned(cap, start, cx, cy), turned(cap, end, cx, cy))


handset = handset_part(24.5, 6.5, 18.5, 92, 178)


def reload_arrow():
    cx, cy, radius, end = 16, 16, 10.0, 290
    t = math.radians(end)
    px, py = cx + radius * math.cos(t), cy + radius * math.sin(t)
    nx, ny = math.cos(t), math.sin(t)
    tx, ty = -ny, nx
    head = polygon((px + 6.5 * tx, py + 6.5 * ty), (px + 6.5 * nx - 0.5 * tx, py + 6.5 * ny - 0.5 * ty),
                   (px - 6.5 * nx - 0.5 * tx, py - 6.5 * ny - 0.5 * ty))
    return union(arc(cx, cy, radius - 2.2, radius + 2.2, 30, end + 1), head)


screen_outline = rounded(2, 3, 26, 21, 2)
screen = rect(4, 5, 24, 19)
stand = union(rect(12, 21, 16, 25), rounded(7.5, 24.5, 20.5, 27, 1.2))

slider_tracks = union(*(rounded(3, y - 1.1, 29, y + 1.1, 1.1) for y in (8, 16, 24)))
slider_knobs = union(circle(11, 8, 3.6), circle(21, 16, 3.6), circle(14, 24, 3.6))

headset_band = arc(16, 10, 8.0, 10.0, 180, 360)
headset_cups = union(rounded(5.2, 8.5, 9.2, 15, 1.5), rounded(22.8, 8.5, 26.8, 15, 1.5))
headset_mic = union(stroke(8, 14.5, 11.5, 18.2, 1.7), circle(12.6, 18.4, 1.7))

letter_t = union(rect(5, 4, 27, 9), rect(13.5, 4, 18.5, 28.5), rect(10, 25, 22, 28.5))

bubble_back = union(ellipse(12.5, 11.5, 11, 8.8), polygon((5, 16), (3, 25), (12.5, 19)))
bubble_front_shape = union(ellipse(20.5, 20, 10, 7.6), polygon((24, 25), (30, 30.5), (28.5, 22)))
bubble_gap = union(ellipse(20.5, 20, 12, 9.6), polygon((22.5, 25), (31, 31.5), (30, 20)))
bubble_dots = union(circle(15.5, 20, 1.7), circle(20.5, 20, 1.7), circle(25.5, 20, 1.7))

bullets = union(circle(6, 8, 2.6), circle(6, 16, 2.6), circle(6, 24, 2.6))
bullet_lines = union(*(rounded(11, y - 1.2, 29, y + 1.2, 1.2) for y in (8, 16, 24)))

power_ring = arc(16, 17, 8.6, 12.0, 300, 240)
power_bar = stroke(16, 3.5, 16, 15, 3.4)

clock_face = circle(16, 16, 13.5)
clock_rim = band(16, 16, 11.6, 13.5)
clock_hands_big = union(stroke(16, 16, 16, 7.5, 2.6), stroke(16, 16, 22, 16, 2.6))

group_front = person_at(16, 13, 5.2, 31, 9.8, 10.5, 29.5)
group_gap = person_at(16, 13, 6.8, 31, 11.6, 12.3, 32)
group_back = minus(union(person_at(8.5, 8.5, 4.3, 24, 7.2, 8.6, 22.5),
                         person_at(23.5, 8.5, 4.3, 24, 7.2, 8.6, 22.5)), group_gap)

chain = turned(union(frame(2, 11, 19, 21, 5, 2.8), frame(13, 11, 30, 21, 5, 2.8)), -45)

GREY = (150, 150, 150, 255)
PALE = (196, 196, 196, 255)
GREEN = (46, 139, 58, 255)
BLUE = (52, 101, 164, 255)
RED = (204, 0, 0, 255)
WHITE = (255, 255, 255, 255)
AMBER = (237, 164, 0, 255)
DARK = (60, 60, 60, 255)
PAPER = (238, 241, 246, 255)
SKY = (114, 159, 207, 255)
PURPLE = (117, 80, 123, 255)
WOOD = (233, 196, 130, 255)
PINK = (226, 102, 102, 255)
STEEL = (110, 110, 110, 255)
MID = (128, 128, 128, 255)

SHEET = page_at(0)
SHEET_LEFT = page_at(-2)
MAIL = envelope(3, 7, 29, 25)
MESSAGE = envelope(2, 4, 26, 20)


def application(back, front):
    return [(minus(bubble_back, bubble_gap), back), (bubble_front_shape, front), (bubble_dots, WHITE)]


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
    "arrow_right.png": [(arrow, BLUE)],
    "calendar.png": [(calendar_page, STEEL), (calendar_paper, WHITE), (calendar_band, RED), (calendar_rings, DARK),
                     (calendar_days, PALE), (calendar_today, RED)],
    "chooseview.png": [(window_outline, DARK), (window_inside, WHITE), (view_side, BLUE), (view_panes, SKY)],
    "close.png": [(close_disc, RED), (close_cross, WHITE)],
    "connector.png": [(puzzle, PURPLE)],
    "edit.png": [(pencil_tip, WOOD), (pencil_lead, DARK), (pencil_body, AMBER), (pencil_band, GREY),
                 (pencil_end, PINK)],
    "file.png": [(SHEET[0], STEEL), (SHEET[1], WHITE), (SHEET[2], PALE), (SHEET[3], GREY)],
    "identity.png": [(card, BLUE), (card_inside, PAPER), (card_person, BLUE), (card_lines, GREY)],
    "important_message.png": [(MESSAGE[0], STEEL), (MESSAGE[1], PAPER), (MESSAGE[2], STEEL), (badge, RED),
                              (badge_exclamation, WHITE)],
    "invite.png": [(person, BLUE), (badge, GREEN), (badge_plus, WHITE)],
    "language.png": [(globe, BLUE), (globe_lines, WHITE)],
    "list.png": [(bullets, BLUE), (bullet_lines, DARK)],
    "lock.png": [(shackle, STEEL), (lock_body, AMBER), (keyhole, DARK)],
    "mail.png": [(MAIL[0], STEEL), (MAIL[1], PAPER), (MAIL[2], STEEL)],
    "phone.png": [(handset, DARK)],
    "quit.png": [(power_ring, RED), (power_bar, RED)],
    "receivefile.png": [(SHEET_LEFT[0], STEEL), (SHEET_LEFT[1], WHITE), (SHEET_LEFT[2], PALE),
                        (SHEET_LEFT[3], GREY), (badge, GREEN), (badge_down, WHITE)],
    "reload.png": [(reload_arrow(), GREEN)],
    "remotecomputer.png": [(screen_outline, DARK), (screen, SKY), (stand, DARK), (badge, GREEN),
                           (badge_right, WHITE)],
    "sendfile.png": [(SHEET_LEFT[0], STEEL), (SHEET_LEFT[1], WHITE), (SHEET_LEFT[2], PALE),
                     (SHEET_LEFT[3], GREY), (badge, BLUE), (badge_up, WHITE)],
    "settings.png": [(slider_tracks, STEEL), (slider_knobs, BLUE)],
    "supporter.png": [(person, BLUE), (headset_band, DARK), (headset_cups, DARK), (headset_mic, DARK)],
    "text.png": [(letter_t, DARK)],
    "time.png": [(clock_face, AMBER), (clock_rim, DARK), (clock_hands_big, DARK), (circle(16, 16, 2.2), DARK)],
    "usergroup.png": [(group_back, SKY), (group_front, BLUE)],
    "weblink.png": [(chain, BLUE)],
    "tovani.png": application(BLUE, GREEN),
    "tovani_grey.png": application(GREY, MID),
}

# Larger renderings of a 32-unit design, by file name: the picture and its
# pixel size.
LARGE = {
    "tovani_128x128.png": ("tovani.png", 128),
}


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, layers in ICONS.items():
        write_png(os.path.join(here, name), SIZE, render(SIZE, layers))
    for name, (design, size) in LARGE.items():
        layers = [(scaled(shape, size / SIZE), colour) for shape, colour in ICONS[design]]
        write_png(os.path.join(here, name), size, render(size, layers))


if __name__ == "__main__":
    main()
