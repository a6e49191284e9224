#!/usr/bin/env python3
"""Writes a zip that has the same bytes every time for the same files and time:

- the entries in the order given, each with the same time (UTC, to the 2 seconds zip keeps);
- stored, not compressed, so the bytes do not depend on the zlib version (the package is small);
- no extra attributes, owners or permissions.

A name outside ASCII is stored in code page 936, which the zip folders of a Chinese Windows
read, and also as UTF-8 in an Info-ZIP Unicode Path field (0x7075), which 7-Zip, WinRAR and
unzip read; so 读我.txt keeps its name on XP's zip folders and everywhere else.

Usage: make-zip.py OUT.zip UNIX_TIME NAME=FILE...
"""
import struct
import sys
import time
import zlib


def dos_time(unix_time):
    t = time.gmtime(unix_time)
    return ((t.tm_hour << 11) | (t.tm_min << 5) | (t.tm_sec // 2),
            ((t.tm_year - 1980) << 9) | (t.tm_mon << 5) | t.tm_mday)


def name_fields(name):
    """The name as stored, and the extra field that goes with it."""
    if name.isascii():
        return name.encode("ascii"), b""
    stored = name.encode("cp936")
    unicode_path = struct.pack("<BI", 1, zlib.crc32(stored)) + name.encode("utf-8")
    return stored, struct.pack("<HH", 0x7075, len(unicode_path)) + unicode_path


def main(out, unix_time, entries):
    mtime, mdate = dos_time(int(unix_time))
    body, directory = b"", b""
    for entry in entries:
        name, path = entry.split("=", 1)
        with open(path, "rb") as f:
            data = f.read()
        stored, extra = name_fields(name)
        crc = zlib.crc32(data)
        # version needed 1.0 (stored), no flags, method 0 (stored)
        common = struct.pack("<HHHHHIII", 10, 0, 0, mtime, mdate, crc, len(data), len(data))
        directory += (struct.pack("<IH", 0x02014B50, 10) + common
                      + struct.pack("<HHHHHII", len(stored), len(extra), 0, 0, 0, 0, len(body))
                      + stored + extra)
        body += struct.pack("<I", 0x04034B50) + common + struct.pack("<HH", len(stored), len(extra))
        body += stored + extra + data
    count = len(entries)
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, count, count, len(directory), len(body), 0)
    with open(out, "wb") as f:
        f.write(body + directory + end)


if __name__ == "__main__":
    main(sys.argv[1], sys.argv[2], sys.argv[3:])
