#!/usr/bin/env python3
"""Draws the program's icon and about picture with the standard library alone.

    python3 resources/draw_resources.py [FOLDER]

writes veltrano.png (32 x 32, 16 colours, 4-bit indexed, transparent background),
which every window carries, about.bmp (331 x 228, 8 bits a pixel, 256-entry
palette, uncompressed), and icons/veltrano-N.png, the same capsule smoothed for
the desktop's icon theme in each size N of HICOLOR_SIZES (RGBA). They go beside
this script, or into FOLDER. The build uses the committed files; run this only
to change them.
"""

import math
import os
import struct
import sys
import zlib

HERE = os.path.dirname(os.path.abspath(__file__))

# ---- The icon -------------------------------------------------------------

# Index 0 is the transparent background; the rest is the classic 16-colour set.
ICON_PALETTE = [
    (255, 255, 255),  # 0 transparent
    (0, 0, 0),        # 1 black: the outline
    (0, 0, 255),      # 2 blue: the upper half
    (255, 0, 0),      # 3 red: the lower half
    (0, 0, 128),      # 4 navy: the upper half's shade
    (128, 0, 0),      # 5 maroon: the lower half's shade
    (255, 255, 255),  # 6 white: the gloss
    (192, 192, 192),  # 7
    (128, 128, 128),  # 8
    (0, 128, 0),      # 9
    (128, 128, 0),    # 10
    (128, 0, 128),    # 11
    (0, 128, 128),    # 12
    (0, 255, 0),      # 13
    (255, 255, 0),    # 14
    (0, 255, 255),    # 15
]


def capsule_distance(x, y, cx, top, bottom, radius):
    """Distance of the pixel centre (x, y) from the capsule's axis segment."""
    px, py = x + 0.5, y + 0.5
    ay, by = top + radius, bottom - radius
    qy = min(max(py, ay), by)
    return math.hypot(px - cx, py - qy)


def draw_icon():
    size = 32
    pixels = [[0] * size for _ in range(size)]
    cx, top, bottom, radius = 16.0, 1.0, 31.0, 7.5
    middle = (top + bottom) / 2
    for y in range(size):
        for x in range(size):
            d = capsule_distance(x, y, cx, top, bottom, radius)
            if d > radius:
                continue
            if d > radius - 1.3:
                pixels[y][x] = 1
                continue
            upper = y + 0.5 < middle
            shade = x + 0.5 > cx + radius * 0.45
            pixels[y][x] = (4 if shade else 2) if upper else (5 if shade else 3)
    # A small gloss on the blue half, and the seam between the halves.
    for y, x in [(6, 12), (7, 12), (8, 12), (9, 12), (6, 13), (7, 13)]:
        pixels[y][x] = 6
    for x in range(size):
        if pixels[15][x] in (2, 3, 4, 5):
            pixels[15][x] = 1
    return pixels


def png_chunk(kind, data):
    body = kind + data
    return struct.pack(">I", len(data)) + body + struct.pack(">I", zlib.crc32(body) & 0xFFFFFFFF)


def write_png_4bit(path, pixels, palette):
    height, width = len(pixels), len(pixels[0])
    rows = bytearray()
    for row in pixels:
        rows.append(0)  # no filter
        padded = row + [0] * (width % 2)
        for i in range(0, len(padded), 2):
            rows.append((padded[i] << 4) | padded[i + 1])
    data = b"\x89PNG\r\n\x1a\n"
    data += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 4, 3, 0, 0, 0))
    data += png_chunk(b"PLTE", bytes(c for rgb in palette for c in rgb))
    data += png_chunk(b"tRNS", bytes([0]))  # only entry 0 is transparent
    data += png_chunk(b"IDAT", zlib.compress(bytes(rows), 9))
    data += png_chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(data)


# ---- The icon for the desktop's icon theme -------------------------------

HICOLOR_SIZES = [16, 22, 24, 32, 48, 64, 128, 256]

BLACK = (0, 0, 0)
GLOSS = ICON_PALETTE[6]


def smooth_icon_colour(ux, uy, outline):
    """The colour at a point of the 32-unit square the small icon is drawn in,
    or None outside the capsule; `outline` is the width of the black line."""
    cx, top, bottom, radius = 16.0, 1.0, 31.0, 7.5
    middle = (top + bottom) / 2
    ay, by = top + radius, bottom - radius
    d = math.hypot(ux - cx, uy - min(max(uy, ay), by))
    if d > radius:
        return None
    if d > radius - outline or abs(uy - middle) < outline / 2:
        return BLACK
    if ((ux - 13.0) / 1.1) ** 2 + ((uy - 8.0) / 2.2) ** 2 <= 1.0:
        return GLOSS
    shade = ux > cx + radius * 0.45
    if uy < middle:
        return ICON_PALETTE[4] if shade else ICON_PALETTE[2]
    return ICON_PALETTE[5] if shade else ICON_PALETTE[3]


