#!/usr/bin/env python3
"""Prints the images of an icon group resource of a PE file, one line each as the group lists
them: "WIDTHxHEIGHT BITS-PER-PIXEL FORMAT", FORMAT being png or dib as the image itself is stored.
Exits 1 when the file has no such group.
Usage: icon-group.py FILE.exe GROUP-NAME
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "release"))
from pe_image import PeImage  # noqa: E402  (the release's PE reader)

RT_ICON, RT_GROUP_ICON = 3, 14


def main(path, group):
    with open(path, "rb") as f:
        image = PeImage(f.read())
    icons = {name: blob for name, _, blob in image.resources(RT_ICON)}
    for name, _, blob in image.resources(RT_GROUP_ICON):
        if name != group:
            continue
        count = struct.unpack_from("<H", blob, 4)[0]
        for i in range(count):
            width, height, _, _, _, bits, _, icon_id = struct.unpack_from("<BBBBHHIH", blob, 6 + 14 * i)
            stored = icons.get(icon_id, b"")
            kind = "png" if stored.startswith(b"\x89PNG") else "dib" if stored else "missing"
            print(f"{width or 256}x{height or 256} {bits} {kind}")
        return 0
    print(f"{path}: no icon group {group}", file=sys.stderr)
    return 1


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
