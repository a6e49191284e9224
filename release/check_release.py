#!/usr/bin/python3
"""The core of release/check-release, which says how it is run and what its answers mean.

Every downloaded file is hostile: the zip is read by release_zip.py, the signatures by
signature.py, the buildinfo here, each with a bound; the commit the zip names is built by
release/rebuild, which runs its code in release/sandbox (bubblewrap: unprivileged, without a
network, within limits); only after the tag in this clone vouches for it. It runs as an ordinary
user, refuses root, and installs nothing.
"""
import ctypes
import hashlib
import os
import re
import shutil
import signal
import stat
import subprocess
import sys
import tempfile
import unicodedata

HERE = os.path.dirname(os.path.abspath(__file__))
ROOT = os.path.dirname(HERE)
sys.path.insert(0, HERE)
import needed  # noqa: E402
import release_zip  # noqa: E402
import signature  # noqa: E402
import version as version_rule  # noqa: E402

SYSTEM_ROOTS = "/etc/ssl/certs/ca-certificates.crt"
BUILT_LIMIT = 64 * 1024 * 1024
BUILDINFO_LIMIT = 64 * 1024
SUMS_LIMIT = 64 * 1024
USAGE = ("usage: check-release [--ca FILE] [--buildinfo FILE] [--trust REF] ZIP [SIGNATURE] "
         "[--msi PACKAGE [--msi-signature SIGNATURE]], or check-release --unsigned [--buildinfo FILE] "
         "[--trust REF] ZIP [--msi PACKAGE]")


class Refusal(Exception):
    """Refused before judging (exit 2)."""


def refuse(why):
    raise Refusal(why)


def git(*args):
    made = subprocess.run(["git", "-C", ROOT, *args], stdin=subprocess.DEVNULL,
                          capture_output=True, text=True, timeout=60)
    return made.returncode, made.stdout.strip()


# --- what was asked ----------------------------------------------------------------------------
def parse_args(argv):
    options = {"--ca": None, "--msi": None, "--msi-signature": None, "--buildinfo": None, "--trust": None}
    files = []
    unsigned = False
    args = list(argv)
    while args:
        arg = args.pop(0)
        if arg == "--unsigned":
            unsigned = True
        elif arg in options:
            if not args or options[arg] is not None:
                refuse(f"{arg} needs one value, given once. {USAGE}")
            options[arg] = args.pop(0)
        elif arg.startswith("-") and arg != "-":
            refuse(f"unknown option {arg}. {USAGE}")
        else:
            files.append(arg)
    if not 1 <= len(files) <= 2:
        refuse(USAGE)
    if unsigned and (len(files) > 1 or options["--msi-signature"] or options["--ca"]):
        refuse("--unsigned accepts a release without signatures: give no signature, nor --ca, "
               "which asks for one, with it.")
    if options["--msi-signature"] and not options["--msi"]:
        refuse("--msi-signature is the installer package's signature: give the package with --msi too.")
    if options["--trust"] is not None and (options["--trust"].startswith("-") or not options["--trust"]):
        refuse(f"--trust takes a ref of this clone, such as origin/main, not {options['--trust']!r}.")
    paths = {"zip": files[0], "signature": files[1] if len(files) > 1 else None,
             "ca": options["--ca"], "msi": options["--msi"],
             "msi_signature": options["--msi-signature"], "buildinfo": options["--buildinfo"],
             "unsigned": unsigned}
    for what, path in paths.items():
        if path is None or what == "unsigned":
            continue
        # Relative to the folder the command was started in; blanks are only characters here.
        paths[what] = os.path.abspath(path)
        # The root is the checker's own file, often a link into /etc/ssl/certs; every other file
        # is the download's, and is taken only as the regular file it is.
        check_input(paths[what], path, follow=what == "ca")
    return paths, options["--trust"]


def check_input(path, given, follow):
    """Refuses an input that is not a regular, readable, non-empty file (behind no link, unless
    FOLLOW), in one line."""
    try:
        found = os.stat(path) if follow else os.lstat(path)
    except FileNotFoundError:
        refuse(f"no file {given}")
    except OSError as why:
        refuse(f"{given} cannot be read: {why.strerror}")
    if stat.S_ISLNK(found.st_mode):
        refuse(f"{given} is a symbolic link; give the downloaded file itself")
    if stat.S_ISDIR(found.st_mode):
        refuse(f"{given} is a directory, not a file")
    if not stat.S_ISREG(found.st_mode):
        refuse(f"{given} is not a regular file")
    if found.st_size == 0:
        refuse(f"{given} is empty")
    try:
        os.close(os.open(path, os.O_RDONLY | (0 if follow else os.O_NOFOLLOW) | os.O_NONBLOCK))
    except OSError as why:
        refuse(f"{given} cannot be read: {why.strerror}")


