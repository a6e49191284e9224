#!/usr/bin/python3
"""What a signature says, read from its structure and verified by this program, never taken from
a report's text or from an exit status that covers several signatures.

    signature.py [--lines] --roots FILE [--tsa-roots FILE] [--published SIGNATURE] SIGNED_FILE
    signature.py [--lines] --detached SIGNATURE FILE

The first form reads the Authenticode signature of SIGNED_FILE, a PE image or a Windows Installer
package (osslsigncode extract-signature takes it out: a PKCS#7 SignedData), and prints one JSON
object (with --lines: one KEY<TAB>VALUE line a key, control characters replaced by "?") with these
keys:

  carried              the file carries a signature
  signed               it could be read, and has a signer whose certificate it holds
  why_unreadable       when not: what is wrong with it (a fixed phrase of this program's)
  published            with --published: "same" where SIGNATURE (DER or PEM) is the signature the
                       file carries, "differs", or "unreadable" (published_why says why)
  signer_cn, signer_o  the signer certificate's common names and organisations, each a list of
                       attribute values (the certificate matched by the SignerInfo's issuer and
                       serial, or its key identifier)
  signer_certificate   the SHA-256 of that certificate's DER, in hex
  extras               what the signature carries beside its one signer and that signer's one
                       RFC 3161 timestamp, each named: a second signer, a nested signature (and
                       its signer), an old countersignature, any other unauthenticated attribute
  digest_algorithm     the SignerInfo's, and content_digest_algorithm the SpcIndirectDataContent's
  digest_matches       the digest the signature vouches for is the file's own (osslsigncode
                       extract-data computes it; both are compared as parsed structures)
  signature_verifies   the signed attributes hold the content type SpcIndirectDataContent and the
                       digest of that content, and the signature value over them verifies with
                       the signer certificate's public key (signature_why says what fails)
  chain_verifies       openssl verify's exit status for the signer certificate alone, --roots the
                       only trust, the PKCS#7's other certificates untrusted helpers, at the
                       timestamp's time where the timestamp verifies
  code_signing         the signer certificate's extended key usage names code signing
  digital_signature    its key usage, where it has one, allows digital signatures
  timestamp            none | verified | fails | unsupported (the old countersignature)
  timestamp_why        when it fails: why (fixed phrases)
  timestamp_time       the RFC 3161 token's genTime, "YYYY-MM-DD HH:MM:SS UTC"
  tsa_cn               the timestamping authority's common names
  holds                every one of: signed, nothing extra, SHA-256 both ways, digest, signature
                       value, chain, code signing, digital signature, and a verified timestamp

The second form reads a detached CMS signature of a plain FILE (release/sign makes one for
SHA256SUMS) and prints signed, why_unreadable, signer_cn, signer_o, signer_certificate, extras
(any unauthenticated attribute), digest_algorithm, signature_verifies and signature_why (its
signed attributes name plain data and hold FILE's digest, and the value verifies with its
signer's key), and holds. Its chain is not judged here: the release's check requires its signer
to be the certificate of the exe's signature, whose chain is.

Revocation is not checked: no network is touched.
"""
import datetime
import hashlib
import json
import os
import re
import subprocess
import sys
import tempfile

from asn1crypto import algos, cms, core, parser, pem, tsp
from cryptography import x509 as crypto_x509
from cryptography.exceptions import InvalidSignature
from cryptography.hazmat.primitives import hashes
from cryptography.hazmat.primitives.asymmetric import ec, padding, rsa

MAX_SIGNATURE = 256 * 1024   # a signature with its chain and timestamp is a few KB
MAX_DETACHED_FILE = 64 * 1024  # SHA256SUMS: a line a release file
TOOL_TIMEOUT = 30
SPC_INDIRECT_DATA = "1.3.6.1.4.1.311.2.1.4"
PLAIN_DATA = "1.2.840.113549.1.7.1"
RFC3161_TOKEN = "1.3.6.1.4.1.311.3.3.1"
NESTED_SIGNATURE = "1.3.6.1.4.1.311.2.4.1"
COUNTERSIGNATURE = "1.2.840.113549.1.9.6"
STRONG_DIGESTS = {"sha256", "sha384", "sha512"}
HASHES = {"sha256": hashes.SHA256, "sha384": hashes.SHA384, "sha512": hashes.SHA512}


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


