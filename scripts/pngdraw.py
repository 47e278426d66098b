"""Shared drawing for the project's own images: shapes given as inside(x, y)
tests are supersampled into RGBA pixels and written as PNG with the standard
library only, so regenerating an image needs nothing installed.
"""
import struct
import zlib


def render(size, layers, samples=4):
    """layers: (inside(x, y) -> bool, (r, g, b[, a])) painted in order, each
    over the ones before. Returns the rows of RGBA bytes, top first."""
    rows = []
    for y in range(size):
        row = bytearray()
        for x in range(size):
            r = g = b = a = 0.0
            for inside, colour in layers:
                hits = sum(
                    inside(x + (sx + 0.5) / samples, y + (sy + 0.5) / samples)
                    for sx in range(samples)
                    for sy in range(samples))
                opacity = colour[3] if len(colour) > 3 else 255
                alpha = hits / (samples * samples) * opacity / 255.0
                # Composited premultiplied, so a shape's soft edge blends
                # with what lies below instead of darkening it.
                r = colour[0] * alpha + r * (1 - alpha)
                g = colour[1] * alpha + g * (1 - alpha)
                b = colour[2] * alpha + b * (1 - alpha)
                a = alpha + a * (1 - alpha)
            if a > 0:
                row += bytes((round(r / a), round(g / a), round(b / a), round(a * 255)))
            else:
                row += bytes(4)
        rows.append(bytes(row))
    return rows


def write_png(path, size, rows):
    """Writes square RGBA rows as an 8-bit PNG without row filters."""
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + row for row in rows)
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    with open(path, "wb") as out:
        out.write(b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) +
                  chunk(b"IEND", b""))
