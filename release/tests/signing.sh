#!/usr/bin/env bash
# The signed release, made by release/package from the built exe with a throwaway CA and a
# timestamping authority on 127.0.0.1: with a key in a PKCS#12 file and with one on a real
# PKCS#11 token (SoftHSM2); the keys release/make-release must refuse before it builds anything,
# each with its message, in seconds, leaving its output folder unmade (a make-release that goes on
# finds stand-ins for the set-up and the build, which say so); and the password, which neither
# openssl, osslsigncode nor release/sign itself holds in its arguments or its environment, and
# which bash -x release/sign does not show.
#   signing.sh EXE
set -uo pipefail
exe=$(realpath "$1")
. "$(dirname "$0")/lib.sh"
begin_pki || exit 1
name=dravelo-$version-win32
commit=$(git -C "$repo" rev-parse HEAD)
commit_time=$(git -C "$repo" log -1 --format=%ct "$commit")

# verifies FILE: osslsigncode's verdict against the throwaway root, SHA-256 and timestamped.
verifies() {
  osslsigncode verify -in "$1" -CAfile "$pki/root.crt" -TSA-CAfile "$pki/root.crt" >"$work/verify" 2>&1 &&
    grep -q "Message digest algorithm *: SHA256" "$work/verify" &&
    grep -q "Timestamp Server Signature verification: ok" "$work/verify" ||
    { echo "     osslsigncode verify said:"; sed 's/^/       /' "$work/verify" | tail -8; return 1; }
}
# rebuilds OUT: the published signature attached to the unsigned exe gives the published exe.
rebuilds() {
  rm -f "$work/attached.exe"
  osslsigncode attach-signature -sigin "$1/$name.exe.sig" -in "$exe" -out "$work/attached.exe" >/dev/null 2>&1
  cmp "$work/attached.exe" "$1/$name.exe"
}
sums_cover() {  # sums_cover OUT FILE...: OUT/SHA256SUMS holds these files and no others, and they match
  (cd "$1" && sha256sum --quiet -c SHA256SUMS) || return 1
  local listed wanted
  listed=$(sed 's/^[0-9a-f]\{64\}  //' "$1/SHA256SUMS" | sort | tr '\n' ' ')
  wanted=$(printf '%s\n' "${@:2}" | sort | tr '\n' ' ')
  [ "$listed" = "$wanted" ] || { echo "     SHA256SUMS lists: $listed"; return 1; }
}
package_holds() {  # package_holds OUT: the package's dravelo.exe is the published exe
  rm -rf "$work/installed"
  mkdir "$work/installed"
  msiextract -C "$work/installed" "$1/$name.msi" >/dev/null &&
    cmp "$(find "$work/installed" -name dravelo.exe)" "$1/$name.exe"
}
zip_holds() {  # zip_holds OUT: the zip's dravelo.exe is the published one; its 读我.txt names the commit
  rm -rf "$work/unzipped"
  unzip -q "$1/$name.zip" -d "$work/unzipped" &&
    cmp "$work/unzipped/dravelo.exe" "$1/$name.exe" &&
    grep -q "$commit" <<<"$(iconv -f CP936 -t UTF-8 "$work/unzipped/读我.txt")"
}

echo "-- a key in a PKCS#12 file, with a timestamp"
export DRAVELO_SIGN_PASSWORD=$PKI_PASSWORD
out=$work/p12
"$repo/release/package" --pkcs12 "$pki/signer.p12" --timestamp "$timestamp_url" \
  --version "$version" --commit "$commit" --time "$commit_time" "$exe" "$out"
expect "the signed exe verifies, SHA-256, with its timestamp" verifies "$out/$name.exe"
expect "the signature attached to the unsigned exe gives the signed exe" rebuilds "$out"
expect "SHA256SUMS covers every other file: the exe, the zip, the package and their signatures" \
  sums_cover "$out" "$name.exe" "$name.zip" "$name.exe.sig" "$name.msi" "$name.msi.sig"
