import QtQuick
import Zorv.Globals
import Zorv.Views

// The settings window: frameless, its rounded frame on a transparent background, 680 wide, the
// window base's title bar, tooltip layer and message box. The form goes into the content column.
//
// The message box leaves the title bar usable: its backdrop starts under the bar, and the bar's
// minimise and close buttons stay enabled while the box is open.
WindowApp {
    id: root

    required property WndSettingsLayoutBridge bridge

    // The window's preferred height for its content: the title bar, the content column's top and
    // bottom padding, and the form.
    readonly property real natural_height: 32 + (Theme.mac_platform ? 12 : 16) + 20

    app_bridge: root.bridge
    title: qsTranslate("WndSettingsLayout", "Настройки")
    color: "transparent"
    width: root.bridge.natural_width
    height: root.natural_height
    controls_enabled: true
    message_box.copy_source_accessible: true

    Binding {
        target: root.bridge
        property: "natural_height"
        value: root.natural_height
    }
}
