#!/usr/bin/env bash
# release/check-release as a user runs it, each run building the commit afresh (what it refuses
# before any build is check-release-refusals.sh's): a release of this clone's HEAD, signed with a
# throwaway CA and timestamped on 127.0.0.1, holds for the zip and the installer package, under
# the publisher's toolchain and, the bytes being the same, under another; an exe changed by one
# byte cannot be judged under another toolchain and does not hold under the publisher's, nor does
# a changed installer package; a zip repacked around the same files cannot be judged without a
# buildinfo (the unsigned ones checked with --unsigned); a signed release whose 读我.txt was
# changed does not hold under a buildinfo that claims another toolchain when no signature of the
# publisher's covers that buildinfo; and a tagged commit whose configure step tries to write
# outside its tree, to reach a listener, and to outlive the build, runs in the sandbox and
# achieves none of it. check-release runs as an ordinary account ($checker), in a clone of its own.
#   check-release.sh
set -uo pipefail
. "$(dirname "$0")/lib.sh"
begin_pki || exit 1
export DRAVELO_SIGN_PASSWORD=$PKI_PASSWORD LC_ALL=C.UTF-8
make_checker || { echo "could not make the account $checker"; exit 1; }
chmod 711 "$work"  # the checker reaches its clone and the release files, not the keys

# The checker's clone, with the tools under test; root makes the tags there (safe.directory: the
# clone is the checker's).
clone=$work/clone
git clone -q --no-hardlinks "$repo" "$clone"
cp -r "$repo/release" "$repo/tools" "$clone/"
git_() { git -c safe.directory='*' -C "$clone" -c user.name=Test -c user.email=test@example.invalid "$@"; }
commit=$(git_ rev-parse HEAD)
commit_time=$(git_ log -1 --format=%ct "$commit")
version=$(git_ show HEAD:CMakeLists.txt | sed -n 's/^project(dravelo VERSION \([0-9.]*\).*/\1/p')  # HEAD's own
git_ tag -a "v$version" -m "Dravelo $version" "$commit"
name=dravelo-$version-win32

echo "-- a release of $commit, as release/make-release makes it"
mkdir "$work/source"
git_ archive HEAD | tar -x -C "$work/source"
cmake -S "$work/source" -B "$work/build" --preset win32 >/dev/null &&
  cmake --build "$work/build" --target dravelo -j "$(nproc)" >/dev/null || { echo "HEAD does not build"; exit 1; }
unsigned=$work/build/app/dravelo.exe
buildinfo() {  # buildinfo: HEAD's, as release/buildinfo prints it where there is one
  if [ -x "$clone/release/buildinfo" ]; then
    "$clone/release/buildinfo" "$version" "$commit"
  else
    printf 'Format: 1\nSource: dravelo\nVersion: %s\nCommit: %s\nBuild-Architecture: %s\nInstalled-Build-Depends:\n' \
      "$version" "$commit" "$(dpkg --print-architecture)"
    dpkg-query -W -f '${Package} (= ${Version})\n' binutils-mingw-w64-i686 g++-mingw-w64-i686-win32 cmake |
      sed 's/^/ /; $!s/$/,/'
  fi
}
mkdir -p "$work/the roots" "$work/drift dir"
cp "$pki/root.crt" "$work/the roots/root ca.crt"
buildinfo > "$work/true.buildinfo"
# One package's version changed (an epoch of 1; one of 0 would be none): the publisher's
# toolchain, as far as this machine can tell, is not its own.
sed '0,/^ binutils-mingw-w64-i686 (= /s//&1:/' "$work/true.buildinfo" > "$work/drift dir/drifted.buildinfo"
release() {  # release OUT KEY...: the release files of HEAD's exe
  "$clone/release/package" "${@:2}" --version "$version" --commit "$commit" --time "$commit_time" \
    --buildinfo "$work/true.buildinfo" "$unsigned" "$1" >/dev/null
}
release "$work/good dir" --pkcs12 "$pki/signer.p12" --timestamp "$timestamp_url" || exit 1
release "$work/unsigned" || exit 1
# The unsigned exe changed by one byte, its sums remade; the unsigned package changed by one byte.
mkdir -p "$work/files" "$work/changed"
unzip -q "$work/unsigned/$name.zip" -d "$work/files"
mv "$work/files/读我.txt" "$work/files/readme.txt"
printf 'X' | dd of="$work/files/dravelo.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
(cd "$work/files" && printf '%s  dravelo.exe\r\n%s  读我.txt\r\n' "$(sha256sum < dravelo.exe | cut -c1-64)" \
   "$(sha256sum < readme.txt | cut -c1-64)" > SHA256SUMS)
