"""Building blocks for the icon shapes: each returns an inside(x, y) test in
the 32-unit drawing square, so a picture is a few of them combined rather
than pixel arithmetic repeated in every icon.
"""
import math


def circle(cx, cy, r):
    return lambda x, y: (x - cx) ** 2 + (y - cy) ** 2 <= r * r


def ring(cx, cy, inner, outer):
    def inside(x, y):
        d = (x - cx) ** 2 + (y - cy) ** 2
        return inner * inner <= d <= outer * outer
    return inside


def ellipse(cx, cy, rx, ry):
    return lambda x, y: ((x - cx) / rx) ** 2 + ((y - cy) / ry) ** 2 <= 1


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def rounded(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x <= x1 and y0 <= y <= y1):
            return False
        dx = max(x0 + r - x, 0, x - (x1 - r))
        dy = max(y0 + r - y, 0, y - (y1 - r))
        return dx * dx + dy * dy <= r * r
    return inside


def frame(x0, y0, x1, y1, r, width):
    """The border of a rounded rectangle, `width` thick inwards."""
    return minus(rounded(x0, y0, x1, y1, r),
                 rounded(x0 + width, y0 + width, x1 - width, y1 - width, max(r - width, 0)))


def stroke(x0, y0, x1, y1, width):
    """A straight line with round ends."""
    vx, vy = x1 - x0, y1 - y0
    length2 = vx * vx + vy * vy

    def inside(x, y):
        t = ((x - x0) * vx + (y - y0) * vy) / length2 if length2 else 0.0
        t = min(max(t, 0.0), 1.0)
        px, py = x0 + t * vx - x, y0 + t * vy - y
        return px * px + py * py <= (width / 2) ** 2
    return inside


def polygon(*points):
    """Even-odd fill of the closed outline through `points`."""
    def inside(x, y):
        hit = False
        j = len(points) - 1
        for i, (xi, yi) in enumerate(points):
            xj, yj = points[j]
            if (yi > y) != (yj > y) and x < (xj - xi) * (y - yi) / (yj - yi) + xi:
                hit = not hit
            j = i
        return hit
    return inside


def arc(cx, cy, inner, outer, start, end):
    """Part of a ring, from angle `start` to `end` in degrees, clockwise on
    screen from the positive x axis (y grows downwards)."""
    band = ring(cx, cy, inner, outer)

    def inside(x, y):
        if not band(x, y):
            return False
        angle = math.degrees(math.atan2(y - cy, x - cx)) % 360
        return (angle - start) % 360 <= (end - start) % 360
    return inside


def union(*shapes):
    return lambda x, y: any(shape(x, y) for shape in shapes)


def minus(shape, cut):
    return lambda x, y: shape(x, y) and not cut(x, y)


def within(shape, clip):
    return lambda x, y: shape(x, y) and clip(x, y)


def moved(shape, dx, dy):
    return lambda x, y: shape(x - dx, y - dy)


def turned(shape, degrees, cx=16.0, cy=16.0):
    """The shape turned clockwise on screen by `degrees` about (cx, cy)."""
    c, s = math.cos(math.radians(degrees)), math.sin(math.radians(degrees))

    def inside(x, y):
        dx, dy = x - cx, y - cy
        return shape(cx + c * dx + s * dy, cy - s * dx + c * dy)
    return inside


def scaled(shape, factor):
    """Drawing-square coordinates from pixels of a picture `factor` times as
    large, so a 32-unit design renders at any size."""
    return lambda x, y: shape(x / factor, y / factor)
