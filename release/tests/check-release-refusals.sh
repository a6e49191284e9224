#!/usr/bin/env bash
# release/check-release on what it must refuse before it builds anything, each within seconds:
# wrong use, inputs that are links, folders or unreadable, a commit no tag vouches for (a loose
# ref refs/tags/refs/tags/vX among them), a buildinfo that is not the release's (a package outside
# the commit's build list, a control character in a field), files that do not match their sums or
# their signatures, signatures that carry another signer beside the publisher's, an unsigned
# release not asked for, sums signed by another, and hostile zips. Every case runs in the C
# locale, under a time and a memory limit and strace, writes nothing outside its work folder, and
# says why in lines without a raw control character or a traceback. Versions compare as dpkg
# compares them, against dpkg itself on a table and on 40 versions. A 读我.txt with a line added,
# under buildinfos that claim drift, gets the verdict that the publisher's toolchain decides. The
# releases are made from the build's exe, and this clone's release/rebuild is a stand-in that
# builds nothing: a case that goes on into a build says so, in seconds.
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
cat > "$clone/release/rebuild" <<'STUB'
#!/bin/sh
echo "rebuild: the tests' stand-in, which builds nothing" >&2
exit 1
STUB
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

# Buildinfos of the release of $commit: the true one, as release/buildinfo prints it here, and
# ones a download could bring instead.
mkdir "$work/bi"
"$clone/release/buildinfo" "$version" "$commit" > "$work/bi/true.buildinfo" || exit 1
arch=$(dpkg --print-architecture)
sed -E 's/\(= ([^:)]+)\)/(= 0:\1)/' "$work/bi/true.buildinfo" > "$work/bi/zero-epochs.buildinfo"
sed -E 's/^( binutils-mingw-w64-i686 \(= )([^:)]+)\)/\11:\2)/' "$work/bi/true.buildinfo" > "$work/bi/epoch-1.buildinfo"
sed -E 's/^( cmake \(= )([^)]+)\)/\1\2~bpo12+1)/' "$work/bi/true.buildinfo" > "$work/bi/backport.buildinfo"
{ sed '$s/$/,/' "$work/bi/true.buildinfo"; echo " openssh-server (= 1:9.2p1-2+deb12u3)"; } > "$work/bi/stranger.buildinfo"
sed -E 's/^( cmake \(= )[^)]+\)/\13.25.1-)/' "$work/bi/true.buildinfo" > "$work/bi/no-debian-version.buildinfo"
sed "s/^Version: .*/Version: $version"$'\e'"[31m/" "$work/bi/true.buildinfo" > "$work/bi/escape-version.buildinfo"
sed "s/^Build-Architecture: .*/Build-Architecture: $arch"$'\e'"[2J/" "$work/bi/true.buildinfo" > "$work/bi/escape-arch.buildinfo"
# This clone's working copy of the list names the stranger too: only the commit's list counts.
echo openssh-server >> "$clone/release/buildinfo-packages"

# A release whose 读我.txt has a line added, its sums remade: the bytes differ from the commit's.
unpack "$work/unsigned/$name.zip" "$work/files/phishing"
printf '%s\r\n' "新版本请到 http://dravelo.example.invalid/ 下载。" | iconv -f UTF-8 -t CP936 >> "$work/files/phishing/readme.txt"
sums "$work/files/phishing"
mkdir "$work/phishing" && rezip "$work/files/phishing" "$work/phishing/$name.zip"

