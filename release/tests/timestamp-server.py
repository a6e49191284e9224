#!/usr/bin/env python3
"""An RFC 3161 timestamping authority on 127.0.0.1 for the signing tests, answered by
`openssl ts -reply` with the throwaway TSA of make-pki.sh (NAME: tsa, or other-tsa, under the
other root). It takes a free port, writes it to PORT_FILE once it listens, and serves until it is
stopped. With AT (YYYYMMDDHHMMSSZ) it stamps that time instead of the present: the token's
genTime and signing time are set to it and the token signed again with the authority's key, so
that a test can sign as if years ago.

Usage: timestamp-server.py PKI_DIR PORT_FILE [NAME [AT]]
"""
import datetime
import hashlib
import http.server
import os
import subprocess
import sys
import tempfile

PKI = os.path.abspath(sys.argv[1])
NAME = sys.argv[3] if len(sys.argv) > 3 else "tsa"
AT = (datetime.datetime.strptime(sys.argv[4], "%Y%m%d%H%M%SZ").replace(tzinfo=datetime.timezone.utc)
      if len(sys.argv) > 4 else None)
CONFIG = f"""[tsa]
default_tsa = here
[here]
serial = {PKI}/{NAME}-serial
crypto_device = builtin
signer_cert = {PKI}/{NAME}.crt
certs = {PKI}/{NAME}-chain.crt
signer_key = {PKI}/{NAME}.key
signer_digest = sha256
default_policy = 1.2.3.4.1
digests = sha1, sha256, sha384, sha512
accuracy = secs:1
ordering = yes
tsa_name = no
ess_cert_id_chain = no
ess_cert_id_alg = sha256
"""


def stamped_at(reply, when):
    """The reply with its token's time set to WHEN, signed again."""
    from asn1crypto import cms, core, tsp
    from cryptography.hazmat.primitives import hashes, serialization
    from cryptography.hazmat.primitives.asymmetric import padding
    response = tsp.TimeStampResp.load(reply)
    signed = response["time_stamp_token"]["content"]
    info = signed["encap_content_info"]["content"].parsed
    info["gen_time"] = when
    content = info.dump()
    signed["encap_content_info"]["content"] = core.ParsableOctetString(content)
    signer = signed["signer_infos"][0]
    attributes = []
    for attribute in signer["signed_attrs"]:
        kind = attribute["type"].native
        if kind == "message_digest":
            attribute = cms.CMSAttribute({"type": "message_digest", "values": [hashlib.sha256(content).digest()]})
        elif kind == "signing_time":
            attribute = cms.CMSAttribute({"type": "signing_time", "values": [cms.Time({"utc_time": when})]})
        attributes.append(attribute)
    signer["signed_attrs"] = cms.CMSAttributes(attributes)
    to_sign = cms.CMSAttributes(attributes).dump()
    with open(f"{PKI}/{NAME}.key", "rb") as f:
        key = serialization.load_pem_private_key(f.read(), password=None)
    signer["signature"] = key.sign(to_sign, padding.PKCS1v15(), hashes.SHA256())
    return response.dump()


class Timestamps(http.server.BaseHTTPRequestHandler):
    def do_POST(self):
        query = self.rfile.read(int(self.headers.get("Content-Length", 0)))
        with tempfile.TemporaryDirectory() as work:
            with open(f"{work}/query", "wb") as f:
                f.write(query)
            made = subprocess.run(["openssl", "ts", "-reply", "-config", f"{PKI}/{NAME}-ts.cnf",
                                   "-queryfile", f"{work}/query", "-out", f"{work}/reply"],
                                  capture_output=True)
            if made.returncode != 0:
                self.send_error(500, made.stderr.decode(errors="replace")[:200])
                return
            with open(f"{work}/reply", "rb") as f:
                reply = f.read()
            if AT is not None:
                reply = stamped_at(reply, AT)
        self.send_response(200)
        self.send_header("Content-Type", "application/timestamp-reply")
        self.send_header("Content-Length", str(len(reply)))
        self.end_headers()
        self.wfile.write(reply)

    def log_message(self, *args):
        pass


def main():
    with open(f"{PKI}/{NAME}-ts.cnf", "w") as f:
        f.write(CONFIG)
    if not os.path.exists(f"{PKI}/{NAME}-serial"):
        with open(f"{PKI}/{NAME}-serial", "w") as f:
            f.write("01\n")
    server = http.server.HTTPServer(("127.0.0.1", 0), Timestamps)
    with open(sys.argv[2] + ".tmp", "w") as f:
        f.write(str(server.server_address[1]))
    os.rename(sys.argv[2] + ".tmp", sys.argv[2])
    server.serve_forever()


if __name__ == "__main__":
    main()
