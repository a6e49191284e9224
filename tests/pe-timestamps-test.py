#!/usr/bin/env python3
"""Tests of pe_timestamps.py, the reader behind the release checks' "no link time" lines: on
PE images made here byte by byte (PE32 and PE32+, with and without a debug directory), and on
programs the MinGW linker makes with and without a link time and with a build id, whose
debug directory holds a CodeView entry.
Usage: pe-timestamps-test.py [MINGW-GCC]   (without the compiler, only the images made here)
"""
import os
import struct
import subprocess
import sys
import tempfile

import pe_timestamps  # beside this script, which puts its folder first on the module path

failures = 0


def expect(name, got, want):
    global failures
    if got == want:
        print(f"ok   {name}")
    else:
        print(f"FAIL {name}\n     got  {got}\n     want {want}")
        failures += 1


def image(header_stamp, debug=(), pe32=True, directories=16, section_rva=0x3000,
          section_raw=0x400, debug_at=0x40):
    """A PE image with one section; `debug` lists (time stamp, type) entries of a debug directory
    that lies `debug_at` bytes into that section (none when empty)."""
    e_lfanew = 0x80
    optional_size = (96 if pe32 else 112) + 8 * directories
    data = bytearray(section_raw + 0x200)
    data[0:2] = b"MZ"
    struct.pack_into("<I", data, 0x3C, e_lfanew)
    data[e_lfanew:e_lfanew + 4] = b"PE\0\0"
    struct.pack_into("<HHIIIHH", data, e_lfanew + 4, 0x14C if pe32 else 0x8664, 1, header_stamp,
                     0, 0, optional_size, 0x102)
    optional = e_lfanew + 24
    struct.pack_into("<H", data, optional, 0x10B if pe32 else 0x20B)
    struct.pack_into("<I", data, optional + (92 if pe32 else 108), directories)
    if debug and directories > 6:
        struct.pack_into("<II", data, optional + (96 if pe32 else 112) + 8 * 6,
                         section_rva + debug_at, 28 * len(debug))
    section = optional + optional_size
    data[section:section + 8] = b".rdata\0\0"
    struct.pack_into("<4I", data, section + 8, 0x200, section_rva, 0x200, section_raw)
    for i, (stamp, kind) in enumerate(debug):
        struct.pack_into("<IIHHIIII", data, section_raw + debug_at + 28 * i, 0, stamp, 0, 0, kind,
                         0, 0, 0)
    return bytes(data)


expect("PE32 without a debug directory: the header's stamp only",
       pe_timestamps.stamps(image(0x6B1DAD93)), [("header", 0x6B1DAD93, None)])
expect("a header without a stamp reads 0",
       pe_timestamps.stamps(image(0)), [("header", 0, None)])
expect("PE32 with two debug entries, found through the section's RVA",
       pe_timestamps.stamps(image(0, [(0, 2), (0x5F000001, 16)])),
       [("header", 0, None), ("debug-1", 0, 2), ("debug-2", 0x5F000001, 16)])
expect("PE32+ with a debug entry",
       pe_timestamps.stamps(image(0x12345678, [(0x6B1DAD93, 2)], pe32=False)),
       [("header", 0x12345678, None), ("debug-1", 0x6B1DAD93, 2)])
expect("a header with too few data directories to have a debug one",
       pe_timestamps.stamps(image(7, [(9, 2)], directories=6)), [("header", 7, None)])
try:
    pe_timestamps.stamps(b"MZ" + bytes(0x3E) + b"\x40\0\0\0NE\0\0")
    expect("a file without the PE signature is refused", "read", "refused")
except ValueError:
    expect("a file without the PE signature is refused", "refused", "refused")


def linked(compiler, folder, name, options):
    """pe_timestamps.py's lines for a small program the compiler links with `options`. The linker
    takes the link time from SOURCE_DATE_EPOCH where it is set, so it is a known one here."""
    source = os.path.join(folder, "small.c")
    with open(source, "w") as f:
        f.write("int main(void) { return 0; }\n")
    exe = os.path.join(folder, name)
    subprocess.run([compiler, "-O1", source, "-o", exe] + options, check=True,
                   env=dict(os.environ, SOURCE_DATE_EPOCH="1234567890"))
    out = subprocess.run([sys.executable, pe_timestamps.__file__, exe],
                         check=True, capture_output=True, text=True).stdout
    return out.splitlines()


if len(sys.argv) > 1:
    compiler = sys.argv[1]
    with tempfile.TemporaryDirectory() as folder:
        expect("the link time is read from the header",
               linked(compiler, folder, "stamped.exe", []), [f"header 0x{1234567890:08x}"])
        expect("-Wl,--no-insert-timestamp leaves 0 in the header",
               linked(compiler, folder, "plain.exe", ["-Wl,--no-insert-timestamp"]),
               ["header 0x00000000"])
        lines = linked(compiler, folder, "build-id.exe", ["-Wl,--build-id",
                                                          "-Wl,--no-insert-timestamp"])
        expect("a build id's debug directory is found: one CodeView entry (type 2)",
               [line.split()[0] + " " + " ".join(line.split()[2:]) for line in lines],
               ["header ", "debug-1 type 2"])
sys.exit(1 if failures else 0)
