"""Reads a downloaded release zip as hostile: it must hold exactly dravelo.exe, 读我.txt and
SHA256SUMS as regular files, each within its size, and nothing else. Names are compared as the
bytes the zip stores (读我.txt in code page 936, as release/make-zip.py writes it), so no locale
decides what a name is. Nothing is unpacked by another program and no path from the zip is
used: the three files are written under fixed names into a folder of the caller's.
"""
import errno
import os
import re
import stat
import struct
import zlib

ZIP_LIMIT = 16 * 1024 * 1024
README = "读我.txt"
# What each entry may be: the name as stored, its size limit, the file it is written to.
ENTRIES = {
    b"dravelo.exe": (8 * 1024 * 1024, "dravelo.exe"),
    README.encode("cp936"): (16 * 1024, "readme.txt"),
    b"SHA256SUMS": (1024, "SHA256SUMS"),
}
MAX_ENTRIES = 16        # read far enough to say what is wrong with a zip, no further
MAX_RATIO = 50          # deflated bytes may grow this much, no more (the exe compresses ~2:1)
UNICODE_PATH = 0x7075
END = struct.Struct("<IHHHHIIH")
CENTRAL = struct.Struct("<IHHHHHHIIIHHHHHII")
LOCAL = struct.Struct("<IHHHHHIIIHH")
UTF8_NAME_FLAG = 0x800
ENCRYPTED_FLAGS = 0x1 | 0x40 | 0x2000


class Refused(Exception):
    """The zip is not a release zip; the message says why."""


def shown(name):
    """A stored name as text for a message: one of the release's by its name, any other bounded,
    every byte that is not plain ASCII escaped."""
    if name in ENTRIES:
        return f'"{label(name)}"'
    text = "".join(chr(b) if 0x20 <= b < 0x7F else f"\\x{b:02x}" for b in name[:60])
    return f'"{text}{"..." if len(name) > 60 else ""}"'


def label(name):
    return README if name == README.encode("cp936") else name.decode("ascii")


def extra_fields(extra):
    fields, at = {}, 0
    while at < len(extra):
        if at + 4 > len(extra):
            raise Refused("an entry's extra fields are cut short")
        kind, size = struct.unpack_from("<HH", extra, at)
        if at + 4 + size > len(extra) or kind in fields:
            raise Refused("an entry's extra fields are malformed")
        fields[kind] = extra[at + 4:at + 4 + size]
        at += 4 + size
    return fields


def check_unicode_name(name, extra):
    """A Unicode Path field, where there is one, must name the same file: other unzippers show it."""
    field = extra_fields(extra).get(UNICODE_PATH)
    if field is None:
        return
    if len(field) < 5 or field[0] != 1 or struct.unpack_from("<I", field, 1)[0] != zlib.crc32(name):
        raise Refused(f"the Unicode name field of {shown(name)} is malformed")
    if field[5:] != label(name).encode("utf-8"):
        raise Refused(f"the entry {shown(name)} carries another Unicode name, {shown(field[5:])}")


def entry_kind(made_by, attributes, name):
    """Why an entry is not a regular file, or None."""
    host = made_by >> 8
    if name.endswith(b"/") or attributes & 0x10:
        return "a directory"
    if host in (3, 19):  # Unix and macOS keep the file's mode in the high half
        kind = (attributes >> 16) & 0o170000
        if kind == 0o120000:
            return "a symbolic link"
        if kind not in (0, 0o100000):
            return "not a regular file"
    elif host not in (0, 10):  # MS-DOS and NTFS keep only DOS attributes
        return f"made on a system this reader does not take (host {host})"
    return None


def central_entries(data, start, size, count):
    entries, at = [], start
    for _ in range(count):
        if at + CENTRAL.size > start + size:
            raise Refused("its central directory is cut short")
        (signature, made_by, _, flags, method, _, _, crc, packed, unpacked, name_size, extra_size,
         comment_size, disk, _, attributes, offset) = CENTRAL.unpack_from(data, at)
        if signature != 0x02014B50:
            raise Refused("its central directory is malformed")
        end = at + CENTRAL.size + name_size + extra_size + comment_size
        if end > start + size:
            raise Refused("its central directory is cut short")
        name = data[at + CENTRAL.size:at + CENTRAL.size + name_size]
        extra = data[at + CENTRAL.size + name_size:at + CENTRAL.size + name_size + extra_size]
        entries.append(dict(made_by=made_by, flags=flags, method=method, crc=crc, packed=packed,
                            unpacked=unpacked, name=name, extra=extra, disk=disk,
                            attributes=attributes, offset=offset))
        at = end
    if at != start + size:
        raise Refused("its central directory holds more than its entries")
    return entries


