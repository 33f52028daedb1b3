#!/usr/bin/env python3
"""Which way the client's shared modules include and link.

Counts, for a source tree:
  - includes from cross/ of a header of GUI/;
  - includes from cross/ of a GOST library header that is not one of the
    library's modules (a header with no source file of its own);
  - includes between cross/common and cross/utils, each way;
  - libraries defined under cross/ that link a library defined under GUI/;
  - cycles among the libraries that the CMake files under cross/, GUI/ and
    crypto/ define and link;
  - files of GUI/ (and its folders) that the floor map GUI/layers.txt
    ("floor module: files", one module a line) does not hold, or that it
    holds twice or that do not exist;
  - includes from a file of GUI/ of a file on a higher floor of that map;
  - includes from a file of GUI/ of a file that the map bars for its floor
    ("floor never: files": the windows see the controller only through the
    narrow views it is registered behind, never its class);
  - cycles among the includes between the map's modules;
  - cycles among the includes between GUI/'s modules as a reader of the code
    sees them: the map's modules, each joined with every module that holds a
    file of the same name but for the suffix (a header with its .cpp), so a
    declaration header mapped low and its definition mapped high count as one;
  - the connection attempt's state named (read, written or spoken of in a
    comment: the session's members of the names connectionState,
    connectInProgress, Connection_stop, disconnectInProgress,
    serviceLinkState, secondFactorPending, and the old previous_status) in a
    file of GUI/ or cross/ other than GUI/connection_session.*, the state's
    one owner;
  - files of GUI/ that GUI/README.md names on no line of its own
    ("- `a.h`, `a.cpp`: what they are for");
  - comparisons, cases and assignments in the markup of GUI/ (.qml) that give
    a state property (the connection status, the second-factor mode, the tray
    icon, the message-box type, the app mode, the two-factor method) as a bare
    number instead of its enumeration's name;
  - comparisons and cases in the C++ code of GUI/ that compare a name known
    to carry a code (a service message's action, a status, a click kind, a
    language id, an authentication type, an appearance schema, a connect
    stage, a filter state) with a bare integer, or a result with a bare
    negative code other than -1, instead of the code's name; GUI_CODE_RESIDUE
    names the lines that are known and left for later;
  - cycles among the GOST library's modules: a header with the source files
    of its name, or a file of its own, joined by their includes.

common is the floor of cross/: utils and pki may include it, it includes
neither. Prints the figures; with --check, exits 1 when any upward include or
link, or a link cycle, is found (utils->common is the allowed way and only
counted).
"""
import argparse
import os
import re
import sys

# The floor maps of kernel/ and GUI/ share one format and one reader.
sys.path.insert(0, os.path.join(os.path.dirname(os.path.abspath(__file__)), '..', 'kernel'))
from check_layers import read_map  # noqa: E402

INCLUDE = re.compile(r'^\s*#\s*include\s+"([^"]+)"', re.M)


def sources(root, folder):
    for base, _, files in os.walk(os.path.join(root, folder)):
        for name in sorted(files):
            if name.endswith(('.h', '.hpp', '.cpp', '.cc', '.c')):
                path = os.path.join(base, name)
                yield os.path.relpath(path, root), open(path, encoding='utf-8', errors='replace').read()


def headers_of(root, folder):
    found = set()
    for base, _, files in os.walk(os.path.join(root, folder)):
        for name in files:
            if name.endswith(('.h', '.hpp')):
                found.add(os.path.relpath(os.path.join(base, name), os.path.join(root, folder)))
    return found


def resolve(root, including, name):
    """The folder-relative file an include names, tried beside the including
    file, then from cross/, cross/pki, cross/pki/tpm, GUI/ and crypto/."""
    here = os.path.dirname(including)
    for base in (here, 'cross', 'cross/pki', 'cross/pki/tpm', 'cross/pki/tpm/ossl_pkcs11', 'GUI', 'crypto'):
        candidate = os.path.normpath(os.path.join(base, name))
        if os.path.isfile(os.path.join(root, candidate)):
            return candidate
    return None


def include_figures(root):
    figures = {'cross->GUI': [], 'cross->crypto private': [], 'common->utils': [], 'utils->common': []}
    for path, text in sources(root, 'cross'):
        for name in INCLUDE.findall(text):
            target = resolve(root, path, name)
            if target is None:
                continue
            line = f'{path}: "{name}"'
            if target.startswith('GUI/'):
                figures['cross->GUI'].append(line)
            elif target.startswith('crypto/'):
                stem = os.path.splitext(target)[0]
                if not any(os.path.isfile(os.path.join(root, stem + ext)) for ext in ('.cpp', '.c')):
                    figures['cross->crypto private'].append(line)
            elif path.startswith('cross/common/') and target.startswith('cross/utils/'):
                figures['common->utils'].append(line)
            elif path.startswith('cross/utils/') and target.startswith('cross/common/'):
                figures['utils->common'].append(line)
    return figures


