#!/usr/bin/env python3
"""Checks a Windows Installer package against Microsoft's validation (the ICE rules), for
Microsoft's own validator runs only on Windows. It reads the tables, streams and summary with
msidump and the files with msiextract (Debian's msitools), and prints one line for each fault:

    ICE04 error: File: dravelo.exe, Sequence: 9 Greater Than Max Allowed by Media Table.
    ICE82 warning: This action RemoveExistingProducts has duplicate sequence number 1400 ...
    ICE69 warning (allowed: REASON): ...

Each rule is one row of RULES: its ICE, its severity as Microsoft's page of the ICE gives it
(error, warning, or info: printed, and never a failure), its message in Microsoft's words ({0}, {1}… stand for the page's [1], [2]…),
and the function that finds the faults, whose first line says how it checks. ICE03 and ICE06
read the standard tables' _Validation rows from msi-validation.tsv beside this file, since wixl
writes no _Validation table. The ICEs that cannot apply to a package of this shape are rows of
NOT_APPLICABLE, each with the reason. The rows named DRAVELO are this project's own, where
Microsoft has no ICE: a file with a version resource recorded as versioned, with the checksum
bit and a right PE checksum, and the icon an .ico.

An error fails the package; so does a warning, unless a row of ALLOWED names it and says why
(docs/installer.md keeps the same reasons); such a warning is printed with its reason.

Exit status: 0 the package breaks no rule (allowed warnings aside); 1 it breaks one or more;
2 it cannot be checked: not a Windows Installer package (empty, truncated, a folder, another
kind of file), or a row that names a row its table lacks (ICE03 names it; the rules that follow
references are then not run), or a rule that could not read a row. A one-line message says why.

Usage: ice-check.py PACKAGE.msi
       ice-check.py --rules     the rule table (ICE, severity, checked how; not applicable, why)
"""
import os
import re
import struct
import subprocess
import sys
import tempfile
from collections import namedtuple

from exe_version import file_version

HERE = os.path.dirname(os.path.abspath(__file__))
VALIDATION = os.path.join(HERE, "msi-validation.tsv")
OLE_MAGIC = b"\xd0\xcf\x11\xe0\xa1\xb1\x1a\xe1"
TIMEOUT = 60  # seconds for one msidump or msiextract run

# Folders in a user's profile. Those after the blank line are the same for every user of a
# per-machine install (they follow ALLUSERS); the others are each user's own (ICE91).
PER_USER_ONLY = {"AppDataFolder", "FavoritesFolder", "NetHoodFolder", "PersonalFolder",
                 "PrintHoodFolder", "RecentFolder", "SendToFolder", "MyPicturesFolder",
                 "LocalAppDataFolder"}
PROFILE = PER_USER_ONLY | {"DesktopFolder", "ProgramMenuFolder", "StartMenuFolder",
                           "StartupFolder", "TemplateFolder"}
FOLDERS_64 = {"ProgramFiles64Folder", "System64Folder", "CommonFiles64Folder"}
FOLDERS_32 = {"ProgramFilesFolder", "SystemFolder", "CommonFilesFolder"}
SYSTEM = {"SystemFolder", "System16Folder", "System64Folder"}
# Component attributes, file attributes, custom action types, upgrade attributes.
SOURCE_ONLY, OPTIONAL, REGISTRY_KEY_PATH, PERMANENT = 0x1, 0x2, 0x4, 0x10
COMPONENT_64, UNINSTALL_ON_SUPERSEDENCE = 0x100, 0x400
FILE_CHECKSUM, FILE_NONCOMPRESSED, FILE_COMPRESSED = 0x400, 0x2000, 0x4000
IN_SCRIPT, NO_IMPERSONATE, SCRIPT_64 = 0x400, 0x800, 0x1000
BASE_TYPES = {1, 2, 5, 6, 7, 17, 18, 19, 21, 22, 23, 34, 35, 37, 38, 39, 50, 51, 53, 54}
ONLY_DETECT, MAX_INCLUSIVE = 0x2, 0x200
HKCR, HKCU, HKMU = 0, 1, -1
# Summary information property ids.
TEMPLATE, REVISION, PAGE_COUNT, WORD_COUNT = 7, 9, 14, 15
# The bits each bit-field column may set (ICE45); every other bit is reserved.
DEFINED_BITS = {("File", "Attributes"): 0x1 | 0x2 | 0x4 | 0x200 | 0x400 | 0x1000 | 0x2000 | 0x4000,
                ("Feature", "Attributes"): 0x3F,
                ("ServiceControl", "Event"): 0x1 | 0x2 | 0x8 | 0x10 | 0x20 | 0x80}

SEQUENCES = ["InstallExecuteSequence", "InstallUISequence", "AdminExecuteSequence",
             "AdminUISequence", "AdvtExecuteSequence"]
EXECUTE_SEQUENCES = ["InstallExecuteSequence", "AdminExecuteSequence", "AdvtExecuteSequence"]
UI_SEQUENCES = ["InstallUISequence", "AdminUISequence"]
# Actions that write the installation script: they belong between InstallValidate and
# InstallFinalize (ICE27) and never in a user interface sequence (ICE26).
SCRIPT_ACTIONS = {
    "AllocateRegistrySpace", "BindImage", "CreateFolders", "CreateShortcuts", "DeleteServices",
    "DuplicateFiles", "InstallAdminPackage", "InstallFiles", "InstallODBC", "InstallServices",
    "InstallSFPCatalogFile", "MoveFiles", "MsiPublishAssemblies", "MsiUnpublishAssemblies",
    "PatchFiles", "ProcessComponents", "PublishComponents", "PublishFeatures", "PublishProduct",
    "RegisterClassInfo", "RegisterComPlus", "RegisterExtensionInfo", "RegisterFonts",
    "RegisterMIMEInfo", "RegisterProduct", "RegisterProgIdInfo", "RegisterTypeLibraries",
    "RegisterUser", "RemoveDuplicateFiles", "RemoveEnvironmentStrings", "RemoveFiles",
    "RemoveFolders", "RemoveIniValues", "RemoveODBC", "RemoveRegistryValues", "RemoveShortcuts",
    "SelfRegModules", "SelfUnregModules", "StartServices", "StopServices", "UnpublishComponents",
    "UnpublishFeatures", "UnregisterClassInfo", "UnregisterComPlus", "UnregisterExtensionInfo",
    "UnregisterFonts", "UnregisterMIMEInfo", "UnregisterProgIdInfo", "UnregisterTypeLibraries",
    "WriteEnvironmentStrings", "WriteIniValues", "WriteRegistryValues", "MsiConfigureServices",
}
STANDARD_ACTIONS = SCRIPT_ACTIONS | {
    "ADMIN", "ADVERTISE", "AppSearch", "CCPSearch", "CostFinalize", "CostInitialize",
    "DisableRollback", "ExecuteAction", "FileCost", "FindRelatedProducts", "ForceReboot",
    "INSTALL", "InstallExecute", "InstallExecuteAgain", "InstallFinalize", "InstallInitialize",
    "InstallValidate", "IsolateComponents", "LaunchConditions", "MigrateFeatureStates",
    "MsiUnpublishAssemblies", "ProcessComponents", "RegisterComPlus", "RemoveExistingProducts",
    "ResolveSource", "RMCCPSearch", "ScheduleReboot", "SequenceNumber", "SetODBCFolders",
    "ValidateProductID", "MsiConfigureServices",
}
SEARCH_ACTIONS = {"AppSearch", "CCPSearch", "RMCCPSearch"}
# ICE27's order within a sequence table: (action, the action it must come after).
ORDER = [("FileCost", "CostInitialize"), ("CostFinalize", "FileCost"),
         ("CostFinalize", "CostInitialize"), ("MigrateFeatureStates", "CostFinalize"),
         ("InstallValidate", "CostFinalize"), ("InstallInitialize", "InstallValidate"),
         ("InstallFinalize", "InstallInitialize"), ("InstallFiles", "RemoveFiles"),
         ("CreateShortcuts", "RemoveShortcuts"), ("CreateShortcuts", "InstallFiles"),
         ("WriteRegistryValues", "RemoveRegistryValues"), ("RegisterProduct", "RegisterUser"),
         ("PublishProduct", "PublishFeatures"), ("PublishFeatures", "UnpublishFeatures")]
# ICE26 and ICE84: actions each sequence table must have, and those it must not.
REQUIRED = {"InstallExecuteSequence": ["CostInitialize", "FileCost", "CostFinalize",
                                       "InstallValidate", "InstallInitialize", "InstallFinalize"],
            "AdminExecuteSequence": ["CostInitialize", "FileCost", "CostFinalize",
                                     "InstallValidate", "InstallInitialize", "InstallFinalize"],
            "InstallUISequence": ["CostInitialize", "FileCost", "CostFinalize", "ExecuteAction"],
            "AdminUISequence": ["CostInitialize", "FileCost", "CostFinalize", "ExecuteAction"]}
UNCONDITIONAL = ["CostInitialize", "CostFinalize", "FileCost", "InstallValidate",
                 "InstallInitialize", "InstallFinalize", "ProcessComponents", "PublishFeatures",
                 "PublishProduct", "RegisterProduct", "UnpublishFeatures"]
# Properties a package must not author (ICE87), and names the installer keeps for itself, which
# no folder may take (ICE99; the public and private properties of Windows Installer's list).
COMMAND_LINE_ONLY = ["ADDLOCAL", "REMOVE", "ADDSOURCE", "ADDDEFAULT", "REINSTALL", "ADVERTISE",
                     "COMPADDLOCAL", "COMPADDSOURCE", "FILEADDLOCAL", "FILEADDSOURCE",
                     "FILEADDDEFAULT"]
RESERVED_PROPERTIES = set(COMMAND_LINE_ONLY) | {
    "ACTION", "AdminUser", "ALLUSERS", "ARPINSTALLLOCATION", "ARPPRODUCTICON", "ARPCOMMENTS",
    "ARPNOMODIFY", "CustomActionData", "COMPANYNAME", "Date", "DATABASE", "Installed",
    "INSTALLLEVEL", "LIMITUI", "Manufacturer", "MsiNTProductType", "OriginalDatabase",
    "Privileged", "ProductCode", "ProductLanguage", "ProductName", "ProductVersion",
    "REBOOT", "REINSTALLMODE", "ROOTDRIVE", "SecureCustomProperties", "SourceDir", "Time",
    "TRANSFORMS", "UpgradeCode", "UserLanguageID", "USERNAME", "VersionNT", "VersionNT64",
    "WindowsBuild", "Windows9X",
}
# Codes of Windows Installer SDK samples that ICE73's page names.
SDK_CODES = [("ProductCode", r"\{80F7E030-A751-11D2-A7D4-006097C99860\}", "orca.msi 1.0"),
             ("Package Code", r"\{000C1101-0000-0000-C000-000000000047\}", "msispy.msi 1.0"),
             ("Upgrade Code", r"\{8FC7....-88A0-4B41-82B8-8905D4AA904C\}", "1.1")]


class Unreadable(Exception):
    """The package cannot be checked: the message says why."""


class Broken(Exception):
    """A rule met a row it cannot follow."""


def run(args, cwd):
    try:
        return subprocess.run(args, capture_output=True, text=True, errors="replace", cwd=cwd,
                              timeout=TIMEOUT)
    except (OSError, subprocess.TimeoutExpired) as e:
        raise Unreadable(f"{args[0]} {args[1]}: {e}")


Table = namedtuple("Table", "columns types keys rows")


