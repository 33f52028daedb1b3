#!/usr/bin/env python3
"""Stand-in for a name server that hears every query and answers none.

It listens for DNS queries on UDP and TCP at one loopback address (127.0.0.0/8
only: nothing it serves is reachable from another machine), writes one line
per query it reads to standard output ("query <name> <type>", flushed), and
keeps quiet, so a resolver that asks it waits out its whole time-out.

Commands come from standard input, one per line:

  refuse    every query held so far, and every later one, is answered at once
            with REFUSED (the question echoed, no records): the resolver gives
            up instead of waiting

It prints "READY <address> <port>" once both sockets are bound, and ends when
its standard input closes. When a socket cannot be bound (the address and port
taken, say) it prints why on standard error and exits with status 1, with no
READY.

The message layout is written here from the DNS wire format alone (a 12-byte
header, then the question's labels, type and class); a query it cannot read
is still counted and held, with the name "?".

  dns_hang.py --address 127.77.0.53 [--port 53]
"""
import argparse
import ipaddress
import selectors
import socket
import struct
import sys

HEADER = struct.Struct('!HHHHHH')
QR = 0x8000
OPCODE_MASK = 0x7800
RD = 0x0100
RCODE_REFUSED = 5


def question(message):
    """(name, type, end of the question) of a query, or None when unreadable."""
    if len(message) < HEADER.size:
        return None
    _, _, qdcount, _, _, _ = HEADER.unpack_from(message)
    if qdcount < 1:
        return None
    labels, at = [], HEADER.size
    while True:
        if at >= len(message):
            return None
        length = message[at]
        at += 1
        if length == 0:
            break
        if length & 0xC0 or at + length > len(message):
            return None  # a query's own question carries no pointers
        labels.append(message[at:at + length].decode('ascii', 'replace'))
        at += length
    if at + 4 > len(message):
        return None
    qtype, _ = struct.unpack_from('!HH', message, at)
    return '.'.join(labels) or '.', qtype, at + 4


def refusal(message):
    """REFUSED for a query: its id, opcode and RD bit, its question, nothing else."""
    if len(message) < HEADER.size:
        return None
    ident, flags, _, _, _, _ = HEADER.unpack_from(message)
    asked = question(message)
    body = message[HEADER.size:asked[2]] if asked else b''
    answer_flags = QR | (flags & (OPCODE_MASK | RD)) | RCODE_REFUSED
    return HEADER.pack(ident, answer_flags, 1 if asked else 0, 0, 0, 0) + body


def note(message):
    asked = question(message)
    name, qtype = (asked[0], asked[1]) if asked else ('?', 0)
    print(f'query {name} {qtype}', flush=True)


class Server:
    def __init__(self, address, port):
        self.refusing = False
        self.held_udp = []      # (message, peer)
        self.held_tcp = []      # (connection, message)
        self.streams = {}       # connection -> bytes read so far
        self.selector = selectors.DefaultSelector()
        # No SO_REUSEADDR on UDP: another server on the address and port makes
        # the bind fail instead of sharing the queries with it.
        self.udp = socket.socket(socket.AF_INET, socket.SOCK_DGRAM)
        self.udp.bind((address, port))
        self.tcp = socket.socket(socket.AF_INET, socket.SOCK_STREAM)
        self.tcp.setsockopt(socket.SOL_SOCKET, socket.SO_REUSEADDR, 1)
        self.tcp.bind((address, port))
        self.tcp.listen(16)
        self.selector.register(self.udp, selectors.EVENT_READ, self.read_udp)
        self.selector.register(self.tcp, selectors.EVENT_READ, self.accept)
        self.selector.register(sys.stdin, selectors.EVENT_READ, self.command)

    def read_udp(self, _):
        message, peer = self.udp.recvfrom(65535)
        note(message)
        if self.refusing:
            self.answer_udp(message, peer)
        else:
            self.held_udp.append((message, peer))

    def answer_udp(self, message, peer):
        reply = refusal(message)
        if reply is not None:
            self.udp.sendto(reply, peer)

    def accept(self, _):
        connection, _ = self.tcp.accept()
        self.streams[connection] = b''
        self.selector.register(connection, selectors.EVENT_READ, self.read_tcp)

    def read_tcp(self, connection):
        try:
            data = connection.recv(65535)
        except OSError:
            data = b''
        if not data:
            self.drop(connection)
            return
        buffered = self.streams[connection] + data
        # Each message has a two-byte length in front.
        while len(buffered) >= 2:
            length = struct.unpack_from('!H', buffered)[0]
            if len(buffered) < 2 + length:
                break
            message, buffered = buffered[2:2 + length], buffered[2 + length:]
            note(message)
            if self.refusing:
                self.answer_tcp(connection, message)
            else:
                self.held_tcp.append((connection, message))
        self.streams[connection] = buffered

    def answer_tcp(self, connection, message):
        reply = refusal(message)
        if reply is None or connection not in self.streams:
            return
        try:
            connection.sendall(struct.pack('!H', len(reply)) + reply)
        except OSError:
            self.drop(connection)

    def drop(self, connection):
        if connection in self.streams:
            self.selector.unregister(connection)
            del self.streams[connection]
        connection.close()

    def command(self, _):
        line = sys.stdin.readline()
        if not line:
            raise SystemExit(0)
        words = line.split()
        if words == ['refuse']:
            self.refusing = True
            for message, peer in self.held_udp:
                self.answer_udp(message, peer)
            for connection, message in self.held_tcp:
                self.answer_tcp(connection, message)
            self.held_udp, self.held_tcp = [], []
            print('refusing', flush=True)
        elif words:
            print(f'unknown command: {line.strip()}', file=sys.stderr, flush=True)

    def run(self):
        while True:
            for key, _ in self.selector.select():
                key.data(key.fileobj)


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('--address', required=True, help='a loopback IPv4 address (127.0.0.0/8)')
    parser.add_argument('--port', type=int, default=53)
    args = parser.parse_args()
    if not ipaddress.IPv4Address(args.address).is_loopback:
        parser.error(f'{args.address} is not a loopback address')
    try:
        server = Server(args.address, args.port)
    except OSError as error:
        print(f'dns_hang: cannot listen on {args.address} port {args.port}: {error}',
              file=sys.stderr, flush=True)
        sys.exit(1)
    print(f'READY {args.address} {args.port}', flush=True)
    server.run()


if __name__ == '__main__':
    main()
