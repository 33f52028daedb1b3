#!/usr/bin/env python3
"""Which tests hold each unit of the product.

Reads the index (tests/units.txt: one unit a line, "product/file.cpp: tests")
and lists every source file (.cpp, .c) of the product folders (GUI/, cross/,
crypto/, kernel/, tools/hashtool/). A test is a file or folder under tests/
or bench/ named from the source root. Counts:
  - units that are missing from the index;
  - index lines naming a unit that does not exist;
  - units listed twice;
  - named tests that do not exist;
  - units with no test named.
With --check, exits 1 when any of them is not zero.

With --suggest, prints an index line for each missing unit, naming the test
sources that include the unit's own header (or, for a unit without one, a
header of its folder that it includes): those named after the unit when there
are any, else their folders when there are more than six; for a reader to
check and paste.

usage: unit_index.py ROOT [--check] [--suggest] [--verbose]
"""
import argparse
import os
import re
import sys

PRODUCT = ('GUI', 'cross', 'crypto', 'kernel', 'tools/hashtool')
UNIT_SUFFIXES = ('.cpp', '.c')
SOURCE_SUFFIXES = ('.cpp', '.c', '.h', '.hpp')
INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def walk(root, folder, suffixes):
    top = os.path.join(root, folder)
    for base, dirs, files in os.walk(top):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(suffixes):
                yield os.path.relpath(os.path.join(base, name), root)


def units(root):
    return [u for folder in PRODUCT for u in walk(root, folder, UNIT_SUFFIXES)]


def read_index(path):
    entries, errors = [], []
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            m = re.fullmatch(r'([\w./+-]+)\s*:\s*(.*)', line)
            if not m:
                errors.append(f'{os.path.basename(path)}:{number}: not "unit: tests"')
                continue
            entries.append((number, m.group(1), m.group(2).split()))
    return entries, errors


def suggest(root, unit):
    """Test sources that include the unit's header, or else a header of the
    unit's folder that the unit includes."""
    stem, folder = os.path.splitext(unit)[0], os.path.dirname(unit)
    own = [stem + ext for ext in ('.h', '.hpp') if os.path.isfile(os.path.join(root, stem + ext))]
    if not own:
        text = open(os.path.join(root, unit), encoding='utf-8', errors='replace').read()
        own = [os.path.normpath(os.path.join(folder, n)) for n in INCLUDE.findall(text)
               if os.path.isfile(os.path.join(root, folder, n))]
    names = {os.path.basename(h) for h in own}
    tests = {}
    for test in walk(root, 'tests', SOURCE_SUFFIXES):
        if test.startswith(('tests/fakes/', 'tests/fuzz/', 'tests/unit_index/', 'tests/cross_layers/')):
            continue
        text = open(os.path.join(root, test), encoding='utf-8', errors='replace').read()
        tests[test] = {os.path.basename(n) for n in INCLUDE.findall(text)}
    # A test helper header that includes the unit stands for the tests that
    # include the helper.
    helpers = {os.path.basename(t) for t, inc in tests.items() if t.endswith('.h') and inc & names}
    found = [t for t, inc in tests.items() if not t.endswith('.h') and inc & (names | helpers)]
    stem_name = os.path.basename(stem).lower()
    named = [t for t in found if stem_name in os.path.basename(t).lower()]
    if named:
        return named
    if len(found) > 6:
        return sorted({os.path.dirname(t) for t in found})
    return found


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('root', help='the source tree')
    parser.add_argument('--check', action='store_true', help='exit 1 on any fault of the index')
    parser.add_argument('--suggest', action='store_true', help='print a line for each missing unit')
    parser.add_argument('--verbose', action='store_true', help='name every fault')
    args = parser.parse_args()

    entries, errors = read_index(os.path.join(args.root, 'tests', 'units.txt'))
    present = units(args.root)
    listed = {}
    figures = {'units missing': [], 'stale units': [], 'units listed twice': [],
               'tests missing': [], 'units without tests': []}
    for number, unit, tests in entries:
        if unit in listed:
            figures['units listed twice'].append(f'units.txt:{number}: {unit}')
        listed[unit] = tests
        if not os.path.isfile(os.path.join(args.root, unit)):
            figures['stale units'].append(f'units.txt:{number}: {unit}')
        if not tests:
            figures['units without tests'].append(f'units.txt:{number}: {unit}')
        for test in tests:
            if not test.startswith(('tests/', 'bench/')) or not os.path.exists(os.path.join(args.root, test)):
                figures['tests missing'].append(f'units.txt:{number}: {test}')
    figures['units missing'] = [u for u in present if u not in listed]

    print(f'units: {len(present)}')
    for name, lines in figures.items():
        print(f'{name}: {len(lines)}')
        if args.verbose or args.check:
            for line in lines:
                print(f'  {line}')
    for e in errors:
        print(e)
    if args.suggest:
        for unit in figures['units missing']:
            print(f'{unit}: {" ".join(suggest(args.root, unit))}')
    bad = len(errors) + sum(len(lines) for lines in figures.values())
    return 1 if args.check and bad else 0


if __name__ == '__main__':
    sys.exit(main())
