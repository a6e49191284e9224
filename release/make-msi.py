#!/usr/bin/env python3
"""Builds the Windows Installer package from release/dravelo.wxs with wixl (Debian's msitools), so
that the same inputs give the same bytes, and the package speaks Chinese:

- Its codes come from its inputs, never from the clock or chance: the product code from the
  version (each version is a product of its own, and the same version the same product); the
  package code from the version, the commit's time and the SHA-256 of the .wxs, the exe and
  读我.txt, so that every different package gets a code of its own. Both are name-based UUIDs
  (version 5) in the namespace of the upgrade code.
- The summary information's times are the commit's time, and so are the times of the files in
  the embedded cabinet.
- wixl writes every text in the database as ASCII: it never sets the database's code page, so
  it drops any other character. Texts outside ASCII are therefore handed to it as placeholders,
  and then written with msibuild after the database is set to code page 936, where Windows
  Installer reads them. wixl also writes the summary's language as 1033 and its comments as
  UTF-8; both are set right here (2052, code page 936). (A placeholder also keeps wixl from a
  crash of its own: a shortcut description that starts "DNS " and goes on in Chinese.)
- A file with a version resource is a versioned file, as Windows Installer's file versioning
  rules need it to be: its File row gets the version and language that the file itself carries
  (wixl writes none, and ignores DefaultVersion and DefaultLanguage), and loses the hash that
  wixl gives it (hashes are for unversioned files). Attributes wixl ignores are written
  afterwards: File/@Checksum (the bit a repair needs to see a corrupted file) and
  Shortcut/@ShortName. wixl stops at a Condition under Product ("unhandled child"): each is
  taken out of what wixl reads and written as a row of the LaunchCondition table, whose
  LaunchConditions action wixl sequences for MajorUpgrade's own condition.
- VERSION must be a release version (release/version.py), and the exe must carry it.
- The icon is res/dravelo.ico. Nothing is written outside a folder of its own but OUT.msi.

Usage: make-msi.py WXS VERSION UNIX_TIME EXE README OUT.msi
"""
import hashlib
import os
import re
import shutil
import struct
import subprocess
import sys
import tempfile
import uuid
import xml.etree.ElementTree as ET
from pathlib import Path

import version as release_version
from exe_version import file_version

ICON = Path(__file__).resolve().parent.parent / "res" / "dravelo.ico"

WIX = "http://schemas.microsoft.com/wix/2006/wi"
CODEPAGE = 936

# Where wixl puts each attribute that may hold Chinese: a table and column of the database, or
# a property of the summary information (by its id).
PLACES = {
    ("File", "Name"): ("File", "FileName"),
    ("Shortcut", "Description"): ("Shortcut", "Description"),
    ("MajorUpgrade", "DowngradeErrorMessage"): ("LaunchCondition", "Description"),
    ("Property", "Value"): ("Property", "Value"),
    ("Package", "Comments"): ("summary", 6),
}
SUMMARY_TEMPLATE, SUMMARY_REVISION, SUMMARY_CREATED, SUMMARY_SAVED = 7, 9, 12, 13
# Attributes wixl ignores, and where each goes: File/@Checksum="yes" sets the File row's
# msidbFileAttributesChecksum bit; Shortcut/@ShortName makes the Shortcut row's Name SHORT|long.
IGNORED = {("File", "Checksum"), ("Shortcut", "ShortName")}
CHECKSUM = 0x400


def fail(message):
    sys.exit(f"make-msi: {message}")


def sha256(path):
    with open(path, "rb") as f:
        return hashlib.sha256(f.read()).hexdigest()


def sql_text(what, value):
    """VALUE as it can go into msibuild's SQL and the package's code page."""
    if "'" in value:
        fail(f"{what}: a text with ' cannot go through msibuild's SQL")
    try:
        value.encode("cp936")
    except UnicodeEncodeError as e:
        fail(f"{what}: \"{value}\" holds {value[e.start]!r}, which code page 936 lacks")
    return value


