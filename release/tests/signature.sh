#!/usr/bin/env bash
# release/signature.py on signed files, no build: the build's exe (and an installer package of it)
# signed with the throwaway keys, timestamped by the test's authority, by another under another
# root or by the test's authority as if in 2020, or changed after signing; and signatures edited
# as an attacker would: a second signature nested in the first, a junk value beside a valid
# nested signature, a second signer, an attribute that carries text. Each row names what
# signature.py must read from the structure: a signer is named by its certificate's attribute
# values, whatever its other attributes say; one signer alone, its value verified with its key.
# Then detached signatures of a plain file, as release/sign makes for SHA256SUMS.
#   signature.sh EXE
set -uo pipefail
exe=$(realpath "$1")
. "$(dirname "$0")/lib.sh"
begin_pki || exit 1
# The other root's timestamping authority, beside the test's own.
# And the test's own authority stamping 2020-06-01, when the signer "expired" was valid.
python3 "$here/timestamp-server.py" "$pki" "$pki/other-port" other-tsa &
other_pid=$!
/usr/bin/python3 "$here/timestamp-server.py" "$pki" "$pki/port-2020" tsa 20200601000000Z &
then_pid=$!
trap 'kill "$other_pid" "$then_pid" 2>/dev/null; stop_pki; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do [ -f "$pki/other-port" ] && [ -f "$pki/port-2020" ] && break; sleep 0.1; done
[ -f "$pki/other-port" ] && [ -f "$pki/port-2020" ] || { echo "the other timestamping authorities did not start"; exit 1; }
other_url=http://127.0.0.1:$(cat "$pki/other-port")
then_url=http://127.0.0.1:$(cat "$pki/port-2020")

sign() {  # sign KEY TIMESTAMP IN OUT [-nest]: osslsigncode alone, which refuses no key
  local stamp=()
  case $2 in
    tsa) stamp=(-ts "$timestamp_url") ;; other-tsa) stamp=(-ts "$other_url") ;; tsa-2020) stamp=(-ts "$then_url") ;;
  esac
  printf '%s' "$PKI_PASSWORD" | osslsigncode sign -pkcs12 "$pki/$1.p12" -readpass /dev/stdin -h sha256 \
    -n Dravelo "${stamp[@]}" "${@:5}" -in "$3" -out "$4" >/dev/null 2>&1
}
# forge MODE SIGNED UNSIGNED OUT: SIGNED's signature edited by forge-signature.py, attached to UNSIGNED
forge() {
  rm -f "$work/forge.der" "$work/forged.der" "$4"
  osslsigncode extract-signature -in "$2" -out "$work/forge.der" >/dev/null 2>&1 &&
    /usr/bin/python3 "$here/forge-signature.py" "$1" "$work/forge.der" "$work/forged.der" "$timestamp_url" &&
    osslsigncode attach-signature -sigin "$work/forged.der" -in "$3" -out "$4" >/dev/null 2>&1
  [ -f "$4" ]
}
# edit_signature MODE SIGNED OUT: its signature with the timestamp changed, attached to the exe
#   transplant   the installer package's timestamp   legacy   an old countersignature instead
edit_signature() {
  rm -f "$work/edit.der" "$work/donor.der"
  osslsigncode extract-signature -in "$2" -out "$work/edit.der" >/dev/null 2>&1
  osslsigncode extract-signature -in "$work/signed.msi" -out "$work/donor.der" >/dev/null 2>&1
  /usr/bin/python3 - "$1" "$work/edit.der" "$work/donor.der" <<'PY'
import sys
from asn1crypto import cms
mode, path, donor = sys.argv[1:]
info = cms.ContentInfo.load(open(path, "rb").read())
attrs = info["content"]["signer_infos"][0]["unsigned_attrs"]
if mode == "transplant":
    other = cms.ContentInfo.load(open(donor, "rb").read())
    attrs[0]["values"] = other["content"]["signer_infos"][0]["unsigned_attrs"][0]["values"]
else:
    attrs[0]["type"] = "1.2.840.113549.1.9.6"
    attrs[0]["values"] = cms.SignerInfos([cms.SignerInfo.load(info["content"]["signer_infos"][0].dump())])
open(path, "wb").write(info.dump())
PY
  rm -f "$3"
  osslsigncode attach-signature -sigin "$work/edit.der" -in "$exe" -out "$3" >/dev/null 2>&1
  [ -f "$3" ]
}

