import QtQuick
import Zorv.States

// Markup that gives its states as numbers: four faults, then the forms that pass.
Item {
    id: root

    property int status: ConnectionStatus.Disconnected
    property int mode: 2
    property int count: 0

    readonly property bool connected: root.status === 4
    readonly property bool empty: root.count === 0
    readonly property bool named: root.status !== ConnectionStatus.Disconnecting
    readonly property real progress: {
        switch (root.status) {
        case ConnectionStatus.Connecting: return 0.2
        case 3: return 0.5
        default: return 0
        }
    }
    // root.mode === 1 in a comment is no fault.
    readonly property bool code: 1 != root.mode
}