class Package:
    """The package's tables ({name: Table}, each row a dict by column name; an empty text is a
    null), its streams (a binary column's data is the stream TABLE.KEY) and its summary
    information ({property id: text}), as msidump writes them."""

    def __init__(self, path, work):
        self.path = os.path.abspath(path)
        self.dump = os.path.join(work, "dump")
        if os.path.isdir(self.path):
            raise Unreadable("it is a folder, not a Windows Installer package")
        try:
            with open(self.path, "rb") as f:
                head = f.read(len(OLE_MAGIC))
        except OSError as e:
            raise Unreadable(e.strerror)
        if head != OLE_MAGIC:
            raise Unreadable("not a Windows Installer package (no compound file header)"
                             if head else "it is empty")
        os.mkdir(self.dump)
        done = run(["msidump", "--tables", "--streams", "--directory", self.dump, self.path], work)
        if done.returncode != 0 or "CRITICAL" in done.stderr:
            message = [l for l in done.stderr.splitlines() if l.strip()]
            raise Unreadable(f"msidump cannot read it: "
                             f"{message[-1].strip() if message else 'exit status %d' % done.returncode}")
        try:
            self.tables = {}
            for name in sorted(os.listdir(self.dump)):
                if name.endswith(".idt") and not name.startswith("_"):
                    self.tables[name[:-4]] = self.read_table(name[:-4])
            summary = self.read_table("_SummaryInformation")
            self.summary = {int(r["PropertyId"]): r["Value"] for r in summary.rows}
        except (OSError, ValueError, KeyError) as e:
            raise Unreadable(f"msidump's tables cannot be read: {e}")

    def read_table(self, name):
        # Texts are in the package's code page; only their ASCII parts matter to the rules.
        with open(os.path.join(self.dump, f"{name}.idt"), encoding="utf-8", errors="replace") as f:
            lines = f.read().replace("\r", "").split("\n")
        if len(lines) < 3:
            raise Unreadable(f"msidump gives no table {name}")
        columns, types, keys = lines[0].split("\t"), lines[1].split("\t"), lines[2].split("\t")[1:]
        rows = []
        for line in lines[3:]:
            if line:
                values = line.split("\t")
                if len(values) != len(columns):
                    raise Unreadable(f"table {name} has a row of {len(values)} columns, not {len(columns)}")
                rows.append(dict(zip(columns, values)))
        return Table(columns, dict(zip(columns, types)), keys, rows)

    def __getitem__(self, table):
        return self.tables[table].rows if table in self.tables else []

    def key_of(self, table, row):
        return ".".join(row[k] for k in self.tables[table].keys)

    def stream(self, table, name):
        """A binary column's data: the stream TABLE.NAME."""
        with open(os.path.join(self.dump, "_Streams", f"{table}.{name}"), "rb") as f:
            return f.read()

    def property(self, name):
        return next((row["Value"] for row in self["Property"] if row["Property"] == name), "")

    def by_key(self, table):
        return {row[next(iter(row))]: row for row in self[table]}

    def get(self, table, key):
        """The row of TABLE whose first column is KEY; Broken if there is none."""
        row = self.by_key(table).get(key)
        if row is None:
            raise Broken(f"no {table} row {key}")
        return row


def number(text, default=0):
    return int(text) if text not in ("", None) else default


# --- the _Validation rows and the column data types -----------------------------------------

Validation = namedtuple("Validation", "table column nullable min max key_table key_column "
                                      "category set")


def load_validation():
    rows = {}
    with open(VALIDATION, encoding="utf-8") as f:
        for n, line in enumerate(f, 1):
            line = line.rstrip("\n")
            if not line or line.startswith("#"):
                continue
            fields = line.split("\t")
            if len(fields) != 9:
                raise Unreadable(f"{VALIDATION}:{n}: {len(fields)} fields, not 9")
            v = Validation(*fields)
            rows[(v.table, v.column)] = v
    return rows


IDENTIFIER = re.compile(r"[A-Za-z_][A-Za-z0-9_.]*")
GUID = re.compile(r"\{[0-9A-F]{8}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{4}-[0-9A-F]{12}\}")
SHORT = re.compile(r'([^\\?|><:/*"+,;=\[\]. ]+)(\.[^\\?|><:/*"+,;=\[\]. ]+)?')
SHORT_WILD = re.compile(r'([^\\|><:/"+,;=\[\]. ]+)(\.[^\\|><:/"+,;=\[\]. ]+)?')
LONG_BAD = re.compile(r'[\\?|><:/*"]')
LONG_BAD_WILD = re.compile(r'[\\|><:/"]')
PATH_BAD = re.compile(r'[<>"|?*]')


def valid_short(name, pattern=SHORT):
    """8.3: at most 8 bytes, a dot and 3 bytes (in the package's code page), no blank."""
    match = pattern.fullmatch(name)
    size = lambda part: len((part or "").encode("cp936", "replace"))
    return bool(match) and size(match[1]) <= 8 and size(match[2]) <= 4


def valid_filename(value, short=SHORT, bad=LONG_BAD):
    """Windows Installer's Filename type: a short name, or SHORT|long."""
    parts = value.split("|")
    if len(parts) > 2 or not valid_short(parts[0], short):
        return False
    return len(parts) == 1 or (bool(parts[1]) and not bad.search(parts[1])
                               and parts[1] == parts[1].strip(" .") and len(parts[1]) <= 255)


def valid_formatted(value):
    """Brackets and braces that open and close in order ([\\x] is an escaped character)."""
    stack, i = [], 0
    while i < len(value):
        c = value[i]
        if value.startswith("[\\", i) and value[i + 3:i + 4] == "]":
            i += 4
            continue
        if c in "[{":
            stack.append(c)
        elif c in "]}":
            if not stack or stack.pop() != {"]": "[", "}": "{"}[c]:
                return False
        i += 1
    return not stack


def valid_version(value):
    parts = value.split(".")
    return 1 <= len(parts) <= 4 and all(p.isdigit() and int(p) <= 65535 for p in parts)


def valid_language(value):
    return all(p.strip().isdigit() and int(p) <= 65535 for p in value.split(","))


def valid_path(value):
    return valid_formatted(value) and not PATH_BAD.search(re.sub(r"\[[^\]]*\]", "", value))


def valid_default_dir(value):
    parts = value.split(":")
    return len(parts) <= 2 and all(p in (".", "SourceDir", "SOURCEDIR") or valid_filename(p)
                                   for p in parts)


def valid_cabinet(value):
    if value.startswith("#"):
        return bool(IDENTIFIER.fullmatch(value[1:]))
    return valid_filename(value) or (not LONG_BAD.search(value) and value == value.strip(" ."))


CATEGORIES = {
    "Text": (lambda v: True, None),
    "UpperCase": (lambda v: v == v.upper(), "All UPPER case required"),
    "LowerCase": (lambda v: v == v.lower(), "All lower case required"),
    "Identifier": (lambda v: bool(IDENTIFIER.fullmatch(v)), "Invalid identifier"),
    "Property": (lambda v: bool(IDENTIFIER.fullmatch(v.removeprefix("%"))), "Invalid property string"),
    "Filename": (valid_filename, "Invalid Filename"),
    "WildCardFilename": (lambda v: valid_filename(v, SHORT_WILD, LONG_BAD_WILD),
                         "Invalid file name/usage of wildcards"),
    "Path": (valid_path, "Invalid full path"),
    "Paths": (lambda v: all(valid_path(p) for p in v.split(";")), "Invalid full path"),
    "AnyPath": (lambda v: valid_path(v) or valid_filename(v), "Invalid full path"),
    "DefaultDir": (valid_default_dir, "Invalid DefaultDir string"),
    "RegPath": (lambda v: valid_formatted(v) and not v.startswith("\\"), "Invalid registry path"),
    "Formatted": (valid_formatted, "Invalid format string"),
    "FormattedSDDLText": (valid_formatted, "Invalid format string"),
    "KeyFormatted": (valid_formatted, "Invalid format string"),
    "Template": (valid_formatted, "Invalid template string"),
    "Condition": (lambda v: condition_refs(v) is not None, "Bad conditional string"),
    "GUID": (lambda v: bool(GUID.fullmatch(v)), "Invalid GUID string"),
    "Version": (valid_version, "Invalid version string"),
    "Language": (valid_language, "Invalid Language Id"),
    "Binary": (lambda v: True, None),
    "CustomSource": (lambda v: bool(IDENTIFIER.fullmatch(v)), "Bad CustomSource data"),
    "Cabinet": (valid_cabinet, "Bad cabinet syntax/name"),
    "Shortcut": (lambda v: bool(IDENTIFIER.fullmatch(v)) or ("[" in v and valid_formatted(v)),
                 "Bad shortcut target"),
    "": (lambda v: True, None),
}

# Conditional Statement Syntax: values, comparisons, Not, And, Or, Xor, Eqv, Imp, parentheses.
TOKEN = re.compile(r'\s*(?:(?P<string>"[^"]*")|(?P<number>-?\d+)|(?P<op>~?(?:>=|<=|<>|><|>>|<<|=|<|>))'
                   r'|(?P<paren>[()])|(?P<name>[%$?&!]?[A-Za-z_][A-Za-z0-9_.]*))')
LOGICAL = {"NOT", "AND", "OR", "XOR", "EQV", "IMP"}


def condition_refs(text):
    """The names a condition reads ([(prefix, name)], prefix '' for a property, or one of
    % $ ? & !), or None when it is not a conditional statement."""
    tokens, at = [], 0
    while at < len(text):
        if not text[at:].strip():
            break
        match = TOKEN.match(text, at)
        if not match:
            return None
        kind = match.lastgroup
        value = match[kind]
        if kind == "name" and value.upper() in LOGICAL:
            kind = value.upper()
        tokens.append((kind, value))
        at = match.end()
    if not tokens:
        return []
    refs, position = [], [0]

    def peek():
        return tokens[position[0]][0] if position[0] < len(tokens) else None

    def take():
        position[0] += 1
        return tokens[position[0] - 1]

    def value():
        kind, text = take() if peek() in ("string", "number", "name") else (None, None)
        if kind is None:
            raise ValueError
        if kind == "name":
            prefix = text[0] if text[0] in "%$?&!" else ""
            refs.append((prefix, text[len(prefix):]))

    def term():
        if peek() == "NOT":
            take()
            return term()
        if peek() == "paren" and tokens[position[0]][1] == "(":
            take()
            expression()
            if peek() != "paren" or take()[1] != ")":
                raise ValueError
            return
        value()
        if peek() == "op":
            take()
            value()

    def expression():
        term()
        while peek() in ("AND", "OR", "XOR", "EQV", "IMP"):
            take()
            term()

    try:
        expression()
    except (ValueError, IndexError):
        return None
    return refs if position[0] == len(tokens) else None


# --- what the rules share --------------------------------------------------------------------

def parents(package, directory):
    """The directory and every directory above it."""
    table, seen = package.by_key("Directory"), set()
    while directory and directory not in seen:
        seen.add(directory)
        yield directory
        directory = table.get(directory, {}).get("Directory_Parent")


def in_profile(package, directory, folders=PROFILE):
    return any(d in folders for d in parents(package, directory))


def long_name(name):
    return name.split("|")[-1]


def short_name(name):
    return name.split("|")[0]


def target_path(package, directory, name=long_name):
    """Where a directory resolves to, without evaluating properties: a system folder's name,
    then the target names below it."""
    names = []
    for d in parents(package, directory):
        row = package.get("Directory", d)
        if d in PROFILE | SYSTEM | {"ProgramFilesFolder", "TARGETDIR"} or not row["Directory_Parent"]:
            names.append(d)
            break
        part = name(row["DefaultDir"].split(":")[0])
        if part != ".":
            names.append(part)
    return "\\".join(reversed(names))


