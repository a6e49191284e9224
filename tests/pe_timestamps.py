#!/usr/bin/env python3
"""Prints the time stamps a PE file carries where a linker may put the link time, one line each:

    header 0x00000000              the COFF file header's TimeDateStamp
    debug-1 0x00000000 type 2      each IMAGE_DEBUG_DIRECTORY entry's TimeDateStamp, and the
                                   entry's type (2 CodeView, 16 repro, ...)

A file without a debug directory has only the header line. A reproducible build has 0 in every
one of them. Exits 1 when the file is not a PE file.
Usage: pe_timestamps.py FILE.exe
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "release"))
from pe_image import PeImage  # noqa: E402  (the release's PE reader)

DEBUG_DIRECTORY = 6
DEBUG_ENTRY_SIZE = 28  # IMAGE_DEBUG_DIRECTORY


def stamps(pe):
    """(name, time stamp, debug type) triples: the header's (type None), then one for each debug
    directory entry."""
    image = PeImage(pe)
    found = [("header", image.time_stamp, None)]
    debug_rva, debug_size = image.directory(DEBUG_DIRECTORY)
    if debug_rva == 0 or debug_size == 0:
        return found
    at = image.offset(debug_rva)
    for i in range(debug_size // DEBUG_ENTRY_SIZE):
        _, stamp, _, _, kind = struct.unpack_from("<IIHHI", pe, at + DEBUG_ENTRY_SIZE * i)
        found.append((f"debug-{i + 1}", stamp, kind))
    return found


def main(path):
    with open(path, "rb") as f:
        data = f.read()
    try:
        found = stamps(data)
    except (ValueError, struct.error) as e:
        print(f"{path}: not a PE file we can read: {e}", file=sys.stderr)
        return 1
    for name, stamp, kind in found:
        print(f"{name} 0x{stamp:08x}" + ("" if kind is None else f" type {kind}"))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