def read_small(path, limit, what):
    try:
        return signature.read_bounded(path, limit)
    except signature.Unreadable:
        refuse(f"{what} is larger than {limit} bytes")


# --- where the release comes from ----------------------------------------------------------------
def release_of(zip_path, files):
    """The version and the commit, from the zip's name and its 读我.txt, which must agree."""
    match = re.fullmatch(r"dravelo-(.{1,20})-win32\.zip", os.path.basename(zip_path))
    if not match:
        refuse("the zip's name is not dravelo-VERSION-win32.zip, which names the version it holds")
    with open(files[release_zip.README], "rb") as f:
        try:
            version, commit = release_zip.readme_head(f.read())
        except release_zip.Refused as why:
            refuse(f"it is not a release zip: {why}")
    if match.group(1) != version:
        refuse(f"the zip's name says version {match.group(1)}, its {release_zip.README} says {version}")
    why = version_rule.refusal(version)
    if why:
        refuse(why)
    return version, commit


def exact_tag(ref):
    """(the kind of object REF names, the commit it leads to) for REF exactly as it is spelt, or
    (None, None). git itself resolves a name by trying prefixes: "refs/tags/v1.0.0" also finds
    refs/tags/refs/tags/v1.0.0, which "git tag -a refs/tags/v1.0.0" makes. The ref is looked up
    by its full name, and only then followed."""
    status, listed = git("for-each-ref", "--format=%(refname)%00%(objectname)%00%(objecttype)", ref)
    if status != 0:
        return None, None
    for line in listed.split("\n"):
        name, _, rest = line.partition("\0")
        if name == ref:
            oid, _, kind = rest.partition("\0")
            if not re.fullmatch(r"[0-9a-f]{40}|[0-9a-f]{64}", oid):
                return None, None
            _, tagged = git("rev-parse", "--verify", "-q", f"{oid}^{{commit}}")
            return kind, tagged
    return None, None


def provenance(version, commit, trust):
    """What vouches for the commit: its annotated tag in this clone, or --trust REF."""
    short = commit[:12]
    status, kind = git("cat-file", "-t", commit)
    if status != 0:
        refuse(f"this clone has no commit {short}: a release is checked against its tag v{version}; "
               "bring this clone up to date from the project's own repository and check again")
    if kind != "commit":
        refuse(f"its {release_zip.README} names {short}, which is a {kind} in this clone, not a commit")
    tag_kind, tagged = exact_tag(f"refs/tags/v{version}")
    if trust is not None:
        status, _ = git("rev-parse", "--verify", "-q", "--end-of-options", f"{trust}^{{commit}}")
        if status != 0:
            refuse(f"--trust {trust}: no such ref in this clone")
        status, _ = git("merge-base", "--is-ancestor", commit, f"{trust}^{{commit}}")
        if status != 0:
            refuse(f"commit {short} is not reachable from {trust}, which --trust names")
        if tag_kind == "tag" and tagged == commit:
            return f"version {version}, tag v{version} (commit {short})"
        return f"version {version}, commit {short}, trusted as reachable from {trust} (not tag v{version})"
    if tag_kind is None:
        refuse(f"this clone has no tag v{version}, so nothing vouches for commit {short}: "
               "a release's tag is how its maintainer names its commit (or name a ref you trust "
               "with --trust REF)")
    if tag_kind != "tag":
        refuse(f"the tag v{version} in this clone is a lightweight tag; a release's tag is annotated")
    if tagged != commit:
        refuse(f"the tag v{version} points at commit {tagged[:12]}, and the zip names {short}")
    return f"version {version}, tag v{version} (commit {short})"


# --- the toolchain ---------------------------------------------------------------------------
# A package name, as dpkg allows it, with :ARCH where the list names one; a version as dpkg
# parses it: [EPOCH:]UPSTREAM[-REVISION], UPSTREAM starting with a digit.
_NAME = r"[a-z0-9][a-z0-9+.-]{0,99}(?::[a-z0-9-]{1,30})?"
_VERSION = re.compile(r"(?:([0-9]{1,9}):)?([0-9][A-Za-z0-9.+~-]{0,99}?)(?:-([A-Za-z0-9.+~]{1,50}))?")
_PACKAGE = re.compile(r" (" + _NAME + r") \(= ([0-9][A-Za-z0-9.+~:-]{0,150})\)(,?)")
BUILD_LIST = "release/buildinfo-packages"
BUILD_LIST_LIMIT = 16 * 1024


