#!/usr/bin/env python3
"""Checks stored 128-byte configuration headers against Python's struct and
zlib. The one argument names a JSON file listing the cases: each with "bin",
the path of the 128 bytes, and the field values the test set ("features",
"flags", "vpn", "other", "align", "gateway", "servers"). The header must be
struct.pack('<HBBBBHI28I', 0x0103, ...) followed by zlib.crc32 of those 124
bytes, little-endian. Exit status 0 when every case matches."""
import json
import struct
import sys
import zlib


def main(list_path):
    with open(list_path, "r", encoding="utf-8") as f:
        cases = json.load(f)
    failed = 0
    for case in cases:
        with open(case["bin"], "rb") as f:
            stored = f.read()
        body = struct.pack("<HBBBBHI28I", 0x0103, case["features"], case["flags"], case["vpn"],
                           case["other"], case["align"], case["gateway"], *case["servers"])
        expected = body + struct.pack("<I", zlib.crc32(body))
        if stored != expected:
            failed += 1
            print(f"{case['bin']}: stored {stored.hex()}\n  expected {expected.hex()}")
    print(f"{len(cases) - failed} of {len(cases)} headers match")
    return 1 if failed or not cases else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1]))
