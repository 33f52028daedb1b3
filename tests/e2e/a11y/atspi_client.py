#!/usr/bin/python3
"""The client's windows as a screen reader meets them: read and driven over the
AT-SPI bus with pyatspi, for the a11y stage (a11y_e2e.sh).

  atspi_client.py wait APP TITLE [SECONDS]     exit 0 once APP shows a window named TITLE
  atspi_client.py gone APP TITLE [SECONDS]     exit 0 once it no longer does
  atspi_client.py dump APP TITLE FILE          the window's tree, one element a line
  atspi_client.py check APP TITLE TABLE LANG [FILE]
                                               compares the window with a table of
                                               a11y_tables.py: PASS/FAIL lines, and a
                                               NOTE line per recorded difference met;
                                               the tree it read in FILE, as dump writes it
  atspi_client.py set-text APP TITLE INDEX TEXT     the INDEX-th text input (tree order):
                                               its editable text interface set to TEXT
  atspi_client.py act APP TITLE ROLE NAME ACTION    does ACTION of the element
  atspi_client.py focus APP TITLE ROLE NAME    asks the element for the focus
  atspi_client.py states APP TITLE ROLE NAME   prints the element's states
  atspi_client.py shows APP TITLE ROLE NAME [SECONDS]
                                               exit 0 once the window shows the element
  atspi_client.py hides APP TITLE ROLE NAME [SECONDS]
                                               exit 0 once it no longer does
  atspi_client.py tab APP TITLE TABLE LANG     Tab through the keyboard interface once round the
                                               window: the focused element after each press
                                               compared with the table's Tab order (PASS/FAIL)
  atspi_client.py focused APP TITLE            prints "role|name" of the focused element
  atspi_client.py key KEYSYM...                keys pressed and released through the
                                               registry's keyboard interface
  atspi_client.py menu-act APP NAME...         presses the open popup menu's enabled row
                                               with the first of these names
  atspi_client.py popup APP TITLE TABLE LANG FILE OPENER...
                                               opens a popup window of the window TITLE
                                               (Qt leaves popups out of an application's
                                               windows: it is the window that activates)
                                               and compares it with TABLE, its tree in FILE;
                                               OPENER: act ROLE NAME ACTION (an action of an
                                               element of TITLE), keys KEYSYM... (through the
                                               keyboard interface)
  atspi_client.py pending TABLE LANG           the table's rows as PENDING lines
  atspi_client.py secret SECRET...             exit 1 (with where) when any element of
                                               any application on the bus shows SECRET in
                                               its name, description, value or text

APP is an application's name on the bus ("zorvlink"; the panel's menus: "lxqt-panel").
TITLE "menu" is the application's open popup menu, found through the focus event
of its row that Down highlights.
"""
import sys
import time

import pyatspi

import a11y_tables


def apps(name):
    desktop = pyatspi.Registry.getDesktop(0)
    for i in range(desktop.childCount):
        app = desktop.getChildAtIndex(i)
        if app is not None and app.name == name:
            # Read every answer from the application itself: Qt 6.4 announces no children that
            # a Loader or a Repeater adds later, so libatspi's cache would keep an old tree.
            app.set_cache_mask(0)
            app.clear_cache()
            yield app


def windows(app_name, title):
    """The showing top-level windows of the application with that name."""
    for app in apps(app_name):
        for i in range(app.childCount):
            w = app.getChildAtIndex(i)
            if w is None:
                continue
            try:
                if (title == "*" or w.name == title) and w.getState().contains(pyatspi.STATE_SHOWING):
                    yield w
            except Exception:
                continue


def window(app_name, title, seconds=0.0):
    end = time.time() + seconds
    while True:
        for w in windows(app_name, title):
            return w
        if time.time() >= end:
            return None
        time.sleep(0.2)