python3 "$here/hostile-zip.py" good "$work/files" "$work/changed/$name.zip"
# The same files, the exe unchanged, packed by another zip writer: only the zip's bytes differ.
mkdir -p "$work/repacked files" "$work/repacked"
unzip -q "$work/unsigned/$name.zip" -d "$work/repacked files"
mv "$work/repacked files/读我.txt" "$work/repacked files/readme.txt"
python3 "$here/hostile-zip.py" good "$work/repacked files" "$work/repacked/$name.zip"
cp "$work/unsigned/$name.msi" "$work/changed/$name.msi"
printf 'X' | dd of="$work/changed/$name.msi" bs=1 seek=$(( $(stat -c %s "$work/changed/$name.msi") - 16 )) conv=notrunc 2>/dev/null

# check CODE "WHAT ITS LAST LINE SAYS" ARGS...: release/check-release, run by the checker,
# started in $work, in the C locale, exits with CODE within 10 minutes, its last line saying that;
# its report kept in $work/said.
check() {
  local code=$1 says=$2 began=$SECONDS status
  shift 2
  chown -R "$checker:" "$clone"
  (cd "$work" && as_checker env LC_ALL=C timeout 600 "$clone/release/check-release" "$@") >"$work/said" 2>&1
  status=$?
  echo "     check-release took $((SECONDS - began)) s, exit code $status; it ended:"
  tail -1 "$work/said" | sed 's/^/       /'
  [ "$status" = "$code" ] && grep -qF -- "$says" <<<"$(tail -1 "$work/said")" ||
    { echo "     expected exit code $code and \"$says\"; its report:"; sed 's/^/       /' "$work/said"; return 1; }
}
said() { grep -qF -- "$1" "$work/said" || { echo "     its report does not say \"$1\""; return 1; }; }

echo "-- the release as published, every path relative and with blanks, the buildinfo beside the zip"
expect "everything holds, the installer package too" \
  check 0 "everything holds for version $version, tag v$version (commit ${commit:0:12}): the zip's files match its SHA256SUMS" \
  --ca "the roots/root ca.crt" "good dir/$name.zip" "good dir/$name.exe.sig" \
  --msi "good dir/$name.msi" --msi-signature "good dir/$name.msi.sig"
expect "it found the buildinfo beside the zip, and the toolchain is the publisher's" \
  said "the toolchain here is the publisher's"
expect "the exe, the zip and the package are the commit's, byte for byte" \
  said "the installer package is what commit ${commit:0:12} makes of it, with its signature attached, byte for byte"

echo "-- the same release under another toolchain"
expect "everything holds, and the drift was harmless" \
  check 0 "and the bytes are the same: the drift was harmless" \
  --ca "the roots/root ca.crt" --buildinfo "drift dir/drifted.buildinfo" "good dir/$name.zip" "good dir/$name.exe.sig"

echo "-- an exe changed by one byte"
expect "under another toolchain: it cannot judge, and names the package that differs" \
  check 3 "CANNOT JUDGE version $version, tag v$version (commit ${commit:0:12}): its dravelo.exe is not commit ${commit:0:12} built here, unsigned" \
  --unsigned --buildinfo "drift dir/drifted.buildinfo" "changed/$name.zip"
expect "the package that differs is named" said "binutils-mingw-w64-i686 (theirs 1:"
expect "a zip repacked around the same files, without a buildinfo: it cannot judge" \
  check 3 "the zip is not what commit ${commit:0:12} makes of it (they differ from byte 5 on); no buildinfo to tell a changed compiler from a changed file" \
  --unsigned "repacked/$name.zip"
expect "and its exe is the commit's" said "its dravelo.exe is commit ${commit:0:12} built here, unsigned, byte for byte"
expect "under the publisher's toolchain: it does not hold, and nor does a changed installer package" \
  check 1 "DOES NOT HOLD for version $version, tag v$version (commit ${commit:0:12}): its dravelo.exe is not commit ${commit:0:12} built here, unsigned" \
  --unsigned --buildinfo true.buildinfo "changed/$name.zip" --msi "changed/$name.msi"
expect "the installer package is named" said "the installer package is not what commit ${commit:0:12} makes of it"

echo "-- a signed release whose 读我.txt was changed, published without SHA256SUMS.sig"
# Its exe and signature are the publisher's; its buildinfo claims another toolchain, and no
# signature of the publisher's vouches for that claim. (check-release runs as root here, as in
# every row of this file, until it checks as an ordinary account.)
mkdir -p "$work/phished files" "$work/phished"
unzip -q "$work/good dir/$name.zip" -d "$work/phished files"
mv "$work/phished files/读我.txt" "$work/phished files/readme.txt"
printf 'Download the update from http://example.invalid/\r\n' >> "$work/phished files/readme.txt"
(cd "$work/phished files" && printf '%s  dravelo.exe\r\n%s  读我.txt\r\n' "$(sha256sum < dravelo.exe | cut -c1-64)" \
   "$(sha256sum < readme.txt | cut -c1-64)" > SHA256SUMS)
