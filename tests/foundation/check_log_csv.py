#!/usr/bin/env python3
"""Reads a client log with the csv module and checks every line's fields.

usage: check_log_csv.py LOG THREADS LINES PID SOURCE FUNCTION

The log must hold its header, one start banner and THREADS x LINES event lines
whose messages read "thread T line N. ..." (semicolons turned into full stops),
each exactly once and, per thread, in the order written.
"""
import csv
import re
import sys

DATE = re.compile(r"^\d{4}\.\d{2}\.\d{2}$")
TIME = re.compile(r"^ \d{2}:\d{2}:\d{2}\.\d{3}$")
BANNER = re.compile(r"^<< Zorvlink log start 1\.30\.3011 [A-Z][a-z]{2} \d{2} \d{4} "
                    r"\d{2}:\d{2}:\d{2}>> $")
MESSAGE = re.compile(r"^ thread (\d+) line (\d+)\. with\. semicolons Журнал$")


def fail(text):
    print(text, file=sys.stderr)
    sys.exit(1)


def main():
    path, threads, lines, pid, source, function = sys.argv[1:7]
    threads, lines = int(threads), int(lines)
    with open(path, newline="", encoding="utf-8") as f:
        raw = f.read()
    if not raw.startswith("Date; Time; File&Line; Function; Message\r\n\r\n"):
        fail("header missing")
    if raw.count("\r\n") != raw.count("\n") or raw.count("\r\n") != raw.count("\r"):
        fail("a line break is not CR LF")

    with open(path, newline="", encoding="utf-8") as f:
        rows = list(csv.reader(f, delimiter=";", quoting=csv.QUOTE_NONE))

    if rows[0] != ["Date", " Time", " File&Line", " Function", " Message"]:
        fail("header row %r" % rows[0])
    banners = 0
    last = {}
    seen = set()
    for number, row in enumerate(rows[1:], start=2):
        if row == []:
            continue
        if len(row) == 1 and BANNER.match(row[0]):
            banners += 1
            continue
        if len(row) != 6:
            fail("line %d has %d fields: %r" % (number, len(row), row))
        date, time, position, func, process, message = row
        if not DATE.match(date) or not TIME.match(time):
            fail("line %d: date or time %r %r" % (number, date, time))
        file_name, _, line_number = position.strip().rpartition(":")
        if file_name != source or not line_number.isdigit():
            fail("line %d: position %r" % (number, position))
        if func != " " + function:
            fail("line %d: function %r" % (number, func))
        if process != " p" + pid:
            fail("line %d: process %r" % (number, process))
        m = MESSAGE.match(message)
        if not m:
            fail("line %d: message %r" % (number, message))
        thread, index = int(m.group(1)), int(m.group(2))
        if (thread, index) in seen:
            fail("line %d: repeated message" % number)
        seen.add((thread, index))
        if index != last.get(thread, -1) + 1:
            fail("line %d: thread %d out of order" % (number, thread))
        last[thread] = index
    if banners != 1:
        fail("%d banners" % banners)
    if len(seen) != threads * lines:
        fail("%d event lines, expected %d" % (len(seen), threads * lines))


if __name__ == "__main__":
    main()