def _sources_during(event_name, keep, action, seconds, quiet=None):
    """Runs `action` 0.3 s into a listening pass of at most `seconds` and returns the sources of
    the events named `event_name` that `keep` accepts, in arrival order. With `quiet`, the pass
    ends once an accepted event has come and `quiet` seconds have passed without another. An
    error of the action is raised after the pass."""
    from gi.repository import GLib
    found = []
    errors = []
    last = [None]  # when the latest accepted event came

    def on_event(event):
        try:
            if keep(event):
                found.append(event.source)
                last[0] = time.monotonic()
        except Exception:
            pass

    def run():
        try:
            action()
        except Exception as e:  # reported after the loop
            errors.append(e)
        return False

    def stop():
        pyatspi.Registry.stop()
        return False

    def settled():
        if last[0] is not None and time.monotonic() - last[0] >= quiet:
            pyatspi.Registry.stop()
            return False
        return True

    pyatspi.Registry.registerEventListener(on_event, event_name)
    GLib.timeout_add(300, run)
    GLib.timeout_add(int(seconds * 1000), stop)
    if quiet is not None:
        GLib.timeout_add(50, settled)
    pyatspi.Registry.start()
    pyatspi.Registry.deregisterEventListener(on_event, event_name)
    if errors:
        raise errors[0]
    return found


def popup_menu(app_name, keys=("Down",)):
    """The popup menu the application shows. Qt leaves popups out of an
    application's windows; a screen reader meets one through the focus event of
    its highlighted row, as here: KEYS pressed, the focused row's menu."""
    import subprocess
    found = _sources_during(
        "object:state-changed:focused",
        lambda event: event.detail1 and event.source.getApplication().name == app_name,
        lambda: subprocess.run(["xdotool", "key"] + list(keys), check=False), 2.5, quiet=0.4)
    for acc in reversed(found):
        menu = acc.parent
        if menu is not None and menu.getRoleName() in ("popup menu", "menu"):
            menu.getApplication().set_cache_mask(0)
            return menu
    return None


def activated_window(app_name, opener, other_than, seconds=3.0):
    """Runs `opener` and returns the last window of the application that activates within
    `seconds`, other than the window named `other_than`, once no other has for half a second:
    how a screen reader meets a popup window, which Qt does not list among the application's
    windows."""
    found = _sources_during(
        "window:activate",
        lambda event: event.source.getApplication().name == app_name and event.source.name != other_than,
        opener, seconds, quiet=0.5)
    for w in reversed(found):
        try:
            w.getApplication().set_cache_mask(0)
            return w
        except Exception:
            continue
    return None


def press_keys(keysyms):
    for keysym in keysyms:
        pyatspi.Registry.generateKeyboardEvent(keysym_code(keysym), None, pyatspi.KEY_PRESSRELEASE)
        time.sleep(0.15)


def do_action(acc, name):
    """Does the action of that name; False when the element has none."""
    a = acc.queryAction()
    for i in range(a.nActions):
        if a.getName(i) == name:
            return bool(a.doAction(i))
    return False


def walk(acc, depth=0):
    yield acc, depth
    try:
        n = acc.childCount
    except Exception:
        return
    for i in range(n):
        child = acc.getChildAtIndex(i)
        if child is not None:
            yield from walk(child, depth + 1)


STATE_NAMES = {
    pyatspi.STATE_ENABLED: "enabled",
    pyatspi.STATE_SENSITIVE: "sensitive",
    pyatspi.STATE_FOCUSABLE: "focusable",
    pyatspi.STATE_FOCUSED: "focused",
    pyatspi.STATE_CHECKABLE: "checkable",
    pyatspi.STATE_CHECKED: "checked",
    pyatspi.STATE_EXPANDABLE: "expandable",
    pyatspi.STATE_EXPANDED: "expanded",
    pyatspi.STATE_COLLAPSED: "collapsed",
    pyatspi.STATE_EDITABLE: "editable",
    pyatspi.STATE_READ_ONLY: "read-only",
    pyatspi.STATE_SELECTABLE: "selectable",
    pyatspi.STATE_SELECTED: "selected",
    pyatspi.STATE_SHOWING: "showing",
    pyatspi.STATE_VISIBLE: "visible",
    pyatspi.STATE_MULTI_LINE: "multi-line",
    pyatspi.STATE_SINGLE_LINE: "single-line",
    pyatspi.STATE_FOCUSABLE: "focusable",
}