def key_path(package, component):
    """What a component's key path is: "file", "none", "hkcu", "hkmu" or "machine" (registry),
    or "missing" (no Registry row of that name: ICE02 and ICE03 name it)."""
    if not component["KeyPath"]:
        return "none"
    if not number(component["Attributes"]) & REGISTRY_KEY_PATH:
        return "file"
    entry = package.by_key("Registry").get(component["KeyPath"])
    if entry is None:
        return "missing"
    return {HKCU: "hkcu", HKMU: "hkmu"}.get(number(entry["Root"]), "machine")


def data_of(package, component):
    """Whose data a component holds: a set of "user", "machine" and "either"."""
    name = component["Component"]
    user_dir = in_profile(package, component["Directory_"])
    kinds = set()
    if any(f["Component_"] == name for f in package["File"]):
        kinds.add("user" if user_dir else "machine")
    for entry in package["Registry"]:
        if entry["Component_"] == name:
            kinds.add({HKCU: "user", HKMU: "either"}.get(number(entry["Root"]), "machine"))
    for shortcut in non_advertised(package):
        if shortcut["Component_"] == name:
            kinds.add("user" if in_profile(package, shortcut["Directory_"]) else "machine")
    return kinds


def non_advertised(package):
    features = package.by_key("Feature")
    return [s for s in package["Shortcut"] if s["Target"] not in features]


def advertised(package):
    features = package.by_key("Feature")
    return [s for s in package["Shortcut"] if s["Target"] in features]


def version(text):
    return tuple(int(n) for n in text.split("."))[:3]


def product_version(text):
    """A ProductVersion: major.minor.build, at most 255.255.65535 (a fourth field is allowed and
    ignored)."""
    parts = text.split(".")
    limits = (255, 255, 65535, 65535)
    return (1 <= len(parts) <= 4 and all(p.isdigit() for p in parts)
            and all(int(p) <= limit for p, limit in zip(parts, limits)))


def is_versioned(package, file):
    """A version that is not a companion file's reference (the key of another File row)."""
    return bool(file["Version"]) and file["Version"] not in package.by_key("File")


def features_of(package, component):
    return {r["Feature_"] for r in package["FeatureComponents"] if r["Component_"] == component}


def sequence(package, table):
    """The table's actions in the order they run: [(sequence, action, condition)], without the
    actions that have no sequence number or a negative one (those run on an exit code)."""
    return sorted((number(r["Sequence"]), r["Action"], r["Condition"]) for r in package[table]
                  if r["Sequence"] and number(r["Sequence"]) > 0)


def at(package, table):
    return {a: s for s, a, _ in sequence(package, table)}


def template(package):
    """The Template summary property: (platform, [languages])."""
    platform, _, languages = package.summary.get(TEMPLATE, "").partition(";")
    return platform, [l for l in languages.split(",") if l]


def is_64bit(package):
    return template(package)[0] in ("Intel64", "x64", "Arm64")


def columns_of(package, validation, categories):
    """(table, column) of each column of the package whose category is one of CATEGORIES."""
    for (table, column), v in validation.items():
        if v.category in categories and table in package.tables and column in package.tables[table].columns:
            yield table, column


# --- the rules ------------------------------------------------------------------------------

def ice02(kind):
    def find(package):
        """A component's key path file or registry row belongs to that component."""
        table = "Registry" if kind == "Registry" else "File"
        rows = package.by_key(table)
        for c in package["Component"]:
            registry = bool(number(c["Attributes"]) & REGISTRY_KEY_PATH)
            if not c["KeyPath"] or registry != (kind == "Registry"):
                continue
            owner = rows.get(c["KeyPath"], {}).get("Component_", "")
            if owner != c["Component"]:
                yield c["KeyPath"], c["Component"], owner
    return find


def ice03_rows(validation):
    def find(package):
        """Every column of every table against its _Validation row (msi-validation.tsv): a row
        for each column, nullability, type and length, MinValue and MaxValue, Set, category
        (Column Data Types), foreign keys (KeyTable, KeyColumn), and duplicate primary keys."""
        for name, table in sorted(package.tables.items()):
            keys_seen = set()
            for row in table.rows:
                key = package.key_of(name, row)
                primary = tuple(row[k] for k in table.keys)
                if primary in keys_seen:
                    yield "Duplicate Primary Key", name, table.keys[0], key
                keys_seen.add(primary)
                for column in table.columns:
                    v = validation.get((name, column))
                    if v is None:
                        yield "Missing data in _Validation table or old Database", name, column, key
                        continue
                    for message in column_faults(package, v, table.types[column], row[column]):
                        yield message, name, column, key
    return find


def column_faults(package, v, kind, value):
    if value == "":
        if v.nullable != "Y":
            yield "Not A Nullable Column"
        return
    size = int(kind[1:] or 0)
    if kind[0] in "iI":
        n = int(value)
        if v.min and n < int(v.min):
            yield "Value below MinValue"
        if v.max and n > int(v.max):
            yield "Value exceeds MaxValue"
    elif kind[0] in "sSlL" and size and len(value) > size:
        yield "String overflow (greater than length permitted in column)"
    if v.set and value not in v.set.split(";"):
        yield "Value not a member of the set"
    if v.category not in CATEGORIES:
        yield "_Validation table: Invalid category string"
        return
    valid, message = CATEGORIES[v.category]
    # A File row's Version is a version, or the key of its companion file.
    companion = v.category == "Version" and v.key_table and any(
        value in package.by_key(t) for t in v.key_table.split(";"))
    if kind[0] in "sSlL" and not valid(value) and not companion:
        yield message
    if v.key_table and v.category != "Version":
        tables = [t for t in v.key_table.split(";") if t in package.tables]
        column = int(v.key_column or 1) - 1
        if not any(column < len(package.tables[t].columns)
                   and value in {r[package.tables[t].columns[column]] for r in package[t]}
                   for t in tables):
            yield "Not A Valid Foreign Key"


def ice04(package):
    """Each file's Sequence is at most the greatest LastSequence of the Media table."""
    last = max((number(m["LastSequence"]) for m in package["Media"]), default=0)
    for f in package["File"]:
        if number(f["Sequence"]) > last:
            yield f["File"], f["Sequence"]


def ice05(package):
    """The Property table has ProductName, ProductLanguage, ProductVersion, ProductCode and
    Manufacturer; the Directory table has TARGETDIR."""
    for name in ("ProductName", "ProductLanguage", "ProductVersion", "ProductCode", "Manufacturer"):
        if not package.property(name):
            yield name, "Property"
    if package["Directory"] and "TARGETDIR" not in package.by_key("Directory"):
        yield "TARGETDIR", "Directory"


def ice06(validation):
    def find(package):
        """Every column that a _Validation row names is in its table."""
        for (table, column) in validation:
            if table in package.tables and column not in package.tables[table].columns:
                yield column, table
    return find


def ice07(package):
    """A font's file is installed to FontsFolder."""
    files, components = package.by_key("File"), package.by_key("Component")
    for font in package["Font"]:
        directory = components[files[font["File_"]]["Component_"]]["Directory_"]
        if directory != "FontsFolder":
            yield font["FontTitle"] or font["File_"], directory


def ice08(package):
    """No two components share a ComponentId."""
    seen = {}
    for c in package["Component"]:
        guid = c["ComponentId"]
        if guid and guid.upper() in seen:
            yield c["Component"], guid
        seen.setdefault(guid.upper(), c["Component"])


def ice09(package):
    """A component in SystemFolder (or System16Folder, System64Folder) is permanent."""
    for c in package["Component"]:
        if c["Directory_"] in SYSTEM and not number(c["Attributes"]) & PERMANENT:
            yield (c["Component"],)


def ice12(package):
    """Type 35 actions come after CostFinalize; type 51 actions that set a folder come before it;
    a type 35 action's folder is in the Directory table."""
    directories = package.by_key("Directory")
    for a in package["CustomAction"]:
        kind = number(a["Type"]) & 0x3F
        if kind == 35 and a["Source"] not in directories:
            yield a["Action"], f"Folder '{a['Source']}' not found in Directory table"
        if kind not in (35, 51) or (kind == 51 and a["Source"] not in directories):
            continue
        for table in SEQUENCES:
            places = at(package, table)
            if a["Action"] not in places:
                continue
            finalize = places.get("CostFinalize")
            if finalize is None:
                yield a["Action"], f"CostFinalize is missing from the {table} table"
            elif kind == 35 and places[a["Action"]] < finalize:
                yield a["Action"], (f"Sequence '{places[a['Action']]}' comes before CostFinalize in "
                                    f"the {table} table. It must come after (CF@{finalize})")
            elif kind == 51 and places[a["Action"]] > finalize:
                yield a["Action"], (f"Sequence '{places[a['Action']]}' comes after CostFinalize in "
                                    f"the {table} table. It must come before (CF@{finalize})")


def ice10(package):
    """A feature does not disallow advertising where its parent favors it (the reverse is
    allowed)."""
    features = package.by_key("Feature")
    for f in package["Feature"]:
        parent = features.get(f["Feature_Parent"])
        if parent and f["Feature_Parent"] != f["Feature"]:
            mine, theirs = number(f["Attributes"]), number(parent["Attributes"])
            if mine & 0x8 and theirs & 0x4:
                yield f["Feature"], parent["Feature"]


def ice14(kind):
    def find(package):
        """A root feature does not follow its parent; no feature is its own parent."""
        for f in package["Feature"]:
            if kind == "self" and f["Feature_Parent"] == f["Feature"]:
                yield (f["Feature"],)
            if kind == "root" and not f["Feature_Parent"] and number(f["Attributes"]) & 0x2:
                yield (f["Feature"],)
    return find


def ice16(package):
    """ProductName is at most 63 characters long."""
    name = package.property("ProductName")
    if len(name) > 63:
        yield name, len(name)


def ice18(package):
    """A component whose key path is its folder (KeyPath null) creates it (CreateFolder)."""
    created = {(r["Directory_"], r["Component_"]) for r in package["CreateFolder"]}
    for c in package["Component"]:
        if (not c["KeyPath"] and not any(f["Component_"] == c["Component"] for f in package["File"])
                and (c["Directory_"], c["Component"]) not in created):
            yield c["Component"], c["Directory_"]


def ice19(kind):
    def find(package):
        """An advertised shortcut's component has a ComponentId, and no registry value as its
        key path."""
        for s in advertised(package):
            c = package.get("Component", s["Component_"])
            if kind == "guid" and not c["ComponentId"]:
                yield s["Shortcut"], c["Component"]
            if kind == "registry" and number(c["Attributes"]) & REGISTRY_KEY_PATH:
                yield s["Shortcut"], c["Component"], c["Attributes"]
    return find


def ice21(package):
    """Every component belongs to a feature (FeatureComponents)."""
    mapped = {r["Component_"] for r in package["FeatureComponents"]}
    for c in package["Component"]:
        if c["Component"] not in mapped:
            yield (c["Component"],)


def ice24(package):
    """ProductCode is a GUID, ProductVersion a product version, ProductLanguage a language."""
    code, version_, language = (package.property(p) for p in
                                ("ProductCode", "ProductVersion", "ProductLanguage"))
    if code and not GUID.fullmatch(code):
        yield "ProductCode", code, "is not a valid Product Code GUID"
    if version_ and not product_version(version_):
        yield "ProductVersion", version_, "is an invalid version string"
    if language and not (language.isdigit() and int(language) <= 65535):
        yield "ProductLanguage", language, "is not a valid language id"


def ice26(prohibited):
    def find(package):
        """Each sequence table has the actions it needs (CostInitialize, FileCost, CostFinalize,
        and InstallValidate, InstallInitialize, InstallFinalize or ExecuteAction), and none it
        must not have (script actions in a user interface sequence, ExecuteAction in an execute
        sequence)."""
        for table, needed in REQUIRED.items():
            if table not in package.tables:
                continue
            actions = {r["Action"] for r in package[table]}
            if prohibited:
                banned = SCRIPT_ACTIONS | {"InstallInitialize", "InstallFinalize", "InstallValidate",
                                           "RemoveExistingProducts"} \
                    if table in UI_SEQUENCES else {"ExecuteAction"}
                for action in sorted(actions & banned):
                    yield action, table
            else:
                for action in needed:
                    if action not in actions:
                        yield action, table
    return find


