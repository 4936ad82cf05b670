#!/usr/bin/env python3
"""Draws the pictures of the wizard's pages into a directory (default: the sample
release). Plain Python, no imaging library: shapes are drawn as distance fields,
so their edges come out smooth. One design for all pages: a blue gradient with the
Velmor chevron at the top and a small sign for the page at the bottom."""

import math
import os
import struct
import sys
import zlib

TOP = (11, 45, 91)
BOTTOM = (27, 108, 168)
WHITE = (255, 255, 255)
ACCENT = (120, 200, 240)


def png(path, width, height, pixels):
    """Writes RGBA rows (lists of 4-tuples) as a PNG file."""
    raw = bytearray()
    for row in pixels:
        raw.append(0)
        for r, g, b, a in row:
            raw += bytes((r, g, b, a))

    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)

    data = b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    data += chunk(b"IDAT", zlib.compress(bytes(raw), 9)) + chunk(b"IEND", b"")
    with open(path, "wb") as f:
        f.write(data)


def seg(px, py, ax, ay, bx, by):
    """Distance from a point to a segment."""
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((px - ax) * dx + (py - ay) * dy) / (dx * dx + dy * dy or 1)))
    return math.hypot(px - ax - t * dx, py - ay - t * dy)


def cover(d):
    """Coverage of a pixel whose centre lies `d` outside a shape's edge."""
    return max(0.0, min(1.0, 0.5 - d))


def blend(base, colour, alpha):
    return tuple(int(round(b + (c - b) * alpha)) for b, c in zip(base, colour))


def lines(segments, width):
    return lambda x, y: min(seg(x, y, *s) for s in segments) - width / 2


def ring(cx, cy, r, width):
    return lambda x, y: abs(math.hypot(x - cx, y - cy) - r) - width / 2


def disc(cx, cy, r):
    return lambda x, y: math.hypot(x - cx, y - cy) - r


def union(*shapes):
    return lambda x, y: min(s(x, y) for s in shapes)


def chevron(cx, cy, size, width):
    return lines([(cx - size, cy - size * 0.6, cx, cy + size * 0.6),
                  (cx, cy + size * 0.6, cx + size, cy - size * 0.6)], width)


def signs(cx, cy):
    """The sign of each page, centred on (cx, cy), about 50 pixels wide."""
    w = 5
    return {
        "welcome": union(ring(cx, cy, 22, w), disc(cx, cy - 8, 3.5), lines([(cx, cy, cx, cy + 12)], w)),
        "license": lines([(cx - 16, cy - 24, cx + 16, cy - 24), (cx + 16, cy - 24, cx + 16, cy + 24),
                          (cx + 16, cy + 24, cx - 16, cy + 24), (cx - 16, cy + 24, cx - 16, cy - 24),
                          (cx - 8, cy - 10, cx + 8, cy - 10), (cx - 8, cy, cx + 8, cy),
                          (cx - 8, cy + 10, cx + 2, cy + 10)], 4),
        "proxy": union(ring(cx, cy, 22, 4), lines([(cx - 22, cy, cx + 22, cy), (cx, cy - 22, cx, cy + 22)], 3),
                       lambda x, y: abs(math.hypot((x - cx) / 0.45, y - cy) - 22) * 0.45 - 1.5),
        "destination": lines([(cx - 24, cy - 14, cx - 8, cy - 14), (cx - 8, cy - 14, cx - 3, cy - 8),
                              (cx - 3, cy - 8, cx + 24, cy - 8), (cx + 24, cy - 8, cx + 24, cy + 18),
                              (cx + 24, cy + 18, cx - 24, cy + 18), (cx - 24, cy + 18, cx - 24, cy - 14)], 4),
        "components": union(*[lines([(cx - 20, cy + dy, cx + 20, cy + dy)], 9) for dy in (-16, 0, 16)]),
        "summary": union(lines([(cx - 20, cy - 4, cx - 6, cy + 12), (cx - 6, cy + 12, cx + 22, cy - 18)], 7)),
        "installation": lines([(cx, cy - 22, cx, cy + 10), (cx - 14, cy - 4, cx, cy + 10),
                               (cx, cy + 10, cx + 14, cy - 4), (cx - 22, cy + 22, cx + 22, cy + 22)], 5),
        "banner": union(ring(cx, cy, 22, w), lines([(cx - 10, cy, cx + 10, cy), (cx, cy - 10, cx, cy + 10)], w)),
    }


def watermark(path, sign, width=164, height=497):
    logo = chevron(width / 2, 62, 30, 11)
    mark = signs(width / 2, height - 70)[sign]
    rows = []
    for y in range(height):
        t = y / (height - 1)
        base = blend(TOP, BOTTOM, t)
        row = []
        for x in range(width):
            c = base
            # faint diagonal bands
            if (x + y) % 28 < 2:
                c = blend(c, WHITE, 0.05)
            c = blend(c, WHITE, cover(logo(x + 0.5, y + 0.5)))
            c = blend(c, ACCENT, cover(mark(x + 0.5, y + 0.5)))
            row.append(c + (255,))
        rows.append(row)
    # a thin light line under the chevron, as a divider
    for x in range(24, width - 24):
        rows[112][x] = blend(rows[112][x][:3], WHITE, 0.35) + (255,)
    png(path, width, height, rows)


def icon(path, size, draw):
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            colour, alpha = draw(x + 0.5, y + 0.5)
            row.append(colour + (int(round(255 * alpha)),))
        rows.append(row)
    png(path, size, size, rows)


def logo(x, y, size=64):
    square = max(abs(x - size / 2), abs(y - size / 2)) - size / 2 + 3
    corner = math.hypot(max(abs(x - size / 2) - size / 2 + 12, 0), max(abs(y - size / 2) - size / 2 + 12, 0)) - 9
    body = cover(max(square, corner))
    base = blend(TOP, BOTTOM, y / size)
    mark = cover(chevron(size / 2, size / 2 + 1, 15, 7)(x, y))
    return blend(base, WHITE, mark), body


def round_mark(colour, stroke):
    def draw(x, y, size=16):
        d = disc(size / 2, size / 2, 7.5)(x, y)
        return blend(colour, WHITE, cover(stroke(x, y))), cover(d)
    return draw


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else os.path.join(os.path.dirname(__file__), "..", "..", "sample", "release")
    for name in ("welcome", "license", "proxy", "destination", "components", "summary", "installation", "banner"):
        watermark(os.path.join(out, "page_%s.png" % name), name)
    icon(os.path.join(out, "logo.png"), 64, logo)
    icon(os.path.join(out, "checker.png"), 16,
         round_mark((46, 150, 70), lines([(4.5, 8.5, 7, 11), (7, 11, 11.5, 5.5)], 2)))
    icon(os.path.join(out, "failed.png"), 16,
         round_mark((196, 50, 50), lines([(5, 5, 11, 11), (11, 5, 5, 11)], 2)))
    icon(os.path.join(out, "feedback.png"), 16,
         round_mark((30, 110, 170), lines([(4.5, 6, 11.5, 6), (4.5, 9, 9.5, 9)], 1.6)))


if __name__ == "__main__":
    main()
