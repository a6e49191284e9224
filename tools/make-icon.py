#!/usr/bin/env python3
"""Draws res/dravelo.ico: a blue globe behind a white magnifying glass, at the sizes a window asks
for at 100 % to 200 % display scale (16 to 64 pixels) and the 256 pixels Explorer shows, all with
32 bits per pixel. The 32-pixel image is the drawing itself, pixel for pixel; the others are the
same shapes scaled and smoothed. 256 is stored as PNG, which Windows XP passes over."""
import math
import struct
import sys
import zlib

BASE = 32
SIZES = (16, 20, 24, 32, 40, 48, 64, 256)


def pixel(x, y):
    """BGRA at (x, y) of the 32-pixel drawing."""
    cx = cy = 13.5
    d = math.hypot(x - cx, y - cy)
    if 8.5 <= d <= 11.5:                      # the glass's rim
        return (255, 255, 255, 255)
    if d < 8.5:                               # the globe behind the glass
        meridian = abs(x - cx) < 1 or abs(y - cy) < 1 or abs(d - 5) < 0.7
        return (255, 255, 255, 255) if meridian else (200, 110, 30, 255)
    hx, hy = x - 22, y - 22                   # the handle
    if -1 <= hx <= 8 and -1 <= hy <= 8 and abs(hx - hy) <= 2.2:
        return (40, 40, 40, 255)
    return (0, 0, 0, 0)


def scaled_pixel(x, y, size, samples=4):
    """The drawing at another size: the average of samples x samples points in the pixel, with
    the colours weighted by their alpha so the edges fade out rather than darken."""
    total = [0.0, 0.0, 0.0, 0.0]
    for i in range(samples):
        for j in range(samples):
            u = (x + (i + 0.5) / samples) * BASE / size - 0.5
            v = (y + (j + 0.5) / samples) * BASE / size - 0.5
            b, g, r, a = pixel(u, v)
            for k, c in enumerate((b * a, g * a, r * a)):
                total[k] += c
            total[3] += a
    alpha = total[3] / (samples * samples)
    if alpha == 0:
        return (0, 0, 0, 0)
    return tuple(round(c / total[3]) for c in total[:3]) + (round(alpha),)


def image_pixels(size):
    """Rows of BGRA tuples, top row first."""
    if size == BASE:
        return [[pixel(x, y) for x in range(size)] for y in range(size)]
    return [[scaled_pixel(x, y, size) for x in range(size)] for y in range(size)]


def dib(size):
    rows = image_pixels(size)
    xor = b"".join(b"".join(bytes(p) for p in row) for row in reversed(rows))  # bottom-up
    mask_row = ((size + 31) // 32) * 4        # alpha decides; the mask is all opaque
    and_mask = b"\x00" * (mask_row * size)
    header = struct.pack("<IiiHHIIiiII", 40, size, size * 2, 1, 32, 0, len(xor) + len(and_mask),
                         0, 0, 0, 0)
    return header + xor + and_mask


def png(size):
    rows = image_pixels(size)
    raw = b"".join(b"\x00" + b"".join(bytes((r, g, b, a)) for b, g, r, a in row) for row in rows)

    def chunk(kind, data):
        return (struct.pack(">I", len(data)) + kind + data +
                struct.pack(">I", zlib.crc32(kind + data) & 0xFFFFFFFF))
    return (b"\x89PNG\r\n\x1a\n" + chunk(b"IHDR", struct.pack(">IIBBBBB", size, size, 8, 6, 0, 0, 0)) +
            chunk(b"IDAT", zlib.compress(raw, 9)) + chunk(b"IEND", b""))


def main(path):
    images = [png(size) if size >= 256 else dib(size) for size in SIZES]
    directory = struct.pack("<HHH", 0, 1, len(images))
    offset = 6 + 16 * len(images)
    for size, image in zip(SIZES, images):
        side = size if size < 256 else 0      # 0 stands for 256
        directory += struct.pack("<BBBBHHII", side, side, 0, 0, 1, 32, len(image), offset)
        offset += len(image)
    with open(path, "wb") as f:
        f.write(directory + b"".join(images))


if __name__ == "__main__":
    main(sys.argv[1] if len(sys.argv) > 1 else "res/dravelo.ico")
