#!/usr/bin/env bash
# release/make-release as its maintainer runs it, in a clone of this repository's HEAD of its own
# (its tags, build trees and dist/ are the clone's), with a throwaway CA and a timestamping
# authority on 127.0.0.1:
#   - which versions may be released from which commit (release/version-tag), as a table;
#   - a version already tagged on another commit is refused before anything is built;
#   - an interrupt while it signs (the authority takes the request and never answers), and a
#     TERM while it builds, stop it and every process of it at once, with exit status 130,
#     leaving dist/ as it was and no tag;
#   - a whole signed release, started from another folder with relative paths, with one runtime
#     test (DRAVELO_RELEASE_TESTS) while a sampler reads every process's environment and command
#     line: once the release has said its first line, no process holds the password, make-release
#     itself included; dist/ is replaced whole; SHA256SUMS covers every file; the package holds
#     the signed exe; the tag is made. A TERM and a Ctrl-C land inside the tag step (version-tag
#     pauses there, DRAVELO_TAG_PAUSE): what the release's last line says is what there is.
#   make-release.sh EXE   (EXE: the built exe, only to ask whether 32-bit programs run here)
set -uo pipefail
. "$(dirname "$0")/lib.sh"
"$repo/tools/wine-bench" --can-run "$(realpath "$1")" ||
  { echo "not run: 32-bit programs cannot run on this machine"; exit 77; }
begin_pki || exit 1
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
name=dravelo-$version-win32
clone=$work/clone
git clone -q "$repo" "$clone" || exit 1
git -C "$clone" tag -l | xargs -r git -C "$clone" tag -d >/dev/null
commit=$(git -C "$clone" rev-parse HEAD)
earlier=$(git -C "$clone" rev-parse HEAD~1)
tags() { git -C "$clone" tag -l | tr '\n' ' '; }

echo "-- which version may be released from which commit"
# decides "TAGS BEFORE" VERSION COMMIT EXPECTED: with the tags made first (NAME=COMMIT, annotated;
# NAME=COMMIT:plain, a plain one), version-tag check says EXPECTED ("new", "again" or a refusal's words).
decides() {
  git -C "$clone" tag -l | xargs -r git -C "$clone" tag -d >/dev/null
  local t
  for t in $1; do
    local tag=${t%%=*} at=${t#*=}
    case $at in
      *:plain) git -C "$clone" tag "$tag" "${at%:plain}" ;;
      *) git -C "$clone" -c user.name=t -c user.email=t@t tag -a -m "$tag" "$tag" "$at" ;;
    esac
  done
  local said
  said=$("$clone/release/version-tag" check "$2" "$3" 2>&1)
  [[ $said == *"$4"* ]] || { echo "     said: $said"; return 1; }
}
while IFS='|' read -r what before v at expected; do
  [ -n "$what" ] || continue
  expect "$what" decides "$before" "$v" "$at" "$expected"
done <<EOF
no release yet: a new version||1.0.0|$commit|new
the same version from the commit its tag names: again|v1.0.0=$commit|1.0.0|$commit|again
a version whose tag names another commit|v1.0.0=$earlier|1.0.0|$commit|was released from commit ${earlier:0:12}
a loose ref refs/tags/refs/tags/v1.0.0 is no tag v1.0.0|refs/tags/v1.0.0=$earlier|1.0.0|$commit|new
a version not greater than the highest release|v2.0.0=$earlier|1.9.9|$commit|is not greater than 2.0.0
a greater version than the highest|v1.9.0=$earlier v1.10.0=$earlier|1.10.1|$commit|new
a plain tag where an annotated one belongs|v1.0.0=$commit:plain|1.0.0|$commit|not an annotated tag
a fourth number, which Windows Installer ignores||1.0.0.1|$commit|is not a release version
a number past what Windows Installer compares||1.256.0|$commit|is not a release version
EOF
git -C "$clone" tag -l | xargs -r git -C "$clone" tag -d >/dev/null

