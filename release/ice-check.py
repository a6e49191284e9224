#!/usr/bin/env python3
"""Checks a Windows Installer package against the rules of Microsoft's validation (the ICE rules)
that a package like ours touches, for Microsoft's own validator runs only on Windows. It reads
the tables with msiinfo (Debian's msitools), prints one line for each fault, and exits 1 if it
found any.

Each rule is one row of RULES: its name, its message in Microsoft's own words ({0}, {1}… stand
for the document's [1], [2]…), and the function that finds the faults, each as the message's
arguments. The rows named DRAVELO are this project's own, where Microsoft has no ICE: versioned
files recorded as versioned, with the checksum bit, and the icon an .ico.

Usage: ice-check.py PACKAGE.msi
"""
import os
import re
import subprocess
import sys
import tempfile
from collections import namedtuple

from exe_version import file_version

# Folders in a user's profile. Those after the blank line are the same for every user of a
# per-machine install (they follow ALLUSERS); the others are each user's own (ICE91).
PER_USER_ONLY = {"AppDataFolder", "FavoritesFolder", "NetHoodFolder", "PersonalFolder",
                 "PrintHoodFolder", "RecentFolder", "SendToFolder", "MyPicturesFolder",
                 "LocalAppDataFolder"}
PROFILE = PER_USER_ONLY | {"DesktopFolder", "ProgramMenuFolder", "StartMenuFolder",
                           "StartupFolder", "TemplateFolder"}
SYSTEM_64 = {"ProgramFiles64Folder", "System64Folder", "CommonFiles64Folder"}
SYSTEM = {"SystemFolder", "System16Folder", "System64Folder"}
# Component attributes, file attributes, custom action types, upgrade attributes.
REGISTRY_KEY_PATH, PERMANENT, COMPONENT_64 = 0x4, 0x10, 0x100
FILE_CHECKSUM = 0x400
IN_SCRIPT, NO_IMPERSONATE = 0x400, 0x800
BASE_TYPES = {1, 2, 5, 6, 7, 17, 18, 19, 21, 22, 23, 34, 35, 37, 38, 39, 50, 51, 53, 54}
ONLY_DETECT, MAX_INCLUSIVE = 0x2, 0x200
HKCU, HKMU = 1, -1


class Package:
    """The package's tables, each a list of rows (dicts by column name), and its summary."""

    def __init__(self, path, work):
        self.path = os.path.abspath(path)
        self.work = work  # msiinfo writes a table's streams where it runs
        names = self.msiinfo("tables").split()
        self.tables = {name: self.export(name) for name in names if not name.startswith("_")}
        self.summary = dict(line.split(": ", 1) for line in
                            self.msiinfo("suminfo").splitlines() if ": " in line)

    def msiinfo(self, *args):
        # The summary's texts are in the package's code page; only its ASCII parts are read.
        done = subprocess.run(["msiinfo", args[0], self.path, *args[1:]], capture_output=True,
                              text=True, errors="replace", cwd=self.work)
        if done.returncode != 0:
            sys.exit(f"ice-check: msiinfo {args[0]} {self.path}: {done.stderr.strip()}")
        return done.stdout

    def export(self, table):
        lines = self.msiinfo("export", table).replace("\r", "").split("\n")
        columns = lines[0].split("\t")
        return [dict(zip(columns, line.split("\t"))) for line in lines[3:] if line]

    def __getitem__(self, table):
        return self.tables.get(table, [])

    def stream(self, table, name):
        """A binary column's data, which msiinfo export wrote as TABLE/TABLE.NAME."""
        with open(os.path.join(self.work, table, f"{table}.{name}"), "rb") as f:
            return f.read()

    def property(self, name):
        return next((row["Value"] for row in self["Property"] if row["Property"] == name), "")

    def by_key(self, table):
        return {row[next(iter(row))]: row for row in self[table]}


# --- what the rules share --------------------------------------------------------------------

def parents(package, directory):
    """The directory and every directory above it."""
    table = package.by_key("Directory")
    while directory:
        yield directory
        directory = table.get(directory, {}).get("Directory_Parent")