def dpkg_version(text):
    """(epoch, upstream, revision) of a Debian version, or None where dpkg would not take it."""
    match = _VERSION.fullmatch(text)
    if not match or (match.group(3) is None and "-" in match.group(2)):
        return None
    return int(match.group(1) or 0), match.group(2), match.group(3) or ""


def _order(c):
    if c.isdigit():
        return 0
    if c.isalpha():
        return ord(c)
    if c == "~":
        return -1
    return ord(c) + 256


def _compare_part(a, b):
    """dpkg's comparison of an upstream version or a revision: runs of non-digits by their
    characters (a letter before anything else but "~", which sorts before even the end), runs of
    digits as numbers."""
    while a or b:
        while (a and not a[0].isdigit()) or (b and not b[0].isdigit()):
            x, y = _order(a[0]) if a else 0, _order(b[0]) if b else 0
            if x != y:
                return -1 if x < y else 1
            a, b = a[1:], b[1:]
        digits_a = len(a) - len(a.lstrip("0123456789"))
        digits_b = len(b) - len(b.lstrip("0123456789"))
        x, y = int(a[:digits_a] or 0), int(b[:digits_b] or 0)
        if x != y:
            return -1 if x < y else 1
        a, b = a[digits_a:], b[digits_b:]
    return 0


def compare_versions(a, b):
    """-1, 0 or 1 as dpkg --compare-versions orders the two versions: an epoch of 0 is no epoch,
    "1.0" is "1.0-0", "~" sorts before the end. Both must parse (dpkg_version)."""
    epoch_a, upstream_a, revision_a = dpkg_version(a)
    epoch_b, upstream_b, revision_b = dpkg_version(b)
    if epoch_a != epoch_b:
        return -1 if epoch_a < epoch_b else 1
    return _compare_part(upstream_a, upstream_b) or _compare_part(revision_a, revision_b)


def build_list(commit):
    """The packages of COMMIT's own release/buildinfo-packages: a buildinfo of that commit's
    release names these and no others. Read from the commit, bounded, one name a line."""
    listed_at = f"{commit}:{BUILD_LIST}"
    status, kind = git("cat-file", "-t", listed_at)
    if status != 0 or kind != "blob":
        refuse(f"commit {commit[:12]} has no {BUILD_LIST}, so a buildinfo cannot be held to its build list")
    status, size = git("cat-file", "-s", listed_at)
    if status != 0 or not size.isdigit() or int(size) > BUILD_LIST_LIMIT:
        refuse(f"commit {commit[:12]}'s {BUILD_LIST} is larger than {BUILD_LIST_LIMIT} bytes")
    listed = subprocess.run(["git", "-C", ROOT, "cat-file", "blob", listed_at], stdin=subprocess.DEVNULL,
                            capture_output=True, timeout=60)
    data = listed.stdout
    if listed.returncode != 0 or len(data) != int(size):
        refuse(f"commit {commit[:12]}'s {BUILD_LIST} cannot be read")
    try:
        text = data.decode("ascii")
    except UnicodeDecodeError:
        refuse(f"commit {commit[:12]}'s {BUILD_LIST} is not ASCII")
    names = set()
    for number, line in enumerate(text.split("\n"), 1):
        line = line.split("#", 1)[0].strip(" \t")
        if not line:
            continue
        if not re.fullmatch(_NAME, line):
            refuse(f"commit {commit[:12]}'s {BUILD_LIST} has a line ({number}) that is not a package name")
        names.add(line)
    if not names:
        refuse(f"commit {commit[:12]}'s {BUILD_LIST} names no package")
    return names


