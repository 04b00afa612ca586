#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws vemo's application icon: a rounded blue tile with three piano keys and two black
keys, and a small computer key cap on top of them. One drawing, three outputs: the 32x32 PNG
that the program carries (shapes supersampled 8x for smooth edges), the scalable SVG from
which the build renders the other sizes, and the Windows icon, drawn afresh at each of its
sizes. Standard library only.
Run: python3 packaging/make-icon.py packaging/vemo.png
     python3 packaging/make-icon.py packaging/vemo.svg
     python3 packaging/make-icon.py packaging/windows/vemo.ico"""
import struct
import sys
import zlib

SIZE = 32  # the drawing's grid, and the PNG's size
SS = 8  # supersampling factor per axis at that size
ICO_SIZES = (16, 20, 24, 32, 40, 48, 64, 256)  # what Windows picks from at 100-250% scaling


def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if not (x0 <= x < x1 and y0 <= y < y1):
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def mix(a, b, t):
    return tuple(a[i] + (b[i] - a[i]) * t for i in range(4))


# The tile's colour runs from TOP at y = 0 to BOTTOM at y = SIZE.
TOP = (0.20, 0.47, 0.80, 1.0)
BOTTOM = (0.09, 0.24, 0.52, 1.0)
TILE = "tile"
WHITE = (0.98, 0.98, 0.98, 1.0)
BLACK = (0.10, 0.10, 0.13, 1.0)
# Rounded rectangles from bottom to top: (x0, y0, x1, y1, corner radius, fill).
SHAPES = [
    (1, 1, 31, 31, 6.0, TILE),
    # three white keys
    (5.0, 12.0, 11.4, 27.0, 1.2, WHITE),
    (12.8, 12.0, 19.2, 27.0, 1.2, WHITE),
    (20.6, 12.0, 27.0, 27.0, 1.2, WHITE),
    # two black keys between them
    (9.0, 12.0, 14.0, 20.5, 0.8, BLACK),
    (18.0, 12.0, 23.0, 20.5, 0.8, BLACK),
    # a key cap above the keys: the keystroke that a note becomes
    (11.0, 3.5, 21.0, 10.5, 1.6, (1.0, 0.78, 0.20, 1.0)),
    (12.3, 4.6, 19.7, 8.9, 1.0, (1.0, 0.88, 0.45, 1.0)),
]


def colour_function(fill):
    if fill == TILE:
        return lambda x, y: mix(TOP, BOTTOM, y / float(SIZE))
    return lambda x, y: fill


# (shape test, colour function of (x, y) -> RGBA 0..1), bottom to top.
layers = [(rounded_rect(x0, y0, x1, y1, r), colour_function(fill)) for x0, y0, x1, y1, r, fill in SHAPES]


def pixel(px, py, size=SIZE):
    # About SS x SS samples per grid unit, whatever the size: smooth and quick at 256 too.
    ss = max(1, SS * SIZE // size)
    scale = SIZE / size
    acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
    for sy in range(ss):
        for sx in range(ss):
            x = (px + (sx + 0.5) / ss) * scale
            y = (py + (sy + 0.5) / ss) * scale
            c = (0.0, 0.0, 0.0, 0.0)
            for inside, colour in layers:
                if inside(x, y):
                    c = colour(x, y)
            acc[0] += c[0] * c[3]
            acc[1] += c[1] * c[3]
            acc[2] += c[2] * c[3]
            acc[3] += c[3]
    n = ss * ss
    a = acc[3] / n
    if a == 0:
        return (0, 0, 0, 0)
    return tuple(int(round(min(1.0, v / n / a) * 255)) for v in acc[:3]) + (int(round(a * 255)),)


def png(width, height, rows):
    def chunk(kind, data):
        body = kind + data
        return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)
    raw = b"".join(b"\x00" + bytes(v for p in row for v in p) for row in rows)
    return (b"\x89PNG\r\n\x1a\n"
            + chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9))
            + chunk(b"IEND", b""))


def icon_png(size):
    return png(size, size, [[pixel(x, y, size) for x in range(size)] for y in range(size)])


def ico():
    # An icon directory whose images are PNGs, as Windows reads them since Vista.
    images = [icon_png(size) for size in ICO_SIZES]
    header = struct.pack("<HHH", 0, 1, len(images))
    offset = len(header) + 16 * len(images)
    entries = b""
    for size, image in zip(ICO_SIZES, images):
        side = size if size < 256 else 0  # 0 stands for 256
        entries += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return header + entries + b"".join(images)


def hex_colour(rgba):
    return "#" + "".join("%02x" % int(round(v * 255)) for v in rgba[:3])


def svg():
    lines = [
        '<?xml version="1.0" encoding="UTF-8"?>',
        "<!-- SPDX-License-Identifier: GPL-3.0-or-later -->",
        "<!-- Written by packaging/make-icon.py; edit the drawing there. -->",
        '<svg xmlns="http://www.w3.org/2000/svg" width="%d" height="%d" viewBox="0 0 %d %d">'
        % (SIZE, SIZE, SIZE, SIZE),
        "  <defs>",
        '    <linearGradient id="tile" gradientUnits="userSpaceOnUse" x1="0" y1="0" x2="0" y2="%d">' % SIZE,
        '      <stop offset="0" stop-color="%s"/>' % hex_colour(TOP),
        '      <stop offset="1" stop-color="%s"/>' % hex_colour(BOTTOM),
        "    </linearGradient>",
        "  </defs>",
    ]
    for x0, y0, x1, y1, r, fill in SHAPES:
        paint = "url(#tile)" if fill == TILE else hex_colour(fill)
        lines.append('  <rect x="%g" y="%g" width="%g" height="%g" rx="%g" fill="%s"/>'
                     % (x0, y0, round(x1 - x0, 4), round(y1 - y0, 4), r, paint))
    lines.append("</svg>")
    return "\n".join(lines) + "\n"


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "vemo.png"
    if out.endswith(".svg"):
        with open(out, "w", encoding="utf-8") as f:
            f.write(svg())
        return
    with open(out, "wb") as f:
        f.write(ico() if out.endswith(".ico") else icon_png(SIZE))


if __name__ == "__main__":
    main()