def ice27(kind):
    def find(package):
        """Every action of a sequence table is a standard action, a custom action or a dialog;
        search actions come before CostInitialize and script actions between InstallValidate and
        InstallFinalize, which is there if and only if script actions are; the actions that
        depend on others come after them."""
        custom = package.by_key("CustomAction")
        dialogs = package.by_key("Dialog")
        for table in SEQUENCES:
            order = sequence(package, table)
            places = {a: s for s, a, _ in order}
            if kind == "unknown":
                for r in package[table]:
                    if r["Action"] not in STANDARD_ACTIONS | set(custom) | set(dialogs):
                        yield r["Action"], table
            elif kind == "place":
                for s, action, _ in order:
                    section = place(places, s)
                    if action in SEARCH_ACTIONS and section != "Search":
                        yield action, table, section, "Search"
                    if action in SCRIPT_ACTIONS and section not in ("Execution",):
                        yield action, table, section, "Execution"
            elif kind == "after":
                for action, before in ORDER:
                    if action in places and before in places and places[action] < places[before]:
                        yield action, table, before
            elif kind == "finalize-missing":
                script = any(a in SCRIPT_ACTIONS for a in places) and table in EXECUTE_SEQUENCES
                if script and "InstallFinalize" not in places:
                    yield (table,)
            elif kind == "finalize-alone":
                script = any(a in SCRIPT_ACTIONS for a in places)
                if "InstallFinalize" in places and not script:
                    yield (table,)
    return find


def place(places, s):
    """Which section of a sequence table a sequence number lies in (ICE27): Search up to
    CostInitialize, Costing to CostFinalize, Selection to InstallValidate, Execution to
    InstallFinalize, PostExecution after it. A bound the table lacks is never reached."""
    end = lambda action: places.get(action, float("inf"))
    if s < end("CostInitialize"):
        return "Search"
    if s <= end("CostFinalize"):
        return "Costing"
    if s < end("InstallValidate"):
        return "Selection"
    if s <= end("InstallFinalize"):
        return "Execution"
    return "PostExecution"


def ice29(package):
    """Stream names (TABLE.KEY of a binary column) stay different when cut to 62 characters."""
    seen = {}
    for table in ("Binary", "Icon"):
        for row in package[table]:
            name = f"{table}.{row['Name']}"
            other = seen.setdefault(name[:62], name)
            if other != name:
                yield name, other


def ice30(kind):
    def find(package):
        """No two components install a file of the same long name (LFN) or short name (SFN) to
        the same folder."""
        seen = {}
        name = long_name if kind == "LFN" else short_name
        for f in package["File"]:
            folder = target_path(package, package.get("Component", f["Component_"])["Directory_"], name)
            target = (folder.lower(), name(f["FileName"]).lower())
            other = seen.setdefault(target, f["Component_"])
            if other != f["Component_"]:
                yield name(f["FileName"]), folder, other, f["Component_"]
    return find


def ice32(validation):
    def find(package):
        """A foreign key column has the type and size of the key it names."""
        for (table, column), v in sorted(validation.items()):
            if not v.key_table or table not in package.tables or column not in package.tables[table].types:
                continue
            mine = package.tables[table].types[column]
            for other in v.key_table.split(";"):
                if other not in package.tables:
                    continue
                columns = package.tables[other].columns
                index = int(v.key_column or 1) - 1
                if index >= len(columns):
                    continue
                theirs = package.tables[other].types[columns[index]]
                norm = lambda t: ("s" if t[0] in "sSlL" else "i") + t[1:]
                if norm(mine) != norm(theirs):
                    yield table, column, mine, other, columns[index], theirs
    return find


def ice35(severity):
    def find(package):
        """A component whose files come from a cabinet is not run from source only (an error for
        a schema below 200, a warning from 200), nor optional (a warning below 200)."""
        compressed = number(package.summary.get(WORD_COUNT, "0")) & 0x2
        modern = number(package.summary.get(PAGE_COUNT, "0")) >= 200
        for f in package["File"]:
            attributes = number(f["Attributes"])
            in_cabinet = (compressed and not attributes & FILE_NONCOMPRESSED) or attributes & FILE_COMPRESSED
            c = package.get("Component", f["Component_"])
            run_from = number(c["Attributes"]) & 0x3
            if in_cabinet and run_from == SOURCE_ONLY and (severity == "error") != modern:
                yield c["Component"], f["File"], "Run From Source only"
            if in_cabinet and run_from == OPTIONAL and severity == "warning" and not modern:
                yield c["Component"], f["File"], "Run From Source"
    return find


def ice36(package):
    """Every icon is used by ARPPRODUCTICON or a Class, ProgId or Shortcut row."""
    used = {package.property("ARPPRODUCTICON")}
    for table in ("Class", "ProgId", "Shortcut"):
        used |= {r.get("Icon_", "") for r in package[table]}
    for icon in package["Icon"]:
        if icon["Name"] not in used:
            yield (icon["Name"],)


def profile_key_paths(kind):
    def find(package):
        """A component in the user's profile has an HKCU registry value as its key path."""
        for c in package["Component"]:
            if in_profile(package, c["Directory_"]) and key_path(package, c) == kind:
                yield (c["Component"],)
    return find


def ice39(package):
    """The summary's Template is PLATFORM;LANGUAGES, its revision number a GUID, its page count
    and word count numbers."""
    platform, languages = template(package)
    if platform not in ("Intel", "Intel64", "x64", "Arm64", "Arm", "") or not languages \
            or not all(valid_language(l) for l in languages):
        yield "Template", package.summary.get(TEMPLATE, "")
    revision = package.summary.get(REVISION, "")
    if not GUID.fullmatch(revision):
        yield "Revision Number", revision
    for pid, label in ((PAGE_COUNT, "Page Count"), (WORD_COUNT, "Word Count")):
        if not package.summary.get(pid, "").isdigit():
            yield label, package.summary.get(pid, "")


def ice39_compressed(package):
    """Files are not marked compressed where the Word Count already says the source is."""
    if number(package.summary.get(WORD_COUNT, "0")) & 0x2:
        for f in package["File"]:
            if number(f["Attributes"]) & FILE_COMPRESSED:
                yield (f["File"],)


def ice40(package):
    """REINSTALLMODE is not authored in the Property table."""
    if package.by_key("Property").get("REINSTALLMODE"):
        yield ()


def shortcut_key_paths(kinds):
    def find(package):
        """A component with a non-advertised shortcut has an HKCU registry value as its key
        path."""
        for name in sorted({s["Component_"] for s in non_advertised(package)}):
            if key_path(package, package.get("Component", name)) in kinds:
                yield (name,)
    return find


def ice45(package):
    """Bit fields set no reserved bit (File, Feature, ServiceControl)."""
    for (table, column), bits in DEFINED_BITS.items():
        for row in package[table]:
            if number(row[column]) & ~bits:
                yield package.key_of(table, row), table, column


def ice46_defined(package):
    """No property of the Property table differs from another defined property by case only."""
    others = set(package.by_key("Directory")) | RESERVED_PROPERTIES
    properties = list(package.by_key("Property"))
    for name in properties:
        if any(o != name and o.lower() == name.lower() for o in others | set(properties)):
            yield (name,)


def ice46(package):
    """A property that a condition or formatted text reads is not a defined one in other case."""
    defined = (set(package.by_key("Property")) | set(package.by_key("Directory"))
               | {a["Source"] for a in package["CustomAction"] if number(a["Type"]) & 0x3F == 51}
               | {u["ActionProperty"] for u in package["Upgrade"]} | RESERVED_PROPERTIES)
    lower = {}
    for name in defined:
        lower.setdefault(name.lower(), name)
    for table, column, key, name in read_properties(package):
        if name not in defined and name.lower() in lower:
            yield name, table, column, key


def read_properties(package):
    """(table, column, row, property) of every property a Condition column or a formatted text
    reads."""
    validation = load_validation()
    for table, column in columns_of(package, validation, {"Condition"}):
        for row in package[table]:
            for prefix, name in condition_refs(row[column]) or []:
                if prefix == "":
                    yield table, column, package.key_of(table, row), name
    for table, column in columns_of(package, validation, {"Formatted", "Shortcut", "RegPath",
                                                          "Template", "KeyFormatted"}):
        for row in package[table]:
            for name in re.findall(r"\[([A-Za-z_][A-Za-z0-9_.]*)\]", row[column]):
                yield table, column, package.key_of(table, row), name


def ice47(package):
    """No feature has 1600 components or more."""
    counts = {}
    for r in package["FeatureComponents"]:
        counts[r["Feature_"]] = counts.get(r["Feature_"], 0) + 1
    for feature, count in sorted(counts.items()):
        if count >= 1600:
            yield feature, count


def ice48(package):
    """No folder is set to a path on a local drive in the Property table."""
    directories = package.by_key("Directory")
    for p in package["Property"]:
        if p["Property"] in directories and re.match(r"[A-Za-z]:\\", p["Value"]):
            yield (p["Property"],)


def ice49(package):
    """A registry key's default value (Name null) is a string."""
    for r in package["Registry"]:
        if not r["Name"] and r["Value"].startswith("#") and not r["Value"].startswith("##"):
            yield (r["Registry"],)


def ice50(kind):
    def find(package):
        """A shortcut's icon is stored as an .exe or .ico; an advertised shortcut's icon has the
        extension of its component's key file."""
        files = package.by_key("File")
        targets = advertised(package) if kind == "match" else package["Shortcut"]
        for s in targets:
            if not s["Icon_"]:
                continue
            extension = s["Icon_"].rpartition(".")[2].lower() if "." in s["Icon_"] else ""
            if kind == "display" and extension not in ("exe", "ico"):
                yield s["Icon_"], s["Shortcut"]
            if kind == "match":
                key = files.get(package.get("Component", s["Component_"])["KeyPath"])
                if key and long_name(key["FileName"]).rpartition(".")[2].lower() != extension:
                    yield s["Icon_"], s["Shortcut"], s["Component_"]
    return find


def ice51(package):
    """A TrueType font (.ttf, .ttc) has no title in the Font table; every other font has one."""
    for font in package["Font"]:
        truetype = long_name(package.get("File", font["File_"])["FileName"]).lower().endswith((".ttf", ".ttc"))
        if truetype == bool(font["FontTitle"]):
            yield font["File_"], "must not" if truetype else "must"


def ice52(package):
    """The AppSearch table's properties are public (upper case)."""
    for r in package["AppSearch"]:
        if r["Property"] != r["Property"].upper():
            yield r["Property"], r["Signature_"]


def ice53(package):
    """The Registry table writes neither Windows Installer's own keys nor its policies."""
    for r in package["Registry"]:
        key = r["Key"].lower()
        if ("microsoft\\windows\\currentversion\\installer" in key
                or key.startswith("software\\policies\\microsoft\\windows\\installer")):
            yield (r["Registry"],)


def ice54(package):
    """A component's key path file is not a companion file (its version is another file's
    key)."""
    files = package.by_key("File")
    for c in package["Component"]:
        f = files.get(c["KeyPath"])
        if f and not number(c["Attributes"]) & REGISTRY_KEY_PATH and f["Version"] in files:
            yield c["Component"], f["File"], f["Version"]


