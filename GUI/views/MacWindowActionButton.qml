import QtQuick
import Zorv.Globals

// One round 12 px button of the macOS-style title bar. Enabled, it is a disc in `color`
// (darkened while pressed) and shows its icon while `hovered`; disabled, a grey disc that ignores
// pointer, keys and actions. At exactly scale 1 or 2 an idle disc is the pre-rendered bitmap.
Item {
    id: root

    property string label
    property color color: "transparent"
    property url image_1x
    property url image_2x
    property bool hovered: area.containsMouse
    readonly property int size: 12
    property url icon

    readonly property bool show_icon: root.enabled && root.hovered
    readonly property bool focus_visible: key_focus.activeFocus && root.enabled
    readonly property bool use_raster: root.enabled && !area.pressed
        && ((display_scale.exact && display_scale.factor < 1.5 && String(root.image_1x) !== "")
            || (display_scale.exact && display_scale.factor > 1.5
                && String(root.image_2x) !== ""))

    signal clicked()

    function activate() {
        if (root.enabled)
            root.clicked()
    }

    width: 12
    height: 12
    implicitWidth: 12
    implicitHeight: 12

    DisplayScale {
        id: display_scale
    }

    Rectangle {
        objectName: "mac_button_disc"
        width: 12
        height: 12
        radius: 6
        border.width: 0
        color: {
            if (root.use_raster)
                return "transparent"
            if (!root.enabled)
                return "#BFBFBF"
            return area.pressed ? Qt.darker(root.color, 1.1) : root.color
        }
    }

    // What assistive technologies see of the button (the markup's Accessible cannot report a
    // disabled state in this Qt).
    AccessibleItem {
        objectName: "mac_button_accessible"
        width: 12
        height: 12
        role: Accessible.Button
        name: root.label
        active: root.enabled
        onActivated: root.activate()
        Accessible.role: Accessible.Button
    }

    // Zero wide: only Tab brings the focus here.
    Item {
        id: key_focus
        objectName: "mac_button_keys"
        x: 6
        y: 0
        width: 0
        height: 12
        enabled: root.enabled && root.label !== ""
        activeFocusOnTab: true

        Keys.onPressed: (event) => {
            if (!root.enabled) {
                event.accepted = false
                return
            }
            const key = KeyText.of(event.key, event.modifiers, event.text)
            if (key === KeyText.space || key === KeyText.newline) {
                root.activate()
                event.accepted = true
                return
            }
            event.accepted = false
        }
    }

    // qmllint disable unqualified
    // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
    Loader {
        objectName: "mac_button_raster"
        active: root.use_raster
        width: 12
        height: 12

        sourceComponent: FigmaImage {
            source_1x: root.image_1x
            source_2x: root.image_2x
        }
    }
    // qmllint enable unqualified

    FigmaImage {
        objectName: "mac_button_icon"
        width: 12
        height: 12
        source: root.icon
        visible: root.show_icon
    }

    Rectangle {
        objectName: "mac_button_focus"
        width: 12
        height: 12
        radius: 6
        color: "transparent"
        border.width: 2
        border.color: Theme.text_primary
        visible: root.focus_visible
    }

    MouseArea {
        id: area
        objectName: "mac_button_area"
        width: 12
        height: 12
        onClicked: root.activate()
    }
}
