#!/usr/bin/env python3
"""Reads a guarded-file list block with Python's struct and compares it with
what the test expects. Arguments: the block file and a JSON file with
"size", "flags", "count", "counter", "clock" ([year, month, day, hour, min,
sec] of every packed time in the block), "hash" (hex of bytes 12..43) and
"entries" ([{"name", "counter", "kind"}]). Exit status 0 when all agree."""
import json
import struct
import sys


def unpack_time(word):
    """The packed date-time: seconds / 2, minutes, hours, day, month, year - 1980."""
    return [1980 + (word >> 25), (word >> 21) & 0x0F, (word >> 16) & 0x1F,
            (word >> 11) & 0x1F, (word >> 5) & 0x3F, (word & 0x1F) * 2]


def main(block_path, expected_path):
    with open(block_path, "rb") as f:
        block = f.read()
    with open(expected_path, "r", encoding="utf-8") as f:
        want = json.load(f)
    problems = []

    def check(what, got, expected):
        if got != expected:
            problems.append(f"{what}: {got!r}, expected {expected!r}")

    size, = struct.unpack_from("<I", block, 4)
    flags, = struct.unpack_from("<H", block, 10)
    digest = block[12:44]
    count, counter, when = struct.unpack_from("<III", block, 44)
    clock = want["clock"]
    clock = clock[:5] + [clock[5] // 2 * 2]
    check("block length", len(block), want["size"])
    check("size", size, want["size"])
    check("flags", flags, want["flags"])
    check("hash", digest.hex(), want["hash"])
    check("count", count, want["count"])
    check("counter", counter, want["counter"])
    check("time", unpack_time(when), clock)
    check("header reserve", block[56:96], bytes(40))

    offset = 96
    for i, entry in enumerate(want["entries"]):
        esize, namelen, added, at, kind = struct.unpack_from("<HHIIH", block, offset)
        name = entry["name"].encode("utf-8")
        padded = (len(name) + 5) // 4 * 4
        check(f"entry {i} size", esize, 32 + padded)
        check(f"entry {i} name length", namelen, len(name))
        check(f"entry {i} counter", added, entry["counter"])
        check(f"entry {i} time", unpack_time(at), clock)
        check(f"entry {i} kind", kind, entry["kind"])
        check(f"entry {i} zero bytes", block[offset + 14:offset + 32], bytes(18))
        check(f"entry {i} name", block[offset + 32:offset + 32 + padded],
              name + bytes(padded - len(name)))
        offset += esize
    check("end of the entries", offset, size)
    for line in problems:
        print(line)
    return 1 if problems else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1], sys.argv[2]))
