#!/usr/bin/env python3
"""Converts an X window dump (as Xvfb -fbdir keeps its screen) to PNG,
cropped to the given rectangle or else to the part that is not the black
root window.

    xwd_to_png.py SCREEN_FILE OUT.png [X Y WIDTH HEIGHT]
"""
import struct
import sys
import zlib


def read_xwd(path):
    data = open(path, "rb").read()
    fields = struct.unpack(">25I", data[:100])
    header_size = fields[0]
    width, height = fields[4], fields[5]
    byte_order = fields[7]
    bits_per_pixel = fields[11]
    bytes_per_line = fields[12]
    red_mask, green_mask, blue_mask = fields[14], fields[15], fields[16]
    ncolors = fields[19]
    if bits_per_pixel != 32:
        raise SystemExit("only 32 bits per pixel are handled, got %d" % bits_per_pixel)
    offset = header_size + ncolors * 12
    fmt = "<I" if byte_order == 0 else ">I"

    def shift(mask):
        s = 0
        while mask and not (mask >> s) & 1:
            s += 1
        return s

    rs, gs, bs = shift(red_mask), shift(green_mask), shift(blue_mask)
    rows = []
    for y in range(height):
        line = data[offset + y * bytes_per_line: offset + y * bytes_per_line + width * 4]
        row = bytearray()
        for (p,) in struct.iter_unpack(fmt, line):
            row += bytes(((p & red_mask) >> rs, (p & green_mask) >> gs, (p & blue_mask) >> bs))
        rows.append(bytes(row))
    return width, height, rows


def crop(width, height, rows):
    top, bottom, left, right = height, -1, width, -1
    for y, row in enumerate(rows):
        for x in range(width):
            if row[3 * x: 3 * x + 3] != b"\0\0\0":
                top = min(top, y)
                bottom = max(bottom, y)
                left = min(left, x)
                right = max(right, x)
    if bottom < 0:
        raise SystemExit("the screen is blank")
    return right - left + 1, bottom - top + 1, [r[3 * left: 3 * (right + 1)] for r in rows[top: bottom + 1]]


def write_png(path, width, height, rows):
    def chunk(kind, body):
        c = kind + body
        return struct.pack(">I", len(body)) + c + struct.pack(">I", zlib.crc32(c) & 0xFFFFFFFF)

    raw = b"".join(b"\0" + r for r in rows)
    png = b"\x89PNG\r\n\x1a\n"
    png += chunk(b"IHDR", struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0))
    png += chunk(b"IDAT", zlib.compress(raw, 9))
    png += chunk(b"IEND", b"")
    open(path, "wb").write(png)


if __name__ == "__main__":
    w, h, rows = read_xwd(sys.argv[1])
    if len(sys.argv) == 7:
        x, y, cw, ch = (int(v) for v in sys.argv[3:7])
        x, y = max(0, x), max(0, y)
        cw, ch = min(cw, w - x), min(ch, h - y)
        write_png(sys.argv[2], cw, ch, [r[3 * x: 3 * (x + cw)] for r in rows[y: y + ch]])
    else:
        write_png(sys.argv[2], *crop(w, h, rows))
