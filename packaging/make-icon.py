#!/usr/bin/env python3
# SPDX-License-Identifier: GPL-3.0-or-later
"""Draws vemo's 32x32 application icon (packaging/vemo.png): a rounded blue tile with
three piano keys and two black keys, and a small computer key cap on top of them.
Standard library only; shapes are supersampled 8x for smooth edges.
Run: python3 packaging/make-icon.py packaging/vemo.png"""
import struct
import sys
import zlib

SIZE = 32
SS = 8  # supersampling factor per axis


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


# Layers from bottom to top: (shape test, colour function of (x, y) -> RGBA 0..1).
TOP = (0.20, 0.47, 0.80, 1.0)
BOTTOM = (0.09, 0.24, 0.52, 1.0)
layers = [
    (rounded_rect(1, 1, 31, 31, 6.0), lambda x, y: mix(TOP, BOTTOM, y / 32.0)),
    # three white keys
    (rounded_rect(5.0, 12.0, 11.4, 27.0, 1.2), lambda x, y: (0.98, 0.98, 0.98, 1.0)),
    (rounded_rect(12.8, 12.0, 19.2, 27.0, 1.2), lambda x, y: (0.98, 0.98, 0.98, 1.0)),
    (rounded_rect(20.6, 12.0, 27.0, 27.0, 1.2), lambda x, y: (0.98, 0.98, 0.98, 1.0)),
    # two black keys between them
    (rounded_rect(9.0, 12.0, 14.0, 20.5, 0.8), lambda x, y: (0.10, 0.10, 0.13, 1.0)),
    (rounded_rect(18.0, 12.0, 23.0, 20.5, 0.8), lambda x, y: (0.10, 0.10, 0.13, 1.0)),
    # a key cap above the keys: the keystroke that a note becomes
    (rounded_rect(11.0, 3.5, 21.0, 10.5, 1.6), lambda x, y: (1.0, 0.78, 0.20, 1.0)),
    (rounded_rect(12.3, 4.6, 19.7, 8.9, 1.0), lambda x, y: (1.0, 0.88, 0.45, 1.0)),
]


def pixel(px, py):
    acc = [0.0, 0.0, 0.0, 0.0]  # premultiplied
    for sy in range(SS):
        for sx in range(SS):
            x = px + (sx + 0.5) / SS
            y = py + (sy + 0.5) / SS
            c = (0.0, 0.0, 0.0, 0.0)
            for inside, colour in layers:
                if inside(x, y):
                    c = colour(x, y)
            acc[0] += c[0] * c[3]
            acc[1] += c[1] * c[3]
            acc[2] += c[2] * c[3]
            acc[3] += c[3]
    n = SS * SS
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


def main():
    out = sys.argv[1] if len(sys.argv) > 1 else "vemo.png"
    rows = [[pixel(x, y) for x in range(SIZE)] for y in range(SIZE)]
    with open(out, "wb") as f:
        f.write(png(SIZE, SIZE, rows))


if __name__ == "__main__":
    main()