def ice56(kind):
    def find(package):
        """The Directory table has a single root that holds anything, TARGETDIR, whose DefaultDir
        is SourceDir."""
        used = ({d["Directory_Parent"] for d in package["Directory"]}
                | {c["Directory_"] for c in package["Component"]})
        for d in package["Directory"]:
            root = not d["Directory_Parent"] or d["Directory_Parent"] == d["Directory"]
            if not root:
                continue
            if kind == "root" and d["Directory"] != "TARGETDIR" and d["Directory"] in used:
                yield (d["Directory"],)
            if kind == "source" and d["Directory"] == "TARGETDIR" and \
                    d["DefaultDir"].split(":")[0] not in ("SourceDir", "SOURCEDIR"):
                yield (d["Directory"],)
    return find


def mixed(keypath_kinds, data_needs):
    """ICE57: components whose data holds all of DATA_NEEDS and whose key path is of a kind in
    KEYPATH_KINDS."""
    def find(package):
        """A component does not mix per-user and per-machine data, nor have a key path of the
        other kind."""
        for c in package["Component"]:
            kind = key_path(package, c)
            if kind == "file":
                kind = "user" if in_profile(package, c["Directory_"]) else "machine"
            if kind in keypath_kinds and data_needs <= data_of(package, c):
                yield (c["Component"],)
    return find


def ice58(package):
    """The Media table has at most 80 rows, where the schema (page count) is below 150."""
    if len(package["Media"]) > 80 and number(package.summary.get(PAGE_COUNT, "0")) < 150:
        yield (len(package["Media"]),)


def ice59(package):
    """An advertised shortcut's component belongs to the feature it advertises."""
    for s in advertised(package):
        if s["Target"] not in features_of(package, s["Component_"]):
            yield s["Shortcut"], s["Component_"], s["Target"]


def ice60_hashed(package):
    """A versioned file has no MsiFileHash row."""
    for h in package["MsiFileHash"]:
        if is_versioned(package, package.get("File", h["File_"])):
            yield (h["File_"],)


def ice60_language(package):
    """A versioned file that is not a font has a language."""
    fonts = package.by_key("Font")
    for f in package["File"]:
        if is_versioned(package, f) and not f["Language"] and f["File"] not in fonts:
            yield (f["File"],)


def removing_upgrades(package):
    code = package.property("UpgradeCode")
    return [u for u in package["Upgrade"]
            if u["UpgradeCode"] == code and not number(u["Attributes"]) & ONLY_DETECT]


def ice61_authored(package):
    """An upgrade's action property is not authored in the Property table."""
    properties = package.by_key("Property")
    for u in package["Upgrade"]:
        if u["ActionProperty"] in properties:
            yield (u["ActionProperty"],)


def ice61_uppercase(package):
    """An upgrade's action property is public (no lower case letter)."""
    for u in package["Upgrade"]:
        if u["ActionProperty"] != u["ActionProperty"].upper():
            yield (u["ActionProperty"],)


def ice61_secure(package):
    """An upgrade's action property is in SecureCustomProperties."""
    secure = package.property("SecureCustomProperties").split(";")
    for u in package["Upgrade"]:
        if u["ActionProperty"] not in secure:
            yield (u["ActionProperty"],)


def ice61_unique(package):
    """An action property is used by one Upgrade row only."""
    seen = set()
    for u in package["Upgrade"]:
        if u["ActionProperty"] in seen:
            yield (u["ActionProperty"],)
        seen.add(u["ActionProperty"])


def ice61_valid(package):
    """VersionMin and VersionMax are product versions."""
    for u in package["Upgrade"]:
        for column in ("VersionMin", "VersionMax"):
            if u[column] and not product_version(u[column]):
                yield column, u[column], u["ActionProperty"]


def ice61_order(package):
    """VersionMax is not less than VersionMin."""
    for u in package["Upgrade"]:
        if (u["VersionMin"] and u["VersionMax"] and product_version(u["VersionMin"])
                and product_version(u["VersionMax"]) and version(u["VersionMax"]) < version(u["VersionMin"])):
            yield (u["ActionProperty"],)


def ice61_newer(package):
    """An upgrade that removes products removes only older versions than this one."""
    current = package.property("ProductVersion")
    if not product_version(current):
        return
    for u in removing_upgrades(package):
        if u["VersionMax"] and product_version(u["VersionMax"]):
            inclusive = number(u["Attributes"]) & MAX_INCLUSIVE
            newer = version(u["VersionMax"]) > version(current)
            if newer or (inclusive and version(u["VersionMax"]) == version(current)):
                yield u["VersionMax"], current


def ice61_no_maximum(package):
    """An upgrade that removes products has a maximum version."""
    for u in removing_upgrades(package):
        if not u["VersionMax"]:
            yield (u["ActionProperty"],)


def ice63(where):
    def find(package):
        """RemoveExistingProducts is between InstallValidate and InstallInitialize, right after
        InstallInitialize, right after InstallExecute or InstallExecuteAgain (before
        InstallFinalize), or after InstallFinalize."""
        order = [a for _, a, _ in sequence(package, "InstallExecuteSequence")]
        if "RemoveExistingProducts" not in order:
            return
        i = order.index("RemoveExistingProducts")
        index = lambda a: order.index(a) if a in order else None
        validate, initialize, finalize = (index(a) for a in
                                          ("InstallValidate", "InstallInitialize", "InstallFinalize"))
        if where == "before":
            if validate is None or i < validate:
                yield ()
            return
        if initialize is None or i < initialize or (finalize is not None and i > finalize):
            return
        anchors = [j for j in range(initialize, i)
                   if order[j] in ("InstallInitialize", "InstallExecute", "InstallExecuteAgain")]
        last = anchors[-1]
        if last != i - 1 and where == order[last]:
            yield ()
    return find


def ice64(package):
    """A folder of our own in the user's profile is removed (RemoveFile, DirProperty)."""
    removed = {r["DirProperty"] for r in package["RemoveFile"]}
    for d in package["Directory"]:
        name = d["Directory"]
        if name not in PROFILE and in_profile(package, name) and name not in removed:
            yield (name,)


def ice66(package):
    """The summary's page count (schema) is at least what the tables and columns in use need:
    200 for MsiFileHash, 400 for a shortcut's display or description resource, 450 for a custom
    action's ExtendedType."""
    schema = number(package.summary.get(PAGE_COUNT, "0"))
    needs = [("MsiFileHash", 200, bool(package["MsiFileHash"])),
             ("Shortcut", 400, any(s.get(c) for s in package["Shortcut"] for c in
                                   ("DisplayResourceDLL", "DisplayResourceId",
                                    "DescriptionResourceDLL", "DescriptionResourceId"))),
             ("CustomAction", 450, any(a.get("ExtendedType") for a in package["CustomAction"]))]
    for table, need, used in needs:
        if used and schema < need:
            yield table, f"{need // 100}.{need % 100 // 10}", schema


def ice67(package):
    """A non-advertised shortcut to a file of another component: that component is local only
    or source only, so the file stays where it is."""
    files = package.by_key("File")
    for s in non_advertised(package):
        for key in re.findall(r"\[[#!]([^\]]+)\]", s["Target"]):
            f = files.get(key)
            if f and f["Component_"] != s["Component_"]:
                c = package.get("Component", f["Component_"])
                if number(c["Attributes"]) & 0x3 == OPTIONAL:
                    yield (s["Shortcut"],)


def ice68_type(package):
    """A custom action's type is one of the documented types."""
    for a in package["CustomAction"]:
        if number(a["Type"]) & 0x3F not in BASE_TYPES:
            yield (a["Action"],)


def ice68_elevated(package):
    """An action marked not to impersonate is deferred (in the script)."""
    for a in package["CustomAction"]:
        kind = number(a["Type"])
        if kind & NO_IMPERSONATE and not kind & IN_SCRIPT:
            yield (a["Action"],)


FORMATTED = {"Formatted", "Shortcut", "RegPath", "KeyFormatted", "FormattedSDDLText", "Template"}


def ice69(reference, severity):
    def find(package):
        """A formatted text of a row that belongs to a component ([#file], [!file], [$component])
        names only its own component's files and itself: a file of another component is an error;
        another component is a warning where both share a feature, else an error."""
        files = package.by_key("File")
        for table, column in sorted(columns_of(package, load_validation(), FORMATTED)):
            if "Component_" not in package.tables[table].columns:
                continue
            for row in package[table]:
                mine = row["Component_"]
                pattern = r"\[[#!]([^\]]+)\]" if reference == "file" else r"\[\$([^\]]+)\]"
                for key in re.findall(pattern, row[column]):
                    owner = files.get(key, {}).get("Component_") if reference == "file" else key
                    if not owner or owner == mine:
                        continue
                    shared = features_of(package, mine) & features_of(package, owner)
                    same = "Components are in the same feature." if shared else \
                        "Components are not in the same feature."
                    if reference == "file":
                        yield (package.key_of(table, row), table, mine, column,
                               f"file '{key}' which belongs to component '{owner}'", same)
                    elif bool(shared) == (severity == "warning"):
                        yield package.key_of(table, row), table, mine, column, f"component '{key}'", same
    return find


def ice70(kind):
    def find(package):
        """A registry value that starts with # (but not ## or #%) is #integer or #xhex; a
        [property] may stand for digits."""
        for r in package["Registry"]:
            value = r["Value"]
            if not value.startswith("#") or value.startswith(("##", "#%")):
                continue
            hexadecimal = value.startswith(("#x", "#X"))
            body = re.sub(r"\[[^\[\]]*\]", "", value[2:] if hexadecimal else value[1:])
            if hexadecimal and kind == "hex" and not re.fullmatch(r"[0-9A-Fa-f]*", body):
                yield value, r["Registry"]
            if not hexadecimal and kind == "int" and not re.fullmatch(r"[+-]?[0-9]*", body):
                yield value, r["Registry"]
    return find


def ice71(package):
    """The Media table has a row with DiskId 1."""
    disks = sorted(number(m["DiskId"]) for m in package["Media"])
    if 1 not in disks:
        yield (disks[0] if disks else "",)


def ice72(package):
    """The AdvtExecuteSequence runs custom actions of types 19, 35 and 51 only."""
    custom = package.by_key("CustomAction")
    for r in package["AdvtExecuteSequence"]:
        a = custom.get(r["Action"])
        if a and number(a["Type"]) & 0x3F not in (19, 35, 51):
            yield (r["Action"],)


def ice73(package):
    """The product, package and upgrade codes are not those of the SDK samples that ICE73's page
    names."""
    codes = {"ProductCode": package.property("ProductCode"),
             "Package Code": package.summary.get(REVISION, ""),
             "Upgrade Code": package.property("UpgradeCode")}
    for what, pattern, sample in SDK_CODES:
        if re.fullmatch(pattern, codes[what].upper()):
            yield codes[what], what, sample


def ice74(package):
    """FASTOEM is not authored in the Property table."""
    if "FASTOEM" in package.by_key("Property"):
        yield ()


def ice74_upgrade_code(kind):
    def find(package):
        """The UpgradeCode property is authored, and is not the null GUID."""
        code = package.property("UpgradeCode")
        if kind == "missing" and not code:
            yield ()
        if kind == "null" and code == "{00000000-0000-0000-0000-000000000000}":
            yield (code,)
    return find


def ice75(package):
    """A custom action whose source is an installed file (types 17, 18, 21, 22) runs after
    CostFinalize."""
    custom = package.by_key("CustomAction")
    for table in ("InstallUISequence", "InstallExecuteSequence", "AdminUISequence",
                  "AdminExecuteSequence"):
        places = at(package, table)
        for action, s in places.items():
            a = custom.get(action)
            if a and number(a["Type"]) & 0x3F in (17, 18, 21, 22) and s < places.get("CostFinalize", 0):
                yield action, table