# facts_say KEY=VALUE...: the facts signature.py --lines wrote into $work/facts say each
facts_say() {
  local want ok=0
  for want in "$@"; do
    grep -qxF "${want/=/$'\t'}" "$work/facts" || { echo "     wanted $want"; ok=1; }
  done
  [ $ok -eq 0 ] || { echo "     signature.py said:"; sed 's/^/       /' "$work/facts"; }
  return $ok
}
# has FILE KEY=VALUE...: signature.py --lines says each (a row's facts are separated by ;)
has() {
  /usr/bin/python3 "$repo/release/signature.py" --lines --roots "$pki/root.crt" "$1" > "$work/facts"
  facts_say "${@:2}"
}

sign signer tsa "$exe" "$work/signed-good.exe" || exit 1
cp "$work/signed-good.exe" "$work/changed.exe"
printf 'X' | dd of="$work/changed.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
mkdir "$work/msi"
printf 'Dravelo\r\n' > "$work/msi/readme.txt"
python3 "$repo/release/make-msi.py" "$repo/release/dravelo.wxs" "$version" 0 "$exe" "$work/msi/readme.txt" "$work/msi/dravelo.msi" >/dev/null &&
  sign signer tsa "$work/msi/dravelo.msi" "$work/signed.msi" || exit 1
# Mallory's valid signature nested in the good one, on the exe and on the package.
sign mallory tsa "$work/signed-good.exe" "$work/nested.exe" -nest &&
  sign mallory tsa "$work/signed.msi" "$work/nested.msi" -nest || exit 1

while IFS='|' read -r what key stamp facts; do
  file=$work/signed-$key-$stamp.exe
  case $key in
    changed) file=$work/changed.exe ;;
    msi) file=$work/signed.msi ;;
    transplant|legacy) edit_signature "$key" "$work/signed-good.exe" "$file" || { echo "FAIL $what: not made"; failures=$((failures + 1)); continue; } ;;
    nested) file=$work/nested.exe ;;
    nested-msi) file=$work/nested.msi ;;
    junk-primary|second-signer) forge "$key" "$work/nested.exe" "$exe" "$file" || { echo "FAIL $what: not made"; failures=$((failures + 1)); continue; } ;;
    text) forge text "$work/signed-good.exe" "$exe" "$file" || { echo "FAIL $what: not made"; failures=$((failures + 1)); continue; } ;;
    *) [ -f "$file" ] || sign "$key" "$stamp" "$exe" "$file" || { echo "FAIL $what: not signed"; failures=$((failures + 1)); continue; } ;;
  esac
  IFS=';' read -ra wants <<<"$facts"
  expect "$what" has "$file" "${wants[@]}"
