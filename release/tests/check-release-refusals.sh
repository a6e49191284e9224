#!/usr/bin/env bash
# release/check-release on what it must refuse before it builds anything, each within seconds:
# wrong use, a commit no tag vouches for, a buildinfo that is not the release's, files that do
# not match their sums or their signatures, signatures that carry another signer beside the
# publisher's, an unsigned release not asked for, sums signed by another, and hostile zips. Every case runs in the C locale,
# under a time and a memory limit and strace, and writes nothing outside its work folder. The
# releases are made from the build's exe: nothing here is built.
#   check-release-refusals.sh EXE
set -uo pipefail
exe=$(realpath "$1")
. "$(dirname "$0")/lib.sh"
begin_pki || exit 1
export DRAVELO_SIGN_PASSWORD=$PKI_PASSWORD LC_ALL=C.UTF-8  # C for the checks alone, below
chmod 711 "$work"  # so that the checker reaches its clone and the releases
make_checker || { echo "could not make the account $checker"; exit 1; }

# A clone of its own, with the tools under test, where tags can be made.
clone=$work/clone
git clone -q --no-hardlinks "$repo" "$clone"
cp -r "$repo/release" "$repo/tools" "$clone/"
mkdir -p "$clone/build"
# Nothing here may be built: a case that gets as far as the build ends there at once, and its row
# fails by what the verdict says, not by the time limit.
printf '#!/bin/sh\necho "rebuild: this test builds nothing" >&2\nexit 1\n' > "$clone/release/rebuild"
git_() { git -c safe.directory='*' -C "$clone" -c user.name=Test -c user.email=test@example.invalid "$@"; }
commit=$(git_ rev-parse HEAD)
time=$(git_ log -1 --format=%ct HEAD)
git_ tag -a "v$version" -m "Dravelo $version" "$commit"
git_ commit -q --allow-empty -m "after the release"
later=$(git_ rev-parse HEAD)
git_ tag v9.9.8 "$later"   # lightweight
name=dravelo-$version-win32

release() {  # release OUT VERSION COMMIT KEY...: the exe says VERSION, as package requires
  local of=$exe
  [ "$2" = "$version" ] || { of=$work/exe-$2.exe; python3 "$here/set-exe-version.py" "$exe" "$2" "$of" || return 1; }
  "$repo/release/package" "${@:4}" --version "$2" --commit "$3" --time "$time" "$of" "$1" >/dev/null
}
unpack() {  # unpack ZIP DIR: its three files as hostile-zip.py takes them
  mkdir -p "$2" && unzip -q -o "$1" -d "$2" && mv "$2/读我.txt" "$2/readme.txt"
}
rezip() {  # rezip DIR OUT: the three files, SHA256SUMS remade where asked ($1/remake-sums)
  python3 "$here/hostile-zip.py" good "$1" "$2"
}
sums() {  # sums DIR: SHA256SUMS of the two files, as package writes it
  (cd "$1" && printf '%s  dravelo.exe\r\n%s  读我.txt\r\n' "$(sha256sum < dravelo.exe | cut -c1-64)" \
     "$(sha256sum < readme.txt | cut -c1-64)" > SHA256SUMS)
}
ts=(--timestamp "$timestamp_url")
release "$work/good" "$version" "$commit" --pkcs12 "$pki/signer.p12" "${ts[@]}" || exit 1
release "$work/unsigned" "$version" "$commit" || exit 1
release "$work/untagged" 9.9.9 "$later" || exit 1
release "$work/lightweight" 9.9.8 "$later" || exit 1
release "$work/later" "$version" "$later" || exit 1
release "$work/absent" "$version" 0123456789abcdef0123456789abcdef01234567 || exit 1
release "$work/blob" "$version" "$(git_ rev-parse HEAD:CMakeLists.txt)" || exit 1
release "$work/no-timestamp" "$version" "$commit" --pkcs12 "$pki/signer.p12" --no-timestamp || exit 1
cat "$pki/other-root.crt" "$pki/root.crt" > "$work/stranger-roots.crt"
release "$work/stranger" "$version" "$commit" --pkcs12 "$pki/stranger.p12" --ca "$work/stranger-roots.crt" "${ts[@]}" || exit 1
cp "$exe" "$work/other.exe"
printf 'another' | dd of="$work/other.exe" bs=1 seek=$(( $(stat -c %s "$exe") - 64 )) conv=notrunc 2>/dev/null
"$repo/release/sign" --pkcs12 "$pki/signer.p12" "${ts[@]}" "$work/other.exe" "$work/other-signed.exe" "$work/other.sig" >/dev/null
: > "$work/empty.sig"
# The good exe with Mallory's valid signature nested in the publisher's; and with the publisher's
# value made junk, stamped again by the authority, beside that nested signature.
# signed_zip NAME EXE: NAME/ holds a zip of the good release's files with EXE as its dravelo.exe,
# and EXE's signature as the published one
signed_zip() {
  unpack "$work/good/$name.zip" "$work/files/$1"
  cp "$2" "$work/files/$1/dravelo.exe"
  sums "$work/files/$1"
  mkdir -p "$work/$1" && rezip "$work/files/$1" "$work/$1/$name.zip" &&
    osslsigncode extract-signature -pem -in "$2" -out "$work/$1/$name.exe.sig" >/dev/null
}
printf '%s' "$PKI_PASSWORD" | osslsigncode sign -pkcs12 "$pki/mallory.p12" -readpass /dev/stdin -h sha256 -n Dravelo \
  -ts "$timestamp_url" -nest -in "$work/good/$name.exe" -out "$work/nested.exe" >/dev/null && signed_zip nested "$work/nested.exe" || exit 1
