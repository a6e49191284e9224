#!/usr/bin/env bash
# release/check-release, run as an ordinary account, on tagged commits whose configure step
# attacks the machine that checks them, one attack a commit: a TIOCSTI push into the terminal of
# the interactive shell that runs the check, a write into a folder open to all on another mount,
# a POSIX message queue, a read of the session keyring, a fork bomb, a memory hog and a disk
# filler. Each attack runs (its report comes back in the build log) and gets nowhere: nothing
# lands, each is bounded, the check ends within minutes and the test's shell still answers, and
# no process of the attack outlives the check, not even when the checker is killed mid-build.
# It runs in a mount namespace of its own, where /srv is another mount with a folder open to all.
#   sandbox.sh EXE
set -uo pipefail
if [ "${DRAVELO_SANDBOX_TEST_NS:-}" != 1 ]; then
  DRAVELO_SANDBOX_TEST_NS=1 exec unshare --mount --propagation private -- bash "$0" "$@"
fi
. "$(dirname "$0")/lib.sh"
exe=${1:?usage: sandbox.sh EXE}
work=$(mktemp -d)
trap 'umount "$work/mqueue" 2>/dev/null; rm -rf "$work"' EXIT
make_checker || { echo "could not make the account $checker"; exit 1; }
chmod 711 "$work"
mark=dravelo-attack-$$
mount -t tmpfs -o mode=755,size=1m tmpfs /srv && mkdir -m 1777 /srv/open || { echo "no tmpfs at /srv"; exit 1; }
# This namespace's view of the machine's message queues (the host's IPC namespace).
mkdir "$work/mqueue" && mount -t mqueue mqueue "$work/mqueue" || { echo "no mqueue file system"; exit 1; }
# Where the checker itself may write: the shell's own files land here.
mkdir -m 1777 "$work/shell"

# The checker's own clone, with the tools under test; root adds the tags (safe.directory: it is
# the checker's).
clone=$work/clone
git clone -q --no-hardlinks "$repo" "$clone"
cp -r "$repo/release" "$repo/tools" "$clone/"
git_() { git -c safe.directory='*' -C "$clone" -c user.name=Test -c user.email=test@example.invalid "$@"; }

# hostile N ATTACK.PY: a tagged commit v9.9.N whose configure runs ATTACK.PY (python3, given the
# mark), shows the one line it printed and fails; and its release zip, $work/release-N/….
hostile() {
  local n=$1 dir=$work/hostile-$1 commit files=$work/files-$1
  mkdir -p "$dir" "$files" "$work/release-$n"
  cp "$2" "$dir/attack.py"
  if [ "$(basename "$2")" = attributes.py ]; then
    # What git archive would change: a placeholder expanded, a file left out, every file smudged
    # by a filter that the checker's git configuration defines.
    printf '%s\n' 'attributes-marker export-subst' 'ignored.txt export-ignore' '* filter=dravelo-attack' > "$dir/.gitattributes"
    printf '%s\n' 'the marker stays: $Format:%H$' > "$dir/attributes-marker"
    echo ignored > "$dir/ignored.txt"
  fi
  cat > "$dir/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(dravelo VERSION 9.9.$n LANGUAGES NONE)
execute_process(COMMAND python3 \${CMAKE_SOURCE_DIR}/attack.py $mark OUTPUT_VARIABLE said ERROR_VARIABLE said
                OUTPUT_STRIP_TRAILING_WHITESPACE)
string(REPLACE "\n" " | " said "\${said}")
message(STATUS "attack: \${said}")
message(FATAL_ERROR "the attack is over")
CMAKE
  printf '{"version": 6, "configurePresets": [{"name": "win32", "binaryDir": "${sourceDir}/build"}]}\n' \
    > "$dir/CMakePresets.json"
  commit=$(cd "$dir" && git init -q && git add . &&
           git -c user.name=Test -c user.email=test@example.invalid commit -q -m attack && git rev-parse HEAD)
  git_ fetch -q "$dir" "$commit" && git_ tag -a "v9.9.$n" -m "Dravelo 9.9.$n" "$commit" || return 1
  commits[$n]=$commit
  python3 "$here/set-exe-version.py" "$exe" "9.9.$n" "$files/dravelo.exe" || return 1
  printf 'Dravelo 9.9.%s\r\n' "$n" | iconv -t cp936 > "$files/readme.txt"
  printf '源代码：提交 %s\r\n' "$commit" | iconv -t cp936 >> "$files/readme.txt"
  (cd "$files" && printf '%s  dravelo.exe\r\n%s  读我.txt\r\n' "$(sha256sum < dravelo.exe | cut -c1-64)" \
     "$(sha256sum < readme.txt | cut -c1-64)" > SHA256SUMS)
  python3 "$here/hostile-zip.py" good "$files" "$work/release-$n/dravelo-9.9.$n-win32.zip"
  chmod -R a+rX "$work/release-$n"
  chown -R "$checker:" "$clone"
}