def ice77(package):
    """A deferred (in-script) custom action runs between InstallInitialize and
    InstallFinalize."""
    custom = package.by_key("CustomAction")
    for table in ("InstallExecuteSequence", "AdminExecuteSequence"):
        places = at(package, table)
        start, end = places.get("InstallInitialize"), places.get("InstallFinalize")
        for action, s in places.items():
            a = custom.get(action)
            if a and number(a["Type"]) & IN_SCRIPT and not (
                    start is not None and end is not None and start < s < end):
                yield action, table


def ice78(package):
    """The AdvtUISequence table is absent or empty."""
    for r in package["AdvtUISequence"]:
        yield (r["Action"],)


def ice79(prefixes):
    def find(package):
        """A condition names only components ($, ?) and features (&, !) that exist."""
        known = set(package.by_key("Component" if prefixes == "$?" else "Feature"))
        for table, column in columns_of(package, load_validation(), {"Condition"}):
            for row in package[table]:
                for prefix, name in condition_refs(row[column]) or []:
                    if prefix and prefix in prefixes and name not in known:
                        yield name, table, column, package.key_of(table, row)
    return find


def ice80_component(package):
    """A 32-bit package (Template Intel) has no 64-bit component."""
    if not is_64bit(package):
        for c in package["Component"]:
            if number(c["Attributes"]) & COMPONENT_64:
                yield (c["Component"],)


def ice80_script(package):
    """A 32-bit package has no 64-bit script custom action."""
    if not is_64bit(package):
        for a in package["CustomAction"]:
            if number(a["Type"]) & SCRIPT_64:
                yield (a["Action"],)


def ice80_property(package):
    """A 32-bit package uses no 64-bit folder (ProgramFiles64Folder, System64Folder,
    CommonFiles64Folder)."""
    if not is_64bit(package):
        for d in package["Directory"]:
            if d["Directory"] in FOLDERS_64:
                yield (d["Directory"],)


def ice80_schema(package):
    """A package marked Intel64, x64 or Arm64 has the schema (page count) that needs."""
    need = {"Intel64": 150, "x64": 200, "Arm64": 500}.get(template(package)[0])
    schema = number(package.summary.get(PAGE_COUNT, "0"))
    if need and schema < need:
        yield template(package)[0], need


def ice80_directory(bits):
    def find(package):
        """A 32-bit component is in no 64-bit folder, a 64-bit one in no 32-bit folder."""
        for c in package["Component"]:
            is64 = bool(number(c["Attributes"]) & COMPONENT_64)
            folders = FOLDERS_32 if bits == 64 else FOLDERS_64
            if is64 == (bits == 64):
                for d in parents(package, c["Directory_"]):
                    if d in folders:
                        yield c["Component"], d
                        break
    return find


def ice80_language(package):
    """The ProductLanguage is one of the Template's languages."""
    language = package.property("ProductLanguage")
    if language and language not in template(package)[1]:
        yield (language,)


def ice82_duplicates(package):
    """No two actions of a sequence table share a sequence number."""
    for table in SEQUENCES:
        seen = {}
        for r in sorted(package[table], key=lambda r: r["Action"]):
            if r["Sequence"] and number(r["Sequence"]) > 0:
                first = seen.setdefault(r["Sequence"], r["Action"])
                if first != r["Action"]:
                    yield r["Action"], r["Sequence"], table


def ice82_publish(kind):
    def find(package):
        """InstallExecuteSequence has all of RegisterProduct, RegisterUser, PublishProduct and
        PublishFeatures, or none."""
        if "InstallExecuteSequence" not in package.tables:
            return
        names = [("PublishFeatures", "Publish Features"), ("PublishProduct", "Publish Product"),
                 ("RegisterProduct", "Register Product"), ("RegisterUser", "Register User")]
        actions = {r["Action"] for r in package["InstallExecuteSequence"]}
        present = [label for name, label in names if name in actions]
        missing = [label for name, label in names if name not in actions]
        if kind == "none" and not present:
            yield (", ".join(missing),)
        if kind == "some" and present and missing:
            yield ", ".join(present), ", ".join(missing)
    return find


def ice84(package):
    """The actions every installation needs carry no condition in an execute sequence."""
    for table in EXECUTE_SEQUENCES:
        for r in package[table]:
            if r["Action"] in UNCONDITIONAL and r["Condition"]:
                yield r["Action"], table


def ice86(package):
    """No condition reads AdminUser (Privileged is what a package means)."""
    for table, column, key, name in read_properties(package):
        if name == "AdminUser" and any(c == column for t, c in columns_of(
                package, load_validation(), {"Condition"}) if t == table):
            yield name, table, column, key


def ice87(package):
    """None of ADDLOCAL, REMOVE, ADDSOURCE, ADDDEFAULT, REINSTALL, ADVERTISE, COMPADDLOCAL,
    COMPADDSOURCE, FILEADDLOCAL, FILEADDSOURCE, FILEADDDEFAULT is authored."""
    properties = package.by_key("Property")
    for name in COMMAND_LINE_ONLY:
        if name in properties:
            yield (name,)


def ice90(package):
    """A shortcut's folder under the user's profile is not a public property (all capitals)."""
    for s in package["Shortcut"]:
        d = s["Directory_"]
        if d == d.upper() and in_profile(package, d):
            yield (s["Shortcut"],)


def ice91_per_user(table, key):
    def find(package):
        """Nothing is installed to a folder that is each user's own whatever ALLUSERS says."""
        for row in package[table]:
            d = row["Directory_"] if table == "Shortcut" else \
                package.get("Component", row["Component_"])["Directory_"]
            if in_profile(package, d, PER_USER_ONLY):
                yield row[key], target_path(package, d)
    return find


def ice92(kind):
    def find(package):
        """A component without a ComponentId is not permanent; none is both permanent and
        uninstalled on supersedence."""
        for c in package["Component"]:
            attributes = number(c["Attributes"])
            if kind == "guid" and not c["ComponentId"] and attributes & PERMANENT:
                yield (c["Component"],)
            if kind == "both" and attributes & PERMANENT and attributes & UNINSTALL_ON_SUPERSEDENCE:
                yield (c["Component"],)
    return find


def ice93(package):
    """No custom action takes a standard action's name."""
    for a in package["CustomAction"]:
        if a["Action"] in STANDARD_ACTIONS:
            yield (a["Action"],)


def ice96(package):
    """The AdvtExecuteSequence table has PublishFeatures and PublishProduct."""
    actions = {r["Action"] for r in package["AdvtExecuteSequence"]}
    for action in ("PublishFeatures", "PublishProduct"):
        if "AdvtExecuteSequence" in package.tables and action not in actions:
            yield (action,)


def ice99(package):
    """No folder takes the name of one of Windows Installer's own properties."""
    for d in package["Directory"]:
        if d["Directory"] in RESERVED_PROPERTIES:
            yield (d["Directory"],)


def ice101(package):
    """A Feature key is at most 38 characters long."""
    for f in package["Feature"]:
        if len(f["Feature"]) > 38:
            yield f["Feature"], len(f["Feature"])


def extracted(package, work):
    """The package's files as msiextract lays them out: {name: [paths]}."""
    where = os.path.join(work, "files")
    run(["msiextract", "-C", where, package.path], work)
    found = {}
    for folder, _, names in os.walk(where):
        for name in names:
            found.setdefault(name, []).append(os.path.join(folder, name))
    return found


def cabinet_file(package, f, found):
    """The path of file row F in the extracted package, or None."""
    paths = [p for p in found.get(long_name(f["FileName"]), [])
             if os.path.getsize(p) == number(f["FileSize"])]
    return paths[0] if len(paths) == 1 else None


def own_unversioned(package):
    """A file with a version resource has a version in its File row (the file's own, read from
    the package's cabinet)."""
    found = package.files
    for f in package["File"]:
        path = cabinet_file(package, f, found)
        carried = file_version(path) if path else None
        if carried and not is_versioned(package, f):
            yield f["File"], carried[0]


def own_checksum(package):
    """A versioned file has the checksum bit."""
    for f in package["File"]:
        if is_versioned(package, f) and not number(f["Attributes"]) & FILE_CHECKSUM:
            yield (f["File"],)


def pe_checksum(data):
    """The PE checksum of a file's bytes, as CheckSumMappedFile computes it: the 16-bit words
    summed with their carries folded back in, the header's own CheckSum field counted as 0, and
    the file's length added. (the field's offset, the computed sum), or None for a file that is
    not a PE image."""
    if len(data) < 0x40 or data[:2] != b"MZ":
        return None
    header = struct.unpack_from("<I", data, 0x3C)[0]
    field = header + 24 + 64
    if data[header:header + 4] != b"PE\0\0" or field + 4 > len(data):
        return None
    image = bytearray(data) + b"\0" * (len(data) % 2)
    image[field:field + 4] = bytes(4)
    total = 0
    for (word,) in struct.iter_unpack("<H", image):
        total += word
        total = (total & 0xFFFF) + (total >> 16)
    return field, (total & 0xFFFF) + len(data)


def own_pe_checksum(package):
    """A file with the checksum bit carries the right PE checksum: the header's CheckSum is the
    sum of the file's bytes in the package's cabinet (msiextract), computed as
    CheckSumMappedFile does."""
    for f in package["File"]:
        if not number(f["Attributes"]) & FILE_CHECKSUM:
            continue
        path = cabinet_file(package, f, package.files)
        if path is None:
            yield f["File"], "it is not in the package's cabinet"
            continue
        with open(path, "rb") as stream:
            data = stream.read()
        found = pe_checksum(data)
        if found is None:
            yield f["File"], "it is not a PE image"
            continue
        field, computed = found
        stored = struct.unpack_from("<I", data, field)[0]
        if stored != computed:
            yield f["File"], f"its header's PE checksum is {stored:#010x} and its bytes sum to {computed:#010x}"


def own_icon(package):
    """An icon is an .ico (its first bytes 00 00 01 00)."""
    for icon in package["Icon"]:
        data = package.stream("Icon", icon["Name"])
        if data[:4] != b"\0\0\1\0":
            yield icon["Name"], len(data)


# --- the table of rules ------------------------------------------------------------------------

Rule = namedtuple("Rule", "name severity message find")
VALIDATION_ROWS = None  # loaded in main, for ICE03, ICE06, ICE32


