"""Reads a certificate aux-info stream with struct and prints its items as
JSON: [[tag, length field, value hex], ...]; exits 1 when it is malformed.

usage: read_auxinfo.py FILE
"""
import json
import struct
import sys


def main():
    data = open(sys.argv[1], "rb").read()
    items = []
    at = 0
    while at < len(data):
        tag, length = struct.unpack_from("<BH", data, at)
        if length < 3 or at + length > len(data):
            sys.exit(1)
        items.append([tag, length, data[at + 3:at + length].hex()])
        at += length
    json.dump(items, sys.stdout)


if __name__ == "__main__":
    main()
