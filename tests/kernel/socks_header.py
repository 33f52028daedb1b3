"""Reads RFC 1928 UDP request headers (IPv4 targets) given in hex, one per
argument, and prints their fields as a JSON list."""
import json
import socket
import struct
import sys


def main():
    out = []
    for arg in sys.argv[1:]:
        rsv, frag, atyp, addr, port = struct.unpack("!HBB4sH", bytes.fromhex(arg)[:10])
        out.append({"rsv": rsv, "frag": frag, "atyp": atyp,
                    "addr": socket.inet_ntoa(addr), "port": port})
    print(json.dumps(out))


if __name__ == "__main__":
    main()
