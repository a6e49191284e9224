#!/usr/bin/python3
"""A release's version, stated once for the release and its installer package.

A version is three numbers, MAJOR.MINOR.BUILD, each written without leading zeros, within what
Windows Installer compares: MAJOR and MINOR at most 255, BUILD at most 65535. Windows Installer
ignores a fourth field, so 1.0.0.1 would install beside 1.0.0 instead of over it: a fourth field
is refused, not dropped.

    version.py check VERSION       exit 0, or a refusal on standard error and exit 1
    version.py newest TAG...       the greatest version among tags vVERSION (others are ignored)
    version.py greater A B         exit 0 when version A is greater than version B
"""
import re
import sys

LIMITS = (255, 255, 65535)
_FORM = re.compile(r"(0|[1-9][0-9]{0,4})\.(0|[1-9][0-9]{0,4})\.(0|[1-9][0-9]{0,4})")


def parse(text):
    """The version as a tuple of three numbers, or None when TEXT is not one."""
    match = _FORM.fullmatch(text)
    if not match:
        return None
    numbers = tuple(int(part) for part in match.groups())
    if any(n > limit for n, limit in zip(numbers, LIMITS)):
        return None
    return numbers


def refusal(text):
    """Why TEXT is not a version, or None when it is one."""
    if parse(text) is not None:
        return None
    return (f'"{text}" is not a release version: it must be three numbers MAJOR.MINOR.BUILD '
            f"without leading zeros, at most {LIMITS[0]}.{LIMITS[1]}.{LIMITS[2]}, which is what "
            "Windows Installer compares")


def newest(tags):
    """The greatest version among tags named vVERSION, or None."""
    versions = [parse(tag[1:]) for tag in tags if tag.startswith("v")]
    versions = [v for v in versions if v is not None]
    return max(versions, default=None)


def main(argv):
    if len(argv) == 3 and argv[1] == "check":
        why = refusal(argv[2])
        if why:
            print(why, file=sys.stderr)
        return 1 if why else 0
    if len(argv) >= 2 and argv[1] == "newest":
        found = newest(argv[2:])
        if found is None:
            return 1
        print(".".join(map(str, found)))
        return 0
    if len(argv) == 4 and argv[1] == "greater":
        a, b = parse(argv[2]), parse(argv[3])
        return 0 if a is not None and b is not None and a > b else 1
    print("usage:\n" + "\n".join(__doc__.strip().splitlines()[-3:]), file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
