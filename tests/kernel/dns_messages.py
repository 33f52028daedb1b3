#!/usr/bin/python3
"""DNS messages built by dnspython and what dnspython's own from_wire reads
in them, as JSON: the classification each message should get from the
kernel core's inspection, for a host whose tunnel address is TUNNEL."""
import ipaddress
import json

import dns.message
import dns.name
import dns.opcode
import dns.rdata
import dns.rdataclass
import dns.rdatatype
import dns.rdtypes.ANY.TKEY
import dns.rrset
import dns.reversename
import dns.update

TUNNEL = "10.0.0.5"
OTHER = "10.9.9.9"


def reverse(addr):
    return dns.reversename.from_address(addr)


def query():
    return dns.message.make_query("www.example.com", "A").to_wire()


def answer():
    q = dns.message.make_query("www.example.com", "A")
    r = dns.message.make_response(q)
    r.answer.append(dns.rrset.from_text("www.example.com.", 300, "IN", "A", "192.0.2.10"))
    r.authority.append(dns.rrset.from_text("example.com.", 300, "IN", "NS", "ns.example.com."))
    return r.to_wire()


def update(build):
    u = dns.update.UpdateMessage("example.com")
    build(u)
    return u.to_wire()


def tkey_record():
    m = dns.message.make_query("key.example.com", "TKEY")
    rd = dns.rdtypes.ANY.TKEY.TKEY(dns.rdataclass.ANY, dns.rdatatype.TKEY,
                                   dns.name.from_text("gss-tsig."), 0, 0, 3, 0, b"k" * 8)
    m.additional.append(dns.rrset.from_rdata("key.example.com.", 0, rd))
    return m.to_wire()


def own_ptr(u):
    u.add("host", 300, "PTR", reverse(TUNNEL).to_text())


CASES = {
    "Query": query,
    "AnswerWithPointers": answer,
    "UpdateAddingOwnA": lambda: update(lambda u: u.add("host", 300, "A", TUNNEL)),
    "UpdateAddingForeignA": lambda: update(lambda u: u.add("host", 300, "A", OTHER)),
    "UpdateAddingOwnPtr": lambda: update(own_ptr),
    "UpdateAddingForeignPtr": lambda: update(lambda u: u.add("host", 300, "PTR", reverse(OTHER).to_text())),
    "UpdateDeletingOnly": lambda: update(lambda u: (u.delete("host", "A"), u.delete("old", "A", TUNNEL))),
    "UpdateDeletingThenAddingOwnA": lambda: update(lambda u: (u.delete("host", "A"), u.add("host", 300, "A", TUNNEL))),
    # Deletions are not judged, whatever name they delete.
    "UpdateDeletingAnotherNameThenAddingOwnA": lambda: update(lambda u: (u.delete("mail", "MX"), u.add("host", 300, "A", TUNNEL))),
    "UpdateEmpty": lambda: update(lambda u: None),
    "UpdateOwnAAndForeignA": lambda: update(lambda u: u.add("host", 300, "A", TUNNEL, OTHER)),
    "UpdateOwnAAndTxt": lambda: (update(lambda u: (u.add("host", 300, "A", TUNNEL), u.add("host", 300, "TXT", '"x"')))),
    "TkeyQuestion": lambda: dns.message.make_query("key.example.com", "TKEY").to_wire(),
    "TkeyRecord": tkey_record,
}


def expect(wire):
    m = dns.message.from_wire(wire)
    is_update = m.opcode() == dns.opcode.UPDATE
    sections = m.sections
    rrsets = [r for s in sections for r in s]
    tkey = any(r.rdtype == dns.rdatatype.TKEY for r in rrsets)
    own = foreign = False
    if is_update:
        for rrset in m.update:
            # dnspython reports a deletion's class 254 or 255 as `deleting`.
            if rrset.deleting in (dns.rdataclass.NONE, dns.rdataclass.ANY):
                continue
            for rd in rrset:
                if rrset.rdtype == dns.rdatatype.A and rrset.rdclass == dns.rdataclass.IN:
                    mine = rd.address == TUNNEL
                elif rrset.rdtype == dns.rdatatype.PTR and rrset.rdclass == dns.rdataclass.IN:
                    mine = rd.target == reverse(TUNNEL)
                else:
                    mine = False
                own, foreign = own or mine, foreign or not mine
    return {
        "response": bool(m.flags & dns.flags.QR),
        "update": is_update,
        "tkey": tkey,
        "foreign": is_update and (foreign or not own),
    }


def main():
    out = {"tunnel": int(ipaddress.IPv4Address(TUNNEL)), "cases": [], "ptr": []}
    for name, build in CASES.items():
        wire = build()
        out["cases"].append(dict(name=name, hex=wire.hex(), **expect(wire)))
    for addr in ("0.0.0.0", "10.0.0.1", "192.168.100.7", "255.255.255.255"):
        out["ptr"].append({"address": int(ipaddress.IPv4Address(addr)),
                           "hex": reverse(addr).to_wire().hex()})
    print(json.dumps(out))


if __name__ == "__main__":
    main()
