#!/usr/bin/python3
"""Reads an strace log (strace -f -y -e trace=%file) and prints every path written, made,
renamed, linked or removed outside the folders given: what a check wrote where it must not.

    writes-outside.py LOG CWD FOLDER...     (a FOLDER ending in * is every path it begins)
"""
import os
import re
import sys

CALL = re.compile(r'^\d+ +(\w+)\((?:(\d+)<([^>]*)>|AT_FDCWD|)(?:, )?"([^"]*)"(.*)$')
ALWAYS = ("mkdir", "mkdirat", "rename", "renameat", "renameat2", "link", "linkat", "symlink",
          "symlinkat", "unlink", "unlinkat", "rmdir", "creat", "truncate", "chmod", "fchmodat")
DEVICES = ("/dev/null", "/dev/tty", "/dev/pts/")


def written(line):
    match = CALL.match(line)
    if not match or "= -1 " in line:
        return None
    call, _, base, path, rest = match.groups()
    if call in ("open", "openat") and not re.search(r"O_WRONLY|O_RDWR|O_CREAT|O_TRUNC", rest):
        return None
    if call not in ALWAYS and call not in ("open", "openat"):
        return None
    return os.path.normpath(os.path.join(base or CWD, path))


def inside(path, folder):
    if folder.endswith("*"):
        return path.startswith(folder[:-1])
    return path == folder or path.startswith(folder.rstrip("/") + "/")


def main(log, cwd, *folders):
    global CWD
    CWD = cwd
    outside = set()
    with open(log, errors="replace") as f:
        for line in f:
            path = written(line)
            if path and not path.startswith(DEVICES) and not any(
                    inside(path, d) for d in folders):
                outside.add(path)
    print("\n".join(sorted(outside)))
    return 1 if outside else 0


if __name__ == "__main__":
    sys.exit(main(*sys.argv[1:]))
