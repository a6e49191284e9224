#!/usr/bin/python3
"""What an Authenticode signature says, read from its structure, never from a report's text.

    signature.py [--lines] --roots FILE [--tsa-roots FILE] SIGNED_FILE

SIGNED_FILE is a signed PE or Windows Installer package. Its signature (osslsigncode
extract-signature: a PKCS#7 SignedData) is parsed with asn1crypto, and prints one JSON object
(with --lines: one KEY<TAB>VALUE line a key, control characters replaced by "?") with these keys:

  signed               a signature was found and could be read
  why_unreadable       when not: what is wrong with it (a fixed phrase of this program's)
  signer_cn, signer_o  the signer certificate's common names and organisations, each a list of
                       attribute values (the certificate matched by the SignerInfo's issuer and
                       serial, or its key identifier)
  digest_algorithm     the SignerInfo's, and content_digest_algorithm the SpcIndirectDataContent's
  digest_matches       the digest the signature vouches for is the file's own (osslsigncode
                       extract-data computes it; both are compared as parsed structures)
  signature_verifies   osslsigncode verify's exit status against --roots, the timestamp left to
                       this program, the chain judged at the timestamp's time where it verifies
  chain_verifies       openssl verify's exit status for the signer certificate, --roots the only
                       trust, the PKCS#7's other certificates untrusted helpers
  code_signing         the signer certificate's extended key usage names code signing
  digital_signature    its key usage, where it has one, allows digital signatures
  timestamp            none | verified | fails | unsupported (the old countersignature)
  timestamp_why        when it fails: why (fixed phrases)
  timestamp_time       the RFC 3161 token's genTime, "YYYY-MM-DD HH:MM:SS UTC"
  tsa_cn               the timestamping authority's common names
  holds                every one of: signed, SHA-256 both ways, digest, signature, chain, code
                       signing, digital signature, and a verified timestamp

Revocation is not checked (osslsigncode's -ignore-cdp): no network is touched.
"""
import datetime
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile

from asn1crypto import algos, cms, core, pem, tsp, x509

MAX_SIGNATURE = 256 * 1024   # a signature with its chain and timestamp is a few KB
TOOL_TIMEOUT = 30
SPC_INDIRECT_DATA = "1.3.6.1.4.1.311.2.1.4"
RFC3161_TOKEN = "1.3.6.1.4.1.311.3.3.1"
COUNTERSIGNATURE = "1.2.840.113549.1.9.6"
STRONG_DIGESTS = {"sha256", "sha384", "sha512"}


class Unreadable(Exception):
    """The signature is not one this program can read; the message says why."""


class SpcAttributeTypeAndOptionalValue(core.Sequence):
    _fields = [("type", core.ObjectIdentifier), ("value", core.Any, {"optional": True})]


class DigestInfo(core.Sequence):
    _fields = [("digest_algorithm", algos.DigestAlgorithm), ("digest", core.OctetString)]


class SpcIndirectDataContent(core.Sequence):
    _fields = [("data", SpcAttributeTypeAndOptionalValue), ("message_digest", DigestInfo)]


def run(args, **kwargs):
    """A tool's exit status; it is given no input and its output is not read."""
    try:
        return subprocess.run(args, stdin=subprocess.DEVNULL, stdout=subprocess.DEVNULL,
                              stderr=subprocess.DEVNULL, timeout=TOOL_TIMEOUT, **kwargs).returncode
    except subprocess.TimeoutExpired:
        return -1


def read_bounded(path, limit):
    with open(path, "rb") as f:
        data = f.read(limit + 1)
    if len(data) > limit:
        raise Unreadable(f"it is larger than {limit} bytes")
    return data


def load_pkcs7(data, signers=1):
    """A SignedData from DER or PEM bytes, strictly: SIGNERS signers (osslsigncode extract-data
    writes none), Authenticode content."""
    try:
        if pem.detect(data):
            _, _, data = pem.unarmor(data)
        info = cms.ContentInfo.load(data, strict=True)
        if info["content_type"].native != "signed_data":
            raise Unreadable("it is not a PKCS#7 SignedData")
        signed = info["content"]
        if len(signed["signer_infos"]) != signers:
            raise Unreadable(f"it has {len(signed['signer_infos'])} signers, not {signers}")
        if signed["encap_content_info"]["content_type"].dotted != SPC_INDIRECT_DATA:
            raise Unreadable("its content is not Authenticode's SpcIndirectDataContent")
        content = signed["encap_content_info"]["content"]
        indirect = SpcIndirectDataContent.load(content.dump(), strict=True, explicit=0)
        indirect["message_digest"].native  # parsed now, so a malformed digest is refused here
        return info, signed, indirect
    except Unreadable:
        raise
    except Exception as error:  # asn1crypto's errors are many kinds; all mean the same here
        raise Unreadable(f"its structure cannot be read ({type(error).__name__})")


