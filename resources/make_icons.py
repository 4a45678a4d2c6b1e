#!/usr/bin/env python3
"""Writes mainicon.ico, security.ico and uninstall.ico next to this script.

Each icon holds a 32x32 and a 16x16 picture in 16 colours, stored the classic
way (a 4-bit bitmap followed by a 1-bit AND mask) so that every Windows version
from 95 on can show it. The pictures are drawn below, one letter per pixel; the
16x16 pictures are drawn on their own rather than scaled down, because at that
size every pixel has to be placed by hand to stay readable.

The build uses the checked-in .ico files; run this again only after changing a
picture:  python3 resources/make_icons.py
"""

import os
import struct

# The standard 16-colour VGA palette, so the pictures look the same on every
# display depth.
PALETTE = [
    (0x00, 0x00, 0x00), (0x80, 0x00, 0x00), (0x00, 0x80, 0x00), (0x80, 0x80, 0x00),
    (0x00, 0x00, 0x80), (0x80, 0x00, 0x80), (0x00, 0x80, 0x80), (0xC0, 0xC0, 0xC0),
    (0x80, 0x80, 0x80), (0xFF, 0x00, 0x00), (0x00, 0xFF, 0x00), (0xFF, 0xFF, 0x00),
    (0x00, 0x00, 0xFF), (0xFF, 0x00, 0xFF), (0x00, 0xFF, 0xFF), (0xFF, 0xFF, 0xFF),
]

# '.' is transparent; every other letter is one palette entry.
INK = {
    'k': 0,   # black
    'r': 1,   # dark red
    'g': 2,   # dark green
    'o': 3,   # olive
    'n': 4,   # navy
    'p': 5,   # purple
    't': 6,   # teal
    's': 7,   # silver
    'd': 8,   # dark grey
    'R': 9,   # red
    'G': 10,  # green
    'y': 11,  # yellow
    'b': 12,  # blue
    'm': 13,  # magenta
    'c': 14,  # cyan
    'w': 15,  # white
}

# The program's name as a picture: a weather vane over an envelope.
MAINICON_32 = [
    "................................",
    "................................",
    "...kkkkk..............kk........",
    "....kbbbk.............kbkk......",
    ".....kbbbk............kbbbkk....",
    "......kbbbkkkkkkkkkkkkbbbbbbkk..",
    "......kbbbkkkkkkkkkkkkbbbbbbkk..",
    ".....kbbbk.....dd.....kbbbkk....",
    "....kbbbk......dd.....kbkk......",
    "...kkkkk......kkkk....kk........",
    ".............kwyyok.............",
    ".............kyyook.............",
    "..............kkkk..............",
    "...............dd...............",
    ".kkkkkkkkkkkkkkkkkkkkkkkkkkkkkk.",
    ".kddwwwwwwwwwwwwwwwwwwwwwwwwddk.",
    ".kwwddwwwwwwwwwwwwwwwwwwwwddwwk.",
    ".kwwwwddwwwwwwwwwwwwwwwwddwwwwk.",
    ".kwwwwwwddwwwwwwwwwwwwddwwwwwwk.",
    ".kwwwwwwwwddwwwwwwwwddwwwwwwwwk.",
    ".kwwwwwwwwwwddwwwwddwwwwwwwwwwk.",
    ".kwwwwwwwwwwwwddddwwwwwwwwwwwwk.",
    ".kwwwwwwwwwswwwwwwwwswwwwwwwwwk.",
    ".kwwwwwwwwswwwwwwwwwwswwwwwwwwk.",
    ".kwwwwwwsswwwwwwwwwwwwsswwwwwwk.",
    ".kwwwwwswwwwwwwwwwwwwwwwswwwwwk.",
    ".kwwwwswwwwwwwwwwwwwwwwwwswwwwk.",
    ".kwwsswwwwwwwwwwwwwwwwwwwwsswwk.",
    ".kwswwwwwwwwwwwwwwwwwwwwwwwwswk.",
    ".kswwwwwwwwwwwwwwwwwwwwwwwwwwsk.",
    ".kkkkkkkkkkkkkkkkkkkkkkkkkkkkkk.",
    "................................",
]