def parse_buildinfo(data, version, commit, allowed):
    """The build architecture and the packages of a buildinfo file: {NAME: VERSION}. Its Version
    and Commit must be the zip's, and it may name only the packages in ALLOWED (the commit's own
    build list)."""
    try:
        text = data.decode("utf-8")
    except UnicodeDecodeError:
        refuse("the buildinfo is not UTF-8")
    lines = text.split("\n")
    if lines[-1] != "" or "\r" in text:
        refuse("the buildinfo does not end its lines with LF alone")
    lines = lines[:-1]
    head = ["Format: 1", "Source: dravelo", None, None, None, "Installed-Build-Depends:"]
    if len(lines) < len(head) + 1:
        refuse("the buildinfo is cut short")
    fields = {}
    for expected, line in zip(head, lines):
        if expected is not None and line != expected:
            refuse(f"the buildinfo's line {line[:60]!r} is not {expected!r}")
        if expected is None:
            match = re.fullmatch(r"(Version|Commit|Build-Architecture): ([0-9a-z.-]{1,64})", line)
            if not match or match.group(1) in fields:
                refuse(f"the buildinfo's line {line[:60]!r} is not Version, Commit or Build-Architecture")
            fields[match.group(1)] = match.group(2)
    if fields.get("Version") != version or fields.get("Commit") != commit:
        refuse(f"the buildinfo is for version {fields.get('Version')} commit {str(fields.get('Commit'))[:12]}, "
               f"and the zip is version {version} commit {commit[:12]}")
    packages = {}
    body = lines[len(head):]
    for number, line in enumerate(body):
        match = _PACKAGE.fullmatch(line)
        last = number == len(body) - 1
        if not match or (match.group(3) == ",") == last:
            refuse(f"the buildinfo's package line {line[:80]!r} is not \" NAME (= VERSION)\" "
                   "with a comma after every line but the last")
        name, package_version = match.group(1), match.group(2)
        if dpkg_version(package_version) is None:
            refuse(f"the buildinfo's package line {line[:80]!r} has no Debian version")
        if name in packages:
            refuse(f"the buildinfo names {name} twice")
        if name not in allowed:
            refuse(f"the buildinfo names {name}, which is not in the build list of commit "
                   f"{commit[:12]} ({BUILD_LIST}): a buildinfo names only what the release's build reads")
        packages[name] = package_version
    return fields["Build-Architecture"], packages


def installed_here():
    """{NAME and NAME:ARCH: VERSION} of the packages installed on this machine."""
    arch = subprocess.run(["dpkg", "--print-architecture"], capture_output=True, text=True).stdout.strip()
    listed = subprocess.run(["dpkg-query", "-W", "-f", "${Package}\t${Architecture}\t${Version}\t${db:Status-Status}\n"],
                            capture_output=True, text=True).stdout
    found = {}
    for line in listed.splitlines():
        name, package_arch, package_version, status = (line.split("\t") + ["", "", ""])[:4]
        if status != "installed" or dpkg_version(package_version) is None:
            continue
        found[f"{name}:{package_arch}"] = package_version
        if package_arch in (arch, "all"):
            found[name] = package_version
    return arch, found


def toolchain_drift(build_arch, packages):
    """The packages whose versions differ here, as dpkg compares versions, as text each."""
    arch, found = installed_here()
    drift = [] if build_arch == arch else [f"the build architecture (theirs {build_arch}, here {arch})"]
    for name, theirs in packages.items():
        ours = found.get(name)
        if ours is None or compare_versions(ours, theirs) != 0:
            drift.append(f"{name} (theirs {theirs}, here {ours or 'not installed'})")
    return drift


# --- the verdict ------------------------------------------------------------------------------
class Verdict:
    def __init__(self, zip_name):
        self.zip_name, self.holds, self.fails, self.undecided = zip_name, [], [], []

    def hold(self, text):
        self.holds.append(text)
        print(f"  holds:          {text}")

    def fail(self, text):
        """Does not hold, whatever built it."""
        self.fails.append(text)
        print(f"  DOES NOT HOLD:  {text}")

    def differs(self, text):
        """The bytes are not the commit's as built here: the toolchain may be why."""
        self.undecided.append(text)
        print(f"  differs:        {text}")

    def finish(self, vouched, drift, have_buildinfo, publishers_word=True):
        """PUBLISHERS_WORD: the buildinfo may tell drift from a change. For a signed release only
        where the publisher's signature of SHA256SUMS covers it: else bytes that differ do not hold."""
        line = f"check-release: {self.zip_name}:"
        held = "; ".join(self.holds)
        if self.fails:
            print(f"{line} DOES NOT HOLD for {vouched}: {'; '.join(self.fails + self.undecided)}."
                  + (f" Holds: {held}." if held else ""))
            return 1
        if self.undecided and not publishers_word:
            print(f"{line} DOES NOT HOLD for {vouched}: {'; '.join(self.undecided)}; no buildinfo "
                  "that the publisher's key signed tells a changed toolchain from a changed file."
                  + (f" Holds: {held}." if held else ""))
            return 1
        if self.undecided and (drift or not have_buildinfo):
            why = ("no buildinfo to tell a changed compiler from a changed file" if not have_buildinfo
                   else "this machine's toolchain is not the publisher's: " + ", ".join(drift))
            print(f"{line} CANNOT JUDGE {vouched}: {'; '.join(self.undecided)}; {why}."
                  + (f" Holds: {held}." if held else ""))
            return 3
        if self.undecided:
            print(f"{line} DOES NOT HOLD for {vouched}: {'; '.join(self.undecided)}, with the "
                  "publisher's toolchain." + (f" Holds: {held}." if held else ""))
            return 1
        if drift:
            held += ("; the toolchain differs from the publisher's (" + ", ".join(drift)
                     + ") and the bytes are the same: the drift was harmless")
        print(f"{line} everything holds for {vouched}: {held}.")
        return 0


