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

Log lines (after the time stamp):
  RegisterStatusNotifierItem "<service>"      the call, as dbusmock logs it
  item-registered <service> / item-unregistered <service>
  host-read <service> Id=<id> Title=<title> ToolTip=<tooltip title>
      Icon=<#RRGGBB of the 24-pixel image at (2, 12), or none> Sizes=<16,22,...>
  host-activate <service>
'''

import dbus

BUS_NAME = 'org.kde.StatusNotifierWatcher'
MAIN_OBJ = '/StatusNotifierWatcher'
MAIN_IFACE = 'org.kde.StatusNotifierWatcher'
SYSTEM_BUS = False

MOCK_IFACE = 'org.freedesktop.DBus.Mock'
ITEM_IFACE = 'org.kde.StatusNotifierItem'
ITEM_PATH = '/StatusNotifierItem'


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
        self.mock.connection.add_signal_receiver(
            self.item_signal, dbus_interface=ITEM_IFACE, sender_keyword='sender', member_keyword='member')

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

        def failed(error):
            self.mock.log(f'host-read-failed {service} {error.get_dbus_name()}')

        properties.GetAll(ITEM_IFACE, reply_handler=done, error_handler=failed)

    def item_signal(self, *args, sender=None, member=None):
        service = self.owners.get(sender)
        if service and member in ('NewIcon', 'NewToolTip', 'NewTitle'):
            self.read(service)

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
