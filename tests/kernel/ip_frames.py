"""Frames and reference values for the IP path's tests, printed as JSON.

  checksums SEED COUNT   random UDP and TCP segments of 0 to 1500 payload
                         bytes with their Internet checksum (RFC 1071 over
                         the RFC 768 / RFC 793 pseudo-header, stated here
                         with struct only)
  fragments              one IPv4/UDP packet and its fragment sets, cut by
                         scapy's fragment(): in order, reversed, shuffled, with
                         a duplicate
  recognisers            Ethernet frames of ARP, BOOTP, DHCP and EAPOL built by
                         scapy, with what each recogniser must answer
"""
import json
import random
import struct
import sys


def fold(total):
    while total >> 16:
        total = (total & 0xFFFF) + (total >> 16)
    return total


def internet_sum(data):
    if len(data) % 2:
        data += b"\0"
    return fold(sum(struct.unpack("!%dH" % (len(data) // 2), data)))


def segment_checksum(src, dst, proto, segment):
    pseudo = struct.pack("!IIBBH", src, dst, 0, proto, len(segment))
    return ~internet_sum(pseudo + segment) & 0xFFFF


def checksums(seed, count):
    rnd = random.Random(seed)
    cases = []
    for i in range(count):
        proto = 17 if i % 2 else 6
        size = rnd.randint(0, 1500)
        if i < 4:
            size = [0, 1, 1499, 1500][i]
        header = 8 if proto == 17 else 20
        seg = bytearray(rnd.getrandbits(8) for _ in range(header + size))
        at = 6 if proto == 17 else 16
        seg[at:at + 2] = b"\0\0"
        if proto == 17:
            struct.pack_into("!H", seg, 4, len(seg))
        src, dst = rnd.getrandbits(32), rnd.getrandbits(32)
        cases.append({"proto": proto, "src": src, "dst": dst, "segment": seg.hex(),
                      "sum": segment_checksum(src, dst, proto, bytes(seg))})
    return cases


def fragments():
    from scapy.all import IP, UDP, Raw, fragment
    payload = bytes((i * 13 + 7) & 0xFF for i in range(3000))
    pkt = IP(src="172.16.0.2", dst="10.0.0.5", id=0x4242, ttl=9) / UDP(sport=53, dport=5353) / Raw(payload)
    whole = IP(bytes(pkt))
    frags = [bytes(f) for f in fragment(whole, fragsize=1000)]
    shuffled = [frags[2], frags[0], frags[3], frags[1]]
    sets = {
        "in_order": frags,
        "reversed": frags[::-1],
        "shuffled": shuffled,
        "duplicate": frags[:2] + frags[1:2] + frags[2:],
    }
    return {"whole": bytes(whole).hex(), "sets": {k: [f.hex() for f in v] for k, v in sets.items()}}


def recognisers():
    from scapy.all import ARP, BOOTP, DHCP, EAP, EAPOL, IP, UDP, Ether
    mac = "02:00:00:00:00:01"
    frames = []

    def add(name, frame, arp, bootp, dhcp, eap):
        frames.append({"name": name, "frame": bytes(frame).hex(),
                       "expect": [arp, bootp, dhcp, eap]})

    add("ArpRequest", Ether(src=mac) / ARP(op=1, psrc="10.0.0.1", pdst="10.0.0.2"), 1, 0, 0, 0)
    add("ArpReply", Ether(src=mac) / ARP(op=2, psrc="10.0.0.2", pdst="10.0.0.1"), 2, 0, 0, 0)
    add("ArpOther", Ether(src=mac) / ARP(op=8), 3, 0, 0, 0)
    dhcp_req = (Ether(src=mac) / IP(src="0.0.0.0", dst="255.255.255.255") / UDP(sport=68, dport=67) /
                BOOTP(op=1, chaddr=b"\x02\0\0\0\0\x01") / DHCP(options=[("message-type", "discover"), "end"]))
    add("DhcpDiscover", dhcp_req, 0, 1, 1, 0)
    bootp_reply = (Ether(src=mac) / IP(src="10.0.0.1", dst="10.0.0.9") / UDP(sport=67, dport=68) /
                   BOOTP(op=2, chaddr=b"\x02\0\0\0\0\x09", options=b""))
    add("BootpReplyWithoutCookie", bootp_reply, 0, 2, 0, 0)
    add("EapTlsRequest", Ether(src=mac) / EAPOL(type=0) / EAP(code=1, id=3, type=13) / b"\x20", 0, 0, 0, 1)
    add("EapTlsResponse", Ether(src=mac) / EAPOL(type=0) / EAP(code=2, id=3, type=13) / b"\x00", 0, 0, 0, 2)
    add("EapIdentity", Ether(src=mac) / EAPOL(type=0) / EAP(code=2, id=1, type=1, identity=b"user"), 0, 0, 0, 0)
    add("EapolStart", Ether(src=mac) / EAPOL(type=1), 0, 0, 0, 0)
    return frames


def main():
    what = sys.argv[1]
    if what == "checksums":
        out = checksums(int(sys.argv[2]), int(sys.argv[3]))
    elif what == "fragments":
        out = fragments()
    else:
        out = recognisers()
    json.dump(out, sys.stdout)


if __name__ == "__main__":
    main()