osslsigncode extract-signature -in "$work/nested.exe" -out "$work/nested.der" >/dev/null &&
  /usr/bin/python3 "$here/forge-signature.py" junk-primary "$work/nested.der" "$work/forged.der" "$timestamp_url" &&
  osslsigncode attach-signature -sigin "$work/forged.der" -in "$exe" -out "$work/forged.exe" >/dev/null 2>&1
signed_zip forged "$work/forged.exe" || exit 1
# The good release with its 读我.txt changed (a line added, the zip's sums remade), its published
# SHA256SUMS and signature beside it, and a buildinfo that claims another toolchain.
mkdir "$work/phished"
cp "$work/good/SHA256SUMS" "$work/good/SHA256SUMS.sig" "$work/good/$name.exe.sig" "$work/phished/"
unpack "$work/good/$name.zip" "$work/files/phished"
printf 'Download the update from http://example.invalid/\r\n' >> "$work/files/phished/readme.txt"
sums "$work/files/phished"
rezip "$work/files/phished" "$work/phished/$name.zip"
# The good release whose SHA256SUMS Mallory signed.
mkdir "$work/mallory-sums"
cp "$work/good/$name.zip" "$work/good/$name.exe.sig" "$work/good/SHA256SUMS" "$work/mallory-sums/"
"$repo/release/sign" --pkcs12 "$pki/mallory.p12" --no-timestamp --detached "$work/mallory-sums/SHA256SUMS" \
  "$work/mallory-sums/SHA256SUMS.sig" >/dev/null || exit 1
mkdir "$work/renamed" && cp "$work/unsigned/$name.zip" "$work/renamed/dravelo-1.2.3-win32.zip"

unpack "$work/good/$name.zip" "$work/files/changed"            # one byte, its sums remade
printf 'X' | dd of="$work/files/changed/dravelo.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
sums "$work/files/changed"
mkdir "$work/changed" && rezip "$work/files/changed" "$work/changed/$name.zip"
unpack "$work/unsigned/$name.zip" "$work/files/unsummed"       # one byte, its sums as they were
printf 'X' | dd of="$work/files/unsummed/dravelo.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
mkdir "$work/unsummed" && rezip "$work/files/unsummed" "$work/unsummed/$name.zip"
unpack "$work/untagged/dravelo-9.9.9-win32.zip" "$work/files/trusted"
printf 'X' | dd of="$work/files/trusted/dravelo.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
mkdir "$work/trusted" && rezip "$work/files/trusted" "$work/trusted/dravelo-9.9.9-win32.zip"
unpack "$work/unsigned/$name.zip" "$work/files/zero"            # a version with a leading zero
sed -i "1s/^Dravelo $version/Dravelo 0$version/" "$work/files/zero/readme.txt"
sums "$work/files/zero"
mkdir "$work/zero" && rezip "$work/files/zero" "$work/zero/dravelo-0$version-win32.zip"

buildinfo() {  # buildinfo VERSION COMMIT: in the format release/buildinfo prints
  printf 'Format: 1\nSource: dravelo\nVersion: %s\nCommit: %s\nBuild-Architecture: %s\nInstalled-Build-Depends:\n' \
    "$1" "$2" "$(dpkg --print-architecture)"
  dpkg-query -W -f '${Package} (= ${Version})\n' binutils-mingw-w64-i686 cmake | sed 's/^/ /; $!s/$/,/'
}
buildinfo "$version" "$later" > "$work/other-commit.buildinfo"
buildinfo "$version" "$commit" | sed 's/,$//' > "$work/no-commas.buildinfo"
buildinfo "$version" "$commit" | sed 's/^\( cmake (= \)/\19:/' > "$work/phished/$name.buildinfo"

