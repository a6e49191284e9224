#!/usr/bin/env python3
"""Prints the time stamps a PE file carries where a linker may put the link time, one line each:

    header 0x00000000              the COFF file header's TimeDateStamp
    debug-1 0x00000000 type 2      each IMAGE_DEBUG_DIRECTORY entry's TimeDateStamp, and the
                                   entry's type (2 CodeView, 16 repro, ...)

A file without a debug directory has only the header line. A reproducible build has 0 in every
one of them. Exits 1 when the file is not a PE file.
Usage: pe-timestamps.py FILE.exe
"""
import struct
import sys

DEBUG_DIRECTORY = 6
DEBUG_ENTRY_SIZE = 28  # IMAGE_DEBUG_DIRECTORY


def stamps(pe):
    """(name, time stamp, debug type) triples: the header's (type None), then one for each debug
    directory entry."""
    if pe[:2] != b"MZ":
        raise ValueError("no MZ header")
    pe_offset = struct.unpack_from("<I", pe, 0x3C)[0]
    if pe[pe_offset:pe_offset + 4] != b"PE\0\0":
        raise ValueError("no PE signature")
    sections_count, header_stamp = struct.unpack_from("<HI", pe, pe_offset + 6)
    optional_size = struct.unpack_from("<H", pe, pe_offset + 20)[0]
    optional = pe_offset + 24
    found = [("header", header_stamp, None)]

    magic = struct.unpack_from("<H", pe, optional)[0]
    pe32 = magic == 0x10B
    directories_count = struct.unpack_from("<I", pe, optional + (92 if pe32 else 108))[0]
    if directories_count <= DEBUG_DIRECTORY:
        return found
    directories = optional + (96 if pe32 else 112)
    debug_rva, debug_size = struct.unpack_from("<II", pe, directories + 8 * DEBUG_DIRECTORY)
    if debug_rva == 0 or debug_size == 0:
        return found

    sections = []
    for i in range(sections_count):
        header = optional + optional_size + 40 * i
        size, rva, raw_size, raw_offset = struct.unpack_from("<4I", pe, header + 8)
        sections.append((rva, max(size, raw_size), raw_offset))

    def offset(rva):
        for start, size, raw in sections:
            if start <= rva < start + size:
                return raw + rva - start
        raise ValueError(f"the debug directory's RVA {rva:#x} is in no section")

    at = offset(debug_rva)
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