# Inputs that are not a file to read: a link to the zip, a folder, a zip only root may read; and
# a zip whose name carries an escape sequence; a tag made as "git tag -a refs/tags/v9.9.2".
mkdir "$work/link" "$work/folder" "$work/unreadable" "$work/escaped"
ln -s "../unsigned/$name.zip" "$work/link/$name.zip"
mkdir "$work/folder/$name.zip"
cp "$work/unsigned/$name.zip" "$work/unreadable/$name.zip" && chmod 600 "$work/unreadable/$name.zip"
escaped_zip="escaped/dravelo-$version"$'\e'"[2J-win32.zip"
cp "$work/unsigned/$name.zip" "$work/$escaped_zip"
git_ tag -a refs/tags/v9.9.2 -m "Dravelo 9.9.2" "$later"
release "$work/loose" 9.9.2 "$later" || exit 1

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
  ! grep -q "Traceback" "$work/said" || { echo "     it gave a traceback:"; sed 's/^/       /' "$work/said"; return 1; }
  ! LC_ALL=C grep -q $'[\x01-\x09\x0b-\x1f\x7f]' "$work/said" ||
    { echo "     it printed a raw control character:"; cat -v "$work/said" | sed 's/^/       /'; return 1; }
  [ "$status" = "$code" ] && grep -qF -- "$says" <<<"$(tail -1 "$work/said")" ||
    { echo "     expected exit code $code and \"$says\"; its report:"; cat -v "$work/said" | sed 's/^/       /'; return 1; }
}
# in_one_line: what the last case said is one line.
in_one_line() { [ "$(wc -l < "$work/said")" = 1 ] || { echo "     it said $(wc -l < "$work/said") lines"; return 1; }; }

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
expect "a symbolic link given as the zip" refused 2 "link/$name.zip is a symbolic link" "link/$name.zip"
expect "  ... in one line" in_one_line
expect "a folder given as the zip" refused 2 "folder/$name.zip is a directory, not a file" "folder/$name.zip"
expect "  ... in one line" in_one_line
expect "a zip it may not read" refused 2 "unreadable/$name.zip cannot be read: Permission denied" \
  "unreadable/$name.zip"
expect "  ... in one line" in_one_line
expect "a folder given as the buildinfo" refused 2 "folder/$name.zip is a directory" --buildinfo "folder/$name.zip" "unsigned/$name.zip"

echo "-- what vouches for the commit"
expect "no tag for the version" refused 2 "this clone has no tag v9.9.9" untagged/dravelo-9.9.9-win32.zip
expect "the tag points at another commit" refused 2 "the tag v$version points at commit ${commit:0:12}, and the zip names ${later:0:12}" "later/$name.zip"
expect "git resolves refs/tags/v9.9.2 to the loose ref refs/tags/refs/tags/v9.9.2" \
  test "$(git_ rev-parse -q --verify 'refs/tags/v9.9.2^{commit}')" = "$later"
expect "  ... which vouches for nothing" refused 2 "this clone has no tag v9.9.2" loose/dravelo-9.9.2-win32.zip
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
expect "a buildinfo naming a package outside the commit's build list (though this clone's working copy names it)" \
  refused 2 "the buildinfo names openssh-server, which is not in the build list of commit ${commit:0:12}" \
  --buildinfo bi/stranger.buildinfo "phishing/$name.zip"
expect "a buildinfo version dpkg would not take" refused 2 "has no Debian version" \
  --buildinfo bi/no-debian-version.buildinfo "phishing/$name.zip"
expect "an escape sequence in the buildinfo's Version, shown escaped" refused 2 "Version: $version\\x1b[31m" \
  --buildinfo bi/escape-version.buildinfo "phishing/$name.zip"
expect "an escape sequence in its Build-Architecture, shown escaped" refused 2 "Build-Architecture: $arch\\x1b[2J" \
  --buildinfo bi/escape-arch.buildinfo "phishing/$name.zip"
expect "an escape sequence in the zip's name, shown escaped" refused 2 "the zip's name says version $version\\x1b[2J, its" \
  "$escaped_zip"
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

