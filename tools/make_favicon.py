#!/usr/bin/env python3
"""Draws the program icon, favicon.ico: a cash receipt with a green tick on a
blue tile, at 16, 32 and 48 pixels; and the same picture at 48 pixels as
gui/parser_gui.png, the icon of the desktop entry (menus take PNG, not ICO).
Standard library only; run it from the repository root to write both there."""

import struct
import sys
import zlib

BLUE = (31, 78, 121)
PAPER = (250, 250, 246)
INK = (140, 150, 160)
GREEN = (34, 139, 34)


def inside_rounded_square(x, y, radius):
    cx = min(max(x, radius), 1 - radius)
    cy = min(max(y, radius), 1 - radius)
    return (x - cx) ** 2 + (y - cy) ** 2 <= radius ** 2


def inside_receipt(x, y):
    if not 0.24 <= x <= 0.76 or y < 0.12:
        return False
    # A torn, zigzag lower edge.
    teeth = 5
    phase = ((x - 0.24) / 0.52 * teeth) % 1.0
    edge = 0.86 - 0.05 * abs(phase * 2 - 1)
    return y <= edge


def on_ink_line(x, y):
    for top, right in ((0.24, 0.68), (0.36, 0.60), (0.48, 0.66)):
        if top <= y <= top + 0.05 and 0.32 <= x <= right:
            return True
    return False


def near_segment(x, y, ax, ay, bx, by, width):
    dx, dy = bx - ax, by - ay
    t = max(0.0, min(1.0, ((x - ax) * dx + (y - ay) * dy) / (dx * dx + dy * dy)))
    px, py = ax + t * dx, ay + t * dy
    return (x - px) ** 2 + (y - py) ** 2 <= width ** 2


def on_tick(x, y):
    return near_segment(x, y, 0.50, 0.70, 0.62, 0.82, 0.055) or near_segment(x, y, 0.62, 0.82, 0.88, 0.52, 0.055)


def colour_at(x, y):
    """RGBA of one point of the unit square (y grows downwards)."""
    if on_tick(x, y):
        return GREEN + (255,)
    if inside_receipt(x, y):
        return (INK if on_ink_line(x, y) else PAPER) + (255,)
    if inside_rounded_square(x, y, 0.18):
        return BLUE + (255,)
    return (0, 0, 0, 0)


def render(size, samples=6):
    """Rows of RGBA pixels, top row first, each pixel averaged over samples²."""
    rows = []
    for py in range(size):
        row = []
        for px in range(size):
            acc = [0, 0, 0, 0]
            for sy in range(samples):
                for sx in range(samples):
                    r, g, b, a = colour_at((px + (sx + 0.5) / samples) / size, (py + (sy + 0.5) / samples) / size)
                    acc[0] += r * a
                    acc[1] += g * a
                    acc[2] += b * a
                    acc[3] += a
            alpha = acc[3]
            n = samples * samples
            if alpha:
                row.append((acc[0] // alpha, acc[1] // alpha, acc[2] // alpha, alpha // n))
            else:
                row.append((0, 0, 0, 0))
        rows.append(row)
    return rows


def bmp_entry(size):
    """One icon image: BITMAPINFOHEADER, 32-bit BGRA rows bottom-up, AND mask."""
    rows = render(size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, 0, 0, 0, 0, 0)
    pixels = b"".join(bytes((b, g, r, a)) for row in reversed(rows) for (r, g, b, a) in row)
    mask_row_bytes = ((size + 31) // 32) * 4
    mask = b""
    for row in reversed(rows):
        bits = bytearray(mask_row_bytes)
        for x, (_, _, _, a) in enumerate(row):
            if a == 0:
                bits[x // 8] |= 0x80 >> (x % 8)
        mask += bytes(bits)
    return header + pixels + mask


def main(path):
    sizes = (16, 32, 48)
    images = [bmp_entry(s) for s in sizes]
    out = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(sizes, images):
        out += struct.pack("<BBBBHHII", size, size, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    out += b"".join(images)
    with open(path, "wb") as f:
        f.write(out)


def png(size):
    """A PNG file of the icon: 8-bit RGBA, no interlace."""
    def chunk(kind, data):
        return struct.pack(">I", len(data)) + kind + data + struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + bytes(c for pixel in row for c in pixel) for row in render(size))
    header = struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)
    return b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", header) + chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b"")


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "favicon.ico")
    with open(sys.argv[2] if len(sys.argv) > 2 else "gui/parser_gui.png", "wb") as f:
        f.write(png(48))
