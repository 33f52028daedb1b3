import QtQuick
import Zorv.Views
import ZorvTest

// Hosts the status line, the connection timer and the two tray menu rows the way the main window
// and the tray menu do: `connected` is status 4, the timer's requests go to the window's
// callback and the window's set_connection_time goes to the timer.
Window {
    id: root

    required property StatusHostBridge bridge

    width: 260
    height: 120
    color: Theme.window_background

    Connections {
        target: root.bridge

        function onSet_connection_time(connected_at_ms: double, now_ms: double) {
            time.set_connection_time(connected_at_ms, now_ms)
        }
    }

    ConnectStatus {
        objectName: "status"
        x: 8
        y: 0
        height: 20
        status: root.bridge.status
        status_info: root.bridge.status_info
    }

    ConnectionTime {
        id: time
        objectName: "time"
        x: 8
        y: 20
        width: 120
        height: 20
        horizontalAlignment: Text.AlignLeft
        connected: root.bridge.status === 4
        onRequest_time: root.bridge.request_connection_time()
    }

    TrayMenuItem {
        objectName: "open_row"
        x: 0
        y: 44
        width: 244
        text: qsTranslate("WndTrayLayout", "Открыть")
        onClicked: root.bridge.open_requested()
    }

    TrayMenuItem {
        objectName: "exit_row"
        x: 0
        y: 76
        width: 244
        text: qsTranslate("WndTrayLayout", "Выход")
        onClicked: root.bridge.exit_requested()
    }
}