expect "the zip holds the signed exe and names the commit" zip_holds "$out"
expect "the installer package holds the signed exe" package_holds "$out"
expect "the signed package verifies, SHA-256, with its timestamp" verifies "$out/$name.msi"
# sums_signed OUT: SHA256SUMS.sig is the signer certificate's signature of SHA256SUMS
sums_signed() {
  /usr/bin/python3 "$repo/release/signature.py" --lines --detached "$1/SHA256SUMS.sig" "$1/SHA256SUMS" > "$work/sums-facts"
  grep -qx "holds"$'\t'"yes" "$work/sums-facts" &&
    grep -qx "signer_certificate"$'\t'"$(openssl x509 -in "$pki/signer.crt" -outform DER | sha256sum | cut -c1-64)" "$work/sums-facts" ||
    { echo "     signature.py said:"; sed 's/^/       /' "$work/sums-facts"; return 1; }
}
expect "SHA256SUMS.sig is the signer's signature of SHA256SUMS" sums_signed "$out"
echo "     signed exe $(stat -c %s "$out/$name.exe") bytes (unsigned $(stat -c %s "$exe")), signature $(stat -c %s "$out/$name.exe.sig") bytes"

echo "-- no key"
out=$work/unsigned
"$repo/release/package" --version "$version" --commit "$commit" --time "$commit_time" "$exe" "$out" > "$work/said"
cat "$work/said"
expect "says in one line that the exe is unsigned" test "$(grep -c unsigned "$work/said")" = 1
expect "SHA256SUMS covers the exe, the zip and the package" sums_cover "$out" "$name.exe" "$name.zip" "$name.msi"
expect "the zip holds the built exe unchanged" cmp "$exe" "$out/$name.exe"
expect "no signature is published, of the exe or of the sums" test ! -e "$out/$name.exe.sig" -a ! -e "$out/SHA256SUMS.sig"

echo "-- a key on a PKCS#11 token (SoftHSM2)"
export SOFTHSM2_CONF=$work/softhsm2.conf
mkdir "$work/tokens"
printf 'directories.tokendir = %s\nobjectstore.backend = file\nlog.level = ERROR\n' "$work/tokens" > "$SOFTHSM2_CONF"
softhsm2-util --init-token --free --label dravelo --so-pin 123456 --pin 2468 >/dev/null
openssl pkcs8 -topk8 -nocrypt -in "$pki/signer.key" -out "$work/signer.pk8"
softhsm2-util --import "$work/signer.pk8" --token dravelo --label signer --id 01 --pin 2468 >/dev/null
rm -f "$work/signer.pk8"
token=(--pkcs11-module /usr/lib/softhsm/libsofthsm2.so --key "pkcs11:token=dravelo;object=signer;type=private"
       --cert "$pki/signer-chain.crt" --timestamp "$timestamp_url")
out=$work/token
DRAVELO_SIGN_PASSWORD=2468 "$repo/release/package" "${token[@]}" --version "$version" --commit "$commit" --time "$commit_time" "$exe" "$out"
expect "the token's signature verifies, SHA-256, with its timestamp" verifies "$out/$name.exe"
expect "and its detached signature rebuilds the signed exe" rebuilds "$out"
expect "and the token signs SHA256SUMS" sums_signed "$out"

echo "-- keys the release refuses before it builds anything"
# The release runs from a clone of its own, whose tools/setup and tools/build are stand-ins
# (git is told to look past them, so the work tree counts as clean): a release that failed to
# refuse goes on into them at once, and they say so, instead of building for minutes.
git clone -q "$repo" "$work/scratch"
for stand_in in tools/setup tools/build; do
  printf '#!/bin/sh\necho "went on into the build: %s" | tee -a "%s"\nexit 1\n' "$stand_in" "$work/went-on" \
    > "$work/scratch/$stand_in"
done
git -C "$work/scratch" update-index --skip-worktree tools/setup tools/build
# refused "MESSAGE PART" PASSWORD RELEASE ARGS...: refused with that message, nothing written,
# without going on into the build; PASSWORD "-" leaves DRAVELO_SIGN_PASSWORD unset. The time is
# shown; 60 s is only a watchdog.
refused() {
  local part=$1 password=(env DRAVELO_SIGN_PASSWORD="$2") began=$SECONDS
  [ "$2" != - ] || password=(env -u DRAVELO_SIGN_PASSWORD)
  rm -rf "$work/dist" "$work/went-on"
  "${password[@]}" timeout 60 "$work/scratch/release/make-release" --out "$work/dist" \
    "${@:3}" >"$work/said" 2>&1
  local status=$?
  echo "     exit code $status in $((SECONDS - began)) s"
  sed -n 's/^\(sign\|release\): /     said: &/p' "$work/said"
  [ ! -e "$work/went-on" ] || { echo "     it was not refused: it $(head -1 "$work/went-on")"; return 1; }
  [ $status -ne 0 ] && grep -q "$part" "$work/said" && [ ! -e "$work/dist" ] ||
    { echo "     exit code $status; its output:"; sed 's/^/       /' "$work/said" | tail -5; return 1; }
}
expect "a wrong password" refused "does not open" wrong-password \
  --pkcs12 "$pki/signer.p12" --timestamp "$timestamp_url"
