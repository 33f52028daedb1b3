#!/usr/bin/env python3
"""Builds and reads rules files with zlib.crc32, written from the file layout:
the 32-byte rule header (check word at 28), the 3080-byte rule table (entry
count at 3072, check word at 3076), the comment texts each with its NUL, and
the CRC-32 of all texts (0 without entries).

  rules_file.py make <path> <word1> <count> [text ...]   writes a valid file
  rules_file.py read <path>                              prints what it holds, as JSON
"""
import json
import struct
import sys
import zlib


def crc(data):
    return zlib.crc32(data) & 0xFFFFFFFF


def make(path, word1, count, texts):
    rules = bytearray(32)
    struct.pack_into("<7I", rules, 0, 0x11000, word1, 2, 3, 4, 5, 6)
    struct.pack_into("<I", rules, 28, crc(bytes(rules[:28])))
    table = bytearray((i * 13 + 5) & 0xFF for i in range(3080))
    struct.pack_into("<i", table, 3072, count)
    struct.pack_into("<I", table, 3076, crc(bytes(table[:3076])))
    body = b"".join(t.encode("utf-8") + b"\0" for t in texts)
    with open(path, "wb") as f:
        f.write(bytes(rules) + bytes(table) + body + struct.pack("<I", crc(body) if count else 0))


def read(path):
    data = open(path, "rb").read()
    rules, table = data[:32], data[32:3112]
    count = struct.unpack_from("<i", table, 3072)[0]
    texts, at = [], 3112
    for _ in range(max(count, 0)):
        end = data.index(b"\0", at)
        texts.append(data[at:end].decode("utf-8", "replace"))
        at = end + 1
    body = data[3112:at]
    print(json.dumps({
        "size": len(data),
        "rules_ok": struct.unpack_from("<I", rules, 28)[0] == crc(rules[:28]),
        "table_ok": struct.unpack_from("<I", table, 3076)[0] == crc(table[:3076]),
        "word1": struct.unpack_from("<I", rules, 4)[0],
        "count": count,
        "texts": texts,
        "text_check": struct.unpack_from("<I", data, at)[0],
        "text_check_expected": crc(body) if count else 0,
        "rest": len(data) - at - 4,
    }))


if __name__ == "__main__":
    if sys.argv[1] == "make":
        make(sys.argv[2], int(sys.argv[3], 0), int(sys.argv[4], 0), sys.argv[5:])
    else:
        read(sys.argv[2])
