import QtQuick
import Zorv.Views
import ZorvTest

// Hosts the main window's choosers the way the main window does: the profile chooser while
// `app_mode` is 0, the tunnel-group chooser otherwise, each created and destroyed with its
// condition, at the same place of a 484 px high window.
Window {
    id: root

    required property ChooserHostBridge bridge

    width: 360
    height: 484
    color: Theme.window_background

    // qmllint disable unqualified
    // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
    Loader {
        objectName: "profile_slot"
        x: 64
        y: 100
        active: root.bridge.app_mode === 0

        sourceComponent: ProfileChooser {
            objectName: "profile_chooser"
            host: root.bridge
            overlay_shown: root.bridge.overlay_shown
        }
    }

    Loader {
        objectName: "tunnel_group_slot"
        x: 64
        y: 100
        active: root.bridge.app_mode !== 0

        sourceComponent: TunnelGroupChooser {
            objectName: "tunnel_group_chooser"
            host: root.bridge
            overlay_shown: root.bridge.overlay_shown
        }
    }
    // qmllint enable unqualified
}
