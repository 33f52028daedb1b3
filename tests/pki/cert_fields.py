"""Reads certificates with python3-cryptography and prints, as one JSON list,
the fields the certificate listing must give for each, with the buffer cuts
of the client's record.

usage: cert_fields.py DER_FILE...
       cert_fields.py --db DB    every certificate of the NSS database, with
                                 its nickname and trust as certutil -L shows
"""
import datetime
import json
import re
import subprocess
import sys

from cryptography import x509
from cryptography.x509.oid import ExtensionOID, NameOID

UPN_OID = x509.ObjectIdentifier("1.3.6.1.4.1.311.20.2.3")


def escape(value: bytes) -> str:
    out = bytearray()
    for b in value:
        if b < 0x20 or b == 0x7F:
            out += b"\\%02x" % b
        else:
            if b in (0x22, 0x5C):
                out += b"\\"
            out.append(b)
    return out.decode("latin-1")


def last(name, oid):
    values = [a.value for a in name if a.oid == oid]
    return values[-1] if values else ""


def integer_bytes(n: int) -> bytes:
    return n.to_bytes((n.bit_length() + 8) // 8, "big", signed=True)


def reverse_domain(text: str) -> str:
    parts = text.split(".") if text else []
    if parts and parts[-1] == "" and len(parts) > 0:
        parts = parts[:-1]
    result = ""
    for i, part in enumerate(reversed(parts)):
        result += part
        if i != len(parts) - 1 and result:
            result += "."
    return result


def ext(cert, oid):
    try:
        return cert.extensions.get_extension_for_oid(oid).value
    except x509.ExtensionNotFound:
        return None


def fields(der: bytes) -> dict:
    cert = x509.load_der_x509_certificate(der)
    subject = cert.subject
    cn = last(subject, NameOID.COMMON_NAME) or "(empty)"
    dc = ".".join(escape(a.value.encode("latin-1")) for a in subject
                  if a.oid == NameOID.DOMAIN_COMPONENT)
    email = last(subject, NameOID.EMAIL_ADDRESS).lower()
    upn = ""
    alt_email = ""
    san = ext(cert, ExtensionOID.SUBJECT_ALTERNATIVE_NAME)
    if san is not None:
        for gn in san:
            if isinstance(gn, x509.OtherName) and gn.type_id == UPN_OID and len(gn.value) > 2:
                upn = gn.value[2:].decode("latin-1")
                break
            if isinstance(gn, x509.RFC822Name) and not alt_email:
                alt_email = gn.value
    if not email:
        email = alt_email
    if not upn:
        upn = cn.split("@", 1)[0]
        domain = reverse_domain(dc)
        if domain:
            upn += "@" + domain
    ski = ext(cert, ExtensionOID.SUBJECT_KEY_IDENTIFIER)
    aki = ext(cert, ExtensionOID.AUTHORITY_KEY_IDENTIFIER)
    auth_issuer = b""
    auth_serial = b""
    auth_key_id = b""
    if aki is not None:
        if aki.authority_cert_issuer and aki.authority_cert_serial_number is not None:
            first = aki.authority_cert_issuer[0]
            if isinstance(first, x509.DirectoryName):
                auth_issuer = first.value.public_bytes()
                auth_serial = integer_bytes(aki.authority_cert_serial_number)
        auth_key_id = aki.key_identifier or b""
    return {
        "der": der.hex(),
        "cn": cn,
        "ou": last(subject, NameOID.ORGANIZATIONAL_UNIT_NAME),
        "dc": dc,
        "upn": upn,
        "email": email,
        "issuerCN": last(cert.issuer, NameOID.COMMON_NAME) or "(empty)",
        "notAfter": utc_seconds(cert.not_valid_after),
        "notBefore": utc_seconds(cert.not_valid_before),
        "serial": integer_bytes(cert.serial_number)[:25].hex(),
        "issuerDer": cert.issuer.public_bytes()[:512].hex(),
        "subjectKeyId": (ski.digest if ski is not None else b"")[:100].hex(),
        "authIssuerDer": auth_issuer[:256].hex(),
        "authSerial": auth_serial[:25].hex(),
        "authKeyId": auth_key_id[:100].hex(),
    }


def utc_seconds(naive_utc):
    """Seconds since the epoch of the naive UTC time Debian's cryptography gives."""
    return int(naive_utc.replace(tzinfo=datetime.timezone.utc).timestamp())


def database(db):
    listing = subprocess.run(["certutil", "-L", "-d", "sql:" + db], check=True,
                             capture_output=True, text=True).stdout
    result = []
    for line in listing.splitlines()[4:]:
        m = re.match(r"^(.*?)\s+(\S*,\S*,\S*)\s*$", line)
        if not m:
            continue
        nickname, trust = m.group(1), m.group(2)
        der = subprocess.run(["certutil", "-L", "-d", "sql:" + db, "-n", nickname, "-r"],
                             check=True, capture_output=True).stdout
        entry = fields(der)
        entry["nickname"] = nickname
        entry["trust"] = trust
        entry["derLen"] = len(der)
        result.append(entry)
    return result


def main():
    if sys.argv[1:2] == ["--db"]:
        json.dump(database(sys.argv[2]), sys.stdout)
        return
    result = []
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            result.append(fields(f.read()))
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