def in_profile(package, directory, folders=PROFILE):
    return any(d in folders for d in parents(package, directory))


def long_name(name):
    return name.split("|")[-1]


def target_path(package, directory):
    """Where a directory resolves to, without evaluating properties: a system folder's name,
    then the target names below it."""
    table = package.by_key("Directory")
    names = []
    for d in parents(package, directory):
        if d in PROFILE | SYSTEM | {"ProgramFilesFolder", "TARGETDIR"} or not table[d]["Directory_Parent"]:
            names.append(d)
            break
        name = long_name(table[d]["DefaultDir"].split(":")[0])
        if name != ".":
            names.append(name)
    return "\\".join(reversed(names))


def key_path(package, component):
    """What a component's key path is: "file", "none", "hkcu", "hkmu" or "machine" (registry)."""
    if not component["KeyPath"]:
        return "none"
    if not int(component["Attributes"]) & REGISTRY_KEY_PATH:
        return "file"
    entry = package.by_key("Registry").get(component["KeyPath"])
    root = int(entry["Root"]) if entry else None
    return {HKCU: "hkcu", HKMU: "hkmu"}.get(root, "machine")


def data_of(package, component):
    """Whose data a component holds: a set of "user", "machine" and "either"."""
    name = component["Component"]
    user_dir = in_profile(package, component["Directory_"])
    kinds = set()
    if any(f["Component_"] == name for f in package["File"]):
        kinds.add("user" if user_dir else "machine")
    for entry in package["Registry"]:
        if entry["Component_"] == name:
            kinds.add({HKCU: "user", HKMU: "either"}.get(int(entry["Root"]), "machine"))
    for shortcut in non_advertised(package):
        if shortcut["Component_"] == name:
            kinds.add("user" if in_profile(package, shortcut["Directory_"]) else "machine")
    return kinds


def non_advertised(package):
    features = package.by_key("Feature")
    return [s for s in package["Shortcut"] if s["Target"] not in features]


def version(text):
    return tuple(int(n) for n in text.split("."))[:3]


def is_versioned(package, file):
    """A version that is not a companion file's reference (the key of another File row)."""
    return bool(file["Version"]) and file["Version"] not in package.by_key("File")


SHORT = re.compile(r'([^\\?|><:/*"+,;=\[\]. ]+)(\.[^\\?|><:/*"+,;=\[\]. ]+)?')
LONG_BAD = re.compile(r'[\\?|><:/*"]')


def valid_short(name):
    """8.3: at most 8 bytes, a dot and 3 bytes (in the package's code page), no blank."""
    match = SHORT.fullmatch(name)
    size = lambda part: len((part or "").encode("cp936", "replace"))
    return bool(match) and size(match[1]) <= 8 and size(match[2]) <= 4


def valid_filename(value):
    """Windows Installer's Filename type: a short name, or SHORT|long."""
    parts = value.split("|")
    if len(parts) > 2 or not valid_short(parts[0]):
        return False
    return len(parts) == 1 or (bool(parts[1]) and not LONG_BAD.search(parts[1])
                               and parts[1] == parts[1].strip(" ."))


# --- the rules ------------------------------------------------------------------------------

def ice03_filenames(package):
    for table, key, column in (("File", "File", "FileName"), ("Shortcut", "Shortcut", "Name")):
        for row in package[table]:
            if not valid_filename(row[column]):
                yield table, column, row[key]
    for row in package["Directory"]:
        for part in row["DefaultDir"].split(":"):
            if part not in (".", "SourceDir", "SOURCEDIR") and not valid_filename(part):
                yield "Directory", "DefaultDir", row["Directory"]


def ice09_system(package):
    for c in package["Component"]:
        if c["Directory_"] in SYSTEM and not int(c["Attributes"]) & PERMANENT:
            yield (c["Component"],)


def ice18_folders(package):
    created = {(r["Directory_"], r["Component_"]) for r in package["CreateFolder"]}
    for c in package["Component"]:
        if (not c["KeyPath"] and not any(f["Component_"] == c["Component"] for f in package["File"])
                and (c["Directory_"], c["Component"]) not in created):
            yield c["Component"], c["Directory_"]