def gui_figures(root):
    """Unmapped files, upward includes and include cycles between modules of
    GUI/, held to GUI/layers.txt."""
    figures = {'GUI unmapped': [], 'GUI upward': [], 'GUI barred': [], 'GUI module cycles': [],
               'GUI stem module cycles': [], 'GUI unexplained': []}
    path = os.path.join(root, 'GUI', 'layers.txt')
    if not os.path.isfile(path):
        return figures
    bars = {}
    floors, modules, faults = read_map(path, bars)
    figures['GUI unmapped'] += faults
    present = {os.path.relpath(p, 'GUI') for p, _ in sources(root, 'GUI')}
    figures['GUI unmapped'] += [f'{name}: not in layers.txt' for name in sorted(present - set(floors))]
    figures['GUI unmapped'] += [f'layers.txt: {name} does not exist' for name in sorted(set(floors) - present)]
    figures['GUI unmapped'] += [f'layers.txt: floor {floor} bars {name}, which the map does not hold'
                                for floor in sorted(bars) for name in sorted(bars[floor] - set(floors))]
    graph = {}
    for path, text in sources(root, 'GUI'):
        name = os.path.relpath(path, 'GUI')
        if name not in floors:
            continue
        for included in INCLUDE.findall(text):
            target = resolve(root, path, included)
            if target is None or not target.startswith('GUI/'):
                continue
            target = os.path.relpath(target, 'GUI')
            if target not in floors:
                continue
            if floors[target] > floors[name]:
                figures['GUI upward'].append(
                    f'{name} (floor {floors[name]}): "{included}" (floor {floors[target]})')
            if target in bars.get(floors[name], ()):
                figures['GUI barred'].append(f'{name} (floor {floors[name]}): "{included}" (barred there)')
            if modules[target] != modules[name]:
                graph.setdefault(modules[name], set()).add(modules[target])
    figures['GUI module cycles'] = [' <-> '.join(c) for c in cycles(graph)]
    figures['GUI stem module cycles'] = [' <-> '.join(c) for c in cycles(joined_by_stem(graph, modules))]
    readme = os.path.join(root, 'GUI', 'README.md')
    named = set()
    if os.path.isfile(readme):
        # A file's line: "- `a.h`, `a.cpp`: what they are for".
        for line in open(readme, encoding='utf-8'):
            m = re.match(r'- ((?:`[^`]+`(?:, )?)+):', line)
            if m:
                named.update(re.findall(r'`([^`]+)`', m.group(1)))
    figures['GUI unexplained'] = [f'{name}: not in README.md' for name in sorted(present - named)]
    return figures


def joined_by_stem(graph, modules):
    """The module graph with every module that shares a file stem (the path
    without its suffix) with another merged into one, named by its modules
    joined with '+'."""
    parent = {m: m for m in set(modules.values())}

    def root_of(m):
        while parent[m] != m:
            parent[m] = parent[parent[m]]
            m = parent[m]
        return m

    by_stem = {}
    for name, module in modules.items():
        by_stem.setdefault(os.path.splitext(name)[0], set()).add(module)
    for group in by_stem.values():
        first, *rest = sorted(group)
        for other in rest:
            a, b = root_of(first), root_of(other)
            if a != b:
                parent[max(a, b)] = min(a, b)
    members = {}
    for m in parent:
        members.setdefault(root_of(m), []).append(m)
    label = {r: '+'.join(sorted(ms)) for r, ms in members.items()}
    joined = {}
    for a, targets in graph.items():
        for b in targets:
            ra, rb = label[root_of(a)], label[root_of(b)]
            if ra != rb:
                joined.setdefault(ra, set()).add(rb)
    return joined


# The connection attempt's state, the connection session's private members:
# named nowhere else, not even in a comment.
STATE_OWNERS = ('GUI/connection_session.h', 'GUI/connection_session.cpp')
STATE_NAMES = re.compile(
    r'\b(?:connectionState|connectInProgress|Connection_stop|disconnectInProgress|serviceLinkState'
    r'|secondFactorPending|previous_status)\b')


def state_outside_session(root):
    """Lines of GUI/ and cross/ outside the connection session that name the
    connection attempt's state."""
    found = []
    for folder in ('GUI', 'cross'):
        for path, text in sources(root, folder):
            if path in STATE_OWNERS:
                continue
            for number, line in enumerate(text.split('\n'), 1):
                if STATE_NAMES.search(line):
                    found.append(f'{path}:{number}: {line.strip()}')
    return found