def rules(validation):
    E, W, I = "error", "warning", "info"
    return [
        Rule("ICE02", E, "File: '{0}' cannot be the key file for Component: '{1}'. The file belongs "
                         "to Component: '{2}'", ice02("File")),
        Rule("ICE02", E, "Registry: '{0}' cannot be the key registry key for Component: '{1}'. The "
                         "RegKey belongs to Component: '{2}'", ice02("Registry")),
        Rule("ICE03", E, "{0}; Table: {1}, Column: {2}, Key(s): {3}", ice03_rows(validation)),
        Rule("ICE04", E, "File: {0}, Sequence: {1} Greater Than Max Allowed by Media Table.", ice04),
        Rule("ICE05", E, "The entry: '{0}' is required in the '{1}' table.", ice05),
        Rule("ICE06", E, "Column: {0} of Table: {1} is not defined in database.",
             ice06(validation)),
        Rule("ICE07", E, "'{0}' is a font and must be installed to the FontsFolder directory. "
                         "Current Install Directory: '{1}'.", ice07),
        Rule("ICE08", E, "Component: {0} has a duplicate GUID: {1}", ice08),
        Rule("ICE09", E, "Component: {0} is a non-permanent system component", ice09),
        Rule("ICE10", E, "Conflicting states, one favors, one disallows. Child: {0} differs in "
                         "advertise state from Parent: {1}.", ice10),
        Rule("ICE12", E, "For {0}, {1}", ice12),
        Rule("ICE14", E, "The feature {0} has the same value in the Feature and Feature_Parent "
                         "columns of the Feature table.", ice14("self")),
        Rule("ICE14", E, "The root feature {0} has the msidbFeatureAttributesFollowParent bit set.",
             ice14("root")),
        Rule("ICE16", E, "ProductName: '{0}' is greater than 63 characters in length. Current "
                         "length: {1}", ice16),
        Rule("ICE18", E, "KeyPath for Component: '{0}' is Directory: '{1}'. The Directory/Component "
                         "pair must be listed in the CreateFolders table.", ice18),
        Rule("ICE19", E, "Shortcut {0} references the component {1} which does not have a "
                         "ComponentId specified in the Component table.", ice19("guid")),
        Rule("ICE19", E, "Shortcut {0} references the component {1} which references a Registry "
                         "entry as the key path. The value of the Attributes column in the Component "
                         "table is {2}.", ice19("registry")),
        Rule("ICE21", E, "Component: '{0}' does not belong to any Feature.", ice21),
        Rule("ICE24", E, "{0}: '{1}' {2}.", ice24),
        Rule("ICE26", E, "Action: '{0}' is required in the {1} Sequence table.", ice26(False)),
        Rule("ICE26", E, "Action: '{0}' is prohibited in the {1} Sequence table.", ice26(True)),
        Rule("ICE27", E, "Unknown action: '{0}' of {1} table. Not a standard action and not found "
                         "in CustomAction or Dialog tables", ice27("unknown")),
        Rule("ICE27", E, "'{0}' in {1} table in wrong place. Current: {2}, Correct: {3}",
             ice27("place")),
        Rule("ICE27", E, "Action: '{0}' in {1} table must come after the '{2}' action.",
             ice27("after")),
        Rule("ICE27", E, "InstallFinalize must be called in {0} table as script operations exist "
                         "to be executed", ice27("finalize-missing")),
        Rule("ICE27", E, "'InstallFinalize' Action in {0} table can only be called when script "
                         "operations exist to be executed", ice27("finalize-alone")),
        Rule("ICE29", E, "Stream name '{0}' is the same as '{1}' when cut to 62 characters.", ice29),
        Rule("ICE30", E, "The target file '{0}' is installed in '{1}' by two different components on "
                         "an LFN system: '{2}' and '{3}'. This breaks component reference counting.",
             ice30("LFN")),
        Rule("ICE30", E, "The target file '{0}' might be installed in '{1}' by two different "
                         "components on an SFN system: '{2}' and '{3}'. This breaks component "
                         "reference counting.", ice30("SFN")),
        Rule("ICE32", E, "Possible Mis-Aligned Foreign Keys {0}.{1} = {2} {3}.{4} = {5}",
             ice32(validation)),
        Rule("ICE35", E, "Component {0} cannot be {2}, because its member file '{1}' is compressed.",
             ice35("error")),
        Rule("ICE35", W, "Component {0} cannot be {2}, because its member file '{1}' is compressed.",
             ice35("warning")),
        Rule("ICE36", W, "Icon Bloat. Icon {0} is not used in the Class, Shortcut, or ProgID table. "
                         "This adversely affects performance.", ice36),
        Rule("ICE38", E, "Component {0} installs to user profile. It must use a registry key under "
                         "HKCU as its KeyPath, not a file.", profile_key_paths("file")),
        Rule("ICE38", E, "Component {0} installs to user profile. It must use a registry key under "
                         "HKCU as its KeyPath. The KeyPath is currently NULL.", profile_key_paths("none")),
        Rule("ICE38", E, "Component {0} installs to user profile. It's KeyPath registry key must fall "
                         "under HKCU.", profile_key_paths("machine")),
        Rule("ICE39", E, "Bad value in Summary Information Stream for {0}: '{1}'", ice39),
        Rule("ICE39", W, "The Word Count Summary Property marks the source compressed, and file {0} "
                         "is marked compressed too.", ice39_compressed),
        Rule("ICE40", W, "REINSTALLMODE is defined in the Property table. This may cause "
                         "difficulties.", ice40),
        Rule("ICE43", E, "Component {0} has non-advertised shortcuts. It must use a registry key "
                         "under HKCU as its KeyPath, not a file.", shortcut_key_paths({"file"})),
        Rule("ICE43", E, "Component {0} has non-advertised shortcuts. It must use a registry key "
                         "under HKCU as its KeyPath. The KeyPath is currently null.",
             shortcut_key_paths({"none"})),
        Rule("ICE43", E, "Component {0} has non-advertised shortcuts. Its KeyPath registry key must "
                         "fall under HKCU.", shortcut_key_paths({"machine"})),
        Rule("ICE45", E, "Row '{0}' in table '{1}' has bits set in the '{2}' column that are "
                         "reserved. They must be 0 to ensure compatibility with future installer "
                         "versions.", ice45),
        Rule("ICE46", I, "Property {0} defined in property table differs from another defined "
                         "property only by case.", ice46_defined),
        Rule("ICE46", I, "Property '{0}' referenced in column '{1}'.'{2}' of row '{3}' differs from "
                         "a defined property by case only.", ice46),
        Rule("ICE47", E, "Feature '{0}' has {1} components. This could cause problems on Win9X "
                         "systems. You should try to have less than 800 components per feature.",
             ice47),
        Rule("ICE48", E, "Directory '{0}' appears to be hardcoded in the property table to a local "
                         "drive.", ice48),
        Rule("ICE49", W, "Reg Entry '{0}' is not of type REG_SZ. Default types must be REG_SZ on "
                         "Win95 Systems. Make sure the component is conditionalized to never be "
                         "installed on Win95 machines.", ice49),
        Rule("ICE50", E, "The extension of Icon '{0}' for Shortcut '{1}' does not match the extension "
                         "of the Key File for component '{2}'.", ice50("match")),
        Rule("ICE50", W, "The extension of Icon '{0}' for Shortcut '{1}' is not \"exe\" or \"ico\". "
                         "The Icon will not be displayed correctly.", ice50("display")),
        Rule("ICE51", E, "Font '{0}' {1} have a title in the Font table.", ice51),
        Rule("ICE52", W, "Property '{0}' in AppSearch row '{0}'.'{1}' is not public. It should be all "
                         "uppercase.", ice52),
        Rule("ICE53", W, "Registry Key '{0}' writes Installer internal or policy information.", ice53),
        Rule("ICE54", W, "Component '{0}' uses file '{1}' as its KeyPath, but the file's version is "
                         "provided by the file '{2}'.", ice54),
        Rule("ICE56", E, "Directory '{0}' has a bad DefaultDir value.", ice56("source")),
        Rule("ICE56", E, "Directory '{0}' is an invalid root Directory.", ice56("root")),
        Rule("ICE57", E, "Component '{0}' has both per-user and per-machine data with a per-machine "
                         "KeyPath.", mixed({"machine"}, {"user", "machine"})),
        Rule("ICE57", E, "Component '{0}' has both per-user and per-machine data with an HKCU Registry "
                         "KeyPath.", mixed({"hkcu"}, {"user", "machine"})),
        Rule("ICE57", E, "Component '{0}' has a registry entry that can be either per-user or "
                         "per-machine and a per-machine KeyPath.", mixed({"machine"}, {"either"})),
        Rule("ICE57", E, "Component '{0}' has both per-user data and a keypath that can be either "
                         "per-user or per-machine.", mixed({"hkmu"}, {"user"})),
        Rule("ICE58", W, "This package has {0} media entries. Packages are limited to 80 entries in "
                         "the media table.", ice58),
        Rule("ICE59", E, "The shortcut {0} activates component {1} and advertises feature {2}, but "
                         "there is no mapping between {2} and {1} in the FeatureComponents table.",
             ice59),
        Rule("ICE60", E, "The file {0} is Versioned. It cannot be hashed", ice60_hashed),
        Rule("ICE60", W, "The file {0} is not a Font, and its version is not a companion file "
                         "reference. It should have a language specified in the Language column.",
             ice60_language),
        Rule("ICE61", E, "Upgrade.ActionProperty {0} cannot be authored in the Property table.",
             ice61_authored),
        Rule("ICE61", E, "Upgrade.ActionProperty {0} must not contain lowercase letters.",
             ice61_uppercase),
        Rule("ICE61", E, "Upgrade.ActionProperty {0} must be added to the SecureCustomProperties "
                         "property.", ice61_secure),
        Rule("ICE61", E, "Upgrade.ActionProperty {0} may be used in only one record of the Upgrade "
                         "table.", ice61_unique),
        Rule("ICE61", E, "Upgrade.VersionMax cannot be less than Upgrade.VersionMin. ({0})",
             ice61_order),
        Rule("ICE61", E, "Upgrade.{0} '{1}' is not a valid product version. ({2})", ice61_valid),
        Rule("ICE61", W, "This product should remove only older versions of itself. The Maximum "
                         "version is not less than the current product. ({0} {1})", ice61_newer),
        Rule("ICE61", W, "This product should remove only older versions of itself. No Maximum "
                         "version was detected for the current product. ({0})", ice61_no_maximum),
        Rule("ICE63", E, "RemoveExistingProducts is sequenced before InstallValidate.", ice63("before")),
        Rule("ICE63", W, "Some action falls between InstallInitialize and RemoveExistingProducts.",
             ice63("InstallInitialize")),
        Rule("ICE63", W, "Some action falls between InstallExecute and RemoveExistingProducts.",
             ice63("InstallExecute")),
        Rule("ICE63", W, "Some action falls between InstallExecuteAgain and RemoveExistingProducts.",
             ice63("InstallExecuteAgain")),
        Rule("ICE64", E, "The directory {0} is in the user profile but is not listed in the RemoveFile "
                         "table.", ice64),
        Rule("ICE66", W, "Complete functionality of the {0} table is only available with Windows "
                         "Installer versions {1} or greater. Your schema is {2}.", ice66),
        Rule("ICE67", W, "The shortcut '{0}' is a non-advertised shortcut with a file target. The "
                         "shortcut and target are installed by different components, and the target "
                         "component can run locally or from source.", ice67),
        Rule("ICE68", E, "Invalid custom action type for action '{0}'.", ice68_type),
        Rule("ICE68", W, "Even though custom action '{0}' is marked to be elevated (with attribute "
                         "msidbCustomActionTypeNoImpersonate), it will not be run with elevated "
                         "privileges because it's not deferred (with attribute "
                         "msidbCustomActionTypeInScript).", ice68_elevated),
        Rule("ICE69", E, "Mismatched component reference. Entry '{0}' of the {1} table belongs to "
                         "component '{2}'. However, the formatted string in column '{3}' references "
                         "{4}. {5}", ice69("file", "error")),
        Rule("ICE69", E, "Mismatched component reference. Entry '{0}' of the {1} table belongs to "
                         "component '{2}'. However, the formatted string in column '{3}' references "
                         "{4}. {5}", ice69("component", "error")),
        Rule("ICE69", W, "Mismatched component reference. Entry '{0}' of the {1} table belongs to "
                         "component '{2}'. However, the formatted string in column '{3}' references "
                         "{4}. {5}", ice69("component", "warning")),
        Rule("ICE70", E, "The value {0} is an invalid numeric value for registry entry {1}. If you "
                         "meant to use a string, then the string value entry must be preceded by ## "
                         "not #.", ice70("int")),
        Rule("ICE70", E, "The value {0} is an invalid hexadecimal value for registry entry {1}.",
             ice70("hex")),
        Rule("ICE71", E, "The Media table requires an entry with DiskId=1. First DiskId is '{0}'.",
             ice71),
        Rule("ICE72", E, "Custom Action '{0}' in the AdvtExecuteSequence table is not allowed. Only "
                         "built-in custom actions are allowed.", ice72),
        Rule("ICE73", W, "This package reuses the '{0}' {1} of the {2} Windows Installer SDK "
                         "package.", ice73),
        Rule("ICE74", E, "The FASTOEM property cannot be authored in the Property table.", ice74),
        Rule("ICE74", E, "'{0}' is not a valid UpgradeCode.", ice74_upgrade_code("null")),
        Rule("ICE74", W, "The UpgradeCode property is not authored in the Property table. It is "
                         "strongly recommended that authors of installation packages specify an "
                         "UpgradeCode for their application.", ice74_upgrade_code("missing")),
        Rule("ICE75", E, "{0} is a custom action whose source is an installed file. It must be "
                         "sequenced after the CostFinalize action in the {1} table", ice75),
        Rule("ICE77", E, "{0} is a in-script custom action. It must be sequenced in between the "
                         "InstallInitialize action and the InstallFinalize action in the {1} Sequence "
                         "table.",
             ice77),
        Rule("ICE78", E, "Action '{0}' found in AdvtUISequence table. No UI is allowed during "
                         "advertising. Therefore AdvtUISequence table must be empty or not present.",
             ice78),
        Rule("ICE79", E, "Component '{0}' referenced in column '{1}'.'{2}' of row {3} is invalid.",
             ice79("$?")),
        Rule("ICE79", E, "Feature '{0}' referenced in column '{1}'.'{2}' of row {3} is invalid.",
             ice79("&!")),
        Rule("ICE80", E, "This package contains 64 bit component '{0}' but the Template Summary "
                         "Property does not contain Intel64, x64, or Arm64.", ice80_component),
        Rule("ICE80", E, "This package contains 64 bit custom action script '{0}' but the Template "
                         "Summary Property does not contain Intel64, x64, or Arm64.", ice80_script),
        Rule("ICE80", E, "This package is marked with {0} but it has a schema less than {1}.",
             ice80_schema),
        Rule("ICE80", E, "This 32Bit Package is using 64 bit property {0}", ice80_property),
        Rule("ICE80", E, "This 64BitComponent {0} uses 32BitDirectory {1}", ice80_directory(64)),
        Rule("ICE80", E, "This 32BitComponent {0} uses 64BitDirectory {1}", ice80_directory(32)),
        Rule("ICE80", E, "The 'ProductLanguage' property in the Property table has a value of '{0}', "
                         "which is not contained in the Template Summary Property stream.",
             ice80_language),
        Rule("ICE82", W, "This action {0} has duplicate sequence number {1} in the table {2}.",
             ice82_duplicates),
        Rule("ICE82", W, "The InstallExecuteSequence table does not contain the set of actions "
                         "mentioned below: Actions Missing: {0}", ice82_publish("none")),
        Rule("ICE82", E, "The InstallExecuteSequence should either contain all of the actions "
                         "mentioned below or none of them Actions Present: {0} Actions Missing: {1}",
             ice82_publish("some")),
        Rule("ICE84", W, "Action '{0}' found in {1} table is a required action with a condition.",
             ice84),
        Rule("ICE86", W, "Property `{0}` found in column `{1}`.`{2}` in row {3}. `Privileged` "
                         "property is often more appropriate.", ice86),
        Rule("ICE87", W, "The property '{0}' shouldn't be authored into the Property table. Doing so "
                         "might cause the product to not be uninstalled correctly", ice87),
        Rule("ICE90", W, "The shortcut '{0}' has a directory that is a public property (ALL CAPS) and "
                         "is under user profile directory. This results in a problem if the value of "
                         "the ALLUSERS property changes in the UI sequence.", ice90),
        Rule("ICE91", W, "The file '{0}' will be installed to the per user directory '{1}' that does "
                         "not vary based on ALLUSERS value. This file won't be copied to each user's "
                         "profile even if a per machine installation is desired.",
             ice91_per_user("File", "File")),
        Rule("ICE91", W, "The shortcut '{0}' will be installed to the per user directory '{1}' that "
                         "does not vary based on ALLUSERS value. This file won't be copied to each "
                         "user's profile even if a per machine installation is desired.",
             ice91_per_user("Shortcut", "Shortcut")),
        Rule("ICE92", E, "The Component '{0}' has no ComponentId and is marked as permanent.",
             ice92("guid")),
        Rule("ICE92", W, "The Component '{0}' is marked as permanent and uninstall-on-supersedence. "
                         "The uninstall-on-supersedence attribute will be ignored because the "
                         "component is permanent.", ice92("both")),
        Rule("ICE93", W, "The Custom action '{0}' uses the same name as a standard action.", ice93),
        Rule("ICE96", W, "The {0} action is required in the AdvtExecuteSequence table.", ice96),
        Rule("ICE99", E, "The directory name: {0} is the same as one of the MSI Public Properties "
                         "and can cause unforeseen side effects.", ice99),
        Rule("ICE101", E, "The Feature '{0}' is {1} characters long; a feature's name is at most 38.",
             ice101),
        Rule("DRAVELO", E, "The file {0} carries version {1}, but its File row has no version: a "
                           "repair or an install keeps any other file found in its place.",
             own_unversioned),
        Rule("DRAVELO", E, "The versioned file {0} lacks the checksum bit (msidbFileAttributesChecksum): "
                           "a repair cannot see that it is corrupted.", own_checksum),
        Rule("DRAVELO", E, "The file {0} has the checksum bit, but {1}: a repair would take it "
                           "for corrupted.", own_pe_checksum),
        Rule("DRAVELO", E, "The icon {0} is not an .ico ({1} bytes): Windows keeps a copy of every "
                           "icon of a package.", own_icon),
    ]


