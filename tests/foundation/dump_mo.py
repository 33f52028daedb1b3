#!/usr/bin/env python3
"""Writes the entries of a compiled gettext catalogue (.mo) as JSON.

usage: dump_mo.py CATALOGUE.mo OUTPUT.json

Each entry is [context or null, msgid, [msgstr forms]]; the header (empty
msgid) is left out.
"""
import json
import struct
import sys


def main():
    data = open(sys.argv[1], "rb").read()
    magic = struct.unpack("<I", data[:4])[0]
    order = "<" if magic == 0x950412DE else ">"
    _, count, originals, translations = struct.unpack(order + "4I", data[4:20])

    def string(table, i):
        length, offset = struct.unpack(order + "2I", data[table + 8 * i:table + 8 * i + 8])
        return data[offset:offset + length].decode("utf-8")

    entries = []
    for i in range(count):
        key = string(originals, i)
        if key == "":
            continue
        context = None
        if "\x04" in key:
            context, key = key.split("\x04", 1)
        msgid = key.split("\x00")[0]
        entries.append([context, msgid, string(translations, i).split("\x00")])
    with open(sys.argv[2], "w", encoding="utf-8") as f:
        json.dump(entries, f, ensure_ascii=False)


if __name__ == "__main__":
    main()
