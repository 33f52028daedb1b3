import QtQuick
import Zorv.Views

// The satisfaction rating in a small frameless window: the rating view on a transparent
// background (its card draws the surface). The window's size is fixed to the view's: 320 wide,
// 280 once the rating was accepted, and as high as the view.
Window {
    id: root

    required property WndCSATLayoutBridge bridge

    readonly property real popup_width: root.bridge.csat_accepted ? 280 : 320

    title: qsTranslate("WndCSATLayout", "Оцените приложение")
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "transparent"
    width: root.popup_width
    height: csat.height
    minimumWidth: root.popup_width
    maximumWidth: root.popup_width
    minimumHeight: csat.height
    maximumHeight: csat.height

    Binding {
        target: root.bridge
        property: "tray_popup_width"
        value: root.popup_width
    }
    Binding {
        target: root.bridge
        property: "tray_popup_height"
        value: csat.height
    }

    Binding {
        target: csat
        property: "accepted"
        value: root.bridge.csat_accepted
    }
    Binding {
        target: csat
        property: "busy"
        value: root.bridge.csat_busy
    }
    Binding {
        target: csat
        property: "error"
        value: root.bridge.csat_error
    }

    Connections {
        target: root.bridge

        function onShow_csat() {
            csat.start()
        }
        function onClose_csat() {
            csat.stop()
        }
    }

    Item {
        objectName: "csat_layer"
        anchors.fill: parent
        opacity: root.bridge.tray_position_ready ? 1 : 0

        CSAT {
            id: csat
            objectName: "csat"
            x: 0
            y: (root.height - csat.height) / 2
            width: root.popup_width

            // The view's states are the window's, both ways: the Bindings carry the window's
            // changes in (also after the view wrote its own), the handlers the view's out.
            onAcceptedChanged: root.bridge.csat_accepted = csat.accepted
            onBusyChanged: root.bridge.csat_busy = csat.busy
            onErrorChanged: root.bridge.csat_error = csat.error

            onSubmitted: (rating, comment) => root.bridge.csat_submitted(rating, comment)
            onRejected: root.bridge.csat_rejected()
        }
    }
}