MAINICON_16 = [
    "................",
    ".bb.......kk....",
    "..bb......kbkk..",
    "...bkkkkkkkbbbbk",
    "..bb...kk.kbkk..",
    ".bb....yy.kk....",
    ".......dd.......",
    "kkkkkkkkkkkkkkkk",
    "kdwwwwwwwwwwwwdk",
    "kwdwwwwwwwwwwdwk",
    "kwwdwwwwwwwwdwwk",
    "kwwwddwwwwddwwwk",
    "kwwswwddddwwswwk",
    "kwswwwwwwwwwwswk",
    "kswwwwwwwwwwwwsk",
    "kkkkkkkkkkkkkkkk",
]

# A padlock and two keys.
SECURITY_32 = [
    "................................",
    "................................",
    "................................",
    "......kkkkkkk...................",
    "....kkssssssskk...........kkkk..",
    "...ksswsssssssdk.........ksssdk.",
    "...kswkkkkkkksdk.........kskkdk.",
    "...kswk.....ksdk.........kskkdk.",
    "...kswk.....ksdk....kkkk.ksssdk.",
    "...kswk.....ksdk...ksssdk.ksdk..",
    "...kswk.....ksdk...kskkdk.ksdk..",
    "...kswk.....ksdk...kskkdk.ksdk..",
    ".kkkkkkkkkkkkkkkkk.ksssdk.ksdk..",
    "kwwwwwwwwwwwwwwwwok.ksdk..ksdk..",
    "kwyyyyyyyyyyyyyyook.ksdk..ksdk..",
    "kwyyyyyyyyyyyyyyook.ksdk..ksdk..",
    "kwyyyyyykkkyyyyyook.ksdk..ksdk..",
    "kwyyyyykkkkkyyyyook.ksdk..ksdk..",
    "kwyyyyykkkkkyyyyook.ksdk..ksdkk.",
    "kwyyyyyykkkyyyyyook.ksdk..ksddsk",
    "kwyyyyyyykyyyyyyook.ksdk..ksdkk.",
    "kwyyyyyykkkyyyyyook.ksdk..ksdk..",
    "kwyyyyyykkkyyyyyook.ksdkk.ksdkk.",
    "kwyyyyyyyyyyyyyyook.ksddskksddsk",
    "kwyyyyyyyyyyyyyyook.ksdkk.ksdkk.",
    "koooooooooooooooook.ksdk...kk...",
    ".kkkkkkkkkkkkkkkkk..ksdkk.......",
    "....................ksddsk......",
    "....................ksdkk.......",
    ".....................kk.........",
    "................................",
    "................................",
]

SECURITY_16 = [
    "................",
    "..kkkkk......kk.",
    ".ksssssk....kssk",
    ".kskkksk....kssk",
    ".ksk.ksk..kk.kk.",
    ".ksk.ksk.kssksd.",
    "kkkkkkkkkkssksd.",
    "kwwwwwwok.kk.sd.",
    "kwykkkyok.sd.sdk",
    "kwykkkyok.sd.sd.",
    "kwyykyyok.sd.sdk",
    "kwyykyyok.sdkkk.",
    "kwyyyyyok.sd....",
    "koooooook.sdk...",
    "kkkkkkkkk.kk....",
    "................",
]

# A software box with a red cross.
UNINSTALL_32 = [
    "................................",
    "................................",
    "................................",
    "................................",
    "........kkkkkkkkkkkkkkkkkk......",
    ".......kwwwwwwwcccbwwwwwwkk.....",
    "......kwwwwwwwcccbwwwwwwkdk.....",
    ".....kwwwwwwwcccbwwwwwwkddk.....",
    "....kwwwwwwwcccbwwwwwwkdddk.....",
    "...kwwwwwwwcccbwwwwwwkddddk.....",
    "..kwwwwwwwcccbwwwwwwkdddddk.....",
    ".kkkkkkkkkkkkkkkkkkkddddddk.....",
    ".ksssssssbbbnsssssskddddddk.....",
    ".ksssssssbbbnsssssskddddddk.....",
    ".ksssssssbbbnsssssskddddddk.....",
    ".ksssssssbbbnsssssskkkkkkkkk....",
    ".ksssssssbbbnssssskkkRRRRRRkkk..",
    ".ksssssssbbbnsssskkRRRRRRRRRRkk.",
    ".ksssssssbbbnsssskRRRRRRRRRRRRk.",
    ".ksssssssbbbnssskkRRwwRRRRwwRRkk",
    ".ksssssssbbbnssskRRRwwwRRwwwRRRk",
    ".ksssssssbbbnssskRRRRwwwwwwRRRRk",
    ".ksssssssbbbnssskRRRRRwwwwRRRRRk",
    ".ksssssssbbbnssskRRRRRwwwwRRRRrk",
    ".ksssssssbbbnssskRRRRwwwwwwRRrrk",
    ".ksssssssbbbnssskRRRwwwRRwwwrrrk",
    ".ksssssssbbbnssskkRRwwRRRRwwrrkk",
    ".ksssssssbbbnsssskRRRRRRRRrrrrk.",
    "..kkkkkkkkkkkkkkkkkRRRRRRrrrrkk.",
    "..................kkkRRRrrrkkk..",
    "....................kkkkkkkk....",
    "................................",
]

