import QtQuick
import Zorv.Views
import ZorvTest

// Hosts the main window's choosers the way the main window does (484 high): the profile chooser
// while `app_mode` is 0, the tunnel-group chooser otherwise, each made and destroyed with its
// condition, at a place the test chooses; and a bare login chooser.
Window {
    id: root

    required property SelectHostBridge bridge

    width: 360
    height: 484
    color: Theme.window_background

    // qmllint disable unqualified
    // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
    Loader {
        objectName: "profile_slot"
        active: root.bridge.app_mode === 0

        sourceComponent: ProfileChooser {
            objectName: "profile_select"
            x: 64
            y: root.bridge.select_y
            host: root.bridge
            overlay_shown: root.bridge.overlay_shown
        }
    }

    Loader {
        objectName: "tunnel_group_slot"
        active: root.bridge.app_mode !== 0

        sourceComponent: TunnelGroupChooser {
            objectName: "tunnel_group_select"
            x: 64
            y: root.bridge.select_y
            host: root.bridge
            overlay_shown: root.bridge.overlay_shown
        }
    }
    // qmllint enable unqualified

    Select {
        objectName: "login_select"
        x: 16
        y: 200
        width: 288
        login: true
        extra_height: 76
        placeholder: qsTranslate("SecondFactor", "Логин")
        empty_text: qsTranslate("SecondFactor", "Нет сохранённых логинов")
        model: root.bridge.profiles
    }
}
