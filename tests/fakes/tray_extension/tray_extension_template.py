'''Stand-in for the desktop shell's tray extension of the client, as a
python-dbusmock template:

    python3 -m dbusmock --session -l CALLS --template tray_extension_template.py \
        -p '{"errors": {"SetIcon": ["org.freedesktop.DBus.Error.ServiceUnknown", "gone"]},
             "delays": {"ActivateWindow": 2000}}'

It owns ru.zorvane.zorvlinkservice and serves /ru/zorvane/zorvlinkservice with
the methods the client calls. Every call is appended to the call log CALLS as
"<time> <method> <arguments>", e.g. `1700000000.123 SetIcon 3`,
`... RegisterClient ":1.7"`, `... SetVisible True`,
`... ActivateWindow 4242 "Settings"`. Clicked signals are sent through the mock
interface's EmitSignal (interface "", name "Clicked", signature "iii").

Parameters, all optional:
  errors: method -> [error name, error message]: the method answers that error;
  delays: method -> milliseconds the method waits before it answers.
The mock interface's Script(method, error name, error message, delay ms)
changes both for one method while the stand-in runs (an empty error name
clears the error).
'''

import time

import dbus
import dbus.service

BUS_NAME = 'ru.zorvane.zorvlinkservice'
MAIN_OBJ = '/ru/zorvane/zorvlinkservice'
MAIN_IFACE = 'ru.zorvane.zorvlinkservice'
SYSTEM_BUS = False

MOCK_IFACE = 'org.freedesktop.DBus.Mock'

# The methods with fixed signatures; ActivateWindow takes "i" or "is".
METHODS = [
    ('RegisterClient', 's'),
    ('UnregisterClient', 's'),
    ('SetIcon', 'i'),
    ('SetVisible', 'b'),
    ('PrepareWindowAtTray', 'i'),
    ('PrepareTrayMenu', 'i'),
    ('ActivateApplication', 'ib'),
]


def answer(mock, method):
    '''Waits and fails as scripted for `method`.'''
    delay = mock.zorv_delays.get(method, 0)
    if delay:
        time.sleep(delay / 1000.0)
    error = mock.zorv_errors.get(method)
    if error:
        raise dbus.exceptions.DBusException(str(error[1]), name=str(error[0]))


def load(mock, parameters):
    mock.zorv_errors = {str(k): list(v) for k, v in dict(parameters.get('errors', {})).items()}
    mock.zorv_delays = {str(k): int(v) for k, v in dict(parameters.get('delays', {})).items()}
    mock.zorv_answer = lambda method: answer(mock, method)
    for name, signature in METHODS:
        mock.AddMethod(MAIN_IFACE, name, signature, '', f'self.zorv_answer("{name}")')
    mock.AddMethod(MOCK_IFACE, 'Script', 'sssi', '',
                   'self.zorv_errors[args[0]] = [args[1], args[2]] if args[1] else None\n'
                   'self.zorv_delays[args[0]] = int(args[3])')


@dbus.service.method(MAIN_IFACE, in_signature=None, out_signature='')
def ActivateWindow(self, *args):
    # The arguments are logged as they came: the pid, then the title when one
    # was sent.
    self.zorv_answer('ActivateWindow')
