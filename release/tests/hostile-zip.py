#!/usr/bin/python3
"""Makes the zips a hostile publisher could hand out, from a release zip's three files, in
make-zip.py's layout unless the case says otherwise:

    hostile-zip.py CASE DIR OUT.zip      DIR holds dravelo.exe, readme.txt and SHA256SUMS

Each case is one function below: what it changes, and no more.
"""
import struct
import sys
import zlib

README = "读我.txt".encode("cp936")


class Entry:
    def __init__(self, name, data, method=0, flags=0, mode=None, declared=None, packed=None):
        self.name, self.data, self.method, self.flags = name, data, method, flags
        self.mode = mode              # a Unix mode: the entry claims to be made on Unix
        self.declared = declared      # the size it claims, where it lies
        self.packed = packed          # its stored bytes, where they are not the data's


def write(out, entries, cut=None):
    body, directory = b"", b""
    for e in entries:
        packed = e.packed if e.packed is not None else (
            e.data if e.method == 0 else zlib.compress(e.data)[2:-4])
        size = e.declared if e.declared is not None else len(e.data)
        made_by, attributes = (10, 0) if e.mode is None else (0x314, e.mode << 16)
        common = struct.pack("<HHHHHIII", 20, e.flags, e.method, 0, 0x21, zlib.crc32(e.data),
                             len(packed), size)
        directory += (struct.pack("<IH", 0x02014B50, made_by) + common
                      + struct.pack("<HHHHHII", len(e.name), 0, 0, 0, 0, attributes, len(body)) + e.name)
        body += struct.pack("<I", 0x04034B50) + common + struct.pack("<HH", len(e.name), 0) + e.name + packed
    end = struct.pack("<IHHHHIIH", 0x06054B50, 0, 0, len(entries), len(entries), len(directory), len(body), 0)
    data = body + directory + end
    with open(out, "wb") as f:
        f.write(data[:cut] if cut else data)


def bomb():
    """About 1 MB of deflate that unpacks to 1 GB of zeros."""
    packer, chunk, parts = zlib.compressobj(9, zlib.DEFLATED, -15), bytes(1 << 20), []
    for _ in range(1024):
        parts.append(packer.compress(chunk))
    parts.append(packer.flush())
    return b"".join(parts)


def main(case, folder, out):
    files = {n: open(f"{folder}/{f}", "rb").read()
             for n, f in ((b"dravelo.exe", "dravelo.exe"), (README, "readme.txt"), (b"SHA256SUMS", "SHA256SUMS"))}
    good = [Entry(n, d) for n, d in files.items()]
    exe, readme, sums = good
    cases = {
        "good": lambda: write(out, good),
        "sums-names-dev-zero": lambda: write(out, [exe, readme, Entry(b"SHA256SUMS", files[b"SHA256SUMS"].replace(b"dravelo.exe", b"/dev/zero"))]),
        "readme-links-to-dev-zero": lambda: write(out, [exe, Entry(README, b"/dev/zero", mode=0o120777), sums]),
        "bomb-declares-1GB": lambda: write(out, [Entry(b"dravelo.exe", b"", method=8, declared=1 << 30, packed=bomb()), readme, sums]),
        "bomb-declares-its-size": lambda: write(out, [Entry(b"dravelo.exe", files[b"dravelo.exe"], method=8, packed=bomb()), readme, sums]),
        "two-exes": lambda: write(out, [exe, exe, readme, sums]),
        "extra-entry": lambda: write(out, good + [Entry(b"version.dll", b"MZ")]),
        "extra-entry-with-escape": lambda: write(out, good + [Entry(b"\x1b[2Jversion.dll", b"MZ")]),
        "directory-entry": lambda: write(out, good + [Entry(b"docs/", b"")]),
        "path-traversal": lambda: write(out, [Entry(b"../../dravelo.exe", files[b"dravelo.exe"]), readme, sums]),
        "absolute-path": lambda: write(out, [exe, readme, Entry(b"/tmp/SHA256SUMS", files[b"SHA256SUMS"])]),
        "encrypted-entry": lambda: write(out, [Entry(b"dravelo.exe", files[b"dravelo.exe"], flags=1), readme, sums]),
        "truncated": lambda: write(out, good, cut=len(files[b"dravelo.exe"]) // 2),
        "readme-names-no-commit": lambda: write(out, [exe, Entry(README, files[README].replace(b"\r\n", b"\r\n\r\n", 1)), sums]),
        "readme-without-cp936-name": lambda: write(out, [exe, Entry("读我.txt".encode("utf-8"), files[README]), sums]),
        "bzip2-entry": lambda: write(out, [Entry(b"dravelo.exe", files[b"dravelo.exe"], method=12, packed=files[b"dravelo.exe"]), readme, sums]),
        "too-large": lambda: write(out, good + [Entry(b"padding", bytes(17 << 20))]),
    }
    if case == "list":
        print("\n".join(cases))
        return
    cases[case]()


if __name__ == "__main__":
    main(*sys.argv[1:])