# The markup's state properties, compared and assigned by their enumerations'
# names (ConnectionStatus, SecondFactorMode, TrayIconId, MessageBoxType,
# AppMode, TwoFactorMethod), never by number.
QML_STATES = r'(?:status|mode|app_mode|state|icon_id|type|auth_method)'
NUMBER = r'-?\d+(?:\.\d+)?\b'
COMPARE = r'(?:===|!==|==|!=|<=|>=|<|>)'
QML_BARE = [
    re.compile(rf'(?<![\w.])(?:\w+\.)*{QML_STATES}\s*{COMPARE}\s*{NUMBER}'),
    re.compile(rf'(?<![\w.]){NUMBER}\s*{COMPARE}\s*(?:\w+\.)*{QML_STATES}\b(?!\s*\()'),
    # An assignment or a binding: `root.mode = 2`, `property int status: 0`, `state: 3`.
    re.compile(rf'(?<![\w.])(?:\w+\.)*{QML_STATES}\s*(?:=(?!=)|:)\s*{NUMBER}(?![ \t]*[?.\w])'),
]
QML_SWITCH = re.compile(rf'switch\s*\(\s*(?:\w+\.)*{QML_STATES}\s*\)\s*{{')
QML_CASE = re.compile(rf'\bcase\s+{NUMBER}\s*:')


def bare_lines(text, compares, switch, case):
    """Indexes of the lines of `text` where a pattern of `compares` matches, or
    where a `case` matches inside the braces of a `switch`."""
    hits = set()
    for pattern in compares:
        hits.update(text.count('\n', 0, m.start()) for m in pattern.finditer(text))
    for m in switch.finditer(text):
        depth, end = 1, m.end()
        while end < len(text) and depth:
            depth += {'{': 1, '}': -1}.get(text[end], 0)
            end += 1
        body = text[m.end():end]
        hits.update(text.count('\n', 0, m.end() + c.start()) for c in case.finditer(body))
    return hits


def qml_bare_states(root):
    """Lines of the markup under GUI/ that compare, switch on or assign a state
    property with a bare number."""
    found = []
    for base, _, files in os.walk(os.path.join(root, 'GUI')):
        for name in sorted(files):
            if not name.endswith('.qml'):
                continue
            path = os.path.join(base, name)
            # Comments out, lines kept.
            lines = [re.sub(r'//.*', '', line) for line in open(path, encoding='utf-8').read().split('\n')]
            text = '\n'.join(lines)
            hits = bare_lines(text, QML_BARE, QML_SWITCH, QML_CASE)
            rel = os.path.relpath(path, os.path.join(root, 'GUI'))
            found += [f'{rel}:{n + 1}: {lines[n].strip()}' for n in sorted(hits)]
    return found


def cmake_commands(text, command):
    text = re.sub(r'#[^\n]*', '', text)
    for match in re.finditer(command + r'\s*\(([^)]*)\)', text):
        yield match.group(1).split()


def link_graph(root):
    """The links among the libraries defined under cross/, GUI/ and crypto/,
    and the folder that defines each."""
    defined, edges = {}, {}
    for folder in ('cross', 'GUI', 'crypto'):
        for base, _, files in os.walk(os.path.join(root, folder)):
            if 'CMakeLists.txt' not in files:
                continue
            text = open(os.path.join(base, 'CMakeLists.txt'), encoding='utf-8').read()
            for words in cmake_commands(text, 'add_library'):
                defined[words[0]] = folder
            for words in cmake_commands(text, 'target_link_libraries'):
                edges.setdefault(words[0], set()).update(words[1:])
    graph = {t: {d for d in deps if d in defined and d != t} for t, deps in edges.items() if t in defined}
    return graph, defined


def cycles(graph):
    """Strongly connected components of more than one library (Tarjan)."""
    index, low, stack, on, found, counter = {}, {}, [], set(), [], [0]

    def visit(v):
        index[v] = low[v] = counter[0]
        counter[0] += 1
        stack.append(v)
        on.add(v)
        for w in graph.get(v, ()):
            if w not in index:
                visit(w)
                low[v] = min(low[v], low[w])
            elif w in on:
                low[v] = min(low[v], index[w])
        if low[v] == index[v]:
            component = []
            while True:
                w = stack.pop()
                on.discard(w)
                component.append(w)
                if w == v:
                    break
            if len(component) > 1:
                found.append(sorted(component))

    for v in sorted(graph):
        if v not in index:
            visit(v)
    return found


def crypto_module_cycles(root):
    """Include cycles among the modules of crypto/gost (a module: the files
    that share a name but for the suffix)."""
    folder = os.path.join(root, 'crypto', 'gost')
    if not os.path.isdir(folder):
        return []
    names = {n for n in os.listdir(folder) if n.endswith(('.h', '.cpp'))}
    graph = {}
    for name in sorted(names):
        text = open(os.path.join(folder, name), encoding='utf-8', errors='replace').read()
        for target in INCLUDE.findall(text):
            target = os.path.basename(target)
            a, b = os.path.splitext(name)[0], os.path.splitext(target)[0]
            if target in names and a != b:
                graph.setdefault(a, set()).add(b)
    return cycles(graph)