# A dist/ of an earlier release: what a refused or interrupted release must leave as it was.
mkdir -p "$clone/dist"
for f in "$name.exe" "$name.exe.sig" "$name.msi.sig" SHA256SUMS; do echo "earlier $f" > "$clone/dist/$f"; done
(cd "$clone/dist" && sha256sum -- * > "$work/dist-before")
dist_as_before() { (cd "$clone/dist" && sha256sum -- * | cmp -s - "$work/dist-before"); }
tags_before=""
tags_as_before() { [ "$(tags)" = "$tags_before" ] || { echo "     tags: $(tags), not: $tags_before"; return 1; }; }

echo "-- a version already released from another commit"
git -C "$clone" -c user.name=t -c user.email=t@t tag -a -m old "v$version" "$earlier"
began=$SECONDS
(cd "$clone" && timeout 60 release/make-release) > "$work/said" 2>&1
status=$?
expect "refused in $((SECONDS - began)) s, before anything is built" \
  bash -c '[ "$1" = 1 ] && grep -q "was released from commit" "$2" && [ ! -e "$3/build/win32" ]' - "$status" "$work/said" "$clone"
expect "dist/ is as it was" dist_as_before
git -C "$clone" tag -d "v$version" >/dev/null

# interrupts SIGNAL PATTERN RELEASE ARGS...: make-release started as from a terminal (a process
# group of its own), SIGNAL sent to it once a process matching PATTERN runs, then: exit status 130
# within 15 s, nothing of it left running, dist/ and the tags as they were.
interrupts() {
  local signal=$1 pattern=$2
  (cd "$clone" && DRAVELO_SIGN_PASSWORD=$PKI_PASSWORD exec setsid release/make-release "${@:3}") > "$work/said" 2>&1 &
  local pid=$! waited=0
  until pgrep -f "$pattern" >/dev/null; do
    sleep 0.2; waited=$((waited + 1))
    if [ $waited -gt 1500 ] || ! kill -0 $pid 2>/dev/null; then
      echo "     no process matching $pattern within 300 s; make-release said:"; tail -5 "$work/said" | sed 's/^/       /'
      kill -KILL -- -$pid 2>/dev/null; return 1
    fi
  done
  kill "-$signal" $pid
  local began=$SECONDS status
  ( sleep 15; kill -KILL -- -$pid 2>/dev/null ) >/dev/null 2>&1 & local watchdog=$!
  wait $pid; status=$?
  pkill -P $watchdog; kill $watchdog 2>/dev/null
  echo "     exit status $status, $((SECONDS - began)) s after SIG$signal; it said: $(tail -1 "$work/said")"
  sleep 1
  local left
  left=$(pgrep -af "$clone|$pattern" | grep -v pgrep || true)
  [ $status = 130 ] && [ -z "$left" ] && dist_as_before && tags_as_before ||
    { [ -z "$left" ] || echo "     still running: $left"; return 1; }
}
echo "-- interrupted while it signs: the authority takes the request and never answers"
python3 -c '
import socket, sys, time
s = socket.socket(); s.bind(("127.0.0.1", 0)); s.listen(8)
open(sys.argv[1], "w").write(str(s.getsockname()[1]))
held = []
while True:
    held.append(s.accept()[0])' "$work/silent-port" &
silent=$!
for _ in $(seq 50); do [ -s "$work/silent-port" ] && break; sleep 0.1; done
silent_url=http://127.0.0.1:$(cat "$work/silent-port")
expect "Ctrl-C (INT) stops it and osslsigncode" interrupts INT "osslsigncode sign.*$silent_url" \
  --pkcs12 "$pki/signer.p12" --timestamp "$silent_url"
expect "TERM stops it and osslsigncode" interrupts TERM "osslsigncode sign.*$silent_url" \
  --pkcs12 "$pki/signer.p12" --timestamp "$silent_url"
kill $silent
echo "-- TERM while it builds"
expect "TERM stops it, the compilers and make" interrupts TERM "cc1plus.*$clone" --out "$clone/dist"