expect "an expired certificate" refused "expired on 2020-12-31" "$PKI_PASSWORD" \
  --pkcs12 "$pki/expired.p12" --timestamp "$timestamp_url"
expect "a certificate without the code-signing usage" refused "is not for code signing" "$PKI_PASSWORD" \
  --pkcs12 "$pki/no-codesign.p12" --timestamp "$timestamp_url"
expect "a certificate whose key usage leaves out Digital Signature" refused "may not make digital signatures" \
  "$PKI_PASSWORD" --pkcs12 "$pki/no-digsig.p12" --timestamp "$timestamp_url"
expect "a timestamp server that does not answer" refused "no timestamping authority gave a timestamp" \
  "$PKI_PASSWORD" --pkcs12 "$pki/signer.p12" --timestamp "$dead_url"
expect "no timestamp asked for, nor --no-timestamp" refused "no --timestamp URL" "$PKI_PASSWORD" \
  --pkcs12 "$pki/signer.p12"
expect "a signer outside the root given with --ca" refused "does not chain to the root" "$PKI_PASSWORD" \
  --pkcs12 "$pki/stranger.p12" --ca "$pki/root.crt" --timestamp "$timestamp_url"
expect "a wrong PIN for the token" refused "PIN" 1357 "${token[@]}"
expect "a token with no PIN given" refused "PIN goes in the environment variable" - "${token[@]}"
expect "a second authority answers when the first does not" \
  "$work/scratch/release/sign" --pkcs12 "$pki/signer.p12" --timestamp "$dead_url" --timestamp "$timestamp_url" --rehearse

echo "-- the password reaches openssl and osslsigncode on their standard input alone"
# Every openssl and osslsigncode that release/sign starts goes through a recorder first, which
# notes whether the password stands in its arguments or its environment, or in the environment of
# the process that started it: release/sign itself (or a fork of it), which was started with the
# password in its environment.
mkdir "$work/recorders"
printf '%s' "$PKI_PASSWORD" > "$work/secret"
for program in openssl osslsigncode; do
  cat > "$work/recorders/$program" <<REC
#!/bin/bash
secret=\$(cat "$work/secret")
where=neither
printf '%s\\n' "\$@" | grep -qF -- "\$secret" && where=arguments
tr '\\0' '\\n' < /proc/\$\$/environ | grep -qF -- "\$secret" && where=environment
tr '\\0' '\\n' < /proc/\$PPID/environ | grep -qF -- "\$secret" && where="environment of \$(cat /proc/\$PPID/comm)"
echo "$program \$where" >> "$work/recorded"
exec /usr/bin/$program "\$@"
REC
  chmod +x "$work/recorders/$program"
done
rm -rf "$work/recorded-out"; mkdir "$work/recorded-out"
# The test's own environment holds the password as PKI_PASSWORD: sign is started without it.
env -u PKI_PASSWORD PATH="$work/recorders:$PATH" DRAVELO_SIGN_PASSWORD="$PKI_PASSWORD" \
  "$repo/release/sign" --pkcs12 "$pki/signer.p12" --timestamp "$timestamp_url" "$exe" \
  "$work/recorded-out/signed.exe" "$work/recorded-out/signed.sig" >/dev/null
expect "openssl and osslsigncode ran, and signed" \
  bash -c 'grep -q "^openssl " "$1" && grep -q "^osslsigncode " "$1" && [ -f "$2" ]' - "$work/recorded" "$work/recorded-out/signed.exe"
expect "none of them, nor release/sign, had the password in its arguments or its environment" \
  bash -c '! grep -v " neither$" "$1"' - "$work/recorded"
echo "     $(sort "$work/recorded" | uniq -c | tr -s ' ' | tr '\n' ';')"
env -u PKI_PASSWORD DRAVELO_SIGN_PASSWORD="$PKI_PASSWORD" bash -x "$repo/release/sign" --pkcs12 "$pki/signer.p12" \
  --timestamp "$timestamp_url" --rehearse > "$work/traced" 2>&1
status=$?
expect "bash -x release/sign signs (exit code $status, $(grep -c '^+' "$work/traced") lines traced), and its trace shows the password nowhere" \
  bash -c '[ "$1" = 0 ] && grep -q "^+* *openssl pkcs12" "$2" && ! grep -qF -- "$3" "$2"' - "$status" "$work/traced" "$PKI_PASSWORD"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
