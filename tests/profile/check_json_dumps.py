#!/usr/bin/env python3
"""Checks that each named file holds exactly what Python's json.dumps writes
for the same value with indent=2, sorted keys and raw UTF-8, without a final
line break. Exit status 0 when every file matches."""
import json
import sys


def main(paths):
    failed = 0
    for path in paths:
        with open(path, "rb") as f:
            written = f.read()
        value = json.loads(written.decode("utf-8"))
        expected = json.dumps(value, indent=2, sort_keys=True, ensure_ascii=False).encode("utf-8")
        if written != expected:
            failed += 1
            at = next((i for i, (a, b) in enumerate(zip(written, expected)) if a != b),
                      min(len(written), len(expected)))
            print(f"{path}: differs at byte {at}: written {written[at:at + 40]!r}, "
                  f"json.dumps {expected[at:at + 40]!r}")
    return 1 if failed else 0


if __name__ == "__main__":
    sys.exit(main(sys.argv[1:]))