def prepare(wxs, out):
    """Writes the .wxs for wixl: every non-ASCII attribute replaced by a placeholder, and
    without the attributes and elements wixl ignores. Returns [(placeholder, text, place)],
    [(element, id, attribute, value)] of the ignored attributes, {File id: Source}, and
    [(condition, message)] of the launch conditions."""
    ET.register_namespace("", WIX)
    tree = ET.parse(wxs)
    texts, ignored, files, conditions = [], [], {}, []
    for product in tree.getroot().iter("{%s}Product" % WIX):
        for element in product.findall("{%s}Condition" % WIX):
            condition = " ".join((element.text or "").split())
            if not condition or element.get("Message") is None:
                fail("a Condition under Product needs a condition and a Message")
            conditions.append((sql_text("Condition", condition),
                               sql_text("Condition/@Message", element.get("Message"))))
            product.remove(element)
    for element in tree.iter():
        name = element.tag.replace("{%s}" % WIX, "")
        if name == "File":
            files[element.get("Id")] = element.get("Source")
        for attribute, value in list(element.attrib.items()):
            if (name, attribute) in IGNORED:
                ignored.append((name, element.get("Id"), attribute, value))
                del element.attrib[attribute]
                continue
            if value.isascii():
                continue
            place = PLACES.get((name, attribute))
            if place is None:
                fail(f"{name}/@{attribute} holds \"{value}\", which wixl cannot store, and "
                     "nothing here says where it goes")
            sql_text(f"{name}/@{attribute}", value)
            # The summary keeps wixl's UTF-8, which set_summary writes again in code page 936.
            placeholder = None if place[0] == "summary" else f"DRAVELO-TEXT-{len(texts)}"
            if placeholder:
                element.set(attribute, placeholder)
            texts.append((placeholder, value, place))
    tree.write(out, encoding="utf-8", xml_declaration=True)
    return texts, ignored, files, conditions


def run(*command, cwd=None):
    done = subprocess.run(command, capture_output=True, text=True, cwd=cwd)
    # wixl and msibuild report a failure now and then only on standard error.
    if done.returncode != 0 or "ERROR" in done.stderr or "CRITICAL" in done.stderr:
        fail(f"{' '.join(command[:2])} failed ({done.returncode}): {done.stderr.strip()}")


def query(raw, sql):
    run("msibuild", raw, "-q", sql)


def version_files(raw, files):
    """Each file with a version resource ({File key: source}): its version and language in its
    File row, and no MsiFileHash row."""
    for key, source in files.items():
        found = file_version(source)
        if found is None:
            continue
        query(raw, f"UPDATE `File` SET `Version` = '{found[0]}', `Language` = '{found[1]}' "
                   f"WHERE `File` = '{key}'")
        query(raw, f"DELETE FROM `MsiFileHash` WHERE `File_` = '{key}'")


def set_ignored(raw, ignored):
    """Writes the attributes wixl ignores into their rows."""
    for element, key, attribute, value in ignored:
        if (element, attribute) == ("File", "Checksum"):
            if value == "yes":
                attributes = int(row(raw, "File", key)[6] or 0) | CHECKSUM
                query(raw, f"UPDATE `File` SET `Attributes` = {attributes} WHERE `File` = '{key}'")
        else:
            name = row(raw, "Shortcut", key)[2]
            query(raw, f"UPDATE `Shortcut` SET `Name` = '{value}|{name}' WHERE `Shortcut` = '{key}'")


def add_launch_conditions(raw, conditions):
    """Writes each (condition, message) as a row of the LaunchCondition table, which Windows
    Installer checks in its LaunchConditions action: it must be in both install sequences."""
    for table in ("InstallExecuteSequence", "InstallUISequence"):
        if conditions and not row(raw, table, "LaunchConditions", required=False):
            fail(f"wixl did not sequence LaunchConditions in {table}: the launch conditions "
                 "would never be checked")
    for condition, message in conditions:
        query(raw, f"INSERT INTO `LaunchCondition` (`Condition`, `Description`) "
                   f"VALUES ('{condition}', '{message}')")


