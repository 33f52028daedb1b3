#!/usr/bin/env python3
"""Checks handshake messages with Python's own struct and zlib.

Reads a JSON list of {"kind", "mode", "bytes"} and verifies each header with
struct and each CRC trailer with zlib.crc32 (the SYN OK of the nonce layout
carries a MAC instead: its length is checked). Exit status 1 on any fault.
"""
import json
import struct
import sys
import zlib

MAGIC = 0xB0CA0010
KINDS = {"request": 1, "reply": 2, "ok": 4, "confirm": 5}


def check(m):
    b = bytes(m["bytes"])
    kind = KINDS[m["kind"]]
    magic, k, mode, tlv = struct.unpack_from("<IBBH", b, 0)
    assert magic == MAGIC, "magic %#x" % magic
    assert k & 0x0F == kind, "kind %d" % k
    if kind == 1:
        head = 16 if mode == 0x10 else 32
        assert len(b) == tlv + head + 4, "request length"
        crc_trailer = True
    elif kind == 2:
        assert len(b) == tlv + 36, "reply length"
        (offset,) = struct.unpack_from("<H", b, 10)
        assert offset == 0, "assembled reply offset"
        crc_trailer = True
    elif kind == 4:
        assert len(b) == tlv + 49, "ok length"
        (mgm,) = struct.unpack_from("<I", b, 41)
        assert mgm in (0, 1), "mgm word"
        crc_trailer = mode == 0x10
    else:
        head = 84 if mode <= 0x10 else 48
        assert len(b) == tlv + head + 4, "confirm length"
        crc_trailer = mode <= 0x10
    if crc_trailer:
        (trailer,) = struct.unpack_from("<I", b, len(b) - 4)
        assert trailer == zlib.crc32(b[:-4]), "CRC trailer"


def main():
    with open(sys.argv[1]) as f:
        messages = json.load(f)
    bad = 0
    for m in messages:
        try:
            check(m)
        except AssertionError as e:
            print("%s (mode %#x): %s" % (m["kind"], m["mode"], e))
            bad += 1
    print("%d messages checked, %d bad" % (len(messages), bad))
    return 1 if bad or not messages else 0


if __name__ == "__main__":
    sys.exit(main())
