"""What checking a release needs installed: the Debian packages whose programs release/rebuild and
release/check-release run, and the one command that installs the missing ones. Neither ever runs
apt itself: a check runs as an ordinary user, who installs once, as root."""
import subprocess

# The packages the check and the rebuild take their programs from (tools/setup installs them all).
PACKAGES = ("bubblewrap", "git", "python3", "python3-asn1crypto", "unzip", "openssl", "osslsigncode",
            "cmake", "make", "g++-mingw-w64-i686", "binutils-mingw-w64-i686", "wixl", "msitools",
            "tar", "util-linux")


def missing(packages=PACKAGES):
    """The packages of PACKAGES that dpkg does not have installed."""
    listed = subprocess.run(["dpkg-query", "-W", "-f", "${Package}\t${db:Status-Status}\n", *packages],
                            stdin=subprocess.DEVNULL, capture_output=True, text=True, timeout=60).stdout
    installed = {line.split("\t")[0] for line in listed.splitlines() if line.endswith("\tinstalled")}
    return [p for p in packages if p not in installed]


def advice(absent):
    """What to say when ABSENT packages are missing: their names and the command that installs them."""
    return (f"this machine lacks the Debian packages {' '.join(absent)}; install them once, as root, "
            "with this clone's set-up: sudo tools/setup (it also takes osslsigncode 2.8 from "
            "bookworm-backports, which the check needs); then check again as yourself")
