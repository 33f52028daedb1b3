#!/usr/bin/env python3
"""What bench/client_cost.sh asks of the session bus and the X server.

  client_cost_probe.py sni-wait SECONDS
      subscribes to the StatusNotifierWatcher's StatusNotifierItemRegistered,
      prints "ready", then at the first registration "registered EPOCH SERVICE"
      (EPOCH: the wall clock in seconds when the signal arrived); exit 1 on
      time-out
  client_cost_probe.py menu PID LABEL...
      clicks the first enabled row of process PID's tray menu (com.canonical.dbusmenu
      at /MenuBar of its org.kde.StatusNotifierItem-PID-n name) whose label is one
      of LABEL; exit 1 when there is none
  client_cost_probe.py activate PID
      activates process PID's tray item (a primary click on the icon)
  client_cost_probe.py window-wait TITLE SECONDS
      waits for a viewable window with that title and prints "mapped EPOCH"; exit 1
      on time-out
  client_cost_probe.py window-close TITLE SECONDS
      asks the window with that title to close (WM_DELETE_WINDOW, as the window
      manager's close button does) and waits until it is no longer viewable
"""

import sys
import time

import dbus
from Xlib import X, display, protocol

WATCHER = "org.kde.StatusNotifierWatcher"


def sni_wait(seconds):
    from dbus.mainloop.glib import DBusGMainLoop
    from gi.repository import GLib

    DBusGMainLoop(set_as_default=True)
    bus = dbus.SessionBus()
    loop = GLib.MainLoop()
    seen = []

    def registered(service):
        seen.append((time.time(), str(service)))
        loop.quit()

    bus.add_signal_receiver(registered, signal_name="StatusNotifierItemRegistered",
                            dbus_interface=WATCHER)
    # The match rule is in place once a round trip to the bus has returned.
    bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").GetId(
        dbus_interface="org.freedesktop.DBus")
    print("ready", flush=True)
    GLib.timeout_add(int(seconds * 1000), loop.quit)
    loop.run()
    if not seen:
        return 1
    print("registered %.6f %s" % seen[0], flush=True)
    return 0


def item_name(bus, pid):
    names = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus").ListNames(
        dbus_interface="org.freedesktop.DBus")
    prefix = "org.kde.StatusNotifierItem-%d-" % pid
    for name in names:
        if str(name).startswith(prefix):
            return str(name)
    return None


def item_object(pid, path):
    """The object at `path` of process PID's tray item, or None (said on stderr)."""
    bus = dbus.SessionBus()
    name = item_name(bus, pid)
    if name is None:
        print("no tray item of process %d" % pid, file=sys.stderr)
        return None
    return bus.get_object(name, path)


def menu(pid, labels):
    obj = item_object(pid, "/MenuBar")
    if obj is None:
        return 1
    _, layout = obj.GetLayout(0, -1, dbus.Array([], signature="s"),
                              dbus_interface="com.canonical.dbusmenu")
    stack = [layout]
    while stack:
        node = stack.pop(0)
        node_id, props, children = node
        stack.extend(children)
        label = str(props.get("label", "")).replace("_", "")
        if label in labels and bool(props.get("enabled", True)) and bool(props.get("visible", True)):
            obj.Event(dbus.Int32(node_id), "clicked", dbus.Int32(0, variant_level=1),
                      dbus.UInt32(int(time.time())), dbus_interface="com.canonical.dbusmenu")
            return 0
    print("no enabled row %s in the tray menu of process %d" % (labels, pid), file=sys.stderr)
    return 1


def activate(pid):
    obj = item_object(pid, "/StatusNotifierItem")
    if obj is None:
        return 1
    obj.Activate(dbus.Int32(0), dbus.Int32(0), dbus_interface="org.kde.StatusNotifierItem")
    return 0


def find_window(d, title):
    net_name = d.intern_atom("_NET_WM_NAME")
    utf8 = d.intern_atom("UTF8_STRING")
    stack = [d.screen().root]
    while stack:
        window = stack.pop()
        try:
            children = window.query_tree().children
            prop = window.get_full_property(net_name, utf8)
            name = prop.value.decode("utf-8", "replace") if prop else window.get_wm_name()
            viewable = window.get_attributes().map_state == X.IsViewable
        except Exception:
            continue
        if name == title and viewable:
            return window
        stack.extend(children)
    return None


def window_wait(title, seconds):
    d = display.Display()
    end = time.time() + seconds
    while time.time() < end:
        if find_window(d, title) is not None:
            print("mapped %.6f" % time.time(), flush=True)
            return 0
        time.sleep(0.01)
    return 1


def window_close(title, seconds):
    d = display.Display()
    window = find_window(d, title)
    if window is None:
        print("no window %r" % title, file=sys.stderr)
        return 1
    protocols = d.intern_atom("WM_PROTOCOLS")
    event = protocol.event.ClientMessage(window=window, client_type=protocols,
                                         data=(32, [d.intern_atom("WM_DELETE_WINDOW"), X.CurrentTime, 0, 0, 0]))
    window.send_event(event, event_mask=0)
    d.sync()
    end = time.time() + seconds
    while time.time() < end:
        if find_window(d, title) is None:
            return 0
        time.sleep(0.02)
    return 1


def main(argv):
    command = argv[1] if len(argv) > 1 else ""
    if command == "sni-wait":
        return sni_wait(float(argv[2]))
    if command == "menu":
        return menu(int(argv[2]), argv[3:])
    if command == "activate":
        return activate(int(argv[2]))
    if command == "window-wait":
        return window_wait(argv[2], float(argv[3]))
    if command == "window-close":
        return window_close(argv[2], float(argv[3]))
    print(__doc__, file=sys.stderr)
    return 2


if __name__ == "__main__":
    sys.exit(main(sys.argv))
