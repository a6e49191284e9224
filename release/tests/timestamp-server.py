#!/usr/bin/env python3
"""An RFC 3161 timestamping authority on 127.0.0.1 for the signing tests, answered by
`openssl ts -reply` with the throwaway TSA of make-pki.sh (NAME: tsa, or other-tsa, under the
other root). It takes a free port, writes it to PORT_FILE once it listens, and serves until it is
stopped.

Usage: timestamp-server.py PKI_DIR PORT_FILE [NAME]
"""
import http.server
import os
import subprocess
import sys
import tempfile

PKI = os.path.abspath(sys.argv[1])
NAME = sys.argv[3] if len(sys.argv) > 3 else "tsa"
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
