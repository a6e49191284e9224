#!/usr/bin/env bash
# release/check-release as a user runs it, on a release of this clone's HEAD signed with a
# throwaway CA and timestamped on 127.0.0.1: it holds, for the zip and the installer package;
# and it refuses, naming what does not hold, a signature made for another exe, a zip whose exe
# was changed by one byte, and a signer that does not chain to the root given with --ca. Each
# run builds the commit afresh.
#   check-release.sh
set -uo pipefail
. "$(dirname "$0")/lib.sh"
begin_pki || exit 1
export DRAVELO_SIGN_PASSWORD=$PKI_PASSWORD
commit=$(git -C "$repo" rev-parse HEAD)
commit_time=$(git -C "$repo" log -1 --format=%ct "$commit")
version=$(git -C "$repo" show HEAD:CMakeLists.txt | sed -n 's/^project(dravelo VERSION \([0-9.]*\).*/\1/p')  # HEAD's own
name=dravelo-$version-win32

echo "-- a release of $commit, as release/make-release makes it"
mkdir "$work/source"
git -C "$repo" archive HEAD | tar -x -C "$work/source"
cmake -S "$work/source" -B "$work/build" --preset win32 >/dev/null &&
  cmake --build "$work/build" --target dravelo -j "$(nproc)" >/dev/null || { echo "HEAD does not build"; exit 1; }
unsigned=$work/build/app/dravelo.exe
release() {  # release OUT KEY...: the release files of HEAD's exe
  "$repo/release/package" "${@:2}" --timestamp "$timestamp_url" --version "$version" --commit "$commit" --time "$commit_time" \
    "$unsigned" "$1" >/dev/null
}
release "$work/good" --pkcs12 "$pki/signer.p12" || exit 1

# check ZIP SIGNATURE: release/check-release --ca root.crt, its report kept in $work/said
check() {
  local began=$SECONDS
  timeout 600 "$repo/release/check-release" --ca "$pki/root.crt" "$@" >"$work/said" 2>&1
  local status=$?
  echo "     check-release took $((SECONDS - began)) s, exit code $status; it ended:"
  tail -1 "$work/said" | sed 's/^/       /'
  return $status
}
holds() { check "$@" && grep -q "everything holds" <<<"$(tail -1 "$work/said")" ||
          { echo "     its report:"; sed 's/^/       /' "$work/said"; return 1; }; }
refuses() {  # refuses "WHAT DOES NOT HOLD" ZIP SIGNATURE
  ! check "${@:2}" && grep -q "DOES NOT HOLD:.*$1" <<<"$(tail -1 "$work/said")" ||
    { echo "     its report:"; sed 's/^/       /' "$work/said"; return 1; }
}

echo "-- the release as published"
expect "everything holds, the installer package too" holds "$work/good/$name.zip" "$work/good/$name.exe.sig" \
  --msi "$work/good/$name.msi" --msi-signature "$work/good/$name.msi.sig"

echo "-- a signature made for another exe"
cp "$unsigned" "$work/other.exe"
printf 'another' | dd of="$work/other.exe" bs=1 seek=$(( $(stat -c %s "$unsigned") - 64 )) conv=notrunc 2>/dev/null
"$repo/release/sign" --pkcs12 "$pki/signer.p12" --timestamp "$timestamp_url" \
  "$work/other.exe" "$work/other-signed.exe" "$work/other.sig" >/dev/null
expect "refused: the signature was not made for this exe" \
  refuses "was not made for the exe" "$work/good/$name.zip" "$work/other.sig"

echo "-- a zip whose exe was changed by one byte (and its SHA256SUMS with it)"
mkdir "$work/changed"
unzip -q "$work/good/$name.zip" -d "$work/changed"
printf 'X' | dd of="$work/changed/dravelo.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
(cd "$work/changed" && sha256sum dravelo.exe 读我.txt | sed 's/$/\r/' > SHA256SUMS)
python3 "$repo/release/make-zip.py" "$work/changed.zip" "$(git -C "$repo" log -1 --format=%ct HEAD)" \
  dravelo.exe="$work/changed/dravelo.exe" 读我.txt="$work/changed/读我.txt" SHA256SUMS="$work/changed/SHA256SUMS"
expect "refused: the exe is not the commit's build, and does not match its own signature" \
  refuses "is not commit .* built here with the signature attached.*does not match its own signature" \
  "$work/changed.zip" "$work/good/$name.exe.sig"

echo "-- a signer that does not chain to the root given with --ca"
# Its maker checks it against its own root, and the timestamps against theirs.
cat "$pki/other-root.crt" "$pki/root.crt" > "$work/stranger-roots.crt"
release "$work/stranger" --pkcs12 "$pki/stranger.p12" --ca "$work/stranger-roots.crt" || exit 1
expect "refused: the signer does not chain to the root" \
  refuses "the signer of its dravelo.exe, \"Stranger Signer\", does not chain to the root" \
  "$work/stranger/$name.zip" "$work/stranger/$name.exe.sig"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