done <<'ROWS'
a good signature, timestamped|signer|tsa|holds=yes;signer_cn=Dravelo Test Signer;signer_o=Dravelo Tests;timestamp=verified;tsa_cn=Dravelo Test Timestamps;digest_algorithm=sha256
no timestamp|signer|none|holds=no;timestamp=none;signature_verifies=yes;chain_verifies=yes
an OU that reads like a report, stamped under another root|spoof-ou|other-tsa|holds=no;signer_cn=Dravelo Spoof OU;timestamp=fails
a CN followed by an OU "x/CN=Tovric"|spoof-cn|tsa|holds=yes;signer_cn=Mallory Signer
a signer under another root|stranger|tsa|holds=no;chain_verifies=no;signer_cn=Stranger Signer
a certificate for TLS servers|no-codesign|tsa|holds=no;code_signing=no
a certificate without Digital Signature|no-digsig|tsa|holds=no;digital_signature=no
a certificate that expired before its timestamp|expired|tsa|holds=no;chain_verifies=no;timestamp=verified
the same certificate, stamped in 2020 when it was valid|expired|tsa-2020|holds=yes;chain_verifies=yes;timestamp=verified;timestamp_time=2020-06-01 00:00:00 UTC
a valid signature by Mallory nested in the good one|nested||holds=no;signer_cn=Dravelo Test Signer;signature_verifies=yes;extras=a nested signature by "Mallory Signer"
the primary's value junk, stamped again, beside Mallory's valid nested signature|junk-primary||holds=no;signer_cn=Dravelo Test Signer;timestamp=verified;signature_verifies=no;signature_why=its signature value does not verify with the signer's key;extras=a nested signature by "Mallory Signer"
Mallory as a second signer beside the good one|second-signer||holds=no;signer_cn=Dravelo Test Signer;extras=a second signer "Mallory Signer"
an unauthenticated attribute that carries text|text||holds=no;signature_verifies=yes;timestamp=verified;extras=an unauthenticated attribute 2.25.314159
an installer package with Mallory's signature nested|nested-msi||holds=no;digest_matches=yes;signature_verifies=yes;extras=a nested signature by "Mallory Signer"
a byte changed after signing|changed||holds=no;digest_matches=no
the timestamp of another signature|transplant||holds=no;timestamp=fails;timestamp_why=the timestamp was made for another signature
an old-style countersignature|legacy||holds=no;timestamp=unsupported;extras=an old-style countersignature
an installer package, timestamped|msi||holds=yes;signer_cn=Dravelo Test Signer;digest_matches=yes;signature_verifies=yes
ROWS

# A detached signature of a plain file, made as release/sign makes the one of SHA256SUMS.
# detached KEY FILE OUT
detached() {
  openssl pkcs12 -in "$pki/$1.p12" -passin env:PKI_PASSWORD -nodes -nocerts 2>/dev/null |
    openssl cms -sign -binary -md sha256 -outform DER -signer "$pki/$1.crt" -inkey /dev/stdin \
      -certfile "$pki/root.crt" -in "$2" -out "$3" 2>/dev/null
}
has_detached() {  # has_detached SIGNATURE FILE KEY=VALUE...
  /usr/bin/python3 "$repo/release/signature.py" --lines --detached "$1" "$2" > "$work/facts"
  facts_say "${@:3}"
}
printf '%s  dravelo-%s-win32.zip\n' "$(sha256sum < "$exe" | cut -c1-64)" "$version" > "$work/SHA256SUMS"
sed 's/^./0/' "$work/SHA256SUMS" > "$work/SHA256SUMS.changed"
detached signer "$work/SHA256SUMS" "$work/sums.sig" && detached mallory "$work/SHA256SUMS" "$work/mallory-sums.sig" || exit 1
/usr/bin/python3 - "$work/sums.sig" "$work/junk-sums.sig" <<'PY'
import sys
from asn1crypto import cms
info = cms.ContentInfo.load(open(sys.argv[1], "rb").read())
signer = info["content"]["signer_infos"][0]
signer["signature"] = bytes(b ^ 0x5A for b in signer["signature"].native)
open(sys.argv[2], "wb").write(info.dump())
PY
signer_certificate=$(openssl x509 -in "$pki/signer.crt" -outform DER | sha256sum | cut -c1-64)
expect "a detached signature of SHA256SUMS" has_detached "$work/sums.sig" "$work/SHA256SUMS" \
  holds=yes signature_verifies=yes "signer_cn=Dravelo Test Signer" "signer_certificate=$signer_certificate"
expect "the same signature, one byte of the file changed" has_detached "$work/sums.sig" "$work/SHA256SUMS.changed" \
  holds=no signature_verifies=no "signature_why=its signed message digest is not the digest of what it signs"
expect "the signature value junk" has_detached "$work/junk-sums.sig" "$work/SHA256SUMS" \
  holds=no signature_verifies=no "signature_why=its signature value does not verify with the signer's key"
expect "Mallory's: it holds, and names Mallory's certificate" has_detached "$work/mallory-sums.sig" "$work/SHA256SUMS" \
  holds=yes "signer_cn=Mallory Signer"
expect "an Authenticode signature is not one of a plain file" has_detached "$work/forge.der" "$work/SHA256SUMS" \
  holds=no signed=no "why_unreadable=its content is not plain data"

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