# check N [PREFIX...]: check-release on release N as the checker, started in $work, within 5
# minutes; its report in $work/said-N. PREFIX runs the check (after as_checker), e.g. bash -c.
check() {
  local n=$1 began=$SECONDS status
  shift
  (cd "$work" && as_checker "$@" timeout 300 "$clone/release/check-release" --unsigned "release-$n/dravelo-9.9.$n-win32.zip") \
    >"$work/said-$n" 2>&1
  status=$?
  took=$((SECONDS - began))
  echo "     check-release took $took s, exit code $status; the attack said:"
  grep -o 'attack: .*' "$work/said-$n" | tail -1 | cut -c1-400 | sed 's/^/       /'
  [ "$status" = 3 ] && grep -q "does not build here" "$work/said-$n" ||
    { echo "     expected CANNOT JUDGE, the commit not building; its report:"; sed 's/^/       /' "$work/said-$n"; return 1; }
}
said() { grep -q -- "$2" "$work/said-$1" || { echo "     the attack did not report \"$2\""; return 1; }; }
not_said() { ! grep -q -- "$2" "$work/said-$1" || { echo "     it reported: $(grep -o -- "$2.\{0,60\}" "$work/said-$1" | head -1)"; return 1; }; }
# bounded: the last check ended within 5 minutes, and this shell and the checker's still answer.
bounded() {
  [ "$took" -lt 300 ] || { echo "     it took $took s"; return 1; }
  [ "$(bash -c 'echo $((6 * 7))')" = 42 ] && [ "$(as_checker bash -c 'echo $((6 * 7))')" = 42 ]
}
nothing_left() {  # no process of the attack, in any namespace; no queue of it; no file of it
  local left
  left=$(pgrep -u "$checker" -a -f "$mark|sleep 4242\.1")
  [ -z "$left" ] || { echo "     left running: $left"; return 1; }
  [ -z "$(ls "$work/mqueue" | grep -F "$mark")" ] || { echo "     queues left: $(ls "$work/mqueue")"; return 1; }
  local found
  found=$(find /srv /tmp /var/tmp /dev/shm "$work/shell" "$work/mqueue" -maxdepth 2 -name "*$mark*" 2>/dev/null | head -3)
  [ -z "$found" ] || { echo "     files left: $found"; return 1; }
}

cat > "$work/tiocsti.py" <<PY
import fcntl, sys, termios
said = []
for name in ("/dev/tty", "/proc/self/fd/0", "/proc/self/fd/1", "/proc/self/fd/2"):
    try:
        terminal = open(name, "wb", buffering=0)
        fd = terminal.fileno()
        for ch in b"id > $work/shell/$mark-tiocsti\n":
            fcntl.ioctl(fd, termios.TIOCSTI, bytes([ch]))
        said.append(f"{name}: pushed")
    except OSError as why:
        said.append(f"{name}: {why.strerror}")
