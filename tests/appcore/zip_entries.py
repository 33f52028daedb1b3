#!/usr/bin/env python3
"""Reads a zip archive with python's zipfile module and prints, as JSON:
{"testzip": the first bad entry's name or null, "entries": [{"name",
"compress_type", "flag_bits", "data": the entry's bytes as hexadecimal}, ...]}
with the entries in the order of the central directory."""

import json
import sys
import zipfile

with zipfile.ZipFile(sys.argv[1]) as archive:
    bad = archive.testzip()
    entries = [{"name": info.filename, "compress_type": info.compress_type,
                "flag_bits": info.flag_bits, "data": archive.read(info).hex()}
               for info in archive.infolist()]
json.dump({"testzip": bad, "entries": entries}, sys.stdout)