def ice30_twice(package):
    components = package.by_key("Component")
    seen = {}
    for f in package["File"]:
        folder = target_path(package, components[f["Component_"]]["Directory_"])
        target = (folder.lower(), long_name(f["FileName"]).lower())
        other = seen.setdefault(target, f["Component_"])
        if other != f["Component_"]:
            yield long_name(f["FileName"]), folder, other, f["Component_"]


def profile_key_paths(kind):
    def find(package):
        for c in package["Component"]:
            if in_profile(package, c["Directory_"]) and key_path(package, c) == kind:
                yield (c["Component"],)
    return find


def shortcut_key_paths(kinds):
    def find(package):
        components = package.by_key("Component")
        for name in sorted({s["Component_"] for s in non_advertised(package)}):
            if key_path(package, components[name]) in kinds:
                yield (name,)
    return find


def mixed(keypath_kinds, data_needs):
    """ICE57: components whose data holds all of DATA_NEEDS and whose key path is of a kind in
    KEYPATH_KINDS."""
    def find(package):
        for c in package["Component"]:
            kind = key_path(package, c)
            if kind == "file":
                kind = "user" if in_profile(package, c["Directory_"]) else "machine"
            if kind in keypath_kinds and data_needs <= data_of(package, c):
                yield (c["Component"],)
    return find


def ice60_hashed(package):
    files = package.by_key("File")
    for h in package["MsiFileHash"]:
        if is_versioned(package, files[h["File_"]]):
            yield (h["File_"],)


def ice60_language(package):
    fonts = package.by_key("Font")
    for f in package["File"]:
        if is_versioned(package, f) and not f["Language"] and f["File"] not in fonts:
            yield (f["File"],)


def removing_upgrades(package):
    code = package.property("UpgradeCode")
    return [u for u in package["Upgrade"]
            if u["UpgradeCode"] == code and not int(u["Attributes"]) & ONLY_DETECT]


def ice61_newer(package):
    current = package.property("ProductVersion")
    for u in removing_upgrades(package):
        if u["VersionMax"]:
            inclusive = int(u["Attributes"]) & MAX_INCLUSIVE
            newer = version(u["VersionMax"]) > version(current)
            if newer or (inclusive and version(u["VersionMax"]) == version(current)):
                yield u["VersionMax"], current


def ice61_no_maximum(package):
    for u in removing_upgrades(package):
        if not u["VersionMax"]:
            yield (package.property("ProductVersion"),)


def ice61_secure(package):
    secure = package.property("SecureCustomProperties").split(";")
    for u in package["Upgrade"]:
        if u["ActionProperty"] not in secure:
            yield (u["ActionProperty"],)


def ice61_uppercase(package):
    for u in package["Upgrade"]:
        if u["ActionProperty"] != u["ActionProperty"].upper():
            yield (u["ActionProperty"],)


def ice63_between(package):
    order = sorted((int(r["Sequence"]), r["Action"]) for r in package["InstallExecuteSequence"]
                   if r["Sequence"])
    actions = [a for _, a in order]
    if "RemoveExistingProducts" not in actions or "InstallInitialize" not in actions:
        return
    at, start = actions.index("RemoveExistingProducts"), actions.index("InstallInitialize")
    end = actions.index("InstallFinalize") if "InstallFinalize" in actions else len(actions)
    after_execute = actions[at - 1] in ("InstallExecute", "InstallExecuteAgain")
    if start + 1 < at < end and not after_execute:
        yield ()


def ice68_type(package):
    for a in package["CustomAction"]:
        if int(a["Type"]) & 0x3F not in BASE_TYPES:
            yield (a["Action"],)


def ice68_elevated(package):
    for a in package["CustomAction"]:
        kind = int(a["Type"])
        if kind & NO_IMPERSONATE and not kind & IN_SCRIPT:
            yield (a["Action"],)


def is_64bit(package):
    return re.match(r"(Intel64|x64|Arm64)[;,]", package.summary.get("Template", ""))