# Warnings this package is allowed, each with the reason docs/installer.md gives:
# (ICE, a regular expression the message matches, why).
ALLOWED = []

# The ICEs that cannot apply to a package of this shape: (ICE, why).
NOT_APPLICABLE = [
    ("ICE01", "a test of the validation mechanism itself; it checks nothing in a package"),
    ("ICE11", "not on Microsoft's ICE Reference page (no longer part of the suite)"),
    ("ICE13", "no Dialog table: the package has no user interface of its own"),
    ("ICE15", "no MIME or Extension table"),
    ("ICE17", "no Control table (no user interface)"),
    ("ICE20", "no Dialog table (no user interface)"),
    ("ICE22", "no PublishComponent table"),
    ("ICE23", "no Dialog or Control table (no user interface)"),
    ("ICE25", "not a merge module and merges none (no ModuleSignature table)"),
    ("ICE28", "no ForceReboot action in any sequence"),
    ("ICE31", "no Control or TextStyle table (no user interface)"),
    ("ICE34", "no RadioButton table (no user interface)"),
    ("ICE33", "Microsoft's page: its warnings (registry rows that register classes, extensions, "
              "ProgIds, verbs, AppIds, MIME types or type libraries) are obsolete and can be ignored; "
              "the package's one registry value is HKCU\\Software\\Tovric\\Dravelo"),
    ("ICE37", "not on Microsoft's ICE Reference page (no longer part of the suite)"),
    ("ICE41", "no Extension or Class table"),
    ("ICE42", "no Class table"),
    ("ICE44", "no ControlEvent table (no user interface)"),
    ("ICE55", "no LockPermissions table"),
    ("ICE62", "no IsolatedComponent table"),
    ("ICE65", "no Environment table"),
    ("ICE76", "no BindImage table"),
    ("ICE81", "no MsiDigitalCertificate, MsiDigitalSignature or MsiPackageCertificate table "
              "(the package is signed with Authenticode on the file)"),
    ("ICE83", "no MsiAssembly table"),
    ("ICE85", "no MoveFile table"),
    ("ICE88", "no IniFile table"),
    ("ICE89", "no ProgId table"),
    ("ICE94", "no MsiAssembly table: no shortcut can point to an assembly in the global "
              "assembly cache"),
    ("ICE95", "no Billboard or BBControl table"),
    ("ICE97", "no IsolatedComponent table"),
    ("ICE98", "no ODBCDataSource table"),
    ("ICE100", "no MsiEmbeddedUI or MsiEmbeddedChainer table"),
    ("ICE102", "no MsiServiceConfig or MsiServiceConfigFailureActions table"),
    ("ICE103", "no Control table: no MsiPrint or MsiLaunchApp control event"),
    ("ICE104", "no MsiLockPermissionsEx or LockPermissions table"),
    ("ICE105", "the package is per machine (ALLUSERS 1); ICE105 checks packages made for a "
               "per-user installation"),
]


def rule_table(validation):
    lines = ["| ICE | Severity | Checked how |", "|---|---|---|"]
    seen = set()
    for rule in rules(validation):
        how = " ".join((rule.find.__doc__ or "").split())
        if (rule.name, how) in seen:
            continue
        seen.add((rule.name, how))
        severities = sorted({r.severity for r in rules(validation) if r.name == rule.name
                             and " ".join((r.find.__doc__ or "").split()) == how})
        lines.append(f"| {rule.name} | {' and '.join(severities)} | {how} |")
    for name, why in NOT_APPLICABLE:
        lines.append(f"| {name} | not applicable | {why} |")
    return "\n".join(lines)


STRUCTURAL = {"Not A Valid Foreign Key", "Not A Nullable Column", "Duplicate Primary Key",
              "Missing data in _Validation table or old Database"}


def check(path):
    """The package's faults as (line, fails) and a reason it could not be checked fully, or
    None."""
    validation = load_validation()
    table = rules(validation)
    out = []
    with tempfile.TemporaryDirectory() as work:
        package = Package(path, work)
        ice03 = [r for r in table if r.name == "ICE03"]
        structural = []
        for rule in ice03:
            try:
                for found in rule.find(package):
                    out.append(line(rule, found))
                    if found[0] in STRUCTURAL:
                        structural.append(found)
            except (KeyError, ValueError, IndexError) as e:
                return out, f"ICE03 cannot read a row: {e}"
        if structural:
            first = structural[0]
            return out, (f"table {first[1]}, row {first[3]}, column {first[2]}: {first[0].lower()} "
                         f"(ICE03); the other rules follow rows by their keys and were not run")
        package.files = extracted(package, work)
        for rule in table:
            if rule.name == "ICE03":
                continue
            try:
                found = list(rule.find(package))
            except (Broken, KeyError, ValueError, IndexError, struct.error) as e:
                return out, f"{rule.name} cannot read a row: {e}"
            out += [line(rule, f) for f in found]
    return out, None


def line(rule, found):
    message = rule.message.format(*found)
    if rule.severity == "info":
        return f"{rule.name} info: {message}", False
    if rule.severity == "warning":
        why = next((why for name, pattern, why in ALLOWED
                    if name == rule.name and re.search(pattern, message)), None)
        if why:
            return f"{rule.name} warning (allowed: {why}): {message}", False
    return f"{rule.name} {rule.severity}: {message}", True


def main(argv):
    if len(argv) == 2 and argv[1] == "--rules":
        print(rule_table(load_validation()))
        return 0
    if len(argv) != 2 or argv[1].startswith("-"):
        print(__doc__.split("Usage: ")[1].strip(), file=sys.stderr)
        return 2
    try:
        found, incomplete = check(argv[1])
    except Unreadable as e:
        print(f"ice-check: {argv[1]} cannot be checked: {e}", file=sys.stderr)
        return 2
    except Exception as e:  # a fault of this script, met on some input: still one line
        print(f"ice-check: {argv[1]} cannot be checked: {type(e).__name__}: {e}", file=sys.stderr)
        return 2
    for text, _ in found:
        print(text)
    if incomplete:
        print(f"ice-check: {argv[1]} cannot be checked fully: {incomplete}", file=sys.stderr)
        return 2
    failing = sum(fails for _, fails in found)
    if not failing:
        print(f"ice-check: {argv[1]} breaks none of {len(rules(load_validation()))} rules"
              + (f" ({len(found)} allowed warning(s) above)" if found else ""))
    return 1 if failing else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
