#!/usr/bin/env python3
"""Prints, as a JSON list, the certificate ids of every user the fixture
database's listing takes (users.txt), computed apart from the client: the
issuer name, serial and subject key identifier that cert_fields.py cuts from
each DER, hashed with rhash's Streebog-256 and Base64-encoded.

usage: independent_ids.py CERTS_DIR CERT_FIELDS_PY"""
import base64
import json
import os
import subprocess
import sys
import tempfile

certs, cert_fields = sys.argv[1], sys.argv[2]
listed = []
with open(os.path.join(certs, "users.txt"), encoding="utf-8") as f:
    for line in f:
        words = line.split()
        if len(words) == 2 and words[1] == "1":
            listed.append(os.path.join(certs, words[0] + ".der"))
fields = json.loads(subprocess.run([sys.executable, cert_fields] + listed, check=True,
                                   capture_output=True).stdout)
ids = []
with tempfile.TemporaryDirectory() as tmp:
    path = os.path.join(tmp, "in")
    for item in fields:
        with open(path, "wb") as out:
            out.write(bytes.fromhex(item["issuerDer"] + item["serial"] + item["subjectKeyId"]))
        digest = subprocess.run(["rhash", "--printf=%{gost12-256}", path], check=True,
                                capture_output=True, text=True).stdout.strip()
        ids.append(base64.b64encode(bytes.fromhex(digest)).decode())
json.dump(ids, sys.stdout)
