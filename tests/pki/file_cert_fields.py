"""Reads certificate files (PEM or DER) with python3-cryptography and prints,
as one JSON list, the fields the file certificate source must give for each:
names joined last first with ".", the UPN of the last UPN other-name, the
identity parts with that source's length rules.

usage: file_cert_fields.py FILE...
"""
import json
import sys

from cryptography import x509
from cryptography.hazmat.primitives.serialization import Encoding
from cryptography.x509.oid import ExtensionOID, NameOID

UPN_OID = x509.ObjectIdentifier("1.3.6.1.4.1.311.20.2.3")


def joined(name, oid):
    return ".".join(reversed([a.value for a in name if a.oid == oid]))


def ext(cert, oid):
    try:
        return cert.extensions.get_extension_for_oid(oid).value
    except x509.ExtensionNotFound:
        return None


def content(n: int) -> bytes:
    return n.to_bytes((n.bit_length() + 8) // 8, "big", signed=True)


def der_length(length: int) -> bytes:
    if length < 0x80:
        return bytes([length])
    body = length.to_bytes((length.bit_length() + 7) // 8, "big")
    return bytes([0x80 | len(body)]) + body


def fields(data: bytes) -> dict:
    if data[:1] == b"-":
        cert = x509.load_pem_x509_certificate(data)
    else:
        cert = x509.load_der_x509_certificate(data)
    der = cert.public_bytes(Encoding.DER)
    subject = cert.subject
    cn = joined(subject, NameOID.COMMON_NAME) or "(empty)"
    dc = joined(subject, NameOID.DOMAIN_COMPONENT)
    upn, alt_email = "", ""
    san = ext(cert, ExtensionOID.SUBJECT_ALTERNATIVE_NAME)
    for gn in san or []:
        if isinstance(gn, x509.OtherName) and gn.type_id == UPN_OID:
            upn = gn.value[2:].decode("utf-8")  # UTF8String: tag, short length
        elif isinstance(gn, x509.RFC822Name) and gn.value and not alt_email:
            alt_email = gn.value
    if not upn:
        upn = cn.split("@", 1)[0] + ("@" + dc if dc else "")
    serial = content(cert.serial_number)
    ski = ext(cert, ExtensionOID.SUBJECT_KEY_IDENTIFIER)
    aki = ext(cert, ExtensionOID.AUTHORITY_KEY_IDENTIFIER)
    ski = ski.digest if ski is not None else b""
    key_id = (aki.key_identifier or b"") if aki is not None else b""
    auth_issuer, auth_serial = b"", b""
    if aki is not None and aki.authority_cert_issuer and aki.authority_cert_serial_number is not None:
        # GeneralNames holding one directoryName [4] EXPLICIT Name.
        name = aki.authority_cert_issuer[0].value.public_bytes()
        tagged = b"\xa4" + der_length(len(name)) + name
        auth_issuer = b"\x30" + der_length(len(tagged)) + tagged
        auth_serial = content(aki.authority_cert_serial_number)
    return {
        "der": der.hex(),
        "cn": cn,
        "ou": joined(subject, NameOID.ORGANIZATIONAL_UNIT_NAME),
        "dc": dc,
        "upn": upn,
        "email": joined(subject, NameOID.EMAIL_ADDRESS) or alt_email,
        "issuerCN": joined(cert.issuer, NameOID.COMMON_NAME) or "(empty)",
        "serial": serial.hex() if 1 <= len(serial) <= 25 else "",
        "issuerDer": cert.issuer.public_bytes()[:512].hex(),
        "subjectKeyId": ski.hex() if 1 <= len(ski) <= 100 else "",
        "authIssuerDer": auth_issuer[:256].hex(),
        "authSerial": auth_serial[:25].hex(),
        "authKeyId": key_id.hex() if 1 <= len(key_id) <= 100 else "",
    }


def main():
    result = []
    for path in sys.argv[1:]:
        with open(path, "rb") as f:
            result.append(fields(f.read()))
    json.dump(result, sys.stdout)


if __name__ == "__main__":
    main()
