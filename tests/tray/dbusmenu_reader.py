#!/usr/bin/python3
'''Reads a com.canonical.dbusmenu menu the way a panel does, through
libdbusmenu-glib, and prints its top-level rows as JSON:

    dbusmenu_reader.py SERVICE PATH [CLICK]

Each row: {"type": "standard" or "separator", "label": ..., "enabled": bool}.
With CLICK (an index into the printed rows), the row is then sent the
"clicked" event, as a click in the panel's menu does.
'''

import json
import sys

import gi

gi.require_version('Dbusmenu', '0.4')
from gi.repository import Dbusmenu, GLib  # noqa: E402


def main():
    service, path = sys.argv[1], sys.argv[2]
    click = int(sys.argv[3]) if len(sys.argv) > 3 else None
    client = Dbusmenu.Client.new(service, path)
    loop = GLib.MainLoop()
    client.connect('layout-updated', lambda *_: loop.quit())
    GLib.timeout_add(5000, loop.quit)
    loop.run()
    root = client.get_root()
    if root is None:
        print(json.dumps({'error': 'no layout'}))
        return 1
    children = root.get_children()
    rows = []
    for child in children:
        kind = child.property_get('type') or 'standard'
        rows.append({'type': kind,
                     'label': child.property_get('label') or '',
                     'enabled': bool(child.property_get_bool('enabled'))})
    if click is not None:
        children[click].handle_event('clicked', GLib.Variant('i', 0), 0)
        # The client sends its events from its own loop.
        GLib.timeout_add(300, loop.quit)
        loop.run()
    print(json.dumps({'rows': rows}, ensure_ascii=False))
    return 0


if __name__ == '__main__':
    sys.exit(main())