def judge_entry(entry, seen):
    name = entry["name"]
    if entry["flags"] & ENCRYPTED_FLAGS:
        raise Refused(f"the entry {shown(name)} is encrypted")
    why = entry_kind(entry["made_by"], entry["attributes"], name)
    if why:
        raise Refused(f"the entry {shown(name)} is {why}, not a regular file")
    if b"/" in name or b"\\" in name or name in (b".", b".."):
        raise Refused(f"the entry {shown(name)} names a path; a release zip holds three plain files")
    if name not in ENTRIES:
        raise Refused(f"it holds {shown(name)}, which a release zip does not have")
    if name in seen:
        raise Refused(f"it holds {label(name)} twice")
    seen.add(name)
    if entry["flags"] & ~(UTF8_NAME_FLAG | 0x6):
        raise Refused(f"the entry {label(name)} uses zip features this reader does not take "
                      f"(flags 0x{entry['flags']:04x})")
    if entry["flags"] & UTF8_NAME_FLAG and not name.isascii():
        raise Refused(f"the entry {shown(name)} says its name is UTF-8, and it is not")
    if entry["method"] not in (0, 8):
        raise Refused(f"the entry {label(name)} is compressed with method {entry['method']}; "
                      "a release zip holds stored or deflated entries only")
    limit = ENTRIES[name][0]
    if entry["unpacked"] > limit or entry["packed"] > limit:
        raise Refused(f"its {label(name)} is {max(entry['unpacked'], entry['packed'])} bytes; "
                      f"a release's is at most {limit}")
    if entry["method"] == 0 and entry["packed"] != entry["unpacked"]:
        raise Refused(f"its stored {label(name)} gives two sizes")
    if entry["method"] == 8 and entry["unpacked"] > MAX_RATIO * entry["packed"] + 1024:
        raise Refused(f"its {label(name)} would grow more than {MAX_RATIO} times when unpacked")
    if entry["disk"] != 0:
        raise Refused("it spans several disks")
    check_unicode_name(name, entry["extra"])


def entry_data(data, entry, directory_start):
    """The entry's bytes, from its local header, which must agree with the central directory."""
    at = entry["offset"]
    if at + LOCAL.size > directory_start:
        raise Refused(f"the data of {label(entry['name'])} lies outside the zip")
    (signature, _, flags, method, _, _, crc, packed, unpacked, name_size,
     extra_size) = LOCAL.unpack_from(data, at)
    begin = at + LOCAL.size + name_size + extra_size
    if (signature != 0x04034B50 or (flags, method, crc, packed, unpacked)
            != (entry["flags"], entry["method"], entry["crc"], entry["packed"], entry["unpacked"])
            or data[at + LOCAL.size:at + LOCAL.size + name_size] != entry["name"]):
        raise Refused(f"the local header of {label(entry['name'])} does not agree with the central directory")
    if begin + packed > directory_start:
        raise Refused(f"the data of {label(entry['name'])} runs past the zip's end (cut short?)")
    check_unicode_name(entry["name"], data[at + LOCAL.size + name_size:begin])
    packed_bytes = data[begin:begin + packed]
    if method == 0:
        content = packed_bytes
    else:
        inflater = zlib.decompressobj(-15)
        try:
            # Never more than one byte past the size it declares: a bomb stops there.
            content = inflater.decompress(packed_bytes, unpacked + 1)
        except zlib.error:
            raise Refused(f"the deflated data of {label(entry['name'])} is corrupt")
        if not inflater.eof or inflater.unconsumed_tail or inflater.unused_data:
            raise Refused(f"the deflated data of {label(entry['name'])} is not the size it declares")
    if len(content) != unpacked or zlib.crc32(content) != crc:
        raise Refused(f"the data of {label(entry['name'])} does not match its size and checksum")
    return (at, begin + packed), content


