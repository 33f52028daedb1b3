#!/usr/bin/env python3
"""The tray menus that the items registered with the session bus's
StatusNotifierItem watcher publish, as the panel reads them before it shows one.

  sni_menu.py rows [PID]   every row of every item's menu (of the items process PID
                           registered, when given), one a line: id enabled label
                           (enabled 1 or 0; separators left out; a doubled "_" shown once)

Nothing is printed for an item that does not answer; the exit status is 0 either way.
"""
import sys

import dbus

WATCHER = "org.kde.StatusNotifierWatcher"
ITEM = "org.kde.StatusNotifierItem"
MENU = "com.canonical.dbusmenu"


def items(bus):
    watcher = bus.get_object(WATCHER, "/StatusNotifierWatcher")
    names = watcher.Get(WATCHER, "RegisteredStatusNotifierItems", dbus_interface=dbus.PROPERTIES_IFACE)
    for entry in names:
        service, _, path = str(entry).partition("/")
        yield service, "/" + path if path else "/StatusNotifierItem"


def owner_pid(bus, service):
    """The process that owns the bus name, or None when it has gone."""
    try:
        daemon = bus.get_object("org.freedesktop.DBus", "/org/freedesktop/DBus")
        return int(daemon.GetConnectionUnixProcessID(service, dbus_interface="org.freedesktop.DBus"))
    except dbus.DBusException:
        return None


def rows(bus, service, path):
    item = bus.get_object(service, path)
    menu_path = item.Get(ITEM, "Menu", dbus_interface=dbus.PROPERTIES_IFACE)
    menu = bus.get_object(service, menu_path)
    _, layout = menu.GetLayout(0, -1, dbus.Array([], signature="s"), dbus_interface=MENU)
    for child in layout[2]:
        row_id, props = int(child[0]), child[1]
        if str(props.get("type", "standard")) == "separator" or not bool(props.get("visible", True)):
            continue
        label = str(props.get("label", "")).replace("__", "\0").replace("_", "").replace("\0", "_")
        yield row_id, 1 if bool(props.get("enabled", True)) else 0, label


def main(argv):
    if len(argv) not in (2, 3) or argv[1] != "rows" or (len(argv) == 3 and not argv[2].isdigit()):
        print(__doc__, file=sys.stderr)
        return 2
    bus = dbus.SessionBus()
    try:
        found = list(items(bus))
    except dbus.DBusException:
        return 0
    if len(argv) == 3:
        found = [(service, path) for service, path in found if owner_pid(bus, service) == int(argv[2])]
    for service, path in found:
        try:
            for row_id, enabled, label in rows(bus, service, path):
                print("%d %d %s" % (row_id, enabled, label))
        except dbus.DBusException:
            continue
    return 0


if __name__ == "__main__":
    sys.exit(main(sys.argv))
