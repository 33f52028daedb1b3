'''Stand-in for a desktop's StatusNotifierItem watcher with a tray host in it,
as a python-dbusmock template:

    python3 -m dbusmock --session -l LOG --template sni_watcher_template.py

It owns org.kde.StatusNotifierWatcher and serves /StatusNotifierWatcher:
RegisterStatusNotifierItem(s), RegisterStatusNotifierHost(s), the properties
RegisteredStatusNotifierItems, IsStatusNotifierHostRegistered (true: the host
below) and ProtocolVersion, and the signals StatusNotifierItemRegistered(s),
StatusNotifierItemUnregistered(s), StatusNotifierHostRegistered and
StatusNotifierHostUnregistered. An item leaves the list when its bus name
loses its owner.

The host acts as a panel does: it reads every registered item's properties
(again after NewIcon, NewToolTip and NewTitle) and, when asked through the
mock interface's ActivateItem(service), calls the item's Activate(0, 0)
(ActivateItemAt(service, x, y): Activate(x, y), a host that tells where the
icon was clicked).

It keeps each item's menu as a panel that caches it does: the top-level rows
read with GetLayout once the item is known, read again at every LayoutUpdated
and patched in place by ItemsPropertiesUpdated. It never calls AboutToShow or
AboutToShowGroup: the rows it has are the rows it would show. Asked through
the mock interface, it shows the menu (OpenMenu(service): the "opened" event on
the menu's root) and closes it (CloseMenu(service): "closed").

Log lines (after the time stamp):
  RegisterStatusNotifierItem "<service>"      the call, as dbusmock logs it
  item-registered <service> / item-unregistered <service>
  host-read <service> Id=<id> Title=<title> ToolTip=<tooltip title>
      Icon=<#RRGGBB of the 24-pixel image at (2, 12), or none> Sizes=<16,22,...>
  host-activate <service>
  host-menu <service> <row>|<row>|...   the rows it has now, each its label
      (a separator "---", a disabled row's label in brackets)
  host-layout-updated <service>         a LayoutUpdated of the item's menu
  host-menu-opened <service> / host-menu-closed <service>
'''

import dbus

BUS_NAME = 'org.kde.StatusNotifierWatcher'
MAIN_OBJ = '/StatusNotifierWatcher'
MAIN_IFACE = 'org.kde.StatusNotifierWatcher'
SYSTEM_BUS = False

MOCK_IFACE = 'org.freedesktop.DBus.Mock'
ITEM_IFACE = 'org.kde.StatusNotifierItem'
ITEM_PATH = '/StatusNotifierItem'
MENU_IFACE = 'com.canonical.dbusmenu'


def icon_colour(pixmaps):
    '''The colour of the 24-pixel image at (2, 12): left of the mark, inside the badge.'''
    for width, height, data in pixmaps:
        if width == 24 and height == 24:
            offset = (12 * 24 + 2) * 4
            a, r, g, b = (int(x) for x in data[offset:offset + 4])
            return f'#{r:02X}{g:02X}{b:02X}' if a else 'transparent'
    return 'none'


