#!/usr/bin/env python3
"""Draws the program's two icon files and writes them as Windows .ico files.

    python3 scripts/make-icons.py [OUTPUT_DIR]      (default: resources/)

resources/korvex.ico is the program's icon (a white K on a blue rounded square): the frame of the
wizard, the page headers, and the file "/Korvex.ico" that the desktop page writes under the root.
resources/korvex_terminal.ico is the terminal's icon (a terminal window with the K in its title
bar and a prompt): the file "/Korvex-Terminal.ico" that the shortcuts show. Each holds the sizes
16, 24, 32, 48 and 256 (the last stored as PNG, the others as 32-bit bitmaps with their mask).
The shapes are drawn here with 4x4 supersampling, so the files come out the same on every run.
"""

import struct
import sys
import zlib
from pathlib import Path

BLUE = (31, 95, 168)
DARK_BLUE = (20, 62, 112)
WHITE = (255, 255, 255)
SCREEN = (28, 31, 36)
GREEN = (120, 220, 120)
GREY = (200, 205, 212)

SIZES = (16, 24, 32, 48, 256)
SAMPLES = 4


# -- shapes in a unit square (0..1 both ways, y downwards) --------------------------------------

def rounded_rect(x0, y0, x1, y1, r):
    def inside(x, y):
        if x < x0 or x > x1 or y < y0 or y > y1:
            return False
        cx = min(max(x, x0 + r), x1 - r)
        cy = min(max(y, y0 + r), y1 - r)
        return (x - cx) ** 2 + (y - cy) ** 2 <= r * r
    return inside


def polygon(points):
    def inside(x, y):
        hit = False
        n = len(points)
        for i in range(n):
            ax, ay = points[i]
            bx, by = points[(i + 1) % n]
            if (ay > y) != (by > y) and x < (bx - ax) * (y - ay) / (by - ay) + ax:
                hit = not hit
        return hit
    return inside


def rect(x0, y0, x1, y1):
    return lambda x, y: x0 <= x <= x1 and y0 <= y <= y1


def letter_k(x0, y0, x1, y1):
    """A bold K in the box: a stem and two arms."""
    w, h = x1 - x0, y1 - y0
    def at(u, v):
        return (x0 + u * w, y0 + v * h)

    stem = rect(x0, y0, x0 + 0.30 * w, y1)
    upper = polygon([at(0.30, 0.40), at(0.68, 0.0), at(1.0, 0.0), at(0.30, 0.72)])
    lower = polygon([at(0.38, 0.60), at(0.58, 0.40), at(1.0, 1.0), at(0.66, 1.0)])
    return lambda x, y: stem(x, y) or upper(x, y) or lower(x, y)


def chevron(x0, y0, x1, y1, t):
    """A '>' of stroke width t."""
    ym = (y0 + y1) / 2
    return polygon([(x0, y0), (x0 + t, y0), (x1, ym), (x0 + t, y1), (x0, y1), (x1 - t, ym)])


def program_layers():
    return [
        (rounded_rect(0.02, 0.02, 0.98, 0.98, 0.18), BLUE),
        (letter_k(0.27, 0.20, 0.76, 0.80), WHITE),
    ]


def terminal_layers():
    return [
        (rounded_rect(0.02, 0.06, 0.98, 0.94, 0.12), DARK_BLUE),
        (rect(0.08, 0.27, 0.92, 0.88), SCREEN),
        (letter_k(0.09, 0.11, 0.21, 0.23), WHITE),
        (rect(0.70, 0.15, 0.76, 0.19), GREY),
        (rect(0.80, 0.15, 0.86, 0.19), GREY),
        (chevron(0.17, 0.40, 0.43, 0.70, 0.12), GREEN),
        (rect(0.50, 0.63, 0.80, 0.71), WHITE),
    ]


# -- rendering -----------------------------------------------------------------------------------

def render(layers, size):
    """RGBA rows, top row first."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            r = g = b = a = 0.0
            for sy in range(SAMPLES):
                for sx in range(SAMPLES):
                    x = (px + (sx + 0.5) / SAMPLES) / size
                    y = (py + (sy + 0.5) / SAMPLES) / size
                    colour = None
                    for inside, c in layers:
                        if inside(x, y):
                            colour = c
                    if colour:
                        r += colour[0]
                        g += colour[1]
                        b += colour[2]
                        a += 1
            n = SAMPLES * SAMPLES
            if a:
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / n)))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def png_bytes(rows):
    size = len(rows)
    raw = b"".join(b"\0" + bytes(v for px in row for v in px) for row in rows)

    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data))

    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0))
            + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def bitmap_bytes(rows):
    size = len(rows)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row_bytes = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(rows):
        bits = bytearray(mask_row_bytes)
        for x, px in enumerate(row):
            if px[3] == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + pixels + bytes(mask)


def icon_file(layers):
    images = []
    for size in SIZES:
        rows = render(layers, size)
        images.append((size, png_bytes(rows) if size >= 256 else bitmap_bytes(rows)))
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, data in images:
        dim = 0 if size >= 256 else size
        out += struct.pack("<BBBBHHII", dim, dim, 0, 0, 1, 32, len(data), offset)
        offset += len(data)
    return out + b"".join(data for _, data in images)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[1] / "resources"
    (out / "korvex.ico").write_bytes(icon_file(program_layers()))
    (out / "korvex_terminal.ico").write_bytes(icon_file(terminal_layers()))


if __name__ == "__main__":
    main()