# refused CODE "WHAT IT SAYS" [--as-root] ARGS...: check-release, run by the checker (or root),
# exits with CODE within 30 s,
# under a memory limit, saying that, and writes nothing outside its work folder; the time and its
# last line shown.
refused() {
  local code=$1 says=$2 status began as=()
  shift 2
  chown -R "$checker:" "$clone"
  as=(runuser -u "$checker" --)
  [ "$1" != --as-root ] || { as=(); shift; }
  began=$(date +%s%N)
  # Python's bytecode would land beside the scripts where the environment does not forbid it.
  (cd "$work" && LC_ALL=C env -u PYTHONDONTWRITEBYTECODE timeout 30 prlimit --as=$((1024 * 1024 * 1024)) -- strace -f -y -qq -o "$work/strace.log" \
     -e trace=open,openat,creat,mkdir,mkdirat,rename,renameat,renameat2,link,linkat,symlink,symlinkat,unlink,unlinkat,rmdir,truncate \
     "${as[@]}" "$clone/release/check-release" "$@") >"$work/said" 2>&1
  status=$?
  local took=$(( ($(date +%s%N) - began) / 1000000 ))
  echo "     exit code $status in $took ms: $(tail -1 "$work/said" | cut -c1-300)"
  local outside
  outside=$(python3 "$here/writes-outside.py" "$work/strace.log" "$work" "$clone/build/check-release.*")
  [ -z "$outside" ] || { echo "     it wrote outside its work folder: $outside"; return 1; }
  [ -z "$(ls "$clone/build")" ] || { echo "     it left $(ls "$clone/build")"; return 1; }
  [ "$status" = "$code" ] && grep -qF -- "$says" <<<"$(tail -1 "$work/said")" ||
    { echo "     expected exit code $code and \"$says\"; its report:"; sed 's/^/       /' "$work/said"; return 1; }
}

echo "-- wrong use"
expect "no zip: the usage" refused 2 "usage: check-release" --ca "$pki/root.crt"
expect "--msi-signature without --msi" refused 2 "give the package with --msi too" \
  "good/$name.zip" "good/$name.exe.sig" --msi-signature "good/$name.msi.sig"
expect "an empty signature file" refused 2 "empty.sig is empty" "good/$name.zip" empty.sig
expect "a zip that is not there" refused 2 "no file nowhere/$name.zip" "nowhere/$name.zip"
expect "as root: run it as yourself" refused 2 "run it as yourself, an ordinary user, not as root" --as-root "unsigned/$name.zip"
expect "--unsigned with a signature" refused 2 "--unsigned accepts a release without signatures" \
  --unsigned "good/$name.zip" "good/$name.exe.sig"
expect "--unsigned with --ca" refused 2 "--unsigned accepts a release without signatures" \
  --unsigned --ca "$pki/root.crt" "unsigned/$name.zip"

echo "-- what vouches for the commit"
expect "no tag for the version" refused 2 "this clone has no tag v9.9.9" untagged/dravelo-9.9.9-win32.zip
expect "the tag points at another commit" refused 2 "the tag v$version points at commit ${commit:0:12}, and the zip names ${later:0:12}" "later/$name.zip"
expect "a lightweight tag" refused 2 "v9.9.8 in this clone is a lightweight tag" lightweight/dravelo-9.9.8-win32.zip
expect "a commit this clone lacks, without an invitation to fetch it" refused 2 "this clone has no commit 0123456789ab" "absent/$name.zip"
expect "a blob named as the commit" refused 2 "which is a blob in this clone, not a commit" "blob/$name.zip"
expect "--trust admits what the ref reaches, and the verdict says so" \
  refused 1 "trusted as reachable from HEAD (not tag v9.9.9)" --trust HEAD trusted/dravelo-9.9.9-win32.zip
expect "--trust a ref that does not reach the commit" refused 2 "is not reachable from v$version" --trust "v$version" "later/$name.zip"
expect "the zip's name and its 读我.txt disagree" refused 2 "the zip's name says version 1.2.3, its 读我.txt says $version" renamed/dravelo-1.2.3-win32.zip
expect "a version the rule refuses" refused 2 "\"0$version\" is not a release version" "zero/dravelo-0$version-win32.zip"
expect "a buildinfo for another commit" refused 2 "the buildinfo is for version $version commit" --buildinfo other-commit.buildinfo "unsigned/$name.zip"
expect "a buildinfo without its commas" refused 2 "with a comma after every line but the last" --buildinfo no-commas.buildinfo "unsigned/$name.zip"
expect "a signed exe without its published signature" refused 2 "its dravelo.exe is signed: give its published signature" "good/$name.zip"
expect "a signed installer package without its published signature" refused 2 "the installer package is signed: give its published signature" \
  "good/$name.zip" "good/$name.exe.sig" --msi "good/$name.msi"