class Watcher:
    def __init__(self, mock):
        self.mock = mock
        self.items = []           # service names, in order of registration
        self.owners = {}          # unique name -> service name
        self.watches = {}
        self.menus = {}           # service name -> {'path': menu path, 'rows': [[id, properties], ...]}
        self.mock.connection.add_signal_receiver(
            self.item_signal, dbus_interface=ITEM_IFACE, sender_keyword='sender', member_keyword='member')
        self.mock.connection.add_signal_receiver(
            self.menu_signal, dbus_interface=MENU_IFACE, sender_keyword='sender', member_keyword='member')

    def publish_items(self):
        self.mock.UpdateProperties(MAIN_IFACE, {
            'RegisteredStatusNotifierItems': dbus.Array(self.items, signature='s')})

    def register_item(self, service):
        service = str(service)
        if service in self.items:
            self.read(service)
            return
        owner = self.mock.connection.get_name_owner(service)
        self.items.append(service)
        self.owners[owner] = service
        self.watches[service] = self.mock.connection.watch_name_owner(
            service, lambda new_owner, service=service: self.owner_changed(service, new_owner))
        self.publish_items()
        self.mock.log(f'item-registered {service}')
        self.mock.EmitSignal(MAIN_IFACE, 'StatusNotifierItemRegistered', 's', [service])
        self.read(service)

    def owner_changed(self, service, new_owner):
        if new_owner or service not in self.items:
            return
        self.items.remove(service)
        self.menus.pop(service, None)
        self.owners = {k: v for k, v in self.owners.items() if v != service}
        watch = self.watches.pop(service, None)
        if watch:
            watch.cancel()
        self.publish_items()
        self.mock.log(f'item-unregistered {service}')
        self.mock.EmitSignal(MAIN_IFACE, 'StatusNotifierItemUnregistered', 's', [service])

    def read(self, service):
        item = self.mock.connection.get_object(service, ITEM_PATH, introspect=False)
        properties = dbus.Interface(item, 'org.freedesktop.DBus.Properties')

        def done(values):
            tooltip = values.get('ToolTip', ('', [], '', ''))
            sizes = ','.join(str(int(p[0])) for p in values.get('IconPixmap', []))
            self.mock.log(f'host-read {service} Id={values.get("Id", "")} Title={values.get("Title", "")} '
                          f'ToolTip={tooltip[2]} Icon={icon_colour(values.get("IconPixmap", []))} '
                          f'Sizes={sizes}')
            if service not in self.menus and values.get('Menu'):
                self.menus[service] = {'path': str(values['Menu']), 'rows': []}
                self.read_menu(service)

        def failed(error):
            self.mock.log(f'host-read-failed {service} {error.get_dbus_name()}')

        properties.GetAll(ITEM_IFACE, reply_handler=done, error_handler=failed)

    def item_signal(self, *args, sender=None, member=None):
        service = self.owners.get(sender)
        if service and member in ('NewIcon', 'NewToolTip', 'NewTitle'):
            self.read(service)

    def menu_interface(self, service):
        menu = self.mock.connection.get_object(service, self.menus[service]['path'], introspect=False)
        return dbus.Interface(menu, MENU_IFACE)

    def read_menu(self, service):
        def done(revision, layout):
            if service in self.menus:
                self.menus[service]['rows'] = [[int(child[0]), dict(child[1])] for child in layout[2]]
                self.log_menu(service)

        def failed(error):
            self.mock.log(f'host-menu-failed {service} {error.get_dbus_name()}')

        self.menu_interface(service).GetLayout(
            dbus.Int32(0), dbus.Int32(-1), dbus.Array([], signature='s'),
            reply_handler=done, error_handler=failed)

    def log_menu(self, service):
        def text(properties):
            if properties.get('type') == 'separator':
                return '---'
            label = str(properties.get('label', '')).replace('__', '_')
            return label if properties.get('enabled', True) else f'[{label}]'

        rows = '|'.join(text(properties) for _, properties in self.menus[service]['rows'])
        self.mock.log(f'host-menu {service} {rows}')

    def menu_signal(self, *args, sender=None, member=None):
        service = self.owners.get(sender)
        if not service or service not in self.menus:
            return
        if member == 'LayoutUpdated':
            self.mock.log(f'host-layout-updated {service}')
            self.read_menu(service)
        elif member == 'ItemsPropertiesUpdated':
            rows = dict((row[0], row) for row in self.menus[service]['rows'])
            for entry in args[0]:
                if int(entry[0]) in rows:
                    rows[int(entry[0])][1].update(dict(entry[1]))
            for entry in args[1]:
                if int(entry[0]) in rows:
                    for name in entry[1]:
                        rows[int(entry[0])][1].pop(str(name), None)
            self.log_menu(service)

    def menu_event(self, service, event):
        service = str(service)
        self.mock.log(f'host-menu-{event} {service}')
        self.menu_interface(service).Event(
            dbus.Int32(0), event, dbus.Int32(0, variant_level=1), dbus.UInt32(0),
            reply_handler=lambda: None,
            error_handler=lambda error: self.mock.log(f'host-menu-event-failed {service}'))

    def activate(self, service, x=0, y=0):
        service = str(service)
        item = self.mock.connection.get_object(service, ITEM_PATH, introspect=False)
        self.mock.log(f'host-activate {service}')
        dbus.Interface(item, ITEM_IFACE).Activate(
            dbus.Int32(x), dbus.Int32(y), reply_handler=lambda: None,
            error_handler=lambda error: self.mock.log(f'host-activate-failed {service}'))


def load(mock, parameters):
    mock.zorv_watcher = Watcher(mock)
    mock.AddProperties(MAIN_IFACE, dbus.Dictionary({
        'RegisteredStatusNotifierItems': dbus.Array([], signature='s'),
        'IsStatusNotifierHostRegistered': dbus.Boolean(True),
        'ProtocolVersion': dbus.Int32(0),
    }, signature='sv'))
    mock.AddMethod(MAIN_IFACE, 'RegisterStatusNotifierItem', 's', '',
                   'self.zorv_watcher.register_item(args[0])')
    mock.AddMethod(MAIN_IFACE, 'RegisterStatusNotifierHost', 's', '',
                   'self.EmitSignal("org.kde.StatusNotifierWatcher", "StatusNotifierHostRegistered", "", [])')
    mock.AddMethod(MOCK_IFACE, 'ActivateItem', 's', '', 'self.zorv_watcher.activate(args[0])')
    mock.AddMethod(MOCK_IFACE, 'ActivateItemAt', 'sii', '',
                   'self.zorv_watcher.activate(args[0], args[1], args[2])')
    mock.AddMethod(MOCK_IFACE, 'OpenMenu', 's', '', 'self.zorv_watcher.menu_event(args[0], "opened")')
    mock.AddMethod(MOCK_IFACE, 'CloseMenu', 's', '', 'self.zorv_watcher.menu_event(args[0], "closed")')