def draw_smooth_icon(size, samples=4):
    """Rows of (r, g, b, a): each pixel the average of samples x samples points."""
    unit = 32.0 / size
    outline = (1.0 + size / 48.0) * unit  # about 1.3 pixels small, 6 pixels at 256
    rows = []
    for y in range(size):
        row = []
        for x in range(size):
            r = g = b = a = 0
            for sy in range(samples):
                for sx in range(samples):
                    colour = smooth_icon_colour((x + (sx + 0.5) / samples) * unit,
                                                (y + (sy + 0.5) / samples) * unit, outline)
                    if colour is not None:
                        r, g, b, a = r + colour[0], g + colour[1], b + colour[2], a + 1
            if a == 0:
                row.append((0, 0, 0, 0))
            else:
                row.append((round(r / a), round(g / a), round(b / a), round(255 * a / (samples * samples))))
        rows.append(row)
    return rows


def write_png_rgba(path, rows):
    height, width = len(rows), len(rows[0])
    data = bytearray()
    for row in rows:
        data.append(0)  # no filter
        for pixel in row:
            data += bytes(pixel)
    png = b"\x89PNG\r\n\x1a\n"
    png += png_chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 6, 0, 0, 0))
    png += png_chunk(b"IDAT", zlib.compress(bytes(data), 9))
    png += png_chunk(b"IEND", b"")
    with open(path, "wb") as out:
        out.write(png)


# ---- The about picture ----------------------------------------------------

# 5 x 7 block letters for the words the picture shows.
GLYPHS = {
    "V": ["X...X", "X...X", "X...X", "X...X", "X...X", ".X.X.", "..X.."],
    "e": [".....", ".....", ".XXX.", "X...X", "XXXXX", "X....", ".XXX."],
    "l": [".XX..", "..X..", "..X..", "..X..", "..X..", "..X..", ".XXX."],
    "t": ["..X..", "..X..", "XXXXX", "..X..", "..X..", "..X.X", "...X."],
    "r": [".....", ".....", "X.XX.", "XX..X", "X....", "X....", "X...."],
    "a": [".....", ".....", ".XXX.", "....X", ".XXXX", "X...X", ".XXXX"],
    "n": [".....", ".....", "X.XX.", "XX..X", "X...X", "X...X", "X...X"],
    "o": [".....", ".....", ".XXX.", "X...X", "X...X", "X...X", ".XXX."],
    "c": [".....", ".....", ".XXX.", "X....", "X....", "X...X", ".XXX."],
    "m": [".....", ".....", "XX.X.", "X.X.X", "X.X.X", "X.X.X", "X.X.X"],
    "p": [".....", ".....", "XXXX.", "X...X", "XXXX.", "X....", "X...."],
    "d": ["....X", "....X", ".XXXX", "X...X", "X...X", "X...X", ".XXXX"],
    "s": [".....", ".....", ".XXXX", "X....", ".XXX.", "....X", "XXXX."],
    "H": ["X...X", "X...X", "X...X", "XXXXX", "X...X", "X...X", "X...X"],
    "T": ["XXXXX", "..X..", "..X..", "..X..", "..X..", "..X..", "..X.."],
    "M": ["X...X", "XX.XX", "X.X.X", "X.X.X", "X...X", "X...X", "X...X"],
    "L": ["X....", "X....", "X....", "X....", "X....", "X....", "XXXXX"],
    "1": ["..X..", ".XX..", "..X..", "..X..", "..X..", "..X..", ".XXX."],
    "2": [".XXX.", "X...X", "....X", "...X.", "..X..", ".X...", "XXXXX"],
    ".": [".....", ".....", ".....", ".....", ".....", ".XX..", ".XX.."],
    " ": [".....", ".....", ".....", ".....", ".....", ".....", "....."],
}

WIDTH, HEIGHT = 331, 228

# Palette: 0-127 a gradient from white to a light sky blue, then greys, blues
# and reds; what is left stays black and unused.
SKY = 0
GREY = 128        # 128-143: light to mid greys
BLUE = 144        # 144-159: light to deep blues
RED = 160         # 160-175: light to deep reds
WHITE = 176


def about_palette():
    palette = []
    for i in range(128):
        t = i / 127
        palette.append((round(255 - 60 * t), round(255 - 38 * t), round(255 - 8 * t)))
    for i in range(16):
        v = round(240 - 8 * i)
        palette.append((v, v, v))
    for i in range(16):
        t = i / 15
        palette.append((round(200 - 200 * t), round(220 - 180 * t), round(255 - 95 * t)))
    for i in range(16):
        t = i / 15
        palette.append((round(255 - 70 * t), round(200 - 200 * t), round(200 - 200 * t)))
    palette.append((255, 255, 255))
    palette += [(0, 0, 0)] * (256 - len(palette))
    return palette