def load_signed_data(data, content_type):
    """A SignedData from DER or PEM bytes, strictly, whose content is of CONTENT_TYPE."""
    try:
        if pem.detect(data):
            _, _, data = pem.unarmor(data)
        info = cms.ContentInfo.load(data, strict=True)
        if info["content_type"].native != "signed_data":
            raise Unreadable("it is not a PKCS#7 SignedData")
        signed = info["content"]
        if signed["encap_content_info"]["content_type"].dotted != content_type:
            raise Unreadable("its content is not Authenticode's SpcIndirectDataContent"
                             if content_type == SPC_INDIRECT_DATA else "its content is not plain data")
        return info, signed
    except Unreadable:
        raise
    except Exception as error:  # asn1crypto's errors are many kinds; all mean the same here
        raise Unreadable(f"its structure cannot be read ({type(error).__name__})")


def load_pkcs7(data, signers=1):
    """An Authenticode SignedData from DER or PEM bytes, strictly, with SIGNERS signers (None:
    any number; osslsigncode extract-data writes none)."""
    info, signed = load_signed_data(data, SPC_INDIRECT_DATA)
    if signers is not None and len(signed["signer_infos"]) != signers:
        raise Unreadable(f"it has {len(signed['signer_infos'])} signers, not {signers}")
    try:
        indirect = SpcIndirectDataContent.load(indirect_bytes(signed), strict=True)
        indirect["message_digest"].native  # parsed now, so a malformed digest is refused here
    except Exception as error:
        raise Unreadable(f"its SpcIndirectDataContent cannot be read ({type(error).__name__})")
    return info, signed, indirect


def indirect_bytes(signed):
    """The encapsulated content as carried: the SEQUENCE inside its [0] EXPLICIT tag."""
    _, _, _, _, inner, _ = parser.parse(signed["encap_content_info"]["content"].dump(), strict=True)
    return inner


def der_contents(encoded):
    """The contents octets of one DER element: what Authenticode's message digest covers of the
    SpcIndirectDataContent (its SEQUENCE without the tag and the length)."""
    return parser.parse(encoded, strict=True)[4]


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


def quoted_signer(signed, signer_info):
    cert = signer_of(signed, signer_info)
    names = attribute_values(cert.subject, "common_name") if cert else []
    return f"\"{printable(', '.join(names) or '?')}\""


def utc(moment):
    return moment.astimezone(datetime.timezone.utc).strftime("%Y-%m-%d %H:%M:%S UTC")


def write_pem(path, certs):
    with open(path, "wb") as f:
        for cert in certs:
            f.write(pem.armor("CERTIFICATE", cert.dump()))


def unsigned_attributes(signer_info, oid):
    return [v for a in signer_info["unsigned_attrs"] or [] if a["type"].dotted == oid
            for v in a["values"]]


def extras_of(signed, timestamp_allowed):
    """What the signature carries beside its first signer and that signer's one RFC 3161
    timestamp (where TIMESTAMP_ALLOWED), each named."""
    found = []
    signer_infos = signed["signer_infos"]
    for other in list(signer_infos)[1:]:
        found.append(f"a second signer {quoted_signer(signed, other)}")
    if not signer_infos:
        return found
    stamps = 0
    for attribute in signer_infos[0]["unsigned_attrs"] or []:
        oid = attribute["type"].dotted
        for value in attribute["values"]:
            if oid == RFC3161_TOKEN and timestamp_allowed and stamps == 0:
                stamps += 1
            elif oid == RFC3161_TOKEN:
                found.append("a second timestamp" if timestamp_allowed else "a timestamp")
            elif oid == NESTED_SIGNATURE:
                try:
                    nested = cms.ContentInfo.load(value.dump())["content"]
                    names = [quoted_signer(nested, s) for s in nested["signer_infos"]]
                    found.append(f"a nested signature by {', '.join(names) or 'no signer'}")
                except Exception:
                    found.append("a nested signature that cannot be read")
            elif oid == COUNTERSIGNATURE:
                found.append("an old-style countersignature")
            else:
                found.append(f"an unauthenticated attribute {oid}")
    return found


