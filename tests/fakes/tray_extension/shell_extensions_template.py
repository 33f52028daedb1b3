'''Stand-in for the desktop shell's extension service, as a python-dbusmock
template:

    python3 -m dbusmock --session -l CALLS --template shell_extensions_template.py \
        -p '{"info": {}}'

It owns org.gnome.Shell.Extensions and serves /org/gnome/Shell/Extensions with
GetExtensionInfo(s uuid) -> a{sv}. The answer is the parameter "info" (a
dictionary of strings; empty: the running shell has not loaded the
extension), or the error named by the parameter "error". Every call is
appended to the call log CALLS as "<time> GetExtensionInfo "<uuid>"".
'''

import dbus

BUS_NAME = 'org.gnome.Shell.Extensions'
MAIN_OBJ = '/org/gnome/Shell/Extensions'
MAIN_IFACE = 'org.gnome.Shell.Extensions'
SYSTEM_BUS = False


def info_reply(mock):
    if mock.zorv_error:
        raise dbus.exceptions.DBusException('scripted failure', name=mock.zorv_error)
    return dbus.Dictionary({str(k): dbus.String(str(v), variant_level=1) for k, v in mock.zorv_info.items()},
                           signature='sv')


def load(mock, parameters):
    mock.zorv_info = dict(parameters.get('info', {}))
    mock.zorv_error = str(parameters.get('error', ''))
    mock.zorv_reply = lambda: info_reply(mock)
    mock.AddMethod(MAIN_IFACE, 'GetExtensionInfo', 's', 'a{sv}', 'ret = self.zorv_reply()')