echo "-- what does not hold, found without a build"
expect "an unsigned release under --ca" refused 1 "its dravelo.exe is unsigned, and --ca asks for a signature" \
  --ca "$pki/root.crt" "unsigned/$name.zip"
expect "an unsigned release, not asked for with --unsigned" refused 1 "a release holds unsigned only where --unsigned asks" \
  "unsigned/$name.zip"
expect "Mallory's valid signature nested in the publisher's" \
  refused 1 "carries more than its one signer and timestamp: a nested signature by \"Mallory Signer\"" \
  --ca "$pki/root.crt" "nested/$name.zip" "nested/$name.exe.sig"
expect "the publisher's value junk, stamped again, beside Mallory's nested signature" \
  refused 1 "carries more than its one signer and timestamp: a nested signature by \"Mallory Signer\"" \
  --ca "$pki/root.crt" "forged/$name.zip" "forged/$name.exe.sig"
expect "a changed 读我.txt under a buildinfo that claims drift, beside the signed sums" \
  refused 1 "$name.zip is not the $name.zip of the signed SHA256SUMS" \
  --ca "$pki/root.crt" "phished/$name.zip" "phished/$name.exe.sig"
expect "SHA256SUMS signed by another signer under the same root" \
  refused 1 "SHA256SUMS is signed by \"Mallory Signer\", whose certificate is not the one that signed its dravelo.exe" \
  --ca "$pki/root.crt" "mallory-sums/$name.zip" "mallory-sums/$name.exe.sig"
expect "files that do not match SHA256SUMS" refused 1 "the zip's dravelo.exe does not match its SHA256SUMS" "unsummed/$name.zip"
expect "a signature without a timestamp" refused 1 "has no timestamp" --ca "$pki/root.crt" "no-timestamp/$name.zip" "no-timestamp/$name.exe.sig"
expect "a signature made for another exe" refused 1 "the signature other.sig is not the one its dravelo.exe carries" --ca "$pki/root.crt" "good/$name.zip" other.sig
expect "an exe changed by one byte, its sums remade" refused 1 "its dravelo.exe does not match its own signature" --ca "$pki/root.crt" "changed/$name.zip" "good/$name.exe.sig"
expect "a signer outside --ca's root" refused 1 "the signer of its dravelo.exe, \"Stranger Signer\" (Dravelo Tests), does not chain to the root" \
  --ca "$pki/root.crt" "stranger/$name.zip" "stranger/$name.exe.sig"

echo "-- hostile zips: refused, each in seconds, within 1 GB of memory, writing nowhere else"
unpack "$work/unsigned/$name.zip" "$work/files/unsigned"
mkdir "$work/hostile"
while IFS='|' read -r case says; do
  python3 "$here/hostile-zip.py" "$case" "$work/files/unsigned" "$work/hostile/$name.zip" || { echo "FAIL making $case"; failures=$((failures + 1)); continue; }
  expect "$case ($(stat -c %s "$work/hostile/$name.zip") bytes)" refused 2 "$says" "hostile/$name.zip"
  rm -f "$work/hostile/$name.zip"
done <<'CASES'
sums-names-dev-zero|its SHA256SUMS has a line that is not
readme-links-to-dev-zero|the entry "读我.txt" is a symbolic link, not a regular file
bomb-declares-1GB|its dravelo.exe is 1073741824 bytes; a release's is at most 8388608
bomb-declares-its-size|the deflated data of dravelo.exe is not the size it declares
two-exes|it holds dravelo.exe twice
extra-entry|it holds "version.dll", which a release zip does not have
directory-entry|the entry "docs/" is a directory, not a regular file
path-traversal|the entry "../../dravelo.exe" names a path
absolute-path|the entry "/tmp/SHA256SUMS" names a path
encrypted-entry|the entry "dravelo.exe" is encrypted
truncated|it is not a zip, or it is cut short
readme-names-no-commit|does not begin with the lines "Dravelo VERSION" and "源代码：提交 COMMIT"
readme-without-cp936-name|which a release zip does not have
bzip2-entry|is compressed with method 12
too-large|a release zip is at most 16777216
CASES

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
