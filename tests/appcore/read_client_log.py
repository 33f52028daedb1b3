#!/usr/bin/env python3
"""Reads ClientLog.csv with python's csv module and prints its event lines as
a JSON list of {"file": ..., "function": ..., "message": ...}.

The fields are separated by "; ": date; time; file:line; function; p<pid>;
message. Lines with fewer fields (the header, banners, the continuation of
a message that holds line breaks) are left out."""

import csv
import json
import sys

rows = []
with open(sys.argv[1], encoding="utf-8", newline="") as f:
    for fields in csv.reader(f, delimiter=";", skipinitialspace=True):
        if len(fields) < 6 or not fields[4].startswith("p"):
            continue
        rows.append({"file": fields[2].split(":")[0], "function": fields[3],
                     "message": ";".join(fields[5:])})
json.dump(rows, sys.stdout, ensure_ascii=False)