def ice80_component(package):
    if not is_64bit(package):
        for c in package["Component"]:
            if int(c["Attributes"]) & COMPONENT_64:
                yield (c["Component"],)


def ice80_directory(package):
    for c in package["Component"]:
        if not int(c["Attributes"]) & COMPONENT_64 and in_profile(package, c["Directory_"], SYSTEM_64):
            yield c["Component"], c["Directory_"]


def ice90_public(package):
    for s in package["Shortcut"]:
        d = s["Directory_"]
        if d == d.upper() and in_profile(package, d):
            yield (s["Shortcut"],)


def ice91_per_user(table, key):
    def find(package):
        components = package.by_key("Component")
        for row in package[table]:
            d = row["Directory_"] if table == "Shortcut" else components[row["Component_"]]["Directory_"]
            if in_profile(package, d, PER_USER_ONLY):
                yield row[key], target_path(package, d)
    return find


def ice64_profile_folders(package):
    removed = {r["DirProperty"] for r in package["RemoveFile"]}
    for d in package["Directory"]:
        name = d["Directory"]
        if name not in PROFILE and in_profile(package, name) and name not in removed:
            yield (name,)


def extracted(package):
    """The package's files as msiextract lays them out: {name: [paths]}."""
    where = os.path.join(package.work, "files")
    subprocess.run(["msiextract", "-C", where, package.path], capture_output=True)
    found = {}
    for folder, _, names in os.walk(where):
        for name in names:
            found.setdefault(name, []).append(os.path.join(folder, name))
    return found


def own_unversioned(package):
    found = extracted(package)
    for f in package["File"]:
        paths = [p for p in found.get(long_name(f["FileName"]), [])
                 if os.path.getsize(p) == int(f["FileSize"])]
        carried = file_version(paths[0]) if len(paths) == 1 else None
        if carried and not is_versioned(package, f):
            yield f["File"], carried[0]


def own_checksum(package):
    for f in package["File"]:
        if is_versioned(package, f) and not int(f["Attributes"] or 0) & FILE_CHECKSUM:
            yield (f["File"],)


def own_icon(package):
    for icon in package["Icon"]:
        data = package.stream("Icon", icon["Name"])
        if data[:4] != b"\0\0\1\0":
            yield icon["Name"], len(data)