def read(path, out_dir):
    """Writes the zip's three files into OUT_DIR as dravelo.exe, readme.txt and SHA256SUMS,
    each created anew; returns their paths by the name each has in the zip."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW | os.O_NONBLOCK)
    except OSError as why:
        raise Refused("it is a symbolic link, not the zip itself" if why.errno == errno.ELOOP
                      else f"it cannot be read ({why.strerror})")
    try:
        found = os.fstat(fd)
        if not stat.S_ISREG(found.st_mode):
            raise Refused("it is not a regular file")
        size = found.st_size
        if size > ZIP_LIMIT:
            raise Refused(f"it is {size} bytes; a release zip is at most {ZIP_LIMIT}")
        data = os.read(fd, ZIP_LIMIT + 1)
    finally:
        os.close(fd)
    if len(data) != size or size < END.size:
        raise Refused("it is not a zip, or it is cut short")
    (signature, disk, directory_disk, count_here, count, directory_size, directory_start,
     comment_size) = END.unpack_from(data, size - END.size)
    # make-zip.py writes no comment, so the end record is the last 22 bytes or the zip is not one.
    if signature != 0x06054B50 or comment_size != 0:
        raise Refused("it is not a zip, or it is cut short (no end record at its end)")
    if disk or directory_disk or count_here != count:
        raise Refused("it spans several disks")
    if count > MAX_ENTRIES:
        raise Refused(f"it holds {count} entries; a release zip holds three")
    if directory_start + directory_size != size - END.size:
        raise Refused("its central directory is not where its end record says (cut short?)")
    entries = central_entries(data, directory_start, directory_size, count)
    seen = set()
    for entry in entries:
        judge_entry(entry, seen)
    missing = [label(n) for n in ENTRIES if n not in seen]
    if missing:
        raise Refused(f"it lacks {' and '.join(missing)}")
    written, spans = {}, []
    for entry in entries:
        span, content = entry_data(data, entry, directory_start)
        spans.append(span)
        target = os.path.join(out_dir, ENTRIES[entry["name"]][1])
        out = os.open(target, os.O_WRONLY | os.O_CREAT | os.O_EXCL | os.O_NOFOLLOW, 0o600)
        with os.fdopen(out, "wb") as f:
            f.write(content)
        written[label(entry["name"])] = target
    spans.sort()
    if any(a[1] > b[0] for a, b in zip(spans, spans[1:])):
        raise Refused("its entries overlap")
    return written


_SUMS_LINE = re.compile(rb"([0-9a-f]{64})  (dravelo\.exe|" + re.escape(README.encode("utf-8")) + rb")\r\n")


def parse_sums(data):
    """SHA256SUMS as make-zip's caller writes it: two CRLF lines, HEX64, two blanks, a name;
    dravelo.exe and 读我.txt (UTF-8) once each. Returns {name: hex}."""
    lines = data.split(b"\n")
    if len(lines) != 3 or lines[2] != b"":
        raise Refused("its SHA256SUMS is not two lines")
    sums = {}
    for line in lines[:2]:
        match = _SUMS_LINE.fullmatch(line + b"\n")
        if not match:
            raise Refused(f"its SHA256SUMS has a line that is not \"SHA-256  dravelo.exe\" or "
                          f"\"SHA-256  {README}\": {shown(line)}")
        name = match.group(2).decode("utf-8")
        if name in sums:
            raise Refused(f"its SHA256SUMS names {name} twice")
        sums[name] = match.group(1).decode("ascii")
    return sums


_README_HEAD = re.compile(rb"Dravelo ([0-9.]{1,20})\r\n" + "源代码：提交 ".encode("cp936")
                          + rb"([0-9a-f]{40})\r\n")


def readme_head(data):
    """The version and the commit of 读我.txt's first two lines, matched as bytes."""
    match = _README_HEAD.match(data)
    if not match:
        raise Refused(f"its {README} does not begin with the lines \"Dravelo VERSION\" and "
                      "\"源代码：提交 COMMIT\" (a full 40-digit commit id)")
    return match.group(1).decode("ascii"), match.group(2).decode("ascii")
