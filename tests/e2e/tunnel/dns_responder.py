"""A small DNS responder for the tunnel's protected network.

Answers one name (A record) and NXDOMAIN for every other name, so that the
client's probes get answers too; logs each query as
"query from SRC to DST NAME TYPE" in the log file.

    dns_responder.py ADDRESS LOGFILE NAME ANSWER
"""
import socket
import sys

import dns.flags
import dns.message
import dns.rcode
import dns.rdatatype
import dns.rrset


def main():
    address, log_path, name, answer = sys.argv[1:5]
    wanted = name.rstrip(".").lower() + "."
    sock = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
    sock.bind((address, 53))
    with open(log_path, "a", buffering=1) as log:
        log.write("listening on %s\n" % address)
        while True:
            data, peer = sock.recvfrom(4096)
            try:
                query = dns.message.from_wire(data)
            except Exception as e:  # a malformed query is logged and left
                log.write("malformed from %s: %s\n" % (peer[0], e))
                continue
            if not query.question:
                continue
            q = query.question[0]
            qname = q.name.to_text().lower()
            log.write("query from %s to %s %s %s\n"
                      % (peer[0], address, qname, dns.rdatatype.to_text(q.rdtype)))
            reply = dns.message.make_response(query)
            reply.flags |= dns.flags.AA
            if qname == wanted and q.rdtype == dns.rdatatype.A:
                reply.answer.append(dns.rrset.from_text(q.name, 60, "IN", "A", answer))
            elif qname != wanted:
                reply.set_rcode(dns.rcode.NXDOMAIN)
            sock.sendto(reply.to_wire(), peer)


if __name__ == "__main__":
    main()