UNINSTALL_16 = [
    "................",
    "................",
    "....kkkkkkkkkk..",
    "...kwwcbwwwkdk..",
    "..kwwcbwwwkddk..",
    ".kwwcbwwwkdddk..",
    "kkkkkkkkkkdddk..",
    "ksssbnssskdddk..",
    "ksssbnssskkkkk..",
    "ksssbnssskRRRRk.",
    "ksssbnsskRwRRwRk",
    "ksssbnsskRRwwRRk",
    "ksssbnsskRRwwRRk",
    "ksssbnsskRwRRwrk",
    "kkkkkkkkkkRRrrk.",
    "..........kkkk..",
]


ICONS = {
    'mainicon.ico': (MAINICON_32, MAINICON_16),
    'security.ico': (SECURITY_32, SECURITY_16),
    'uninstall.ico': (UNINSTALL_32, UNINSTALL_16),
}


def check_picture(rows):
    size = len(rows)
    assert size in (16, 32), size
    for y, row in enumerate(rows):
        assert len(row) == size, (y, len(row))
        for ch in row:
            assert ch == '.' or ch in INK, (y, ch)


def row_stride(bits_per_pixel, width):
    # Bitmap rows are padded to whole 32-bit words.
    return ((width * bits_per_pixel + 31) // 32) * 4


def image_data(rows):
    """One icon image: BITMAPINFOHEADER, palette, colour bits, AND mask."""
    check_picture(rows)
    size = len(rows)
    colour_stride = row_stride(4, size)
    mask_stride = row_stride(1, size)
    colour = bytearray()
    mask = bytearray()
    # Bitmaps are stored bottom row first.
    for row in reversed(rows):
        line = bytearray(colour_stride)
        bits = bytearray(mask_stride)
        for x, ch in enumerate(row):
            if ch == '.':
                # Transparent: AND keeps the screen, XOR with colour 0 leaves it.
                bits[x // 8] |= 0x80 >> (x % 8)
                index = 0
            else:
                index = INK[ch]
            if x % 2 == 0:
                line[x // 2] |= index << 4
            else:
                line[x // 2] |= index
        colour += line
        mask += bits
    header = struct.pack(
        '<IiiHHIIiiII',
        40,             # biSize
        size,           # biWidth
        size * 2,       # biHeight covers the colour bits and the mask
        1,              # biPlanes
        4,              # biBitCount
        0,              # biCompression = BI_RGB
        len(colour) + len(mask),
        0, 0,           # no resolution
        16, 0,          # biClrUsed, biClrImportant
    )
    palette = b''.join(struct.pack('<BBBB', b, g, r, 0) for r, g, b in PALETTE)
    return header + palette + bytes(colour) + bytes(mask)


def icon_file(pictures):
    images = [image_data(rows) for rows in pictures]
    out = struct.pack('<HHH', 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for rows, data in zip(pictures, images):
        size = len(rows)
        out += struct.pack('<BBBBHHII', size, size, 16, 0, 1, 4, len(data), offset)
        offset += len(data)
    return out + b''.join(images)


def main():
    here = os.path.dirname(os.path.abspath(__file__))
    for name, pictures in ICONS.items():
        with open(os.path.join(here, name), 'wb') as f:
            f.write(icon_file(pictures))


if __name__ == '__main__':
    main()
