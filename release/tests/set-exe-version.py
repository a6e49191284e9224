#!/usr/bin/env python3
"""Writes a copy of a PE file whose version resource says another version: the fixed part's
file and product versions (VS_FIXEDFILEINFO), and the FileVersion and ProductVersion strings,
which must keep their length. The PE checksum is made right again, so the copy is a whole file
of that version, not a damaged one.

Usage: set-exe-version.py IN.exe A.B.C OUT.exe      (1.0.0 becomes 0.9.0, say)
"""
import struct
import sys
from pathlib import Path

sys.path.insert(0, str(Path(__file__).resolve().parents[1]))
from pe_image import PeImage  # noqa: E402

RT_VERSION = 16


def checksum_at(data):
    return struct.unpack_from("<I", data, 0x3C)[0] + 24 + 64


def pe_checksum(data):
    """The PE checksum: 16-bit one's-complement-style sum of the file, its own field as 0,
    plus the file's length."""
    data = bytearray(data)
    data[checksum_at(data):checksum_at(data) + 4] = bytes(4)
    if len(data) % 2:
        data.append(0)
    total = 0
    for (word,) in struct.iter_unpack("<H", data):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return total + len(data)


def main(source, version, out):
    data = bytearray(open(source, "rb").read())
    blob = next(blob for _, _, blob in PeImage(bytes(data)).resources(RT_VERSION))
    start = data.find(blob)
    numbers = [int(n) for n in version.split(".")] + [0]
    ms, ls = (numbers[0] << 16) | numbers[1], (numbers[2] << 16) | numbers[3]
    fixed = start + blob.find(struct.pack("<I", 0xFEEF04BD))
    struct.pack_into("<4I", data, fixed + 8, ms, ls, ms, ls)
    for key in ("FileVersion", "ProductVersion"):
        at = start + blob.find(f"{key}\0".encode("utf-16-le"))
        at += len(key) * 2 + 2
        at += -(at - start) % 4
        end = data.find(b"\0\0", at)
        end += (end - at) % 2
        old = data[at:end].decode("utf-16-le")
        if len(old) != len(version):
            sys.exit(f"{key} is {old}: {version} must have as many characters")
        data[at:end] = version.encode("utf-16-le")
    struct.pack_into("<I", data, checksum_at(data), pe_checksum(data))
    open(out, "wb").write(data)


if __name__ == "__main__":
    if len(sys.argv) != 4:
        sys.exit(__doc__.split("Usage: ")[1].strip())
    main(*sys.argv[1:])
