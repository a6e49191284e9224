#!/usr/bin/env python3
"""Reads the version resource back out of a PE file and prints it, one NAME=VALUE line each:

    language=0804                 the resource's language
    file-version=1.0.0.0          the fixed part (VS_FIXEDFILEINFO)
    product-version=1.0.0.0
    file-os=00040004
    file-type=1
    table=080403a8                each string table, then its strings
    080403a8/FileDescription=...
    translation=0804 03a8         the VarFileInfo\\Translation pairs

Strings are printed as UTF-8. Exits 1 when the file has no version resource.
Usage: version-resource.py FILE.exe
"""
import os
import struct
import sys

sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), "..", "release"))
from pe_image import PeImage  # noqa: E402  (the release's PE reader)

RT_VERSION = 16


def resource_data(pe):
    """The bytes of the first RT_VERSION resource and its language, or None."""
    for _, language, blob in PeImage(pe).resources(RT_VERSION):
        return blob, language
    return None


def align4(n):
    return (n + 3) & ~3


def node(blob, at):
    """One version block: (key, value bytes, value type, children), as in VS_VERSIONINFO."""
    length, value_length, value_type = struct.unpack_from("<3H", blob, at)
    key_end = at + 6
    while blob[key_end:key_end + 2] != b"\0\0":
        key_end += 2
    key = blob[at + 6:key_end].decode("utf-16-le")
    value_at = align4(key_end + 2)
    value_size = value_length * 2 if value_type == 1 else value_length
    value = blob[value_at:value_at + value_size]
    children = []
    child = align4(value_at + value_size)
    while child < at + length:
        children.append(node(blob, child))
        child = align4(child + struct.unpack_from("<H", blob, child)[0])
    return key, value, value_type, children


def version(ms, ls):
    return f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}"


def main(path):
    with open(path, "rb") as f:
        found = resource_data(f.read())
    if found is None:
        print(f"{path}: no version resource", file=sys.stderr)
        return 1
    blob, language = found
    print(f"language={language:04x}")
    key, fixed, _, children = node(blob, 0)
    assert key == "VS_VERSION_INFO", key
    (signature, _, file_ms, file_ls, product_ms, product_ls, _, _, file_os,
     file_type) = struct.unpack_from("<10I", fixed)
    assert signature == 0xFEEF04BD, hex(signature)
    print(f"file-version={version(file_ms, file_ls)}")
    print(f"product-version={version(product_ms, product_ls)}")
    print(f"file-os={file_os:08x}")
    print(f"file-type={file_type}")
    for key, _, _, blocks in children:
        if key == "StringFileInfo":
            for table, _, _, strings in blocks:
                print(f"table={table}")
                for name, value, _, _ in strings:
                    print(f"{table}/{name}={value.decode('utf-16-le').rstrip(chr(0))}")
        elif key == "VarFileInfo":
            for name, value, _, _ in blocks:
                if name == "Translation":
                    pairs = struct.unpack(f"<{len(value) // 2}H", value)
                    print("translation=" + " ".join(f"{n:04x}" for n in pairs))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
