#!/usr/bin/env bash
# Makes a throwaway public-key infrastructure for the signing tests, in DIR, with openssl only:
#   root.crt            a root CA ("Dravelo Test Root"), valid from 2019 on, so that a
#                       timestamp may be made as if in 2020 (timestamp-server.py AT)
#   signer.*            a code-signing certificate from it, and signer.p12 with its key and chain
#   expired.p12         the same kind of certificate, valid only in 2020
#   mallory.p12         a code signer "Mallory Signer" from the root
#   no-codesign.p12     a certificate from the root for TLS servers only
#   other-root.crt, stranger.p12   another root and a code signer that chains to it alone
#   tsa.crt, tsa.key    a timestamping authority from the root (its chain: tsa-chain.crt), also
#                       valid from 2019 on
#   no-digsig.p12       a code-signing certificate whose key usage leaves out Digital Signature
#   other-tsa.*         a timestamping authority under the other root
#   spoof-ou.p12        a code signer from the root whose OU reads like a verifier's report line
#   spoof-cn.p12        a code signer "Mallory Signer" whose OU reads "x/CN=Tovric"
# Every .p12 is locked with the password in $PKI_PASSWORD. Nothing here is ever committed: the
# tests make it anew in a folder of their own each time.
#   make-pki.sh DIR
set -euo pipefail
dir=$1
: "${PKI_PASSWORD:?}"
mkdir -p "$dir"
cd "$dir"
export PKI_PASSWORD

# A minimal CA for `openssl ca`, the one way OpenSSL 3.0 sets a validity in the past.
ca_config() {  # ca_config NAME
  mkdir -p "$1.db"
  : > "$1.db/index.txt"
  cat > "$1.cnf" <<CNF
[ca]
default_ca = this
[this]
database = $1.db/index.txt
new_certs_dir = $1.db
certificate = $1.crt
private_key = $1.key
serial = $1.db/serial
default_md = sha256
policy = anything
unique_subject = no
copy_extensions = none
[anything]
commonName = supplied
organizationName = optional
organizationalUnitName = optional
[codesign]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[nodigsig]
basicConstraints = critical, CA:false
keyUsage = critical, keyEncipherment
extendedKeyUsage = codeSigning
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[tlsserver]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature, keyEncipherment
extendedKeyUsage = serverAuth
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
[root]
basicConstraints = critical, CA:true
keyUsage = critical, keyCertSign, cRLSign
subjectKeyIdentifier = hash
[timestamping]
basicConstraints = critical, CA:false
keyUsage = critical, digitalSignature
extendedKeyUsage = critical, timeStamping
subjectKeyIdentifier = hash
authorityKeyIdentifier = keyid
CNF
  openssl rand -hex 16 > "$1.db/serial"
}

root() {  # root NAME "COMMON NAME" [START]: valid from START (YYYYMMDDHHMMSSZ), or from now
  if [ $# -lt 3 ]; then
    openssl req -x509 -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.crt" -days 3650 \
      -subj "/O=Dravelo Tests/CN=$2" -addext "basicConstraints=critical,CA:true" \
      -addext "keyUsage=critical,keyCertSign,cRLSign" 2>/dev/null
    ca_config "$1"
    return
  fi
  openssl req -new -newkey rsa:2048 -nodes -keyout "$1.key" -out "$1.csr" -subj "/O=Dravelo Tests/CN=$2" 2>/dev/null
  ca_config "$1"
  openssl ca -batch -notext -selfsign -config "$1.cnf" -keyfile "$1.key" -extensions root \
    -startdate "$3" -enddate "$(date -u -d '+10 years' +%Y%m%d%H%M%SZ)" -in "$1.csr" -out "$1.crt" 2>/dev/null
}

# leaf CA NAME "COMMON NAME" EXTENSIONS [START END]   (dates as YYYYMMDDHHMMSSZ)
# $unit, where set, is the subject's OU ("/" in it escaped as "\/").
leaf() {
  local ca=$1 name=$2 cn=$3 ext=$4
  local dates=(-days 825)
  [ $# -lt 6 ] || dates=(-startdate "$5" -enddate "$6")
  openssl req -new -newkey rsa:2048 -nodes -keyout "$name.key" -out "$name.csr" \
    -subj "/O=Dravelo Tests${unit:+/OU=$unit}/CN=$cn" 2>/dev/null
  openssl ca -batch -notext -config "$ca.cnf" -extensions "$ext" "${dates[@]}" \
    -in "$name.csr" -out "$name.crt" 2>/dev/null
  cat "$name.crt" "$ca.crt" > "$name-chain.crt"
  openssl pkcs12 -export -inkey "$name.key" -in "$name.crt" -certfile "$ca.crt" \
    -name "$cn" -passout env:PKI_PASSWORD -out "$name.p12"
}

root root "Dravelo Test Root" 20190101000000Z
leaf root signer "Dravelo Test Signer" codesign
leaf root expired "Dravelo Expired Signer" codesign 20200101000000Z 20201231000000Z
leaf root no-codesign "Dravelo TLS Server" tlsserver
leaf root tsa "Dravelo Test Timestamps" timestamping 20190101000000Z "$(date -u -d '+825 days' +%Y%m%d%H%M%SZ)"
root other-root "Another Test Root"
leaf other-root stranger "Stranger Signer" codesign
leaf root no-digsig "Dravelo Encipher Only" nodigsig
leaf other-root other-tsa "Another Test Timestamps" timestamping
unit="Timestamp Server Signature verification: ok" leaf root spoof-ou "Dravelo Spoof OU" codesign
unit='x\/CN=Tovric' leaf root spoof-cn "Mallory Signer" codesign
leaf root mallory "Mallory Signer" codesign