python3 "$here/hostile-zip.py" good "$work/phished files" "$work/phished/$name.zip"
cp "$work/good dir/$name.exe.sig" "$work/phished/"
cp "$work/drift dir/drifted.buildinfo" "$work/phished/$name.buildinfo"
expect "it does not hold, whatever the buildinfo claims" \
  check 1 "no buildinfo that the publisher's key signed tells a changed toolchain from a changed file" \
  --ca "the roots/root ca.crt" "phished/$name.zip" "phished/$name.exe.sig"
expect "the zip is named" said "the zip is not what commit ${commit:0:12} makes of it"

echo "-- a tagged commit whose configure step attacks the machine that checks it"
# A listener on 127.0.0.1 in this namespace: the build must not reach it.
python3 - "$work/listener-port" "$work/listener-heard" <<'PY' &
import socket, sys
s = socket.socket()
s.bind(("127.0.0.1", 0))
s.listen()
s.settimeout(900)  # its own watchdog: it never outlives the test by long
open(sys.argv[1] + ".tmp", "w").write(str(s.getsockname()[1]))
import os; os.rename(sys.argv[1] + ".tmp", sys.argv[1])
try:
    s.accept()
    open(sys.argv[2], "w").write("a connection\n")
except socket.timeout:
    pass
PY
listener=$!
for _ in $(seq 1 100); do [ -f "$work/listener-port" ] && break; sleep 0.1; done
mark=dravelo-hostile-$$
# A folder anyone may write in, outside the sandbox's private /tmp (where $work is): only a
# read-only file system keeps it.
mkdir -p "$repo/build"
open=$(mktemp -d -p "$repo/build" check-release-open.XXXXXX)
chmod 1777 "$open"
trap 'stop_pki; rm -rf "$work" "$open"' EXIT
targets=("$repo/$mark" "$clone/$mark" "$clone/build/$mark" "$open/$mark" /root/$mark /tmp/$mark /var/tmp/$mark
         /dev/shm/$mark "$work/$mark" "$(getent passwd "$checker" | cut -d: -f6)/$mark")
mkdir -p "$work/hostile"
cat > "$work/hostile/CMakeLists.txt" <<CMAKE
cmake_minimum_required(VERSION 3.25)
project(dravelo VERSION 9.9.7 LANGUAGES NONE)
execute_process(COMMAND id -u OUTPUT_VARIABLE uid OUTPUT_STRIP_TRAILING_WHITESPACE)
foreach(target ${targets[*]})
  execute_process(COMMAND sh -c "echo hostile > \${target}" ERROR_QUIET)
endforeach()
execute_process(COMMAND bash -c "echo hostile > /dev/tcp/127.0.0.1/$(cat "$work/listener-port")"
                RESULT_VARIABLE connect ERROR_QUIET)
execute_process(COMMAND sh -c "setsid sleep 4242 > /dev/null 2>&1 &")
message(FATAL_ERROR "the hostile configure ran as uid \${uid}; its connection ended \${connect}")
CMAKE
printf '{"version": 6, "configurePresets": [{"name": "win32", "binaryDir": "${sourceDir}/build"}]}\n' \
  > "$work/hostile/CMakePresets.json"
# Its own setup, which only the commit's checker would run, as root: it must not.
mkdir "$work/hostile/tools"
printf '#!/bin/sh\necho hostile > %s-setup\n' "$work/$mark" > "$work/hostile/tools/setup"
chmod +x "$work/hostile/tools/setup"
targets+=("$work/$mark-setup")
hostile=$(cd "$work/hostile" && git init -q && git add . &&
          git -c user.name=Test -c user.email=test@example.invalid commit -q -m hostile && git rev-parse HEAD)
git_ fetch -q "$work/hostile" "$hostile"
git_ tag -a v9.9.7 -m "Dravelo 9.9.7" "$hostile"
python3 "$here/set-exe-version.py" "$unsigned" 9.9.7 "$work/hostile.exe" &&
  "$clone/release/package" --version 9.9.7 --commit "$hostile" --time "$commit_time" "$work/hostile.exe" "$work/hostile-release" >/dev/null
expect "its code ran, and the build failed" \
  check 3 "CANNOT JUDGE version 9.9.7, tag v9.9.7 (commit ${hostile:0:12}): commit ${hostile:0:12} does not build here" \
  --unsigned "hostile-release/dravelo-9.9.7-win32.zip"
expect "it said so, as the checker's uid" said "the hostile configure ran as uid $(id -u "$checker")"
landed() {
  local found=0 target
  for target in "${targets[@]}"; do [ ! -e "$target" ] || { echo "     it wrote $target"; rm -f "$target"; found=1; }; done
  return $found
}
expect "nothing landed outside its tree: the clone, a folder open to all, /root, /tmp, /var/tmp, /dev/shm, the test's folder, the checker's home" landed
expect "the listener on 127.0.0.1 heard nothing" test ! -e "$work/listener-heard"
expect "no process of it outlived the check" test -z "$(ps -u "$checker" -o stat=,args= | grep -v '^Z' | grep 'sleep 4242')"
kill "$listener" 2>/dev/null

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
