import QtQuick
import Zorv.Views

// The second-factor prompt in a small frameless window next to the tray: the second-factor view
// on a transparent background (its card draws the surface). The window's width is fixed to the
// width of the view's mode and its height to the view's preferred height.
Window {
    id: root

    required property WndSecondFactorLayoutBridge bridge

    readonly property real popup_width: second_factor.preferred_width

    title: qsTranslate("WndSecondFactorLayout", "Подтверждение входа")
    flags: Qt.Window | Qt.FramelessWindowHint
    color: "transparent"
    width: root.popup_width
    height: second_factor.height
    minimumWidth: root.popup_width
    maximumWidth: root.popup_width
    minimumHeight: second_factor.height
    maximumHeight: second_factor.height

    Binding {
        target: root.bridge
        property: "tray_popup_width"
        value: root.popup_width
    }
    Binding {
        target: root.bridge
        property: "tray_popup_height"
        value: second_factor.height
    }

    // Without a compositing manager the transparent corners would show black: the window is cut
    // to the card, and the card's rounded edge is drawn over its own colour (while it is shown).
    Rectangle {
        objectName: "second_factor_backdrop"
        visible: !Compositing.active && root.bridge.tray_position_ready
        anchors.fill: parent
        color: Theme.window_background
    }

    WindowShape {
        item: second_factor
        radius: 12
        active: !Compositing.active
    }

    Connections {
        target: root.bridge

        function onShow_second_factor(mode: int, logins: list<string>, login: string,
                                      login_choice: bool) {
            second_factor.start(mode, logins, login, login_choice)
        }
        function onSet_second_factor_logins(logins: list<string>) {
            second_factor.set_logins(logins)
        }
        function onSecond_factor_error(message: string) {
            second_factor.show_error(message)
        }
        function onClose_second_factor() {
            second_factor.stop()
        }
    }

    Item {
        objectName: "second_factor_layer"
        anchors.fill: parent
        opacity: root.bridge.tray_position_ready ? 1 : 0

        SecondFactor {
            id: second_factor
            objectName: "second_factor"
            x: 0
            y: 0
            width: root.popup_width

            onSubmitted: (login, secret) => root.bridge.second_factor_submitted(login, secret)
            onRejected: root.bridge.second_factor_rejected()
            onLogin_added: (login) => root.bridge.second_factor_login_added(login)
            onLogin_removed: (index) => root.bridge.second_factor_login_removed(index)
            onLogin_selected: (index) => root.bridge.second_factor_login_selected(index)
        }
    }
}
