import QtQuick
import Zorv.Views

// The push confirmation in a small frameless window next to the tray: the push view on a
// transparent background (its card draws the surface), 300 wide, as high as the view. While the
// prompt is shown the window's key handler holds the keyboard and swallows every key, so nothing
// typed reaches the view.
Window {
    id: root

    required property WndPushLayoutBridge bridge

    title: qsTranslate("WndPushLayout", "Подтвердите вход")
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "transparent"
    width: 300
    height: push.height
    minimumWidth: 300
    maximumWidth: 300
    minimumHeight: push.height
    maximumHeight: push.height

    // Without a compositing manager the transparent corners would show black: the window is cut
    // to the card, and the card's rounded edge is drawn over its own colour (while it is shown).
    Rectangle {
        objectName: "push_backdrop"
        visible: !Compositing.active && root.bridge.tray_position_ready
        anchors.fill: parent
        color: Theme.window_background
    }

    WindowShape {
        item: push
        radius: 12
        active: !Compositing.active
    }

    Connections {
        target: root.bridge

        function onShow_push(text: string, seconds: int) {
            push.start(text, seconds)
            key_handler.forceActiveFocus()
        }
        function onExpire_push(can_retry: bool) {
            push.expire(can_retry)
        }
        function onClose_push() {
            push.stop()
            key_handler.focus = false
        }
    }

    FocusScope {
        id: key_handler
        objectName: "key_handler"
        anchors.fill: parent

        Keys.onPressed: (event) => { event.accepted = true }
        Keys.onReleased: (event) => { event.accepted = true }
    }

    Item {
        objectName: "push_layer"
        anchors.fill: parent
        opacity: root.bridge.tray_position_ready ? 1 : 0

        Push {
            id: push
            objectName: "push"
            x: 0
            y: (root.height - push.height) / 2
            width: 300

            onRejected: root.bridge.push_rejected()
            onRetry_requested: root.bridge.push_retry_requested()
            onTimed_out: root.bridge.push_timed_out()
        }
    }
}