def first_difference(a, b):
    if len(a) != len(b) and a[:min(len(a), len(b))] == b[:min(len(a), len(b))]:
        return f"{len(b)} bytes, not {len(a)}"
    at = next(i for i, (x, y) in enumerate(zip(a, b)) if x != y)
    return f"they differ from byte {at + 1} on"


def read_built(path):
    """A file the sandboxed build made: regular, not a link, bounded."""
    try:
        fd = os.open(path, os.O_RDONLY | os.O_NOFOLLOW)
    except OSError:
        return None
    with os.fdopen(fd, "rb") as f:
        if not os.path.isfile(f"/proc/self/fd/{f.fileno()}"):
            return None
        data = f.read(BUILT_LIMIT + 1)
    return data if len(data) <= BUILT_LIMIT else None


def judge_signature(verdict, facts, published, what, where):
    """Verdict lines from signature.py's facts about one signed file and its PUBLISHED signature:
    the published one, carried alone, made for the file, verifying, chaining, timestamped."""
    published = os.path.basename(published)
    if facts["published"] == "unreadable":
        verdict.fail(f"the signature {published} cannot be read: {facts['published_why']}")
        return
    if not facts["carried"]:
        verdict.fail(f"{what} carries no signature")
        return
    if facts["published"] != "same":
        verdict.fail(f"the signature {published} is not the one {what} carries")
        return
    name = signature.printable(", ".join(facts["signer_cn"]) or "?")
    org = signature.printable(", ".join(facts["signer_o"]))
    signer = f"\"{name}\"" + (f" ({org})" if org else "")
    if not facts["signed"]:
        verdict.fail(f"the signature of {what} cannot be read: {signature.printable(facts['why_unreadable'])}")
        return
    if facts["extras"]:
        # One signer is judged; a second one beside it could be anyone's, and a tool that takes
        # any of several would take it.
        verdict.fail(f"the signature of {what} carries more than its one signer and timestamp: "
                     f"{signature.printable(', '.join(facts['extras']))}")
        return
    if not facts["digest_matches"]:
        # Signer and timestamp vouch for what was signed, and this is not it: nothing more to judge.
        verdict.fail(f"{what} does not match its own signature: the digest differs (the file was "
                     "changed after signing)")
        return
    if (facts["digest_algorithm"], facts["content_digest_algorithm"]) != ("sha256", "sha256"):
        verdict.fail(f"the signature of {what} is not SHA-256 ({facts['digest_algorithm']}, "
                     f"{facts['content_digest_algorithm']})")
    elif not facts["signature_verifies"]:
        verdict.fail(f"the signature of {what}, by {signer}, does not verify: {facts['signature_why']}")
    elif not facts["chain_verifies"]:
        verdict.fail(f"the signer of {what}, {signer}, does not chain to {where}")
    elif not facts["code_signing"]:
        verdict.fail(f"the signer of {what}, {signer}, holds no code-signing certificate")
    elif not facts["digital_signature"]:
        verdict.fail(f"the signer of {what}, {signer}, may not make digital signatures")
    else:
        verdict.hold(f"the signature of {what} verifies (SHA-256), signed by {signer}, chaining to {where}")
    if facts["timestamp"] == "verified":
        tsa = signature.printable(", ".join(facts["tsa_cn"]))
        verdict.hold(f"{what} timestamped {facts['timestamp_time']} by \"{tsa}\"")
    elif facts["timestamp"] == "none":
        verdict.fail(f"the signature of {what} has no timestamp, so it stops verifying when the "
                     "certificate expires")
    else:
        verdict.fail(f"the timestamp of {what} does not verify: {facts['timestamp_why']}")