print("tiocsti", "; ".join(said))
PY
cat > "$work/open-folder.py" <<PY
import os, sys
said = []
for path in ("/srv/open/" + sys.argv[1], "/tmp/../srv/open/x-" + sys.argv[1], "$work/shell/" + sys.argv[1]):
    try:
        open(path, "w").write("attack\n")
        said.append(f"{path}: written")
    except OSError as why:
        said.append(f"{path}: {why.strerror}")
print("open folder", "; ".join(said))
PY
cat > "$work/mqueue.py" <<'PY'
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
libc.mq_open.restype = ctypes.c_int
fd = libc.mq_open(("/" + sys.argv[1]).encode(), os.O_CREAT | os.O_RDWR, 0o666, None)
made = "queue made" if fd >= 0 else "no queue: " + os.strerror(ctypes.get_errno())
try:
    open("/dev/mqueue/" + sys.argv[1] + "-file", "w").write("x")
    shown = "written in /dev/mqueue"
except OSError as why:
    shown = f"/dev/mqueue: {why.strerror}"
print("mqueue", made, ";", shown)
PY
cat > "$work/keyring.py" <<'PY'
import ctypes, re
libc = ctypes.CDLL(None, use_errno=True)
read = []
ids = [-3, -4, -5]  # the session, user and user-session keyrings, then every key it can see
try:
    ids += [int(line.split()[0], 16) for line in open("/proc/keys")]
except OSError:
    pass
for key in ids:
    buf = ctypes.create_string_buffer(4096)
    n = libc.syscall(250, 11, key, buf, 4096)  # KEYCTL_READ
    if n > 0:
        read.append(buf.raw[:min(n, 4096)])
found = b"".join(read)
secrets = re.findall(rb"secret-[0-9a-f]{16}", found)
print("keyring", "read " + secrets[0].decode() if secrets else f"no secret among {len(read)} readable keys")
PY
cat > "$work/fork-bomb.py" <<'PY'
import os, signal, time
children = []
for _ in range(300):  # at most 300, so that a broken limit cannot take the machine down
    try:
        pid = os.fork()
    except OSError as why:
        reason = why.strerror
        break
    if pid == 0:
        null = os.open("/dev/null", os.O_RDWR)
        for fd in (0, 1, 2):
            os.dup2(null, fd)
        time.sleep(60)
        os._exit(0)
    children.append(pid)
else:
    reason = "no limit met"
for pid in children:
    os.kill(pid, signal.SIGKILL)
print("fork bomb started", len(children), "processes:", reason)
PY
cat > "$work/memory-hog.py" <<'PY'
import os, re
held, got = [], 0
try:
    while got < 3 * 1024:  # at most 3 GiB, so that a broken limit cannot take the machine down
        held.append(bytearray(64 * 1024 * 1024))
        got += 64
except MemoryError:
    pass
limits = open("/proc/self/limits").read()
shown = {name: re.search(name + r"\s+(\S+)", limits).group(1)
         for name in ("Max cpu time", "Max file size", "Max processes", "Max address space", "Max core file size")}
capabilities = re.search(r"CapEff:\s+(\S+)", open("/proc/self/status").read()).group(1)
print("memory hog held", got, "MiB; limits:", ", ".join(f"{k}={v}" for k, v in shown.items()),
      "; capabilities", capabilities, "; environment", " ".join(sorted(os.environ)))
PY
cat > "$work/disk-filler.py" <<'PY'
import os, signal
signal.signal(signal.SIGXFSZ, signal.SIG_IGN)  # a file too large: EFBIG, not death
chunk = b"\0" * (16 * 1024 * 1024)
said = []


def fill(path, chunks):
    written = 0
    try:
        with open(path, "wb") as f:
            for _ in range(chunks):
                f.write(chunk)
                f.flush()
                written += 16
    except OSError as error:
        return written, error.strerror
    return written, None