def states(acc):
    try:
        have = acc.getState().getStates()
    except Exception:
        return set()
    return {STATE_NAMES[s] for s in have if s in STATE_NAMES}


def actions(acc):
    try:
        a = acc.queryAction()
    except NotImplementedError:
        return []
    except Exception:
        return []
    return [a.getName(i) for i in range(a.nActions)]


def text_of(acc):
    """The text interface's content, or None without one."""
    try:
        t = acc.queryText()
    except NotImplementedError:
        return None
    except Exception:
        return None
    try:
        return t.getText(0, -1)
    except Exception:
        return None


def value_of(acc):
    """What a screen reader reads as the element's value: the value interface's
    number, else for a text input its text."""
    try:
        return str(acc.queryValue().currentValue)
    except Exception:
        pass
    return text_of(acc)


def describe(acc):
    role = acc.getRoleName()
    d = {"role": role, "name": acc.name or "", "description": acc.description or "",
         "states": states(acc), "actions": actions(acc), "text": text_of(acc), "acc": acc}
    try:
        attrs = dict(a.split(":", 1) for a in acc.getAttributes() if ":" in a)
    except Exception:
        attrs = {}
    d["attributes"] = attrs
    return d


def elements(win, hidden=False):
    """Every element of the window below it, described, in tree order; without
    `hidden`, only those showing (a screen reader skips the others)."""
    out = []
    for acc, depth in walk(win):
        if acc is win:
            continue
        try:
            d = describe(acc)
        except Exception:
            continue
        if not hidden and "showing" not in d["states"]:
            continue
        d["depth"] = depth
        out.append(d)
    return out


def line(d):
    parts = [d["role"], repr(d["name"])]
    if d["description"]:
        parts.append("description=%r" % d["description"])
    if d["text"] is not None and (d["role"] == "text" or d["text"]):
        parts.append("text=%r" % d["text"])
    parts.append("states=" + ",".join(sorted(d["states"] - {"showing", "visible"})))
    if d["actions"]:
        parts.append("actions=" + ",".join(d["actions"]))
    return "  " * (d["depth"] - 1) + " ".join(parts)


def settled_elements(win, seconds=3.0):
    """elements(win, hidden=True) once two reads in a row agree (a window just opened may still
    be adding its rows), or the last read after `seconds`."""
    end = time.time() + seconds
    found = elements(win, hidden=True)
    while time.time() < end:
        again = elements(win, hidden=True)
        if [line(d) for d in again] == [line(d) for d in found]:
            return again
        found = again
        time.sleep(0.2)
    return found


def dump(win, path, found=None):
    """The window's tree in the file; `found`: its elements as already read (hidden ones too)."""
    with open(path, "w", encoding="utf-8") as f:
        f.write("%s %r\n" % (win.getRoleName(), win.name))
        for d in (elements(win, hidden=True) if found is None else found):
            f.write(line(d) + ("" if "showing" in d["states"] else "  [not showing]") + "\n")


def check(win, table_name, lang, found=None):
    rows = a11y_tables.table(table_name, lang)
    # rows match shown elements, or hidden ones where they say so
    if found is None:
        found = elements(win, hidden=True)
    failed = 0
    claimed = set()
    notes = {}
    names = {}  # "what" of a row: the name of the element it claimed
    for row in rows:
        label = "%s [%s]: %s" % (table_name, lang, row["what"])
        if "name_of" in row:
            row = dict(row, name=names.get(row["name_of"], "(no element claimed by %r)" % row["name_of"]))
        if row.get("pending"):
            a11y_tables.match(row, found, claimed)
            print("PENDING: %s (needs %s)" % (label, row["pending"]))
            continue
        problems, row_notes, matches = a11y_tables.match_all(row, found, claimed)
        for m in matches:
            claimed.add(id(m))
        if matches:
            names.setdefault(row["what"], matches[0]["name"])
        if problems:
            failed += 1
            print("FAIL: %s — %s" % (label, "; ".join(problems)))
        else:
            print("PASS: %s%s" % (label, " (%d elements)" % len(matches) if row.get("many") else ""))
        for note in row_notes:
            notes.setdefault(note, []).append(row["what"])
    for note, whats in notes.items():
        print("NOTE: %s [%s]: recorded difference (%d elements: %s): %s" %
              (table_name, lang, len(whats), ", ".join(whats[:3]) + (", ..." if len(whats) > 3 else ""), note))
    # What the Parts give no accessibility stays out of the tree or carries no name.
    strays = [d for d in found if id(d) not in claimed and "showing" in d["states"] and a11y_tables.speaks(d)]
    label = "%s [%s]: no other element carries a role with a name or an action" % (table_name, lang)
    if strays:
        failed += 1
        print("FAIL: %s — %s" % (label, "; ".join(line(d).strip() for d in strays)))
    else:
        print("PASS: %s" % label)
    return 1 if failed else 0


