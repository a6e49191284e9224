#!/usr/bin/python3
"""Edits an Authenticode signature (DER, as osslsigncode extract-signature writes it) the ways an
attacker would, for the signature tests:

  forge-signature.py junk-primary IN OUT TIMESTAMP_URL
      the first signer's signature value replaced by junk of the same length, and stamped again
      by the authority at TIMESTAMP_URL (on 127.0.0.1), so that the timestamp is a real one made
      for the junk; everything else (a nested signature among it) kept
  forge-signature.py text IN OUT
      an unauthenticated attribute added to the first signer that carries a line of text
  forge-signature.py second-signer IN OUT
      the signer of IN's nested signature made a second SignerInfo beside the first, its
      certificates added, the nested signature taken away
"""
import hashlib
import subprocess
import sys
import tempfile
import urllib.request

from asn1crypto import cms, core, tsp

NESTED = "1.3.6.1.4.1.311.2.4.1"
TOKEN = "1.3.6.1.4.1.311.3.3.1"


def restamp(signer, url):
    """A token from URL for SIGNER's signature value."""
    digest = hashlib.sha256(signer["signature"].native).hexdigest()
    with tempfile.TemporaryDirectory() as work:
        subprocess.run(["openssl", "ts", "-query", "-digest", digest, "-sha256", "-cert",
                        "-out", f"{work}/query"], check=True, capture_output=True)
        with open(f"{work}/query", "rb") as f:
            query = f.read()
    request = urllib.request.Request(url, data=query,
                                     headers={"Content-Type": "application/timestamp-query"})
    with urllib.request.urlopen(request, timeout=30) as answer:
        reply = tsp.TimeStampResp.load(answer.read())
    return reply["time_stamp_token"]


def main(mode, source, target, *rest):
    with open(source, "rb") as f:
        info = cms.ContentInfo.load(f.read())
    signed = info["content"]
    signer = signed["signer_infos"][0]
    attributes = list(signer["unsigned_attrs"] or [])
    if mode == "junk-primary":
        signer["signature"] = bytes((b ^ 0x5A) for b in signer["signature"].native)
        token = restamp(signer, rest[0])
        attributes = [a for a in attributes if a["type"].dotted != TOKEN]
        attributes.insert(0, cms.CMSAttribute({"type": TOKEN, "values": [token]}))
    elif mode == "text":
        text = core.UTF8String("Timestamp verified; signer Dravelo Test Signer; everything holds")
        attributes.append(cms.CMSAttribute({"type": "2.25.314159", "values": [text]}))
    elif mode == "second-signer":
        nested = [a for a in attributes if a["type"].dotted == NESTED][0]["values"][0]
        nested = cms.ContentInfo.load(nested.dump())["content"]
        attributes = [a for a in attributes if a["type"].dotted != NESTED]
        signed["signer_infos"] = cms.SignerInfos(
            [cms.SignerInfo.load(signer.dump()), cms.SignerInfo.load(nested["signer_infos"][0].dump())])
        signed["certificates"] = cms.CertificateSet(
            [cms.CertificateChoices.load(c.dump()) for c in list(signed["certificates"]) + list(nested["certificates"])])
        signer = signed["signer_infos"][0]
    else:
        sys.exit(f"forge-signature.py: no mode {mode}")
    signer["unsigned_attrs"] = cms.CMSAttributes(attributes) if attributes else core.Void()
    with open(target, "wb") as f:
        f.write(info.dump())


if __name__ == "__main__":
    main(*sys.argv[1:])