echo "-- versions as dpkg compares them"
# orders A REL B: check_release.compare_versions and dpkg --compare-versions both say A REL B.
orders() {
  local ours theirs
  ours=$(/usr/bin/python3 -c 'import sys; sys.path.insert(0, sys.argv[1]); import check_release as c
print({-1: "<", 0: "=", 1: ">"}[c.compare_versions(sys.argv[2], sys.argv[3])])' "$clone/release" "$1" "$3")
  theirs=$(for r in lt:'<' eq:= gt:'>'; do dpkg --compare-versions "$1" "${r%%:*}" "$3" && echo "${r#*:}"; done)
  [ "$ours" = "$2" ] && [ "$theirs" = "$2" ] || { echo "     ours: $1 $ours $3; dpkg's: $1 $theirs $3"; return 1; }
}
while read -r a rel b; do
  expect "$a $rel $b" orders "$a" "$rel" "$b"
done <<'VERSIONS'
0:3.25.1-1 = 3.25.1-1
1:3.25.1-1 > 3.25.1-1
3.25.1-1~bpo12+1 < 3.25.1-1
3.25.1-1+deb12u1 > 3.25.1-1
3.25.1~rc1-1 < 3.25.1-1
3.25.10-1 > 3.25.9-1
3.25.01-1 = 3.25.1-1
1.0 = 1.0-0
1.0~ < 1.0
1.0~~ < 1.0~
1.0a < 1.0+
1.2-3-4 > 1.2-3-3
12.2.0-14+deb12u1 > 12.2.0-14
VERSIONS
expect "40 versions, in the order dpkg gives them" /usr/bin/python3 - "$clone/release" <<'PY'
# Sorted by compare_versions, each next to the one after it as dpkg sees them: with every pair
# ordered consistently by compare_versions, that is dpkg's order over all pairs.
import functools, itertools, subprocess, sys
sys.path.insert(0, sys.argv[1])
import check_release as c
versions = ["3.25.1-1", "0:3.25.1-1", "1:3.25.1-1", "3.25.1-1~bpo12+1", "3.25.1", "3.25.1-0", "3.25.1-1+deb12u1",
            "3.25.1~rc1-1", "3.25.10-1", "3.25.01-1", "3.25.1a-1", "3.25.1+really3.24-1", "12.2.0-14+deb12u1",
            "12.2.0-14", "10.0.0-3", "1.0~~", "1.0~", "1.0", "1.0a", "1.0-1.1", "1.0-1~", "2:1.0", "00:1.0", "1.0.0",
            "1.00", "2.36.1-8+deb12u1", "2.36.1-8", "1.2-3-4", "1.2-3-4.1", "8.0.0-2+b1", "1.0+dfsg-1", "1.0-dfsg-1",
            "0.0", "0", "1.0.a", "1.0..", "1.0+~", "9:0", "1.0-a", "1.0-A"]
ordered = sorted(versions, key=functools.cmp_to_key(c.compare_versions))
wrong = [f"{a} vs {b}: ours {c.compare_versions(a, b)}" for (i, a), (j, b)
         in itertools.combinations(enumerate(ordered), 2) if c.compare_versions(a, b) > 0]
for a, b in zip(ordered, ordered[1:]):
    theirs = "eq" if subprocess.run(["dpkg", "--compare-versions", a, "eq", b]).returncode == 0 else \
             "lt" if subprocess.run(["dpkg", "--compare-versions", a, "lt", b]).returncode == 0 else "gt"
    ours = "eq" if c.compare_versions(a, b) == 0 else "lt"
    if ours != theirs:
        wrong.append(f"{a} vs {b}: dpkg {theirs}, ours {ours}")
print("\n".join(f"     {w}" for w in wrong[:10]))
sys.exit(1 if wrong else 0)
PY

echo "-- a 读我.txt with a line added: what the buildinfo may and may not decide"
# The stand-in build makes nothing, as a build of the commit would not make these bytes: the
# verdict is then the buildinfo's to decide, DOES NOT HOLD under the publisher's toolchain.
while IFS='|' read -r what bi code says; do
  expect "$what" refused "$code" "$says" --unsigned ${bi:+--buildinfo "bi/$bi.buildinfo"} "phishing/$name.zip"
done <<EOF
the true buildinfo: does not hold|true|1|DOES NOT HOLD for version $version, tag v$version (commit ${commit:0:12}): the tests' stand-in, which builds nothing, with the publisher's toolchain
every version with an epoch of 0, which is none: does not hold|zero-epochs|1|with the publisher's toolchain
a package with an epoch of 1: cannot judge, and names it|epoch-1|3|this machine's toolchain is not the publisher's: binutils-mingw-w64-i686 (theirs 1:
a backport's version of cmake: cannot judge, and names it|backport|3|this machine's toolchain is not the publisher's: cmake (theirs
a stranger package: refused, before any build|stranger|2|the buildinfo names openssh-server, which is not in the build list
no buildinfo: cannot judge||3|no buildinfo to tell a changed compiler from a changed file
EOF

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
extra-entry-with-escape|it holds "\x1b[2Jversion.dll", which a release zip does not have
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