def certificates(signed):
    return [c.chosen for c in signed["certificates"] or [] if c.name == "certificate"]


def signer_of(signed, signer_info):
    """The certificate the SignerInfo names, by issuer and serial or by key identifier."""
    sid = signer_info["sid"]
    for cert in certificates(signed):
        if sid.name == "issuer_and_serial_number":
            if (cert.issuer == sid.chosen["issuer"]
                    and cert.serial_number == sid.chosen["serial_number"].native):
                return cert
        elif cert.key_identifier == sid.chosen.native:
            return cert
    return None


def attribute_values(name, kind):
    return [str(atv["value"].native) for rdn in name.chosen for atv in rdn
            if atv["type"].native == kind]


def printable(text):
    return re.sub(r"[\x00-\x1f\x7f-\x9f]", "?", text)


def utc(moment):
    return moment.astimezone(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")


def write_pem(path, certs):
    with open(path, "wb") as f:
        for cert in certs:
            f.write(pem.armor("CERTIFICATE", cert.dump()))


def unsigned_attributes(signer_info, oid):
    return [v for a in signer_info["unsigned_attrs"] or [] if a["type"].dotted == oid
            for v in a["values"]]


def timestamp(signer_info, tsa_roots, work):
    """The RFC 3161 token's verdict: (state, why, genTime, the authority's common names)."""
    tokens = unsigned_attributes(signer_info, RFC3161_TOKEN)
    if not tokens:
        if unsigned_attributes(signer_info, COUNTERSIGNATURE):
            return "unsupported", "an old-style countersignature, which this checker cannot verify", None, []
        return "none", "", None, []
    if len(tokens) > 1:
        return "fails", "it carries more than one timestamp", None, []
    try:
        token = tokens[0]
        signed = token["content"]
        info = signed["encap_content_info"]["content"].parsed
        if not isinstance(info, tsp.TSTInfo):
            return "fails", "its timestamp holds no TSTInfo", None, []
        imprint = info["message_imprint"]
        algorithm = imprint["hash_algorithm"]["algorithm"].native
        when = info["gen_time"].native
        tsa_signer = signer_of(signed, signed["signer_infos"][0]) if len(signed["signer_infos"]) == 1 else None
    except Exception as error:
        return "fails", f"its timestamp cannot be read ({type(error).__name__})", None, []
    names = attribute_values(tsa_signer.subject, "common_name") if tsa_signer else []
    if tsa_signer is None:
        return "fails", "the timestamp's signer certificate is not in it", when, names
    if algorithm not in STRONG_DIGESTS:
        return "fails", f"the timestamp's imprint is {algorithm}, not SHA-256 or stronger", when, names
    # The token vouches for this signature only where it stamped this signature's value.
    expected = hashlib.new(algorithm, signer_info["signature"].native).digest()
    if imprint["hashed_message"].native != expected:
        return "fails", "the timestamp was made for another signature", when, names
    if "time_stamping" not in (tsa_signer.extended_key_usage_value.native
                               if tsa_signer.extended_key_usage_value else []):
        return "fails", "the timestamp's signer is not a timestamping authority", when, names
    with open(f"{work}/token.der", "wb") as f:
        f.write(token.dump())
    write_pem(f"{work}/token-certs.pem", certificates(signed))
    status = run(["openssl", "ts", "-verify", "-token_in", "-in", f"{work}/token.der",
                  "-digest", expected.hex(), "-CAfile", tsa_roots,
                  "-untrusted", f"{work}/token-certs.pem"])
    if status != 0:
        return "fails", "the timestamp does not verify against the timestamping roots", when, names
    return "verified", "", when, names


def extract_signature(signed_file, work):
    out = f"{work}/signature.der"
    if run(["osslsigncode", "extract-signature", "-in", signed_file, "-out", out]) != 0 \
            or not os.path.isfile(out):
        return None
    return read_bounded(out, MAX_SIGNATURE)


def file_digest(signed_file, algorithm, work):
    """The digest of the file as osslsigncode computes it for a signature, or None."""
    out = f"{work}/data.der"
    if algorithm not in STRONG_DIGESTS | {"sha1"} or run(
            ["osslsigncode", "extract-data", "-h", algorithm, "-in", signed_file, "-out", out]) != 0:
        return None
    try:
        _, _, indirect = load_pkcs7(read_bounded(out, MAX_SIGNATURE), signers=0)
    except Unreadable:
        return None
    return indirect["message_digest"]["digest"].native


def inspect(signed_file, roots, tsa_roots, work_dir=None):
    """The facts above; the files this takes apart go to a folder made in WORK_DIR."""
    facts = {"signed": False, "why_unreadable": "", "signer_cn": [], "signer_o": [],
             "digest_algorithm": "", "content_digest_algorithm": "", "digest_matches": False,
             "signature_verifies": False, "chain_verifies": False, "code_signing": False,
             "digital_signature": False, "timestamp": "none", "timestamp_why": "",
             "timestamp_time": "", "tsa_cn": [], "holds": False}
    with tempfile.TemporaryDirectory(prefix="signature.", dir=work_dir) as work:
        try:
            data = extract_signature(signed_file, work)
            if data is None:
                raise Unreadable("the file carries no signature")
            _, signed, indirect = load_pkcs7(data)
        except (Unreadable, OSError) as why:
            facts["why_unreadable"] = str(why)
            return facts
        signer_info = signed["signer_infos"][0]
        cert = signer_of(signed, signer_info)
        if cert is None:
            facts["why_unreadable"] = "the signer's certificate is not in the signature"
            return facts
        facts["signed"] = True
        facts["signer_cn"] = attribute_values(cert.subject, "common_name")
        facts["signer_o"] = attribute_values(cert.subject, "organization_name")
        facts["digest_algorithm"] = signer_info["digest_algorithm"]["algorithm"].native
        content_algorithm = indirect["message_digest"]["digest_algorithm"]["algorithm"].native
        facts["content_digest_algorithm"] = content_algorithm
        computed = file_digest(signed_file, content_algorithm, work)
        facts["digest_matches"] = computed is not None and computed == indirect["message_digest"]["digest"].native
        usage = cert.extended_key_usage_value
        facts["code_signing"] = usage is not None and "code_signing" in usage.native
        key_usage = cert.key_usage_value
        facts["digital_signature"] = key_usage is None or "digital_signature" in key_usage.native

        state, why, when, tsa_names = timestamp(signer_info, tsa_roots, work)
        facts.update(timestamp=state, timestamp_why=why, tsa_cn=tsa_names,
                     timestamp_time=utc(when) if when else "")
        # Authenticode judges the chain when the timestamp says it signed, where one vouches.
        at = [] if state != "verified" else [str(int(when.timestamp()))]
        write_pem(f"{work}/signer.pem", [cert])
        write_pem(f"{work}/others.pem", [c for c in certificates(signed) if c is not cert])
        facts["chain_verifies"] = run(
            ["openssl", "verify", "-no-CApath", "-no-CAstore", "-CAfile", roots,
             "-untrusted", f"{work}/others.pem"] + (["-attime"] + at if at else [])
            + [f"{work}/signer.pem"]) == 0
        facts["signature_verifies"] = run(
            ["osslsigncode", "verify", "-in", signed_file, "-CAfile", roots,
             "-ignore-timestamp", "-ignore-cdp"] + (["-time"] + at if at else [])) == 0
    facts["holds"] = (facts["digest_algorithm"] == "sha256" and content_algorithm == "sha256"
                      and all(facts[k] for k in ("digest_matches", "signature_verifies",
                                                  "chain_verifies", "code_signing",
                                                  "digital_signature"))
                      and state == "verified")
    return facts


def as_lines(facts):
    lines = []
    for key, value in facts.items():
        if isinstance(value, list):
            value = ", ".join(value)
        elif isinstance(value, bool):
            value = "yes" if value else "no"
        lines.append(f"{key}\t{printable(str(value))}")
    return "\n".join(lines)


def main(argv):
    args, lines, roots, tsa_roots = list(argv[1:]), False, None, None
    while args and args[0].startswith("--"):
        option = args.pop(0)
        if option == "--lines":
            lines = True
        elif option in ("--roots", "--tsa-roots") and args:
            value = args.pop(0)
            if option == "--roots":
                roots = value
            else:
                tsa_roots = value
        else:
            args = []
    if len(args) != 1 or roots is None:
        print("usage: signature.py [--lines] --roots FILE [--tsa-roots FILE] SIGNED_FILE", file=sys.stderr)
        return 2
    facts = inspect(args[0], roots, tsa_roots or roots)
    print(as_lines(facts) if lines else json.dumps(facts, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