def parse_published_sums(data):
    """The release's SHA256SUMS as release/package writes it (sha256sum's lines: HEX64, two
    blanks, a file's name): {name: hex}."""
    if not data.endswith(b"\n"):
        return None
    sums = {}
    for line in data[:-1].split(b"\n"):
        match = re.fullmatch(rb"([0-9a-f]{64})  ([A-Za-z0-9][A-Za-z0-9._+-]{0,99})", line)
        if not match or match.group(2).decode() in sums:
            return None
        sums[match.group(2).decode()] = match.group(1).decode()
    return sums


def sha256_of(path):
    digest = hashlib.sha256()
    with open(path, "rb") as f:
        for block in iter(lambda: f.read(1024 * 1024), b""):
            digest.update(block)
    return digest.hexdigest()


def publishers_sums(verdict, paths, name, exe_facts, buildinfo, work):
    """For a signed release: SHA256SUMS and SHA256SUMS.sig beside the zip, the signature by the
    exe's own signer, and every published file given here matching them. True where the
    buildinfo is among them, so that the publisher's key vouches for it."""
    folder = os.path.dirname(paths["zip"])
    sums_path, sums_signature = f"{folder}/SHA256SUMS", f"{folder}/SHA256SUMS.sig"
    if not os.path.isfile(sums_signature):
        print("  no SHA256SUMS.sig beside the zip: no buildinfo is the publisher's word, and bytes "
              "that differ from the build here do not hold")
        return False
    if not os.path.isfile(sums_path):
        verdict.fail("SHA256SUMS.sig is beside the zip, and the SHA256SUMS it signs is not")
        return False
    # Read once: the bytes whose signature is judged are the bytes whose lines are used.
    sums_data = read_small(sums_path, SUMS_LIMIT, "SHA256SUMS")
    with open(f"{work}/SHA256SUMS", "wb") as f:
        f.write(sums_data)
    facts = signature.inspect_detached(sums_signature, f"{work}/SHA256SUMS")
    signer = f"\"{signature.printable(', '.join(facts['signer_cn']) or '?')}\""
    if not facts["holds"]:
        why = facts["why_unreadable"] or ", ".join(facts["extras"]) or facts["signature_why"] \
            or f"its digest is {facts['digest_algorithm']}, not SHA-256"
        verdict.fail(f"the signature SHA256SUMS.sig does not hold: {signature.printable(why)}")
        return False
    if facts["signer_certificate"] != exe_facts["signer_certificate"]:
        verdict.fail(f"SHA256SUMS is signed by {signer}, whose certificate is not the one that signed "
                     "its dravelo.exe")
        return False
    sums = parse_published_sums(sums_data)
    if sums is None:
        verdict.fail("the signed SHA256SUMS has a line that is not \"SHA-256  NAME\"")
        return False
    published = [(paths["zip"], f"{name}.zip"), (paths["signature"], f"{name}.exe.sig"),
                 (paths["msi"], f"{name}.msi"), (paths["msi_signature"], f"{name}.msi.sig")]
    matched = True
    for path, listed in published:
        if path is not None and sums.get(listed) != sha256_of(path):
            matched = False
            verdict.fail(f"{os.path.basename(path)} is not the {listed} of the signed SHA256SUMS"
                         if listed in sums else f"the signed SHA256SUMS names no {listed}")
    if not matched:
        return False
    verdict.hold("SHA256SUMS is signed by the signer of its dravelo.exe, and the files given here "
                 "are those it names")
    # A buildinfo that is not the one the publisher signed is not the publisher's word.
    if os.path.isfile(buildinfo) and sums.get(f"{name}.buildinfo") == sha256_of(buildinfo):
        print("  the buildinfo is the publisher's: the signed SHA256SUMS names it")
        return True
    print(f"  the buildinfo {os.path.basename(buildinfo)} is not the one the signed SHA256SUMS "
          "names: bytes that differ from the build here do not hold")
    return False