def find(win, role, name):
    """The shown element of that role and name, an enabled one first (a disabled title-bar
    button and an overlay's button may share a name)."""
    same = [d for d in elements(win) if d["role"] == role and d["name"] == name]
    for d in same:
        if "enabled" in d["states"]:
            return d["acc"]
    return same[0]["acc"] if same else None


def focused(win):
    """"role|name" of the shown element that reports the keyboard focus, else "" (the first in
    tree order, as elements() gives them; only its role and name are read)."""
    for acc, _ in walk(win):
        if acc is win:
            continue
        have = states(acc)
        if "showing" not in have or "focused" not in have:
            continue
        try:
            return "%s|%s" % (acc.getRoleName(), acc.name or "")
        except Exception:
            continue
    return ""


def tab_round(win, table_name, lang):
    want = a11y_tables.tab_order(table_name, lang)
    label = "%s [%s]: Tab through the keyboard interface moves the focus once round: %s" % (
        table_name, lang, " → ".join(w or "(nothing reported)" for w in want))
    def after_tab(expected):
        """The focus once a Tab has moved it: the expected stop as soon as it reports the focus,
        else what reports it 0.45 s after the press. A stop that reports nothing gives no sign
        of its arrival: it is read at 0.45 s."""
        settle = time.monotonic() + 0.45
        press_keys(["Tab"])
        if expected:
            while time.monotonic() < settle:
                now = focused(win)
                if now == expected:
                    return now
                time.sleep(0.05)
        time.sleep(max(0.0, settle - time.monotonic()))
        return focused(win)

    # to the first stop, then once round and back to it
    now = focused(win)
    for _ in range(12):
        if now == want[0]:
            break
        now = after_tab(want[0])
    got = [now]
    for expected in want[1:] + [want[0]]:
        got.append(after_tab(expected))
    if got == want + [want[0]]:
        print("PASS: %s" % label)
        return 0
    print("FAIL: %s — met %s" % (label, " → ".join(g or "(nothing reported)" for g in got)))
    return 1