def draw_text(pixels, text, left, top, scale, colour):
    x = left
    for ch in text:
        glyph = GLYPHS[ch]
        for gy, line in enumerate(glyph):
            for gx, mark in enumerate(line):
                if mark != "X":
                    continue
                for dy in range(scale):
                    for dx in range(scale):
                        px, py = x + gx * scale + dx, top + gy * scale + dy
                        if 0 <= px < WIDTH and 0 <= py < HEIGHT:
                            pixels[py][px] = colour
        x += 6 * scale


def text_width(text, scale):
    return len(text) * 6 * scale - scale


def draw_about():
    pixels = [[SKY] * WIDTH for _ in range(HEIGHT)]
    for y in range(HEIGHT):
        shade = min(127, round(127 * y / (HEIGHT - 1)))
        for x in range(WIDTH):
            pixels[y][x] = SKY + shade

    # A light grey card with a soft shadow, on which the name stands.
    card = (74, 30, 318, 196)
    for y in range(card[1] + 4, card[3] + 4):
        for x in range(card[0] + 4, card[2] + 4):
            pixels[y][x] = GREY + 6
    for y in range(card[1], card[3]):
        for x in range(card[0], card[2]):
            edge = x in (card[0], card[2] - 1) or y in (card[1], card[3] - 1)
            pixels[y][x] = GREY + 9 if edge else WHITE if y < card[1] + 60 else GREY

    # The capsule of the icon, large, on the left: blue above, red below.
    cx, top, bottom, radius = 38.0, 28.0, 200.0, 22.0
    middle = (top + bottom) / 2
    for y in range(HEIGHT):
        for x in range(WIDTH):
            d = capsule_distance(x, y, cx, top, bottom, radius)
            if d > radius:
                continue
            if d > radius - 2.5:
                pixels[y][x] = BLUE + 15
                continue
            light = max(0.0, min(1.0, (x + 0.5 - (cx - radius)) / (2 * radius)))
            step = round(4 + 10 * light)
            pixels[y][x] = (BLUE if y + 0.5 < middle else RED) + step
    for y in range(int(middle) - 1, int(middle) + 2):
        for x in range(WIDTH):
            if capsule_distance(x, y, cx, top, bottom, radius) <= radius - 2.5:
                pixels[y][x] = BLUE + 15
    for y in range(46, 90):
        for x in range(26, 31):
            if capsule_distance(x, y, cx, top, bottom, radius) <= radius - 4:
                pixels[y][x] = WHITE

    title, version, subtitle = "Veltrano", "1.2", "compactador de HTML"
    centre = (card[0] + card[2]) // 2
    tx = centre - text_width(title, 4) // 2
    draw_text(pixels, title, tx + 2, 52 + 2, 4, GREY + 12)
    draw_text(pixels, title, tx, 52, 4, BLUE + 13)
    # A red rule under the name.
    for y in range(98, 102):
        for x in range(card[0] + 18, card[2] - 18):
            pixels[y][x] = RED + 11
    vx = centre - text_width(version, 4) // 2
    draw_text(pixels, version, vx + 2, 114 + 2, 4, GREY + 12)
    draw_text(pixels, version, vx, 114, 4, RED + 13)
    sx = centre - text_width(subtitle, 2) // 2
    draw_text(pixels, subtitle, sx, 164, 2, BLUE + 10)
    return pixels


def write_bmp_8bit(path, pixels, palette):
    height, width = len(pixels), len(pixels[0])
    stride = (width + 3) & ~3
    image = bytearray()
    for row in reversed(pixels):  # bottom-up
        image += bytes(row) + bytes(stride - width)
    colours = bytes(c for r, g, b in palette for c in (b, g, r, 0))
    offset = 14 + 40 + len(colours)
    header = struct.pack("<2sIHHI", b"BM", offset + len(image), 0, 0, offset)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, 8, 0, len(image), 3780, 3780, 256, 0)
    with open(path, "wb") as out:
        out.write(header + info + colours + image)


if __name__ == "__main__":
    folder = sys.argv[1] if len(sys.argv) > 1 else HERE
    os.makedirs(os.path.join(folder, "icons"), exist_ok=True)
    write_png_4bit(os.path.join(folder, "veltrano.png"), draw_icon(), ICON_PALETTE)
    write_bmp_8bit(os.path.join(folder, "about.bmp"), draw_about(), about_palette())
    for size in HICOLOR_SIZES:
        write_png_rgba(os.path.join(folder, "icons", "veltrano-%d.png" % size), draw_smooth_icon(size))