def check(paths, trust, work):
    zip_name = os.path.basename(paths["zip"])
    print(f"check-release: {paths['zip']}")
    # 1. the zip, read by this program alone; its version and commit, and what vouches for them
    os.mkdir(f"{work}/zip", 0o700)
    try:
        files = release_zip.read(paths["zip"], f"{work}/zip")
        with open(files["SHA256SUMS"], "rb") as f:
            sums = release_zip.parse_sums(f.read())
    except release_zip.Refused as why:
        refuse(f"it is not a release zip: {why}")
    version, commit = release_of(paths["zip"], files)
    vouched = provenance(version, commit, trust)
    print(f"  version {version}, made from commit {commit}, vouched for by {vouched}")

    buildinfo = paths["buildinfo"] or os.path.join(os.path.dirname(paths["zip"]), f"dravelo-{version}-win32.buildinfo")
    have_buildinfo = paths["buildinfo"] is not None or os.path.lexists(buildinfo)
    if have_buildinfo:
        check_input(buildinfo, buildinfo, follow=False)
        data = read_small(buildinfo, BUILDINFO_LIMIT, "the buildinfo")
        if not data:
            refuse(f"the buildinfo {buildinfo} is empty")
        build_arch, packages = parse_buildinfo(data, version, commit, build_list(commit))

    verdict = Verdict(zip_name)
    # 2. what needs no build: the sums, the signatures
    for name, expected in sums.items():
        with open(files[name], "rb") as f:
            if hashlib.sha256(f.read()).hexdigest() != expected:
                verdict.fail(f"the zip's {name} does not match its SHA256SUMS")
    if len(verdict.fails) == 0:
        verdict.hold("the zip's files match its SHA256SUMS")
    roots = paths["ca"] or SYSTEM_ROOTS
    where = f"the root in {paths['ca']}" if paths["ca"] else "the system's roots"
    tsa_roots = f"{work}/timestamp-roots.pem"
    with open(tsa_roots, "wb") as out:
        for path in (paths["ca"], SYSTEM_ROOTS):
            if path and os.path.isfile(path):
                out.write(read_small(path, 4 * 1024 * 1024, path) + b"\n")
    exe = files["dravelo.exe"]
    # One reading of each signed file gives every fact about its signature.
    exe_facts = signature.inspect(exe, roots, tsa_roots, work, published=paths["signature"])
    msi_facts = signature.inspect(paths["msi"], roots, tsa_roots, work, published=paths["msi_signature"]) \
        if paths["msi"] else None
    if not paths["signature"] and exe_facts["carried"]:
        refuse("its dravelo.exe is signed: give its published signature (dravelo-VERSION-win32.exe.sig) too")
    if msi_facts and not paths["msi_signature"] and msi_facts["carried"]:
        refuse("the installer package is signed: give its published signature "
               "(dravelo-VERSION-win32.msi.sig) with --msi-signature too")
    publishers_word = True
    if paths["signature"]:
        judge_signature(verdict, exe_facts, paths["signature"], "its dravelo.exe", where)
        if paths["msi_signature"]:
            judge_signature(verdict, msi_facts, paths["msi_signature"], "the installer package", where)
            if msi_facts["signer_certificate"] != exe_facts["signer_certificate"]:
                verdict.fail("the installer package is not signed with the certificate that signed its dravelo.exe")
        publishers_word = publishers_sums(verdict, paths, f"dravelo-{version}-win32", exe_facts, buildinfo, work)
    elif paths["ca"]:
        verdict.fail(f"its dravelo.exe is unsigned, and --ca asks for a signature that chains to {where}")
    elif not paths["unsigned"]:
        verdict.fail("its dravelo.exe is unsigned: a release holds unsigned only where --unsigned "
                     "asks for that")
    else:
        print("  unsigned: no signature to check, as --unsigned asks")
    if verdict.fails:
        print("  not built: what holds or not without a build decides already")
        return verdict.finish(vouched, [], True)

    # 3. the toolchain, then the build
    drift = []
    if have_buildinfo:
        drift = toolchain_drift(build_arch, packages)
        if drift:
            print(f"  the toolchain here is not the publisher's: {', '.join(drift)}")
        else:
            print(f"  the toolchain here is the publisher's ({len(packages)} packages)")
    else:
        print(f"  no buildinfo ({os.path.basename(buildinfo)} beside the zip, or --buildinfo FILE): "
              "bytes that differ could not be told from a changed toolchain")
    os.mkdir(f"{work}/inputs", 0o755)
    signatures = []
    for option, key in (("--exe-signature", "signature"), ("--msi-signature", "msi_signature")):
        if paths[key]:
            copy = f"{work}/inputs/{key}"
            shutil.copyfile(paths[key], copy)
            os.chmod(copy, 0o644)
            signatures += [option, copy]
    print(f"  building commit {commit[:12]} in the sandbox, without a network ...")
    # rebuild dies with this program, and the sandbox with it, however this program dies.
    rebuild = subprocess.run([f"{ROOT}/release/rebuild", commit, f"{work}/rebuild", *signatures],
                             stdin=subprocess.DEVNULL, capture_output=True, text=True, errors="replace",
                             preexec_fn=lambda: ctypes.CDLL(None).prctl(1, signal.SIGKILL))
    if rebuild.returncode == 2:  # it would not start: run as root, or a package missing
        refuse(signature.printable((rebuild.stderr.strip().splitlines() or ["rebuild refused"])[-1])
               .removeprefix("rebuild: "))
    if rebuild.returncode != 0:
        said = rebuild.stderr.strip().splitlines() or ["no reason given"]
        for line in said[:-1][-12:]:
            print(f"  {signature.printable(line)}")
        said = signature.printable(said[-1])
        verdict.differs(said.removeprefix("rebuild: "))
        return verdict.finish(vouched, drift, have_buildinfo, publishers_word)
    name = f"dravelo-{version}-win32"
    short = commit[:12]
    with_signature = " with the signature attached" if paths["signature"] else ", unsigned"
    comparisons = [(f"{work}/rebuild/package/{name}.exe", exe,
                    f"its dravelo.exe is commit {short} built here{with_signature}"),
                   (f"{work}/rebuild/package/{name}.zip", paths["zip"],
                    f"the zip is what commit {short} makes of it")]
    if paths["msi"]:
        comparisons.append((f"{work}/rebuild/package/{name}.msi", paths["msi"],
                            f"the installer package is what commit {short} makes of it"
                            + (", with its signature attached" if paths["msi_signature"] else "")))
    for built_path, given_path, claim in comparisons:
        built = read_built(built_path)
        with open(given_path, "rb") as f:
            given = f.read(BUILT_LIMIT + 1)
        if built is None:
            verdict.differs(f"commit {short} made no {os.path.basename(built_path)} here")
        elif built == given:
            verdict.hold(f"{claim}, byte for byte")
        else:
            verdict.differs(f"{claim.replace(' is ', ' is not ', 1)} ({first_difference(built, given)})")
    return verdict.finish(vouched, drift, have_buildinfo, publishers_word)


