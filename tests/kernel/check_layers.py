#!/usr/bin/env python3
"""Checks that the kernel core's includes run one way.

Reads the layer map (kernel/layers.txt: one module a line, "floor module:
files") and every #include "..." of every file under kernel/. Fails when a
file is missing from the map, when a file includes one of a higher floor, or
when the includes between modules form a cycle. Includes that name no file
of kernel/ (the GOST library's, the compiler's) are not the map's concern.

Wire formats are read and written through their names: the check also
counts, outside the layout header (cli_wire.h), every byte-order load or
store whose address is a pointer plus or minus a number, every definition
of a packet header's length, every element put with a hex literal for its
tag, every field of a frame, header, message, record or configuration
reached at a pointer plus a number or by a numeric index above 0, every
case label that is a bare number, every bit mask written as a bare hex
number (a mask of all the bits of a byte or a 16- or 32-bit word only cuts
a value to its width and names no field), every length of a kmemcpy,
kmemcmp, kmemset or kmemmove that is a bare number, and every name defined
as the number it ends with (CODE_16 = 16 says nothing the number did not),
and fails on any. An exception is a line of wire_offsets.txt: "file: the
code it allows # why".

usage: check_layers.py KERNEL_DIR [--graph]
  --graph  prints the module graph and its upward includes, then checks.
"""
import os
import re
import sys

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"')
SOURCE_SUFFIXES = ('.h', '.cpp', '.c')
NUMERIC_OFFSET = re.compile(
    r'\b(?:Load|Store)(?:LE|BE)(?:16|32|64)\(\s*[^,()]*?[-+]\s*(?:0[xX][0-9a-fA-F]+|\d+)\b')
HEADER_LENGTH = re.compile(
    r'\b(?:ETH_HEADER_LEN|IPV4_HEADER|UDP_HEADER|TCP_HEADER|ICMP_HEADER|DNS_HEADER|'
    r'SOCKS_UDP_HEADER|PSEUDO_HEADER|ARP_BODY_LEN)\s*=(?!=)')
NUMBER = r'(?:0[xX][0-9a-fA-F]+|\d+)'
NONZERO = r'(?:0[xX]0*[1-9a-fA-F][0-9a-fA-F]*|[1-9]\d*)'
HEX_TAG = re.compile(r'\bPut\w*\(\s*0[xX][0-9a-fA-F]+')
# The pointers that hold wire bytes, by the names the core gives them.
FIELD_POINTER = (r'(?:\b|->|\.)(?:frame|eth|ip|ip_header|udp|tcp|icmp|hdr|header|config|dyncfg|'
                 r'rec|record|msg|message|payload|\w+_(?:frame|header|hdr|config|buf))')
FIELD_OFFSET = re.compile(FIELD_POINTER + r'\s*(?:[-+]\s*' + NUMBER + r'\b|\[\s*' +
                          NONZERO + r'\s*\])')
NUMERIC_CASE = re.compile(r'\bcase\s+' + NUMBER + r'\s*(?::|\.\.\.)')
# A hex number on either side of &, | or ^ (or their assignments), but not of
# && or ||.
HEX = r'0[xX][0-9a-fA-F]+'
BIT_MASK = re.compile(r'(?<![&|])[&|^](?![&|])=?\s*(?:\(\s*)*(' + HEX + r')|'
                      r'\b(' + HEX + r')[uUlL]*\s*\)*\s*[&|^](?![&|=])')
WIDTH_MASKS = (0xFF, 0xFFFF, 0xFFFFFFFF)
MEMORY_CALL = re.compile(r'\bkmem(?:cpy|cmp|set|move)\s*\(')
BARE_LENGTH = re.compile(NUMBER + r'[uUlL]*')
# A name that ends in a number of two digits or more (a side or an index
# of 0 to 9 is a part of a name: STAT_RECVPACKS0, IP_PROTO_IPV4).
SELF_NAMED = re.compile(r'\b([A-Za-z]\w*?[A-Za-z_])(\d\d+)\s*=(?!=)\s*(' + NUMBER + r')[uUlL]*\b')