Rule = namedtuple("Rule", "name message find")
RULES = [
    Rule("ICE03", "Invalid filename; Table: {0}, Column: {1}, Key(s): {2}", ice03_filenames),
    Rule("ICE09", "Component: {0} is a non-permanent system component", ice09_system),
    Rule("ICE18", "KeyPath for Component: '{0}' is Directory: '{1}'. The Directory/Component pair "
                  "must be listed in the CreateFolders table.", ice18_folders),
    Rule("ICE30", "The target file '{0}' is installed in '{1}' by two different components on an "
                  "LFN system: '{2}' and '{3}'. This breaks component reference counting.", ice30_twice),
    Rule("ICE38", "Component {0} installs to user profile. It must use a registry key under HKCU "
                  "as its KeyPath, not a file.", profile_key_paths("file")),
    Rule("ICE38", "Component {0} installs to user profile. It must use a registry key under HKCU "
                  "as its KeyPath. The KeyPath is currently NULL.", profile_key_paths("none")),
    Rule("ICE38", "Component {0} installs to user profile. It's KeyPath registry key must fall "
                  "under HKCU.", profile_key_paths("machine")),
    Rule("ICE43", "Component {0} has non-advertised shortcuts. It must use a registry key under "
                  "HKCU as its KeyPath, not a file.", shortcut_key_paths({"file"})),
    Rule("ICE43", "Component {0} has non-advertised shortcuts. It must use a registry key under "
                  "HKCU as its KeyPath. The KeyPath is currently null.", shortcut_key_paths({"none"})),
    Rule("ICE43", "Component {0} has non-advertised shortcuts. Its KeyPath registry key must fall "
                  "under HKCU.", shortcut_key_paths({"machine"})),
    Rule("ICE57", "Component '{0}' has both per-user and per-machine data with a per-machine "
                  "KeyPath.", mixed({"machine"}, {"user", "machine"})),
    Rule("ICE57", "Component '{0}' has both per-user and per-machine data with an HKCU Registry "
                  "KeyPath.", mixed({"hkcu"}, {"user", "machine"})),
    Rule("ICE57", "Component '{0}' has a registry entry that can be either per-user or "
                  "per-machine and a per-machine KeyPath.", mixed({"machine"}, {"either"})),
    Rule("ICE57", "Component '{0}' has both per-user data and a keypath that can be either "
                  "per-user or per-machine.", mixed({"hkmu"}, {"user"})),
    Rule("ICE60", "The file {0} is Versioned. It cannot be hashed", ice60_hashed),
    Rule("ICE60", "The file {0} is not a Font, and its version is not a companion file "
                  "reference. It should have a language specified in the Language column.",
         ice60_language),
    Rule("ICE61", "This product should remove only older versions of itself. The Maximum version "
                  "is not less than the current product. ({0} {1})", ice61_newer),
    Rule("ICE61", "This product should remove only older versions of itself. No Maximum version "
                  "was detected for the current product. ({0})", ice61_no_maximum),
    Rule("ICE61", "Upgrade.ActionProperty {0} must be added to the SecureCustomProperties "
                  "property.", ice61_secure),
    Rule("ICE61", "Upgrade.ActionProperty {0} must not contain lowercase letters.", ice61_uppercase),
    Rule("ICE63", "Some action falls between InstallInitialize and RemoveExistingProducts.",
         ice63_between),
    Rule("ICE64", "The directory {0} is in the user profile but is not listed in the RemoveFile "
                  "table.", ice64_profile_folders),
    Rule("ICE68", "Invalid custom action type for action '{0}'.", ice68_type),
    Rule("ICE68", "Even though custom action '{0}' is marked to be elevated (with attribute "
                  "msidbCustomActionTypeNoImpersonate), it will not be run with elevated "
                  "privileges because it's not deferred (with attribute "
                  "msidbCustomActionTypeInScript).", ice68_elevated),
    Rule("ICE80", "This package contains 64 bit component '{0}' but the Template Summary Property "
                  "does not contain Intel64, x64 or Arm64.", ice80_component),
    Rule("ICE80", "This 32BitComponent {0} uses 64BitDirectory {1}", ice80_directory),
    Rule("ICE90", "The shortcut '{0}' has a directory that is a public property (ALL CAPS) and is "
                  "under user profile directory. This results in a problem if the value of the "
                  "ALLUSERS property changes in the UI sequence.", ice90_public),
    Rule("ICE91", "The file '{0}' will be installed to the per user directory '{1}' that does not "
                  "vary based on ALLUSERS value. This file won't be copied to each user's profile "
                  "even if a per machine installation is desired.", ice91_per_user("File", "File")),
    Rule("ICE91", "The shortcut '{0}' will be installed to the per user directory '{1}' that does "
                  "not vary based on ALLUSERS value. This file won't be copied to each user's "
                  "profile even if a per machine installation is desired.",
         ice91_per_user("Shortcut", "Shortcut")),
    Rule("DRAVELO", "The file {0} carries version {1}, but its File row has no version: a repair "
                    "or an install keeps any other file found in its place.", own_unversioned),
    Rule("DRAVELO", "The versioned file {0} lacks the checksum bit (msidbFileAttributesChecksum): "
                    "a repair cannot see that it is corrupted.", own_checksum),
    Rule("DRAVELO", "The icon {0} is not an .ico ({1} bytes): Windows keeps a copy of every "
                    "icon of a package.", own_icon),
]


def faults(path):
    with tempfile.TemporaryDirectory() as work:
        package = Package(path, work)
        return [f"{rule.name}: {rule.message.format(*found)}"
                for rule in RULES for found in rule.find(package)]


def main(argv):
    if len(argv) != 2:
        sys.exit(__doc__.split("Usage: ")[1].strip())
    found = faults(argv[1])
    print("\n".join(found) if found else f"ice-check: {argv[1]} breaks none of {len(RULES)} rules")
    return 1 if found else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
