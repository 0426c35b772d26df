#!/usr/bin/env python3
"""Draws the package chooser's two tree icons and writes them as Windows .ico files.

    python3 scripts/make-tree-icons.py [OUTPUT_DIR]      (default: resources/)

resources/tree_collapsed.ico is a small box with a plus (a collapsed category row),
resources/tree_expanded.ico the same box with a minus (an expanded one). Each holds the sizes 16,
20, 24 and 32 (the small-icon sizes from 96 to 192 dpi) as 32-bit bitmaps with their mask, drawn
pixel by pixel, so the files come out the same on every run.
"""

import struct
import sys
from pathlib import Path

SIZES = (16, 20, 24, 32)
FRAME = (128, 128, 128, 255)
FILL = (255, 255, 255, 255)
MARK = (0, 0, 0, 255)
CLEAR = (0, 0, 0, 0)


def draw(size, plus):
    """Rows of RGBA pixels, top row first: a box of about 9/16 of the icon, centred."""
    box = max(9, (size * 9) // 16) | 1  # odd, so the mark has a middle pixel
    left = (size - box) // 2
    top = (size - box) // 2
    right, bottom = left + box - 1, top + box - 1
    middle = left + box // 2
    pixels = [[CLEAR] * size for _ in range(size)]
    for y in range(top, bottom + 1):
        for x in range(left, right + 1):
            edge = x in (left, right) or y in (top, bottom)
            pixels[y][x] = FRAME if edge else FILL
    stroke = max(1, size // 16)
    inset = 2 + (size // 16)
    for i in range(left + inset, right - inset + 1):
        for t in range(stroke):
            pixels[middle - stroke // 2 + t][i] = MARK
            if plus:
                pixels[i][middle - stroke // 2 + t] = MARK
    return pixels


def bitmap(pixels):
    """The icon image: BITMAPINFOHEADER (double height), BGRA rows bottom-up, then the AND mask."""
    size = len(pixels)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    colour = b"".join(bytes((b, g, r, a)) for row in reversed(pixels) for (r, g, b, a) in row)
    mask_row = ((size + 31) // 32) * 4
    mask = bytearray()
    for row in reversed(pixels):
        bits = bytearray(mask_row)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bits
    return header + colour + bytes(mask)


def icon_file(plus):
    images = [bitmap(draw(size, plus)) for size in SIZES]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    return out + b"".join(images)


def main():
    out = Path(sys.argv[1]) if len(sys.argv) > 1 else Path(__file__).resolve().parents[1] / "resources"
    (out / "tree_collapsed.ico").write_bytes(icon_file(True))
    (out / "tree_expanded.ico").write_bytes(icon_file(False))


if __name__ == "__main__":
    main()
