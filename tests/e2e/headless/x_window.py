#!/usr/bin/env python3
"""A client window of the X server in DISPLAY, seen and driven from outside.

  x_window.py find <title>         the id of the viewable window titled so (_NET_WM_NAME), or nothing
  x_window.py pixel <id> <x> <y>   "#rrggbb" drawn at (x, y) of the window, in physical pixels
  x_window.py delete <id>          WM_DELETE_WINDOW as a window manager sends it (WM_PROTOCOLS)
  x_window.py remapped <id> <seconds> <file>
                                   waits until the window is unmapped and then mapped again: writes
                                   "watching" to <file> once it listens, prints "remapped" when seen
"""
import select
import sys
import time

from Xlib import X, Xatom, display
from Xlib.protocol import event


def title_of(d, window):
    try:
        name = window.get_full_property(d.intern_atom("_NET_WM_NAME"), d.intern_atom("UTF8_STRING"))
        if name is not None:
            value = name.value
            return value.decode("utf-8") if isinstance(value, bytes) else value
        name = window.get_full_property(Xatom.WM_NAME, X.AnyPropertyType)
        if name is not None:
            value = name.value
            return value.decode("latin-1") if isinstance(value, bytes) else value
    except Exception:
        return None
    return None


def find(d, window, title):
    for child in window.query_tree().children:
        try:
            viewable = child.get_attributes().map_state == X.IsViewable
        except Exception:
            continue
        if viewable and title_of(d, child) == title:
            return child
        found = find(d, child, title)
        if found is not None:
            return found
    return None


def main(argv):
    d = display.Display()
    root = d.screen().root
    if argv[1] == "find":
        found = find(d, root, argv[2])
        if found is not None:
            print(found.id)
        return 0
    window = d.create_resource_object("window", int(argv[2], 0))
    if argv[1] == "pixel":
        origin = window.translate_coords(root, 0, 0)
        x, y = -origin.x + int(argv[3]), -origin.y + int(argv[4])
        raw = root.get_image(x, y, 1, 1, X.ZPixmap, 0xFFFFFFFF).data
        print("#%02x%02x%02x" % (raw[2], raw[1], raw[0]))
        return 0
    if argv[1] == "remapped":
        window.change_attributes(event_mask=X.StructureNotifyMask)
        d.sync()
        with open(argv[4], "w") as ready:
            ready.write("watching\n")
        end = time.monotonic() + float(argv[3])
        unmapped = False
        while time.monotonic() < end:
            if d.pending_events() == 0:
                select.select([d.fileno()], [], [], max(0.0, end - time.monotonic()))
                if d.pending_events() == 0:
                    continue
            e = d.next_event()
            if e.type == X.UnmapNotify and e.window.id == window.id:
                unmapped = True
            elif e.type == X.MapNotify and e.window.id == window.id and unmapped:
                print("remapped")
                return 0
            elif e.type == X.DestroyNotify and e.window.id == window.id:
                print("destroyed")
                return 1
        return 1
    if argv[1] == "delete":
        protocols = d.intern_atom("WM_PROTOCOLS")
        message = event.ClientMessage(window=window, client_type=protocols,
                                      data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
        window.send_event(message, event_mask=X.NoEventMask)
        # A round trip before the hang-up: the server has handled the request
        # once the answer is back. Only flushed, a request that arrives with the
        # connection's close may be dropped with it.
        d.sync()
        return 0
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
