import QtQuick
import Zorv.Globals

// A 40 x 40 icon button of the settings form (export logs, refresh certificates): a rounded box,
// the button's glyph in its icon colour, an optional border in the same colour, and an optional
// tooltip shown after the window's delay while hovered. `usable` decides whether it takes input;
// unusable, it is drawn at half opacity.
//
// The button keeps the ticket of its last tooltip, so it never hides a tooltip that another
// control has shown since, and a pressed flag: a press hides the tooltip and keeps it hidden
// until the pointer has left the button once.
Item {
    id: root

    property bool usable: true
    property string glyph
    property string tooltip
    property int border_width: 0

    // The ticket of this button's last tooltip (0 hides nothing).
    property int ticket: 0
    property bool pressed_flag: false
    readonly property bool hovered: area.containsMouse
    readonly property color icon_colour: root.hovered ? Theme.text_primary : Theme.icon

    // A click while usable.
    signal activated()

    function activate() {
        if (root.usable)
            root.activated()
    }

    function show_tooltip(delayed: bool) {
        if (!root.usable)
            return
        const anchor = area.mapToItem(null, 0, 0)
        root.ticket = TooltipState.show(root.tooltip, anchor.x + 20, anchor.y, anchor.y + 40,
                                        delayed)
    }

    implicitWidth: 40
    implicitHeight: 40
    width: 40
    height: 40
    opacity: root.usable ? 1 : 0.5

    onUsableChanged: {
        if (!root.usable)
            TooltipState.hide(root.ticket)
    }
    onTooltipChanged: {
        if (root.ticket === TooltipState.show_count)
            TooltipState.dismiss()
        if (root.hovered && root.tooltip !== "" && !root.pressed_flag)
            root.show_tooltip(true)
    }

    Rectangle {
        objectName: "icon_button_box"
        anchors.fill: parent
        radius: 8
        border.width: root.border_width
        border.color: root.icon_colour
        color: root.hovered ? Theme.button_hover : "transparent"
    }

    SettingsIconGlyph {
        objectName: "icon_button_glyph"
        glyph: root.glyph
        icon_colour: root.icon_colour
    }

    MouseArea {
        id: area
        objectName: "icon_button_area"
        anchors.fill: parent
        enabled: root.usable
        hoverEnabled: true
        acceptedButtons: Qt.AllButtons
        cursorShape: root.usable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onEntered: {
            if (root.tooltip !== "" && !root.pressed_flag)
                root.show_tooltip(true)
        }
        onExited: {
            root.pressed_flag = false
            TooltipState.hide(root.ticket)
        }
        onPressed: {
            root.pressed_flag = true
            TooltipState.dismiss()
        }
        onClicked: (mouse) => {
            if (mouse.button === Qt.LeftButton)
                root.activate()
        }
    }
}