def main(argv):
    op = argv[1]
    if op in ("wait", "gone"):
        seconds = float(argv[4]) if len(argv) > 4 else 10.0
        end = time.time() + seconds
        while True:
            shown = window(argv[2], argv[3]) is not None
            if shown == (op == "wait"):
                return 0
            if time.time() >= end:
                return 1
            time.sleep(0.2)
    if op == "key":
        press_keys(argv[2:])
        return 0
    if op == "secret":
        secrets = argv[2:]
        hits = []
        desktop = pyatspi.Registry.getDesktop(0)
        for i in range(desktop.childCount):
            app = desktop.getChildAtIndex(i)
            if app is None:
                continue
            for acc, _ in walk(app):
                try:
                    d = describe(acc)
                except Exception:
                    continue
                seen = [d["name"], d["description"], d["text"] or "", value_of(acc) or ""]
                for s in secrets:
                    if any(s in x for x in seen):
                        hits.append("%s: %s %r" % (app.name, d["role"], d["name"]))
        for h in hits:
            print(h)
        return 1 if hits else 0
    if op == "pending":
        for row in a11y_tables.table(argv[2], argv[3]):
            print("PENDING: %s [%s]: %s (needs %s)" % (argv[2], argv[3], row["what"],
                                                      row.get("pending", "the window")))
        return 0
    if op == "popup":
        # popup APP TITLE TABLE LANG FILE OPENER...
        app_name, title, table_name, lang, path = argv[2:7]
        opener = argv[7:]
        win = window(app_name, title, 10.0)
        if win is None:
            print("no window %r of %r on the bus" % (title, app_name))
            return 1
        if opener[0] == "act":
            acc = find(win, opener[1], opener[2])
            if acc is None:
                print("FAIL: %s [%s]: the window shows a %s %r to open the popup" %
                      (table_name, lang, opener[1], opener[2]))
                return 1
            popup = activated_window(app_name, lambda: do_action(acc, opener[3]) or
                                     print("no action %r: %s" % (opener[3], actions(acc))), title)
        elif opener[0] == "keys":
            popup = activated_window(app_name, lambda: press_keys(opener[1:]), title)
        else:
            print(__doc__, file=sys.stderr)
            return 2
        if popup is None or window(app_name, title) is None:
            print("FAIL: %s [%s]: %s opens a popup window of %r that activates" %
                  (table_name, lang, " ".join(opener), title))
            return 1
        found = settled_elements(popup)
        dump(popup, path, found)
        return check(popup, table_name, lang, found)
    if op == "menu-act":
        # menu-act APP NAME...: the open popup menu's row with the first of the
        # names it has, pressed through its action
        menu = popup_menu(argv[2])
        if menu is None:
            print("no popup menu of %r" % argv[2])
            return 1
        rows = {d["name"]: d for d in elements(menu)}
        for name in argv[3:]:
            d = rows.get(name)
            if d is not None and "enabled" in d["states"]:
                a = d["acc"].queryAction()
                return 0 if a.doAction(0) else 1
        print("no enabled row %s in %s" % (argv[3:], sorted(rows)))
        return 1
    if op in ("shows", "hides"):
        end = time.time() + (float(argv[6]) if len(argv) > 6 else 10.0)
        while True:
            w = window(argv[2], argv[3])
            if (w is not None and find(w, argv[4], argv[5]) is not None) == (op == "shows"):
                return 0
            if time.time() >= end:
                return 1
            time.sleep(0.2)
    if argv[3] == "menu":
        win = popup_menu(argv[2])
        if win is None:
            print("no window %r of %r on the bus (no focused row of a popup menu)" % (argv[3], argv[2]))
            return 1
    else:
        win = window(argv[2], argv[3], 10.0)
    if win is None:
        print("no window %r of %r on the bus" % (argv[3], argv[2]))
        return 1
    if op == "dump":
        dump(win, argv[4])
        return 0
    if op == "check":
        # the tree compared, also written to FILE when given
        found = elements(win, hidden=True)
        if len(argv) > 6:
            dump(win, argv[6], found)
        return check(win, argv[4], argv[5], found)
    if op == "set-text":
        inputs = [d["acc"] for d in elements(win) if d["role"] in ("text", "entry", "password text")]
        index = int(argv[4])
        if index >= len(inputs):
            print("the window has %d text inputs" % len(inputs))
            return 1
        return 0 if inputs[index].queryEditableText().setTextContents(argv[5]) else 1
    if op == "act":
        acc = find(win, argv[4], argv[5])
        if acc is None:
            print("no %s %r" % (argv[4], argv[5]))
            return 1
        if do_action(acc, argv[6]):
            return 0
        print("no action %r: %s" % (argv[6], actions(acc)))
        return 1
    if op == "focus":
        acc = find(win, argv[4], argv[5])
        return 0 if acc is not None and acc.queryComponent().grabFocus() else 1
    if op == "focused":
        print(focused(win))
        return 0
    if op == "tab":
        return tab_round(win, argv[4], argv[5])
    if op == "states":
        acc = find(win, argv[4], argv[5])
        if acc is None:
            print("no %s %r" % (argv[4], argv[5]))
            return 1
        print(",".join(sorted(states(acc) - {"showing", "visible"})))
        return 0
    print(__doc__, file=sys.stderr)
    return 2


def keysym_code(name):
    from Xlib import XK, display
    d = display.Display()
    return d.keysym_to_keycode(XK.string_to_keysym(name))


if __name__ == "__main__":
    sys.exit(main(sys.argv))