def verify_value(cert, signer_info, content, content_type):
    """Whether SIGNER_INFO's signature value holds for CONTENT (the bytes its message digest
    covers): (True, "") or (False, why). By its structure: the signed attributes name
    CONTENT_TYPE and hold CONTENT's digest, and the value over their DER (a SET OF, as RFC 5652
    signs them, not their [0] IMPLICIT tag) verifies with the certificate's public key."""
    attributes = signer_info["signed_attrs"]
    if not attributes:
        return False, "it has no signed attributes"
    algorithm = signer_info["digest_algorithm"]["algorithm"].native
    if algorithm not in HASHES:
        return False, f"its digest algorithm is {algorithm}, not SHA-256 or stronger"
    found = {}
    for attribute in attributes:
        kind = attribute["type"].dotted
        if kind in found or len(attribute["values"]) != 1:
            return False, "its signed attributes name one attribute twice"
        found[kind] = attribute["values"][0]
    content_types = found.get("1.2.840.113549.1.9.3")
    digest = found.get("1.2.840.113549.1.9.4")
    if content_types is None or digest is None:
        return False, "its signed attributes lack the content type or the message digest"
    if content_types.dotted != content_type:
        return False, "its signed content type is not the content's"
    if digest.native != hashlib.new(algorithm, content).digest():
        return False, "its signed message digest is not the digest of what it signs"
    body = attributes.contents
    length = len(body)
    header = bytes([0x31, length]) if length < 0x80 else \
        bytes([0x31, 0x80 | ((length.bit_length() + 7) // 8)]) + length.to_bytes((length.bit_length() + 7) // 8, "big")
    signed_bytes = header + body
    kind = signer_info["signature_algorithm"].signature_algo
    try:
        named = signer_info["signature_algorithm"].hash_algo
    except ValueError:
        named = algorithm  # rsaEncryption names no hash: the digest algorithm is the one
    if named != algorithm:
        return False, f"its signature algorithm's hash ({named}) is not its digest algorithm ({algorithm})"
    value = signer_info["signature"].native
    try:
        key = crypto_x509.load_der_x509_certificate(cert.dump()).public_key()
        if kind == "rsassa_pkcs1v15" and isinstance(key, rsa.RSAPublicKey):
            key.verify(value, signed_bytes, padding.PKCS1v15(), HASHES[algorithm]())
        elif kind == "ecdsa" and isinstance(key, ec.EllipticCurvePublicKey):
            key.verify(value, signed_bytes, ec.ECDSA(HASHES[algorithm]()))
        else:
            return False, f"its signature algorithm ({kind}) is not one this checker verifies"
    except InvalidSignature:
        return False, "its signature value does not verify with the signer's key"
    except Exception as error:
        return False, f"its signer's key cannot be read ({type(error).__name__})"
    return True, ""


def timestamp(signer_info, tsa_roots, work):
    """The RFC 3161 token's verdict: (state, why, genTime, the authority's common names). The
    authority's chain is judged at the time it stamped."""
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
                  "-untrusted", f"{work}/token-certs.pem", "-attime", str(int(when.timestamp()))])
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
    """(the type of data, the digest) of the file as osslsigncode computes them for a
    signature, or None."""
    out = f"{work}/data.der"
    if algorithm not in STRONG_DIGESTS | {"sha1"} or run(
            ["osslsigncode", "extract-data", "-h", algorithm, "-in", signed_file, "-out", out]) != 0:
        return None
    try:
        _, _, indirect = load_pkcs7(read_bounded(out, MAX_SIGNATURE), signers=0)
    except Unreadable:
        return None
    return indirect["data"]["type"].dotted, indirect["message_digest"]["digest"].native


def published_facts(facts, carried, published):
    try:
        given, _, _ = load_pkcs7(read_bounded(published, MAX_SIGNATURE), signers=None)
    except (Unreadable, OSError) as why:
        facts.update(published="unreadable", published_why=str(why))
        return
    facts["published"] = "same" if carried is not None and given.dump() == carried else "differs"


def inspect(signed_file, roots, tsa_roots, work_dir=None, published=None):
    """The facts above about SIGNED_FILE (and PUBLISHED, its published signature, where given);
    the files this takes apart go to a folder made in WORK_DIR."""
    facts = {"carried": False, "signed": False, "why_unreadable": "", "published": "",
             "published_why": "", "signer_cn": [], "signer_o": [], "signer_certificate": "",
             "extras": [], "digest_algorithm": "", "content_digest_algorithm": "",
             "digest_matches": False, "signature_verifies": False, "signature_why": "",
             "chain_verifies": False, "code_signing": False, "digital_signature": False,
             "timestamp": "none", "timestamp_why": "", "timestamp_time": "", "tsa_cn": [],
             "holds": False}
    with tempfile.TemporaryDirectory(prefix="signature.", dir=work_dir) as work:
        try:
            data = extract_signature(signed_file, work)
        except (Unreadable, OSError) as why:
            facts["why_unreadable"] = f"the signature it carries cannot be taken out: {why}"
            return facts
        facts["carried"] = data is not None
        if published:
            published_facts(facts, data, published)
        try:
            if data is None:
                raise Unreadable("the file carries no signature")
            _, signed, indirect = load_pkcs7(data, signers=None)
            if len(signed["signer_infos"]) == 0:
                raise Unreadable("it has no signer")
        except Unreadable as why:
            facts["why_unreadable"] = str(why)
            return facts
        try:
            signer_facts(facts, signed_file, signed, indirect, roots, tsa_roots, work)
        except Exception as error:  # a part of it that asn1crypto cannot read
            facts.update(signed=False, holds=False,
                         why_unreadable=f"its structure cannot be read ({type(error).__name__})")
    return facts


def signer_facts(facts, signed_file, signed, indirect, roots, tsa_roots, work):
    """The facts of the signature's first signer, into FACTS."""
    signer_info = signed["signer_infos"][0]
    cert = signer_of(signed, signer_info)
    if cert is None:
        facts["why_unreadable"] = "the signer's certificate is not in the signature"
        return
    facts["signed"] = True
    facts["extras"] = extras_of(signed, timestamp_allowed=True)
    facts["signer_cn"] = attribute_values(cert.subject, "common_name")
    facts["signer_o"] = attribute_values(cert.subject, "organization_name")
    facts["signer_certificate"] = hashlib.sha256(cert.dump()).hexdigest()
    facts["digest_algorithm"] = signer_info["digest_algorithm"]["algorithm"].native
    content_algorithm = indirect["message_digest"]["digest_algorithm"]["algorithm"].native
    facts["content_digest_algorithm"] = content_algorithm
    computed = file_digest(signed_file, content_algorithm, work)
    facts["digest_matches"] = computed == (indirect["data"]["type"].dotted,
                                           indirect["message_digest"]["digest"].native)
    ok, why = verify_value(cert, signer_info, der_contents(indirect_bytes(signed)), SPC_INDIRECT_DATA)
    facts.update(signature_verifies=ok, signature_why=why)
    usage = cert.extended_key_usage_value
    facts["code_signing"] = usage is not None and "code_signing" in usage.native
    key_usage = cert.key_usage_value
    facts["digital_signature"] = key_usage is None or "digital_signature" in key_usage.native

    state, why, when, tsa_names = timestamp(signer_info, tsa_roots, work)
    facts.update(timestamp=state, timestamp_why=why, tsa_cn=tsa_names,
                 timestamp_time=utc(when) if when else "")
    # Authenticode judges the chain when the timestamp says it signed, where one vouches.
    at = [] if state != "verified" else ["-attime", str(int(when.timestamp()))]
    write_pem(f"{work}/signer.pem", [cert])
    write_pem(f"{work}/others.pem", [c for c in certificates(signed) if c is not cert])
    facts["chain_verifies"] = run(
        ["openssl", "verify", "-no-CApath", "-no-CAstore", "-CAfile", roots,
         "-untrusted", f"{work}/others.pem"] + at + [f"{work}/signer.pem"]) == 0
    facts["holds"] = (facts["digest_algorithm"] == "sha256" and content_algorithm == "sha256"
                      and not facts["extras"]
                      and all(facts[k] for k in ("digest_matches", "signature_verifies",
                                                  "chain_verifies", "code_signing",
                                                  "digital_signature"))
                      and state == "verified")


def inspect_detached(signature_file, data_file):
    """The facts of the second form: SIGNATURE_FILE, a detached CMS signature of DATA_FILE."""
    facts = {"signed": False, "why_unreadable": "", "signer_cn": [], "signer_o": [],
             "signer_certificate": "", "extras": [], "digest_algorithm": "",
             "signature_verifies": False, "signature_why": "", "holds": False}
    try:
        _, signed = load_signed_data(read_bounded(signature_file, MAX_SIGNATURE), PLAIN_DATA)
        content = read_bounded(data_file, MAX_DETACHED_FILE)
        if signed["encap_content_info"]["content"].native is not None:
            raise Unreadable("it is not detached: it carries its content")
        if len(signed["signer_infos"]) == 0:
            raise Unreadable("it has no signer")
    except (Unreadable, OSError) as why:
        facts["why_unreadable"] = str(why)
        return facts
    try:
        signer_info = signed["signer_infos"][0]
        cert = signer_of(signed, signer_info)
        if cert is None:
            raise Unreadable("the signer's certificate is not in the signature")
        facts.update(extras=extras_of(signed, timestamp_allowed=False),
                     signer_cn=attribute_values(cert.subject, "common_name"),
                     signer_o=attribute_values(cert.subject, "organization_name"),
                     signer_certificate=hashlib.sha256(cert.dump()).hexdigest(),
                     digest_algorithm=signer_info["digest_algorithm"]["algorithm"].native)
        ok, why = verify_value(cert, signer_info, content, PLAIN_DATA)
    except Unreadable as why:
        facts["why_unreadable"] = str(why)
        return facts
    except Exception as error:  # a part of it that asn1crypto cannot read
        facts["why_unreadable"] = f"its structure cannot be read ({type(error).__name__})"
        return facts
    facts.update(signed=True, signature_verifies=ok, signature_why=why)
    facts["holds"] = ok and not facts["extras"] and facts["digest_algorithm"] == "sha256"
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


USAGE = ("usage: signature.py [--lines] --roots FILE [--tsa-roots FILE] [--published SIGNATURE] SIGNED_FILE\n"
         "       signature.py [--lines] --detached SIGNATURE FILE")


def main(argv):
    args, lines, given = list(argv[1:]), False, {}
    while args and args[0].startswith("--"):
        option = args.pop(0)
        if option == "--lines":
            lines = True
        elif option in ("--roots", "--tsa-roots", "--published", "--detached") and args \
                and option not in given:
            given[option] = args.pop(0)
        else:
            args = []
    if len(args) != 1 or ("--detached" in given) == ("--roots" in given) \
            or ("--detached" in given and len(given) > 1):
        print(USAGE, file=sys.stderr)
        return 2
    if "--detached" in given:
        facts = inspect_detached(given["--detached"], args[0])
    else:
        facts = inspect(args[0], given["--roots"], given.get("--tsa-roots", given["--roots"]),
                        published=given.get("--published"))
    print(as_lines(facts) if lines else json.dumps(facts, ensure_ascii=False))
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