def bit_mask(code):
    """A bit mask written as a bare hex number, but for a width mask."""
    for m in BIT_MASK.finditer(code):
        if int(m.group(1) or m.group(2), 16) not in WIDTH_MASKS:
            return True
    return False


def self_named(code):
    """A name defined as the number its name ends with."""
    return any(int(m.group(2)) == int(m.group(3), 0) for m in SELF_NAMED.finditer(code))


def bare_length_calls(lines):
    """Line numbers of memory calls whose length is a bare number; a call
    may run over several lines and counts on the line it starts."""
    text = '\n'.join(lines)
    found = set()
    for m in MEMORY_CALL.finditer(text):
        depth, args, arg = 1, [], ''
        for c in text[m.end():]:
            if c in '([':
                depth += 1
            elif c in ')]':
                depth -= 1
                if depth == 0:
                    break
            if c == ',' and depth == 1:
                args.append(arg)
                arg = ''
            else:
                arg += c
        args.append(arg)
        if BARE_LENGTH.fullmatch(args[-1].strip()):
            found.add(text.count('\n', 0, m.start()) + 1)
    return found


def in_code(test):
    """A kind found in a line's code alone: a pattern, or a test of the code."""
    if isinstance(test, re.Pattern):
        return lambda code, number, calls: test.search(code) is not None
    return lambda code, number, calls: test(code)


# Each kind as a test of (a line's code, its number, the lines where memory
# calls with a bare length start).
KINDS = (
    ('numeric wire offsets', in_code(NUMERIC_OFFSET)),
    ('header lengths outside the layout header', in_code(HEADER_LENGTH)),
    ('hex tag arguments', in_code(HEX_TAG)),
    ('numeric field offsets', in_code(FIELD_OFFSET)),
    ('numeric case labels', in_code(NUMERIC_CASE)),
    ('bare bit masks', in_code(bit_mask)),
    ('bare lengths in memory calls', lambda code, number, calls: number in calls),
    ('names that are their numbers', in_code(self_named)),
)
LAYOUT_HEADER = 'cli_wire.h'
EXCEPTIONS = 'wire_offsets.txt'


def read_exceptions(path):
    """(file, code) pairs the wire check allows, with the errors of the list."""
    allowed, errors = [], []
    if not os.path.isfile(path):
        return allowed, errors
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            if not line.strip() or line.lstrip().startswith('#'):
                continue
            m = re.fullmatch(r'\s*([\w./-]+):\s*(.+?)\s+#\s*(\S.*)', line.rstrip('\n'))
            if not m:
                errors.append(f'{path}:{number}: not "file: code # reason"')
                continue
            allowed.append((m.group(1), m.group(2)))
    return allowed, errors


def wire_findings(root, names):
    """The bare numbers of the kinds above, outside the layout header, as
    (kind, "file:line: code")."""
    allowed, errors = read_exceptions(os.path.join(root, EXCEPTIONS))
    used = set()
    found = []
    for name in names:
        if os.path.basename(name) == LAYOUT_HEADER:
            continue
        with open(os.path.join(root, name), encoding='utf-8') as f:
            codes = [line.rstrip('\n').split('//', 1)[0] for line in f]
        calls = bare_length_calls(codes)
        for number, code in enumerate(codes, 1):
            # A line counts once, under the first kind it shows.
            for kind, found_in in KINDS:
                if not found_in(code, number, calls):
                    continue
                exempt = [a for a in allowed if a[0] == name and a[1] in code]
                if exempt:
                    used.update(exempt)
                else:
                    found.append((kind, f'{name}:{number}: {code.strip()}'))
                break
    for a in allowed:
        if a not in used:
            errors.append(f'{EXCEPTIONS}: {a[0]}: "{a[1]}" allows nothing')
    return found, errors