def row(raw, table, key, required=True):
    """The row of TABLE whose first column is KEY, as its columns' texts (None when there is
    none and it is not required)."""
    exported = subprocess.run(["msiinfo", "export", raw, table], capture_output=True,
                              text=True).stdout
    for line in exported.splitlines()[3:]:
        columns = line.rstrip("\r").split("\t")
        if columns[0] == key:
            return columns
    if required:
        fail(f"{table} has no row {key}")
    return None


class Storage:
    """The streams of a compound file (the MSI's container), read and rewritten in place."""

    def __init__(self, path):
        self.path = path
        with open(path, "rb") as f:
            self.data = bytearray(f.read())
        d = self.data
        self.sector = 1 << struct.unpack_from("<H", d, 30)[0]
        self.mini = 1 << struct.unpack_from("<H", d, 32)[0]
        fat_count, self.first_directory = struct.unpack_from("<II", d, 44)
        self.cutoff, first_minifat = struct.unpack_from("<II", d, 56)
        if fat_count > 109:
            fail("a package this large is not expected")
        self.fat = []
        for s in struct.unpack_from("<109I", d, 76)[:fat_count]:
            self.fat += struct.unpack_from(f"<{self.sector // 4}I", d, self.offset(s))
        self.minifat = []
        for s in self.chain(first_minifat):
            self.minifat += struct.unpack_from(f"<{self.sector // 4}I", d, self.offset(s))
        self.entries = {}
        directory = b"".join(bytes(d[self.offset(s):self.offset(s) + self.sector])
                             for s in self.chain(self.first_directory))
        for i in range(len(directory) // 128):
            entry = directory[i * 128:(i + 1) * 128]
            length = struct.unpack_from("<H", entry, 64)[0]
            name = entry[:max(length - 2, 0)].decode("utf-16-le")
            start, size = struct.unpack_from("<IQ", entry, 116)
            self.entries[name] = (start, size)
        self.ministream = [self.offset(s) for s in self.chain(self.entries["Root Entry"][0])]

    def offset(self, sector):
        return (sector + 1) * self.sector

    def chain(self, start, table=None):
        table = self.fat if table is None else table
        while start < 0xFFFFFFFA:
            yield start
            start = table[start]

    def pieces(self, name):
        """The file offsets and lengths that hold a stream, in order."""
        start, size = self.entries[name]
        if size >= self.cutoff:
            spans = [(self.offset(s), self.sector) for s in self.chain(start)]
        else:
            per = self.sector // self.mini
            spans = [(self.ministream[s // per] + (s % per) * self.mini, self.mini)
                     for s in self.chain(start, self.minifat)]
        out, left = [], size
        for at, length in spans:
            out.append((at, min(length, left)))
            left -= out[-1][1]
        return out

    def read(self, name):
        return b"".join(bytes(self.data[at:at + n]) for at, n in self.pieces(name))

    def write(self, name, content):
        for at, n in self.pieces(name):
            self.data[at:at + n], content = content[:n], content[n:]
        with open(self.path, "wb") as f:
            f.write(self.data)


def set_summary(storage, strings, times):
    """Rewrites summary properties in place: strings no longer than they were (the rest of the
    old value is zeroed; each property is found by its offset, so the gap is harmless), times."""
    name = "\x05SummaryInformation"
    s = bytearray(storage.read(name))
    section = struct.unpack_from("<I", s, 44)[0]
    count = struct.unpack_from("<I", s, section + 4)[0]
    places = dict(struct.unpack_from("<II", s, section + 8 + 8 * i) for i in range(count))
    if struct.unpack_from("<H", s, section + places[1] + 4)[0] != CODEPAGE:
        fail(f"the summary's code page is not {CODEPAGE}")
    for pid, text in strings.items():
        at = section + places[pid]
        old = struct.unpack_from("<I", s, at + 4)[0]
        new = text.encode("cp936") + b"\0"
        if struct.unpack_from("<I", s, at)[0] != 30 or len(new) > old:
            fail(f"summary property {pid} cannot take \"{text}\" in place")
        s[at + 4:at + 8 + old] = struct.pack("<I", len(new)) + new + bytes(old - len(new))
    for pid, filetime in times.items():
        at = section + places[pid]
        if struct.unpack_from("<I", s, at)[0] != 64:
            fail(f"summary property {pid} is not a time")
        s[at + 4:at + 12] = struct.pack("<Q", filetime)
    storage.write(name, bytes(s))


def main(wxs, version, unix_time, exe, readme, out):
    why = release_version.refusal(version)
    if why:
        fail(why)
    found = file_version(exe)
    if found is None or found[0] != f"{version}.0":
        fail(f"{exe} carries version {found and found[0]}, not {version}.0: a package installs "
             "the exe of its own version")
    upgrade = re.search(r'UpgradeCode="\{([0-9A-F-]+)\}"', open(wxs, encoding="utf-8").read())
    namespace = uuid.UUID(upgrade.group(1))
    product = uuid.uuid5(namespace, f"product {version}")
    package = uuid.uuid5(namespace, f"package {version} {unix_time} {sha256(wxs)} "
                                    f"{sha256(exe)} {sha256(readme)} {sha256(ICON)}")
    code = lambda u: "{%s}" % str(u).upper()
    with tempfile.TemporaryDirectory() as work:
        texts, ignored, files, conditions = prepare(wxs, f"{work}/package.wxs")
        # wixl finds files by names relative to where it runs. The cabinet keeps each file's
        # time: the commit's, not the checkout's.
        sources = {"Exe": ("dravelo.exe", exe), "Readme": ("readme.txt", readme),
                   "Icon": ("dravelo.ico", ICON)}
        for name, source in sources.values():
            shutil.copyfile(source, f"{work}/{name}")
            os.utime(f"{work}/{name}", (int(unix_time), int(unix_time)))
        raw = f"{work}/package.msi"
        run("wixl", "-a", "x86", "-D", f"Version={version}", "-D", f"ProductCode={code(product)}",
            *[a for v, (name, _) in sources.items() for a in ("-D", f"{v}={name}")],
            "-o", raw, "package.wxs", cwd=work)
        placed = {f"$(var.{variable})": f"{work}/{name}" for variable, (name, _) in sources.items()}
        version_files(raw, {key: placed[source] for key, source in files.items()})
        set_ignored(raw, ignored)
        with open(f"{work}/_ForceCodepage.idt", "w") as f:
            f.write(f"\r\n\r\n{CODEPAGE}\t_ForceCodepage\r\n")
        run("msibuild", raw, "-i", f"{work}/_ForceCodepage.idt")
        summary = {}
        for placeholder, text, (table, column) in texts:
            if table == "summary":
                summary[column] = text
                continue
            query(raw, f"UPDATE `{table}` SET `{column}` = '{text}' WHERE `{column}` = '{placeholder}'")
        add_launch_conditions(raw, conditions)
        summary[SUMMARY_TEMPLATE] = "Intel;2052"
        summary[SUMMARY_REVISION] = code(package)
        filetime = (int(unix_time) + 11644473600) * 10_000_000
        set_summary(Storage(raw), summary, {SUMMARY_CREATED: filetime, SUMMARY_SAVED: filetime})
        # Read back as Windows Installer will: every text in its place, no placeholder left.
        for placeholder, text, (table, column) in texts:
            if placeholder is None:
                continue
            exported = subprocess.run(["msiinfo", "export", raw, table], capture_output=True,
                                      text=True).stdout
            if placeholder in exported or text not in exported:
                fail(f"{table}.{column} does not read back as \"{text}\"")
        exported = subprocess.run(["msiinfo", "export", raw, "LaunchCondition"],
                                  capture_output=True, text=True).stdout.replace("\r", "")
        for condition, message in conditions:
            if f"{condition}\t{message}" not in exported.split("\n"):
                fail(f"the launch condition {condition} does not read back with its message")
        shutil.copyfile(raw, out)
    print(f"make-msi: {out}: product code {code(product)}, package code {code(package)}")


if __name__ == "__main__":
    if len(sys.argv) != 7:
        fail(__doc__.split("Usage: ")[1].strip())
    main(*sys.argv[1:])