echo "-- a whole signed release, from another folder, with relative paths"
# A password of this run's own, which no other process here knows: the key file locked anew with it.
secret=release-$RANDOM$RANDOM-password
printf '%s' "$secret" > "$work/secret"
mkdir -p "$work/from-here"
openssl pkcs12 -in "$pki/signer.p12" -passin env:PKI_PASSWORD -nodes -out "$work/signer.pem" &&
  openssl pkcs12 -export -in "$work/signer.pem" -passout file:"$work/secret" -out "$work/from-here/signer.p12" &&
  rm "$work/signer.pem" || exit 1
rm -f "$work/said"
# Every process's environment and command line, make-release's own included, read every 50 ms
# while the release runs. make-release is started with the password in its environment, and
# starts itself again without it before it says anything: a process that holds it once the
# release's first line is out (read before the process, so the order is certain) is found.
python3 - "$work/sampled" "$work/stop-sampling" "$work/secret" "$work/said" <<'PY' &
import os, sys, time
report, stop, said = sys.argv[1], sys.argv[2], sys.argv[4]
secret = open(sys.argv[3], "rb").read()
me = os.getpid()
seen, found, samples, early = {}, [], 0, 0
while not os.path.exists(stop):
    samples += 1
    for pid in filter(str.isdigit, os.listdir("/proc")):
        started = os.path.exists(said) and os.path.getsize(said) > 0
        try:
            with open(f"/proc/{pid}/cmdline", "rb") as f: cmdline = f.read()
            with open(f"/proc/{pid}/environ", "rb") as f: environ = f.read()
            with open(f"/proc/{pid}/comm") as f: comm = f.read().strip()
        except OSError:
            continue
        if int(pid) == me:
            continue
        seen.setdefault(comm, set()).add(pid)
        if secret in cmdline or secret in environ:
            if started:
                found.append(f"{comm} ({pid}): {cmdline.replace(chr(0).encode(), b' ')[:120]!r}")
            else:
                early += 1
    time.sleep(0.05)
with open(report, "w") as f:
    f.write(f"samples {samples}, {early} of a process before the release began\n")
    for comm in sorted(seen): f.write(f"seen {comm} {len(seen[comm])}\n")
    for line in found: f.write(f"FOUND {line}\n")
PY
sampler=$!
began=$SECONDS
touch "$work/tag-pause"
(cd "$work/from-here" && DRAVELO_SIGN_PASSWORD=$secret DRAVELO_RELEASE_TESTS='^win32\.exe_tests$' \
   DRAVELO_TAG_PAUSE=$work/tag-pause exec setsid "$clone/release/make-release" --out ../clone/dist \
   --pkcs12 signer.p12 --timestamp "$timestamp_url") > "$work/said" 2>&1 &
release=$!
# Inside the tag step: once the tag exists, version-tag waits for tag-pause to go; a TERM to
# make-release and a Ctrl-C to its process group land then.
(
  while kill -0 $release 2>/dev/null; do
    if [ -n "$(git -C "$clone" for-each-ref "refs/tags/v$version")" ]; then
      kill -TERM $release; kill -INT -- -$release
      echo "TERM and INT sent with the tag made, $(tail -1 "$work/said")" > "$work/tag-interrupt"
      sleep 1; break
    fi
    sleep 0.2
  done
  rm -f "$work/tag-pause"
) & pauser=$!
( sleep 1200; kill -TERM $release ) >/dev/null 2>&1 & watchdog=$!
wait $release; status=$?
pkill -P $watchdog; kill $watchdog 2>/dev/null
wait $pauser
touch "$work/stop-sampling"; wait $sampler
echo "     exit status $status after $((SECONDS - began)) s; $(head -1 "$work/sampled"); it said: $(tail -1 "$work/said")"
expect "the release is made" test $status = 0 || tail -30 "$work/said" | sed 's/^/       /'
dist=$clone/dist
expect "dist/ holds this release's files and no others" \
  test "$(cd "$dist" && LC_ALL=C ls | tr '\n' ' ')" = "SHA256SUMS SHA256SUMS.sig $name.buildinfo $name.exe $name.exe.sig $name.msi $name.msi.sig $name.zip "
