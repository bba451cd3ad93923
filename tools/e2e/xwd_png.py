#!/usr/bin/env python3
"""Converts an X window dump (as written by `xwd`) of a TrueColor screen into a PNG, and reads
the PNG pictures the build draws.

Only what Xvfb produces is supported: ZPixmap, 24 or 32 bits per pixel with channel masks.
Usage: xwd_png.py in.xwd out.png [x y w h]   (optional crop rectangle)
"""
import struct
import sys
import zlib

HEADER_FIELDS = (
    "header_size", "file_version", "pixmap_format", "pixmap_depth", "pixmap_width", "pixmap_height",
    "xoffset", "byte_order", "bitmap_unit", "bitmap_bit_order", "bitmap_pad", "bits_per_pixel",
    "bytes_per_line", "visual_class", "red_mask", "green_mask", "blue_mask", "bits_per_rgb",
    "colormap_entries", "ncolors", "window_width", "window_height", "window_x", "window_y",
    "window_bdrwidth",
)
ZPIXMAP = 2


def _shift_of(mask):
    shift = 0
    while mask and not mask & 1:
        mask >>= 1
        shift += 1
    return shift


def read_xwd(data):
    """Returns (width, height, rgb_rows) where rgb_rows is a list of bytes (3 per pixel)."""
    if len(data) < 100:
        raise ValueError("not an XWD file: too short")
    # The header is written in the server's byte order; version 7 tells us which.
    order = ">" if struct.unpack(">I", data[4:8])[0] == 7 else "<"
    h = dict(zip(HEADER_FIELDS, struct.unpack(order + "25I", data[:100])))
    if h["file_version"] != 7 or h["pixmap_format"] != ZPIXMAP:
        raise ValueError("unsupported XWD: version %d format %d" % (h["file_version"], h["pixmap_format"]))
    bpp = h["bits_per_pixel"]
    if bpp not in (24, 32):
        raise ValueError("unsupported XWD: %d bits per pixel" % bpp)
    width, height, stride = h["pixmap_width"], h["pixmap_height"], h["bytes_per_line"]
    offset = h["header_size"] + h["ncolors"] * 12
    pixels = data[offset:offset + stride * height]
    if len(pixels) < stride * height:
        raise ValueError("XWD file is truncated")
    masks = (h["red_mask"], h["green_mask"], h["blue_mask"])
    shifts = [_shift_of(m) for m in masks]
    pixel_order = "<" if h["byte_order"] == 0 else ">"
    step = bpp // 8
    rows = []
    for y in range(height):
        line = pixels[y * stride:y * stride + width * step]
        if step == 4:
            values = struct.unpack(pixel_order + "%dI" % width, line)
        else:
            values = [int.from_bytes(line[i:i + 3], "little" if pixel_order == "<" else "big")
                      for i in range(0, width * 3, 3)]
        out = bytearray(width * 3)
        for x, v in enumerate(values):
            out[3 * x] = (v & masks[0]) >> shifts[0]
            out[3 * x + 1] = (v & masks[1]) >> shifts[1]
            out[3 * x + 2] = (v & masks[2]) >> shifts[2]
        rows.append(bytes(out))
    return width, height, rows


def crop(width, height, rows, x, y, w, h):
    x0, y0 = max(0, x), max(0, y)
    x1, y1 = min(width, x + w), min(height, y + h)
    if x1 <= x0 or y1 <= y0:
        raise ValueError("crop rectangle lies outside the picture")
    return x1 - x0, y1 - y0, [r[3 * x0:3 * x1] for r in rows[y0:y1]]


def png_bytes(width, height, rows):
    def chunk(kind, body):
        c = struct.pack(">I", len(body)) + kind + body
        return c + struct.pack(">I", zlib.crc32(kind + body) & 0xFFFFFFFF)

    raw = b"".join(b"\x00" + r for r in rows)
    ihdr = struct.pack(">IIBBBBB", width, height, 8, 2, 0, 0, 0)
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", ihdr) + chunk(b"IDAT", zlib.compress(raw, 6))
            + chunk(b"IEND", b""))


def read_png(path):
    """Pixels of an 8-bit RGB or RGBA, non-interlaced PNG (what the build draws) as (width, height,
    channels, rows of bytes)."""
    with open(path, "rb") as f:
        data = f.read()
    pos = 8
    idat = b""
    width = height = channels = 0
    while pos < len(data):
        length = int.from_bytes(data[pos:pos + 4], "big")
        kind = data[pos + 4:pos + 8]
        body = data[pos + 8:pos + 8 + length]
        if kind == b"IHDR":
            width, height = int.from_bytes(body[0:4], "big"), int.from_bytes(body[4:8], "big")
            if body[8] != 8 or body[9] not in (2, 6) or body[12] != 0:
                raise ValueError("%s: not an 8-bit RGB or RGBA PNG without interlace" % path)
            channels = 3 if body[9] == 2 else 4
        elif kind == b"IDAT":
            idat += body
        pos += 12 + length
    raw = zlib.decompress(idat)
    stride = width * channels
    rows, prev = [], bytearray(stride)
    for y in range(height):
        ftype = raw[y * (stride + 1)]
        line = bytearray(raw[y * (stride + 1) + 1:(y + 1) * (stride + 1)])
        for i in range(stride):
            a = line[i - channels] if i >= channels else 0
            b = prev[i]
            c = prev[i - channels] if i >= channels else 0
            if ftype == 1:
                line[i] = (line[i] + a) & 0xFF
            elif ftype == 2:
                line[i] = (line[i] + b) & 0xFF
            elif ftype == 3:
                line[i] = (line[i] + (a + b) // 2) & 0xFF
            elif ftype == 4:
                p = a + b - c
                pa, pb, pc = abs(p - a), abs(p - b), abs(p - c)
                line[i] = (line[i] + (a if pa <= pb and pa <= pc else b if pb <= pc else c)) & 0xFF
        rows.append(bytes(line))
        prev = line
    return width, height, channels, rows


def convert(xwd_path, png_path, rect=None):
    with open(xwd_path, "rb") as f:
        width, height, rows = read_xwd(f.read())
    if rect:
        width, height, rows = crop(width, height, rows, *rect)
    with open(png_path, "wb") as f:
        f.write(png_bytes(width, height, rows))
    return width, height


def main(argv):
    if len(argv) not in (2, 6):
        print(__doc__, file=sys.stderr)
        return 2
    rect = tuple(int(v) for v in argv[2:]) if len(argv) == 6 else None
    convert(argv[0], argv[1], rect)
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
