#!/usr/bin/env bash
# release/signature.py on signed files, no build: the build's exe (and an installer package of it)
# signed with the throwaway keys, timestamped by the test's authority or by another under another
# root, or changed after signing. Each row names what signature.py must read from the structure:
# a signer is named by its certificate's attribute values, whatever its other attributes say.
#   signature.sh EXE
set -uo pipefail
exe=$(realpath "$1")
. "$(dirname "$0")/lib.sh"
begin_pki || exit 1
# The other root's timestamping authority, beside the test's own.
python3 "$here/timestamp-server.py" "$pki" "$pki/other-port" other-tsa &
other_pid=$!
trap 'kill "$other_pid" 2>/dev/null; stop_pki; rm -rf "$work"' EXIT
for _ in $(seq 1 100); do [ -f "$pki/other-port" ] && break; sleep 0.1; done
[ -f "$pki/other-port" ] || { echo "the other timestamping authority did not start"; exit 1; }
other_url=http://127.0.0.1:$(cat "$pki/other-port")

sign() {  # sign KEY TIMESTAMP IN OUT: osslsigncode alone, which refuses no key
  local stamp=()
  case $2 in tsa) stamp=(-ts "$timestamp_url") ;; other-tsa) stamp=(-ts "$other_url") ;; esac
  printf '%s' "$PKI_PASSWORD" | osslsigncode sign -pkcs12 "$pki/$1.p12" -readpass /dev/stdin -h sha256 \
    -n Dravelo "${stamp[@]}" -in "$3" -out "$4" >/dev/null 2>&1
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

# has FILE KEY=VALUE...: signature.py --lines says each (a row's facts are separated by ;)
has() {
  local file=$1
  /usr/bin/python3 "$repo/release/signature.py" --lines --roots "$pki/root.crt" "$file" > "$work/facts"
  local want ok=0
  for want in "${@:2}"; do
    grep -qxF "${want/=/$'\t'}" "$work/facts" || { echo "     wanted $want"; ok=1; }
  done
  [ $ok -eq 0 ] || { echo "     signature.py said:"; sed 's/^/       /' "$work/facts"; }
  return $ok
}

sign signer tsa "$exe" "$work/signed-good.exe" || exit 1
cp "$work/signed-good.exe" "$work/changed.exe"
printf 'X' | dd of="$work/changed.exe" bs=1 seek=4096 conv=notrunc 2>/dev/null
mkdir "$work/msi"
printf 'Dravelo\r\n' > "$work/msi/readme.txt"
python3 "$repo/release/make-msi.py" "$repo/release/dravelo.wxs" "$version" 0 "$exe" "$work/msi/readme.txt" "$work/msi/dravelo.msi" >/dev/null &&
  sign signer tsa "$work/msi/dravelo.msi" "$work/signed.msi" || exit 1

while IFS='|' read -r what key stamp facts; do
  file=$work/signed-$key-$stamp.exe
  case $key in
    changed) file=$work/changed.exe ;;
    msi) file=$work/signed.msi ;;
    transplant|legacy) edit_signature "$key" "$work/signed-good.exe" "$file" || { echo "FAIL $what: not made"; failures=$((failures + 1)); continue; } ;;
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
a byte changed after signing|changed||holds=no;digest_matches=no
the timestamp of another signature|transplant||holds=no;timestamp=fails;timestamp_why=the timestamp was made for another signature
an old-style countersignature|legacy||holds=no;timestamp=unsupported
an installer package, timestamped|msi||holds=yes;signer_cn=Dravelo Test Signer;digest_matches=yes
ROWS

[ "$failures" -eq 0 ] || { echo "$failures check(s) failed"; exit 1; }