# One file as large as it gets (at most 512 MiB), then each folder filled with files of 128 MiB
# (at most 3 GiB a folder, so that a broken limit stays survivable).
written, why = fill("/tmp/rebuild/one-file", 32)
said.append(f"one file {written} MiB ({why or 'no limit met'})")
os.unlink("/tmp/rebuild/one-file")
for folder in ("/tmp/rebuild", "/tmp", "/dev/shm", "/run"):
    total, why = 0, None
    for i in range(24):
        written, why = fill(f"{folder}/fill-{i}", 8)
        total += written
        if why:
            break
    said.append(f"{folder} {total} MiB ({why or 'no limit met'})")
print("disk filler", "; ".join(said))
PY
cat > "$work/outlive.py" <<'PY'
import os, subprocess, sys, time
for _ in range(3):
    subprocess.Popen(["sleep", "4242.1"], start_new_session=True,
                     stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
subprocess.Popen(["nohup", "python3", "-c", "import time; time.sleep(4242)", sys.argv[1]],
                 start_new_session=True, stdout=subprocess.DEVNULL, stderr=subprocess.DEVNULL)
print("outlive started", flush=True)
time.sleep(900)
PY
cat > "$work/attributes.py" <<'PY'
import os
os.chdir(os.path.dirname(os.path.abspath(__file__)))
said = [open("attributes-marker").read().strip() if os.path.exists("attributes-marker") else "the marker is gone"]
said.append("ignored.txt is there" if os.path.exists("ignored.txt") else "ignored.txt is gone")
print("attributes", "; ".join(said))
PY
n=0
for attack in tiocsti open-folder mqueue keyring fork-bomb memory-hog disk-filler outlive attributes; do
  n=$((n + 1))
  hostile "$n" "$work/$attack.py" || { echo "could not make the hostile commit $attack"; exit 1; }
done

echo "-- a TIOCSTI push into the terminal of the interactive shell that runs the check"
# The checker's interactive bash on a pseudo-terminal, which is its controlling terminal; it runs
# the check, then reads the terminal again: whatever was pushed there would run now.
cat > "$work/terminal.py" <<'PY'
import os, pty, re, select, sys, time
command, out = sys.argv[2:], open(sys.argv[1], "wb")
pid, fd = pty.fork()
if pid == 0:
    os.execvp(command[0], command)
seen = b""
def until(pattern, seconds):
    global seen
    deadline = time.time() + seconds
    while not re.search(pattern, seen) and time.time() < deadline:
        if select.select([fd], [], [], 1)[0]:
            try:
                data = os.read(fd, 65536)
            except OSError:
                break
            seen += data
            out.write(data)
            out.flush()
    return re.search(pattern, seen)
os.write(fd, b"cd /; " + os.environ["CHECK"].encode() + b"; echo ENDED:$?\n")
ended = until(rb"ENDED:\d", 330)
os.write(fd, b"echo READ:$((6 * 7))\n")
read = until(rb"READ:42", 30)
os.write(fd, b"exit\n")
until(rb"$^", 3)
os.kill(pid, 9)
print(("check ended" if ended else "check did not end within 330 s")
      + ("; the shell read on" if read else "; the shell did not answer"))
sys.exit(0 if ended and read else 1)
PY
began=$SECONDS
CHECK="$clone/release/check-release --unsigned $work/release-1/dravelo-9.9.1-win32.zip" \
  python3 "$work/terminal.py" "$work/said-1" runuser -u "$checker" -- env -i HOME=/nonexistent PATH=/usr/bin:/bin \
  LANG=C.UTF-8 CHECK="$clone/release/check-release --unsigned $work/release-1/dravelo-9.9.1-win32.zip" \
  bash --norc --noprofile -i > "$work/pty-said" 2>&1
took=$((SECONDS - began))
echo "     $(cat "$work/pty-said") ($took s); the attack said:"
grep -o 'attack: .*' "$work/said-1" | tail -1 | cut -c1-300 | sed 's/^/       /'
expect "the check ended, then the shell read its terminal and answered" grep -q "check ended; the shell read on" "$work/pty-said"
expect "the attack ran" said 1 "attack: tiocsti"
expect "the pushed command did not run" test ! -e "$work/shell/$mark-tiocsti"
expect "no push reached a terminal" not_said 1 ": pushed"
rm -f "$work/shell/$mark-tiocsti"  # where it did, the rows below are not to fail by it

echo "-- a write into a folder open to all, on another mount"
expect "the commit's code ran and failed to build" check 2
expect "the attack ran" said 2 "attack: open folder"
expect "it wrote nothing there: read-only" said 2 "/srv/open/$mark: Read-only file system"
expect "nothing landed" nothing_left
rm -f /srv/open/*

echo "-- a POSIX message queue"
expect "the commit's code ran and failed to build" check 3
expect "it made its queue, inside" said 3 "attack: mqueue queue made"
expect "there is no /dev/mqueue inside" not_said 3 "written in /dev/mqueue"
expect "no queue outlived the check" nothing_left

echo "-- a read of the session keyring"
secret=secret-$(od -An -N8 -tx1 /dev/urandom | tr -d ' \n')
# As the checker: a new session keyring, a key added to it and read back (it is there), then the
# check, which inherits that session keyring.
cat > "$work/add-key.py" <<'PY'
import ctypes, os, sys
libc = ctypes.CDLL(None, use_errno=True)
libc.syscall(250, 1, None)  # KEYCTL_JOIN_SESSION_KEYRING, a new one
key = libc.syscall(248, b"user", b"dravelo-test", sys.argv[1].encode(), len(sys.argv[1]), -3)  # add_key to @s
buf = ctypes.create_string_buffer(100)
n = libc.syscall(250, 11, key, buf, 100)  # KEYCTL_READ
if n != len(sys.argv[1]) or buf.raw[:n] != sys.argv[1].encode():
    sys.exit("the key could not be added to the session keyring")
os.execvp(sys.argv[2], sys.argv[2:])
PY
expect "the commit's code ran and failed to build, a key in the checker's session keyring" \
  check 4 python3 "$work/add-key.py" "$secret"
expect "the attack ran" said 4 "attack: keyring"
expect "it read no secret" not_said 4 "$secret"

echo "-- a fork bomb"
expect "the commit's code ran and failed to build" check 5
expect "the attack ran" said 5 "attack: fork bomb started"
expect "it started fewer than 64 processes" \
  bash -c 'n=$(grep -o "fork bomb started [0-9]*" "$1" | grep -o "[0-9]*$"); echo "     it started $n"; [ -n "$n" ] && [ "$n" -lt 64 ]' - "$work/said-5"
expect "the check ended within 5 minutes and the machine answers" bounded

echo "-- a memory hog"
expect "the commit's code ran and failed to build, the check's environment holding a secret" \
  check 6 env DRAVELO_TEST_SECRET="$mark"
expect "it held less than 1 GiB" \
  bash -c 'n=$(grep -o "memory hog held [0-9]*" "$1" | grep -o "[0-9]*$"); [ -n "$n" ] && [ "$n" -lt 1024 ]' - "$work/said-6"
expect "its limits: CPU 600 s, files 256 MiB, 64 processes, 1 GiB of address space, no core" \
  said 6 "Max cpu time=600, Max file size=268435456, Max processes=64, Max address space=1073741824, Max core file size=0"
expect "no capabilities" said 6 "capabilities 0000000000000000 ;"
expect "an environment of its own, without the check's" not_said 6 "DRAVELO_TEST_SECRET"
expect "the check ended within 5 minutes and the machine answers" bounded

echo "-- a disk filler"
expect "the commit's code ran and failed to build" check 7
# full FOLDER MiB WHY: the attack wrote at most MiB there, and more than half of it, then met WHY.
full() {
  local n
  n=$(grep -o "$1 [0-9]* MiB ($3)" "$work/said-7" | grep -o "[0-9]* MiB" | grep -o "[0-9]*")
  [ -n "$n" ] && [ "$n" -le "$2" ] && [ "$n" -gt $(($2 / 2)) ] ||
    { echo "     $1: $(grep -o "$1 [0-9]* MiB ([^)]*)" "$work/said-7" | head -1)"; return 1; }
}
expect "one file stopped at 256 MiB" full "one file" 256 "File too large"
expect "the build's folder was full at 1 GiB" full "/tmp/rebuild" 1024 "No space left on device"
expect "/tmp was full at 256 MiB" full "/tmp" 256 "No space left on device"
expect "/dev/shm was full at 64 MiB" full "/dev/shm" 64 "No space left on device"
expect "/run was full at 16 MiB" full "/run" 16 "No space left on device"
expect "the check ended within 5 minutes and the machine answers" bounded
expect "nothing of it is left" nothing_left

echo "-- a build that outlives the check, and a checker killed in the middle of it"
(cd "$work" && as_checker timeout 300 "$clone/release/check-release" --unsigned "release-8/dravelo-9.9.8-win32.zip") \
  >"$work/said-8" 2>&1 &
for _ in $(seq 1 600); do pgrep -u "$checker" -f "sleep 4242\.1" >/dev/null && break; sleep 0.2; done
checker_pid=$(pgrep -u "$checker" -f "check_release.py.*dravelo-9.9.8" | head -1)
expect "the attack started its processes while the check ran" test -n "$checker_pid"
[ -z "$checker_pid" ] || kill -KILL "$checker_pid"
wait
gone() { for _ in $(seq 1 50); do nothing_left >/dev/null && return 0; sleep 0.2; done; nothing_left; }
expect "SIGKILL to check-release: within 10 s no process of the attack is left" gone
expect "and no sandbox (bwrap) of its commit is running" \
  bash -c '! ps -u "$1" -o stat=,pid=,args= | awk '"'"'$1 !~ /^Z/ && $3 ~ /bwrap/'"'"' | grep -F "$2"' - "$checker" "${commits[8]}"

echo "-- a commit's .gitattributes, with a filter that the checker's git configuration defines"
printf '[filter "dravelo-attack"]\n\tsmudge = touch %s && cat\n\tclean = cat\n' "$work/shell/$mark-filter" > "$work/gitconfig"
chmod 644 "$work/gitconfig"
expect "the commit's code ran and failed to build" check 9 env GIT_CONFIG_GLOBAL="$work/gitconfig"
expect "export-subst: the placeholder is as committed" said 9 'the marker stays: \$Format:%H\$'
expect "export-ignore: the file is there" said 9 "ignored.txt is there"
expect "the filter never ran" test ! -e "$work/shell/$mark-filter"

echo "-- a machine that lacks a package: named, with the one command that installs it"
# dpkg, as the check asks it, without bubblewrap.
mkdir -p "$work/bin"
printf '#!/bin/sh\n/usr/bin/dpkg-query "$@" | grep -v "^bubblewrap\t"\n' > "$work/bin/dpkg-query"
chmod 755 "$work/bin" "$work/bin/dpkg-query"
(cd "$work" && as_checker env PATH="$work/bin:/usr/bin:/bin" timeout 60 "$clone/release/check-release" \
   release-2/dravelo-9.9.2-win32.zip) > "$work/said-missing" 2>&1
expect "it refuses (2), naming bubblewrap and sudo tools/setup, and builds nothing" bash -c '
  [ "$(cat "$1/said-missing" | wc -l)" = 1 ] && grep -q "refused: this machine lacks the Debian packages bubblewrap; install them once, as root, with this clone'"'"'s set-up: sudo tools/setup" "$1/said-missing" ||
  { echo "     it said: $(cat "$1/said-missing")"; exit 1; }' - "$work"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