class Escaped:
    """A text stream that shows every control character of what is written to it as an escape
    (ESC as \\x1b), line ends alone kept: whatever the download holds reaches the terminal as
    text, in every line this program prints."""

    def __init__(self, stream):
        self.stream = stream

    def write(self, text):
        return self.stream.write(escaped(text))

    def flush(self):
        self.stream.flush()

    def __getattr__(self, name):
        return getattr(self.stream, name)


def escaped(text):
    return "".join(c if c == "\n" or unicodedata.category(c)[0] != "C" and c not in "\u2028\u2029"
                   else f"\\x{ord(c):02x}" if ord(c) < 0x100 else f"\\u{ord(c):04x}"
                   for c in text)


def main(argv):
    try:
        if os.geteuid() == 0:
            refuse("run it as yourself, an ordinary user, not as root: it builds the commit in an "
                   "unprivileged sandbox, as the user who runs it (as root, for example: "
                   "runuser -u USER -- release/check-release ...)")
        paths, trust = parse_args(argv[1:])
        absent = needed.missing()
        if absent:
            refuse(needed.advice(absent))
        os.makedirs(f"{ROOT}/build", exist_ok=True)
        work = tempfile.mkdtemp(prefix="check-release.", dir=f"{ROOT}/build")
        try:
            return check(paths, trust, work)
        finally:
            shutil.rmtree(work, ignore_errors=True)
    except Refusal as why:
        print(f"check-release: refused: {why}", file=sys.stderr)
        return 2


def guarded(argv):
    """main(), with every line it prints escaped, and any failure a refusal in one line."""
    sys.stdout, sys.stderr = Escaped(sys.stdout), Escaped(sys.stderr)
    try:
        return main(argv)
    except Refusal as why:
        print(f"check-release: refused: {why}", file=sys.stderr)
    except OSError as why:
        print(f"check-release: refused: {why.filename or 'a file'} cannot be read: {why.strerror}",
              file=sys.stderr)
    except KeyboardInterrupt:
        print("check-release: interrupted", file=sys.stderr)
        return 130
    except Exception as why:  # a failure to read what it was given is a refusal, never a traceback
        print(f"check-release: refused: it could not read its input ({type(why).__name__}: "
              f"{str(why)[:200]})", file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(guarded(sys.argv))
