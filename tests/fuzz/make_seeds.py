#!/usr/bin/env python3
"""make_seeds.py OUTDIR: hand-made pictures to start the fuzzers from, beside the
nine the game's own picture tool draws. OUTDIR/bmp and OUTDIR/tga each get small
files of the two formats the game reads (odd widths that need row padding, a
single pixel, every kind of run-length packet) and a few close neighbours the
picture checks refuse (other depths, run-length coded bitmaps, colour maps), so
that mutations start on both sides of the line the checks draw."""

import os
import struct
import sys


def bmp(width, height, bits=24, compression=0, pixels=None, palette=b"", colours=0):
    row = (width * bits + 31) // 32 * 4
    if pixels is None:
        pixels = bytes((x * 37 + y * 11) & 0xFF for y in range(height) for x in range(row))
    at = 54 + len(palette)
    info = struct.pack("<IiiHHIIiiII", 40, width, height, 1, bits, compression, len(pixels),
                       2834, 2834, colours, colours)
    return struct.pack("<2sIHHI", b"BM", at + len(pixels), 0, 0, at) + info + palette + pixels


def tga(width, height, image_type=2, bits=24, body=None, map_type=0, map_length=0,
        map_bits=0, descriptor=0, colour_map=b""):
    if body is None:
        body = bytes((i * 29) & 0xFF for i in range(width * height * ((bits + 7) // 8)))
    header = struct.pack("<BBBHHBHHHHBB", 0, map_type, image_type, 0, map_length, map_bits,
                         0, 0, width, height, bits, descriptor)
    return header + colour_map + body


def runs(width, height):
    """Each row: a run of three, then raw pixels to the row's end."""
    body = b""
    for y in range(height):
        body += bytes([0x82, y, 2 * y, 3 * y])
        rest = width - 3
        body += bytes([rest - 1]) + bytes((y + i) & 0xFF for i in range(3 * rest))
    return body


GREY_PALETTE = b"".join(bytes([i, i, i, 0]) for i in range(256))

SEEDS = {
    "bmp": {
        "one-pixel.bmp": bmp(1, 1),
        "odd-width.bmp": bmp(5, 3),
        "padded-row.bmp": bmp(202, 2),
        "tall.bmp": bmp(2, 40),
        "rle8.bmp": bmp(4, 2, bits=8, compression=1, palette=GREY_PALETTE, colours=256,
                        pixels=bytes([4, 7, 0, 0, 4, 9, 0, 1])),
        "rle4.bmp": bmp(4, 2, bits=4, compression=2, palette=GREY_PALETTE[:64], colours=16,
                        pixels=bytes([4, 0x12, 0, 0, 4, 0x34, 0, 1])),
        "bit-fields.bmp": bmp(3, 2, bits=16, compression=3,
                              palette=struct.pack("<III", 0xF800, 0x07E0, 0x001F)),
        "eight-bit.bmp": bmp(3, 2, bits=8, palette=GREY_PALETTE, colours=256),
        "thirty-two-bit.bmp": bmp(3, 2, bits=32),
    },
    "tga": {
        "one-pixel.tga": tga(1, 1),
        "raw.tga": tga(7, 3),
        "coded.tga": tga(6, 4, image_type=10, body=runs(6, 4)),
        "coded-one-run-a-row.tga": tga(128, 2, image_type=10,
                                       body=bytes([0xFF, 1, 2, 3, 0xFF, 4, 5, 6])),
        "coded-raw-packets.tga": tga(2, 2, image_type=10,
                                     body=bytes([1]) + bytes(range(6)) + bytes([0]) +
                                     bytes(range(3)) + bytes([0x80, 9, 9, 9])),
        "top-down.tga": tga(3, 2, descriptor=0x20),
        "sixteen-bit.tga": tga(3, 2, bits=16),
        "sixteen-bit-coded.tga": tga(4, 2, image_type=10, bits=16,
                                     body=bytes([0x83, 0x1F, 0x7C, 0x01, 1, 2, 3, 4, 0x81, 9, 9])),
        "thirty-two-bit-coded.tga": tga(2, 1, image_type=10, bits=32,
                                        body=bytes([0x81, 1, 2, 3, 4])),
        "colour-mapped.tga": tga(2, 2, image_type=1, bits=8, map_type=1, map_length=4,
                                 map_bits=24, colour_map=bytes(range(12)), body=bytes([0, 1, 2, 3])),
        "grey.tga": tga(2, 2, image_type=3, bits=8, body=bytes([0, 80, 160, 240])),
    },
}


def main():
    if len(sys.argv) != 2:
        sys.exit("usage: make_seeds.py OUTDIR")
    for kind, files in SEEDS.items():
        folder = os.path.join(sys.argv[1], kind)
        os.makedirs(folder, exist_ok=True)
        for name, data in files.items():
            with open(os.path.join(folder, name), "wb") as f:
                f.write(data)


if __name__ == "__main__":
    main()
