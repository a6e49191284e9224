#!/usr/bin/env bash
# The buildinfo's list covers the release build: a copy of HEAD is configured, its dravelo.exe
# built and packaged with published signatures attached, as release/rebuild does, all under
# strace; every file under /usr that was opened or run must belong to a package that
# release/buildinfo-packages lists, or be one the machine made itself (the locale archive,
# Python's byte code, GLib's caches), which no package owns. Then release/buildinfo's output
# has the form a check reads.
#   buildinfo.sh
set -uo pipefail
. "$(dirname "$0")/lib.sh"
begin_pki || exit 1
export PATH=/usr/sbin:/usr/bin:/sbin:/bin
commit=$(git -C "$repo" rev-parse HEAD)

echo "-- a release build of HEAD, traced"
mkdir "$work/source"
git -C "$repo" archive HEAD | tar -x -C "$work/source"
cmake -S "$work/source" -B "$work/build" --preset win32 >/dev/null &&
  cmake --build "$work/build" --target dravelo -j "$(nproc)" >/dev/null || { echo "HEAD does not build"; exit 1; }
DRAVELO_SIGN_PASSWORD=$PKI_PASSWORD "$work/source/release/package" --pkcs12 "$pki/signer.p12" --no-timestamp \
  --version "$version" --commit "$commit" --time 1700000000 "$work/build/app/dravelo.exe" "$work/signed" >/dev/null ||
  { echo "could not sign HEAD's exe"; exit 1; }
rm -rf "$work/build"
name=dravelo-$version-win32
strace -f -qq -e trace=openat,open,execve -e signal=none -o "$work/trace" bash -c '
  cmake -S "$1/source" -B "$1/build" --preset win32 >/dev/null &&
  cmake --build "$1/build" --target dravelo -j "$(nproc)" >/dev/null' - "$work" ||
  { echo "the traced build failed"; exit 1; }
strace -f -qq -e trace=openat,open,execve -e signal=none -o "$work/trace-package" \
  "$work/source/release/package" --exe-signature "$work/signed/$name.exe.sig" \
  --msi-signature "$work/signed/$name.msi.sig" --version "$version" --commit "$commit" \
  --time 1700000000 "$work/build/app/dravelo.exe" "$work/again" >/dev/null ||
  { echo "the traced packaging failed"; exit 1; }
expect "the traced build makes the signed release again" cmp "$work/signed/$name.zip" "$work/again/$name.zip"

cat "$work/trace-package" >> "$work/trace"
python3 "$repo/release/buildinfo-trace.py" "$work/trace" > "$work/opened" 2> "$work/unowned"
sed 's/#.*//; /^[[:space:]]*$/d' "$repo/release/buildinfo-packages" | sort > "$work/listed"
missing=$(comm -23 <(sort "$work/opened") "$work/listed")
echo "   $(wc -l < "$work/opened") packages opened, $(grep -c . "$work/unowned") files no package owns"
expect "every package the build opened is listed${missing:+ (missing: $(echo $missing))}" test -z "$missing"
made=$(grep -vE '^/usr/lib/locale/locale-archive$|/__pycache__/[^/]+\.pyc$|^/usr/lib/[^/]+/gio/modules/giomodule\.cache$|^/usr/share/mime/mime\.cache$' "$work/unowned")
expect "every file that no package owns is one the machine made itself${made:+ (not: $(echo $made))}" test -z "$made"

echo "-- the buildinfo"
"$repo/release/buildinfo" "$version" "$commit" > "$work/buildinfo" || exit 1
form() {
  awk -v v="$version" -v c="$commit" -v n="$(wc -l < "$work/listed")" '
    NR == 1 { ok = $0 == "Format: 1" } NR == 2 { ok = ok && $0 == "Source: dravelo" }
    NR == 3 { ok = ok && $0 == "Version: " v } NR == 4 { ok = ok && $0 == "Commit: " c }
    NR == 5 { ok = ok && $0 ~ /^Build-Architecture: [a-z0-9]+$/ } NR == 6 { ok = ok && $0 == "Installed-Build-Depends:" }
    NR > 6 { packages++; ok = ok && $0 ~ /^ [a-z0-9][a-z0-9+.-]*(:[a-z0-9]+)? \(= [A-Za-z0-9.+~:-]+\),?$/
             last = $0 }
    END { exit !(ok && packages == n && last !~ /,$/) }' "$work/buildinfo"
}
expect "it names the version, the commit and every listed package with its version" form
expect "a version that is not a release version is refused" \
  bash -c '! "$1/release/buildinfo" 1.0.0.1 "$2" 2>/dev/null' - "$repo" "$commit"
[ "$failures" -eq 0 ] && echo "buildinfo: all checks hold" || { echo "buildinfo: $failures check(s) failed"; exit 1; }
