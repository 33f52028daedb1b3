import QtQuick
import Zorv.Globals

// One 46 x 32 button of the standard title bar: an icon-font glyph on a flat background that
// lights up under the pointer and while pressed, in fixed colours of its own. `enabled` (the
// item's) gates pointer, keys and the accessibility action; the window's `controls_enabled`
// gates key focus and keys. The close button rounds its top-right corner unless the window has a
// square frame. The buttons show no tooltip but keep the window's tooltip tidy.
Item {
    id: root

    property string label
    property string glyph
    // The window's flag: the key-focus element takes focus and keys only while it holds.
    property bool controls_enabled: false
    // Whether the background's top-right corner has radius 12 (the close button, unless the
    // window's frame is square).
    property bool round_top_right: false
    property string tooltip
    property int tooltip_id: 0

    readonly property bool hovered: area.containsMouse && root.enabled
    readonly property bool pressed: area.pressed
    readonly property color glyph_color: root.enabled ? Theme.text_primary : Theme.text_muted
    readonly property bool focus_visible: key_focus.activeFocus && root.controls_enabled
    readonly property color fill: {
        if (!root.enabled)
            return "transparent"
        if (area.pressed)
            return Theme.light ? "#E1D1FF" : "#27252D"
        if (area.containsMouse)
            return Theme.light ? "#E6DBFF" : "#39344B"
        return "transparent"
    }

    signal clicked()

    function activate() {
        if (root.enabled)
            root.clicked()
    }

    function show_tooltip(delayed: bool) {
        if (!root.enabled)
            return
        const origin = root.mapToItem(null, 0, 0)
        root.tooltip_id = TooltipState.show(root.tooltip, origin.x + 23, origin.y, origin.y + 32,
                                            delayed)
    }

    width: 46
    height: 32
    implicitWidth: 46
    implicitHeight: 32

    onEnabledChanged: {
        if (!root.enabled)
            TooltipState.hide(root.tooltip_id)
    }
    onHoveredChanged: {
        if (!root.hovered)
            TooltipState.hide(root.tooltip_id)
    }
    onTooltipChanged: TooltipState.hide(root.tooltip_id)

    // Qt 6.4 has no per-corner radii: a rectangle rounded all round and larger by the radius to
    // the left and below, clipped to the button, shows only its top-right corner rounded.
    Item {
        id: background
        objectName: "title_button_background"
        width: 46
        height: 32
        clip: root.round_top_right

        Rectangle {
            x: root.round_top_right ? -12 : 0
            width: 46 + (root.round_top_right ? 12 : 0)
            height: 32 + (root.round_top_right ? 12 : 0)
            radius: root.round_top_right ? 12 : 0
            border.width: 0
            color: root.fill
        }
    }

    // What assistive technologies see of the button (the markup's Accessible cannot report a
    // disabled state in this Qt).
    AccessibleItem {
        objectName: "title_button_accessible"
        width: 46
        height: 32
        role: Accessible.Button
        name: root.label
        active: root.enabled
        focus_item: key_focus
        onActivated: root.activate()
        Accessible.role: Accessible.Button
    }

    Text {
        objectName: "title_button_glyph"
        width: 46
        height: 32
        text: root.glyph
        font.family: WindowGlyphs.font_family
        font.pixelSize: WindowGlyphs.size
        color: root.glyph_color
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        maximumLineCount: 1
        Accessible.ignored: true
    }

    MouseArea {
        id: area
        objectName: "title_button_area"
        width: 46
        height: 32
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        enabled: root.enabled
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onPressed: TooltipState.dismiss()
        onClicked: root.activate()
    }

    // Zero wide, so only Tab brings the focus here.
    Item {
        id: key_focus
        objectName: "title_button_keys"
        x: 23
        y: 0
        width: 0
        height: 32
        enabled: root.controls_enabled && root.label !== ""
        activeFocusOnTab: true

        Keys.onPressed: (event) => {
            if (!root.controls_enabled) {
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

    Rectangle {
        objectName: "title_button_focus"
        width: 46
        height: 32
        color: "transparent"
        border.width: 2
        border.color: Theme.text_primary
        radius: 0
        visible: root.focus_visible
    }
}
