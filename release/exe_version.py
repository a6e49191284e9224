"""The version and languages that a file's version resource gives it, as Windows Installer reads
them for its file versioning rules (release/make-msi.py writes them into the package,
release/ice-check.py compares the package with them)."""
import struct

from pe_image import PeImage  # the release's PE reader, beside this file

RT_VERSION = 16


def file_version(path):
    """The version (A.B.C.D) and languages ("2052") in a PE file's version resource, or None
    for a file that has none."""
    with open(path, "rb") as f:
        data = f.read()
    try:
        blob = next((blob for _, _, blob in PeImage(data).resources(RT_VERSION)), None)
    except ValueError:  # not a PE file
        return None
    if blob is None:
        return None
    # VS_FIXEDFILEINFO: its signature, the structure's version, then the file version.
    ms, ls = struct.unpack_from("<II", blob, blob.find(struct.pack("<I", 0xFEEF04BD)) + 8)
    # VarFileInfo's Var "Translation": wLength, wValueLength, wType, its key, then pairs of
    # (language, code page) at the next 4-byte boundary.
    key = blob.find("Translation\0".encode("utf-16-le"))
    value_length = struct.unpack_from("<H", blob, key - 4)[0]
    at = key + len("Translation\0") * 2
    at += -at % 4
    languages = struct.unpack_from(f"<{value_length // 2}H", blob, at)[::2]
    return (f"{ms >> 16}.{ms & 0xFFFF}.{ls >> 16}.{ls & 0xFFFF}",
            ",".join(str(language) for language in languages))