expect "SHA256SUMS covers every other file in dist/ but its own signature, and they match" bash -c '
  cd "$1" && sha256sum --quiet -c SHA256SUMS &&
  test "$(sed "s/^[0-9a-f]*  //" SHA256SUMS | sort | tr "\n" " ")" = "$(ls | grep -vx "SHA256SUMS\|SHA256SUMS.sig" | sort | tr "\n" " ")"' - "$dist"
expect "SHA256SUMS.sig is a signature of SHA256SUMS by the exe's signer" bash -c '
  /usr/bin/python3 "$1/release/signature.py" --lines --detached "$2/SHA256SUMS.sig" "$2/SHA256SUMS" > "$3" &&
  grep -qx "holds.yes" "$3" && grep -qx "signer_cn.Dravelo Test Signer" "$3"' - "$repo" "$dist" "$work/sums-facts"
mkdir "$work/installed"
msiextract -C "$work/installed" "$dist/$name.msi" >/dev/null
expect "the installer package holds the signed exe that is published" \
  cmp "$(find "$work/installed" -name dravelo.exe)" "$dist/$name.exe"
expect "the buildinfo names the version and the commit" \
  grep -qx "Commit: $commit" "$dist/$name.buildinfo"
expect "the commit is tagged v$version, an annotated tag" bash -c '
  [ "$(git -C "$1" cat-file -t "refs/tags/v$2")" = tag ] && [ "$(git -C "$1" rev-parse "v$2^{commit}")" = "$3" ]' \
  - "$clone" "$version" "$commit"
echo "     $(cat "$work/tag-interrupt" 2>/dev/null || echo "the tag step was never reached")"
# state_as_said: the last line says the tag and the files were made, and they were; or that none
# was made, and neither was.
state_as_said() {
  local last tagged
  last=$(tail -1 "$work/said")
  tagged=$(git -C "$clone" for-each-ref "refs/tags/v$version")
  case $last in
    *"tag v$version on commit"*) [ -n "$tagged" ] && [ -f "$clone/dist/$name.zip" ] ;;
    *"no tag made"*) [ -z "$tagged" ] && dist_as_before ;;
    *) false ;;
  esac || { echo "     it said: $last; the tag: ${tagged:-none}; dist/: $(ls "$clone/dist" | tr '\n' ' ')"; return 1; }
}
expect "interrupted inside the tag step: what its last line says is what there is" state_as_said
found=$(grep -c '^FOUND' "$work/sampled")
grep '^FOUND' "$work/sampled" | sort -u | head -10 | sed 's/^/     /'
expect "no process held the password once the release began, make-release included, in its environment or its command line" \
  test "$found" = 0
sampled() { grep -q "^seen $1 " "$work/sampled" || { echo "     never sampled: $1"; return 1; }; }
expect "the sampler saw the build, the tests and Wine" \
  bash -c 'for c in gmake cc1plus cmake ctest wineserver64 osslsigncode python3; do grep -q "^seen $c " "$1" || { echo "     never sampled: $c"; exit 1; }; done' - "$work/sampled"
echo "     sampled: $(grep '^seen' "$work/sampled" | awk '{ printf "%s %s, ", $2, $3 }' | head -c 600)"

echo "-- the same version again, from the commit its tag names, TERM while the second build runs"
# The second build runs the commit's code in the sandbox, under a timeout that puts it in a process
# group of its own: stopping the step must reach it all the same. The release made above stays.
(cd "$clone/dist" && sha256sum -- * > "$work/dist-before")
tags_before=$(tags)
export DRAVELO_RELEASE_TESTS='^win32\.exe_tests$'
expect "TERM stops it and the sandboxed build; the release and its tag stay" \
  interrupts TERM "cc1plus.*/tmp/rebuild" --out "$clone/dist"
unset DRAVELO_RELEASE_TESTS
grep -q "version $version again" "$work/said" && echo "     it said: $(grep -m1 "again" "$work/said")"

[ "$failures" -eq 0 ] && echo "make-release: all checks hold" || { echo "make-release: $failures check(s) failed"; exit 1; }