# Names that carry a code in the C++ code of GUI/: compared with a code's
# name, never with a bare number. A result is compared by name with its
# negative codes; 0 (success) and -1 (failure) stay plain.
GUI_CODE_NAMES = (r'(?:action|lastStatus|previousStatus\(\)|kind|language|language_index_?|langID|'
                  r'GetLanguageID\(\)|authType|lightTheme|currentSchema|stage|filterState|typeExt|type_ext)')
CPP_NUMBER = r'-?(?:0[xX][0-9a-fA-F]+|\d+)[uUlL]*\b(?!\.)'
CPP_COMPARE = r'(?:==|!=|<=|>=|<(?![<=])|>(?![>=]))'
GUI_BARE_CODES = [
    re.compile(rf'(?<![\w]){GUI_CODE_NAMES}(?:\.load\(\))?\s*{CPP_COMPARE}\s*{CPP_NUMBER}'),
    re.compile(rf'(?<![\w.>]){CPP_NUMBER}\s*{CPP_COMPARE}\s*(?:\w+(?:\.|->))*{GUI_CODE_NAMES}(?![\w(])'),
    re.compile(rf'(?<![\w])result\s*{CPP_COMPARE}\s*-(?:[2-9]|[1-9]\d+)\b'),
]
GUI_CODE_SWITCH = re.compile(rf'switch\s*\(\s*(?:\w+(?:\.|->))*{GUI_CODE_NAMES}(?:\.load\(\))?\s*\)\s*{{')
CPP_CASE = re.compile(rf'\bcase\s+{CPP_NUMBER}\s*:')

# Known bare codes left for later, each as "path: line" (the line stripped);
# listed, not counted. Empty: none is known.
GUI_CODE_RESIDUE = [
]


def cpp_code(text):
    """The text with comments and string and character literals blanked,
    lines and columns kept."""
    def blank(m):
        return re.sub(r'[^\n]', ' ', m.group(0))
    return re.sub(r'//[^\n]*|/\*.*?\*/|"(?:\\.|[^"\\\n])*"|\'(?:\\.|[^\'\\\n])+\'', blank, text, flags=re.S)


def gui_bare_codes(root):
    """Lines of the C++ code of GUI/ that compare or switch on a code-carrying
    name with a bare number; and the known residue among them."""
    found, residue = [], []
    for path, text in sources(root, 'GUI'):
        hits = bare_lines(cpp_code(text), GUI_BARE_CODES, GUI_CODE_SWITCH, CPP_CASE)
        lines = text.split('\n')
        for n in sorted(hits):
            line = f'{path}: {lines[n].strip()}'
            (residue if line in GUI_CODE_RESIDUE else found).append(f'{path}:{n + 1}: {lines[n].strip()}')
    return found, residue


def main():
    parser = argparse.ArgumentParser(description=__doc__.splitlines()[0])
    parser.add_argument('root', help='the source tree')
    parser.add_argument('--check', action='store_true', help='exit 1 on an upward include or a link cycle')
    parser.add_argument('--verbose', action='store_true', help='name every upward include')
    args = parser.parse_args()

    figures = include_figures(args.root)
    graph, folder_of = link_graph(args.root)
    figures['cross library->GUI library'] = [
        f'{lib} -> {dep}' for lib in sorted(graph) for dep in sorted(graph[lib])
        if folder_of[lib] == 'cross' and folder_of[dep] == 'GUI']
    figures.update(gui_figures(args.root))
    figures['QML bare states'] = qml_bare_states(args.root)
    figures['connection state outside the session'] = state_outside_session(args.root)
    figures['GUI bare codes'], residue = gui_bare_codes(args.root)
    bad = 0
    for name, lines in figures.items():
        allowed = name == 'utils->common'
        print(f'{name}: {len(lines)}' + (' (the allowed way)' if allowed else ''))
        if args.verbose or (args.check and not allowed):
            for line in lines:
                print(f'  {line}')
        if not allowed:
            bad += len(lines)
    found = cycles(graph)
    print(f'link cycles: {len(found)}')
    for component in found:
        print('  ' + ' <-> '.join(component))
    bad += len(found)
    circles = crypto_module_cycles(args.root)
    print(f'crypto module cycles: {len(circles)}')
    for component in circles:
        print('  ' + ' <-> '.join(component))
    bad += len(circles)
    print(f'GUI bare codes left for later: {len(residue)}')
    for line in residue:
        print(f'  {line}')
    return 1 if args.check and bad else 0


if __name__ == '__main__':
    sys.exit(main())