def read_map(path, bars=None):
    """The floor and the module of each file of the map, with the map's
    errors. With `bars` (a dict) given, the map may also hold "floor never:
    files" lines: files that the floor's files may not include although they
    sit lower; they go into bars[floor]."""
    floors, modules, errors = {}, {}, []
    with open(path, encoding='utf-8') as f:
        for number, line in enumerate(f, 1):
            line = line.split('#', 1)[0].strip()
            if not line:
                continue
            m = re.fullmatch(r'(\d+)\s+([\w./-]+)\s*:\s*(.+)', line)
            if not m:
                errors.append(f'{path}:{number}: not "floor module: files"')
                continue
            floor, module = int(m.group(1)), m.group(2)
            if bars is not None and module == 'never':
                bars.setdefault(floor, set()).update(m.group(3).split())
                continue
            for name in m.group(3).split():
                if name in floors:
                    errors.append(f'{path}:{number}: {name} is mapped twice')
                floors[name] = floor
                modules[name] = module
    return floors, modules, errors


def kernel_files(root):
    found = []
    for base, dirs, files in os.walk(root):
        dirs.sort()
        for name in sorted(files):
            if name.endswith(SOURCE_SUFFIXES):
                found.append(os.path.relpath(os.path.join(base, name), root))
    return found


def resolve(root, includer, name):
    """The kernel file an include names, relative to root, or None."""
    for base in (os.path.dirname(includer), ''):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def find_cycles(graph):
    """Strongly connected components of more than one module (Tarjan)."""
    index, low, stack, on_stack, result = {}, {}, [], set(), []
    counter = [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on_stack.add(v)
        for w in sorted(graph.get(v, ())):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on_stack:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on_stack.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                result.append(sorted(component))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return result


def main(argv):
    if len(argv) < 2:
        print(__doc__, file=sys.stderr)
        return 2
    root = argv[1]
    show = '--graph' in argv[2:]
    floors, modules, errors = read_map(os.path.join(root, 'layers.txt'))
    graph, upward = {}, []
    for name in kernel_files(root):
        if name not in floors:
            errors.append(f'{name}: not in layers.txt')
            continue
        with open(os.path.join(root, name), encoding='utf-8') as f:
            for number, line in enumerate(f, 1):
                m = INCLUDE.match(line)
                if not m:
                    continue
                target = resolve(root, name, m.group(1))
                if target is None:
                    continue
                if target not in floors:
                    errors.append(f'{name}:{number}: includes {target}, which is not in layers.txt')
                    continue
                if floors[target] > floors[name]:
                    upward.append((floors[name], name, number, target, floors[target]))
                if modules[target] != modules[name]:
                    graph.setdefault(modules[name], set()).add(modules[target])
    for mapped in sorted(set(floors) - set(kernel_files(root))):
        errors.append(f'layers.txt: {mapped} does not exist')
    for floor, name, number, target, target_floor in upward:
        errors.append(f'{name}:{number}: floor {floor} includes {target} of floor {target_floor}')
    for cycle in find_cycles(graph):
        errors.append('include cycle between modules: ' + ' '.join(cycle))
    findings, list_errors = wire_findings(root, kernel_files(root))
    errors.extend(list_errors)
    for kind, _ in KINDS:
        lines = [line for k, line in findings if k == kind]
        print(f'{kind}: {len(lines)}')
        errors.extend(f'{kind}: {line}' for line in lines)
    if show:
        per_floor = {}
        for floor, *_ in upward:
            per_floor[floor] = per_floor.get(floor, 0) + 1
        for module in sorted(graph):
            print(f'{module} -> {" ".join(sorted(graph[module]))}')
        print('upward includes per floor:',
              ', '.join(f'{f}: {per_floor.get(f, 0)}' for f in sorted(set(floors.values()))))
    for e in errors:
        print(e)
    if errors:
        print(f'{len(errors)} layer errors', file=sys.stderr)
        return 1
    return 0


if __name__ == '__main__':
    sys.exit(main(sys.argv))
