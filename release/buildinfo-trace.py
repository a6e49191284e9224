#!/usr/bin/python3
"""Which Debian packages the files a traced build opened come from.

    buildinfo-trace.py STRACE_LOG

reads an `strace -f -e trace=openat,open,execve` log, takes every file under /usr that a
call opened or ran successfully, and prints one line per package that owns one of them
(`NAME` or `NAME:ARCH`, as dpkg names it, sorted), then, on standard error, the files that no
package owns. Ownership comes from dpkg's own file lists, read once, so a build's thousand files
cost no thousand dpkg calls.
"""
import glob
import os
import re
import sys

CALL = re.compile(r'^\d+\s+(?:openat\(AT_FDCWD, |open\(|execve\()"([^"]+)".*\) = (\d+|0x[0-9a-f]+)$')
# usrmerge: dpkg may list a file under /lib or /bin that is opened as /usr/lib or /usr/bin.
MERGED = ("/usr/lib/", "/usr/lib64/", "/usr/bin/", "/usr/sbin/")


def opened_files(log):
    files = set()
    with open(log, errors="replace") as lines:
        for line in lines:
            match = CALL.match(line.rstrip("\n"))
            if not match or not match.group(1).startswith("/"):
                continue
            # A link's target is the file that was read; dpkg owns the target.
            path = os.path.realpath(match.group(1))
            if path.startswith("/usr/") and os.path.isfile(path):
                files.add(path)
    return files


def owners():
    owner = {}
    for listing in glob.glob("/var/lib/dpkg/info/*.list"):
        package = os.path.basename(listing)[:-len(".list")]
        with open(listing, errors="replace") as lines:
            for line in lines:
                owner.setdefault(line.rstrip("\n"), package)
    return owner


def owner_of(path, owner):
    candidates = [path] + ["/" + path[len("/usr/"):] for prefix in MERGED if path.startswith(prefix)]
    for candidate in candidates:
        if candidate in owner:
            return owner[candidate]
    return None


def main(log):
    owner = owners()
    packages, orphans = set(), []
    for path in sorted(opened_files(log)):
        package = owner_of(path, owner)
        if package:
            packages.add(package)
        else:
            orphans.append(path)
    for package in sorted(packages):
        print(package)
    for path in orphans:
        print(path, file=sys.stderr)


if __name__ == "__main__":
    main(sys.argv[1])
