import QtQuick
import QtQuick.Layouts
import Zorv.Views
import ZorvTest

// A large window on the window base, as the main and the settings window build on it: a content
// area that counts the keys and pointer events reaching it, and a control that asks for a
// delayed tooltip while hovered.
WindowApp {
    id: root

    required property ChromeTestBridge bridge

    app_bridge: root.bridge
    width: 440
    height: 400
    onFocus_returned: root.bridge.focus_returns += 1

    FocusScope {
        objectName: "content_keys"
        Layout.fillWidth: true
        Layout.fillHeight: true
        focus: true

        // Counts every key; Tab and Backtab go on to the window's focus chain.
        Keys.onPressed: (event) => {
            root.bridge.content_keys += 1
            event.accepted = event.key !== Qt.Key_Tab && event.key !== Qt.Key_Backtab
        }

        MouseArea {
            id: content_area
            objectName: "content_area"
            anchors.fill: parent
            hoverEnabled: true
            cursorShape: Qt.PointingHandCursor
            onWheel: (wheel) => { root.bridge.content_wheels += 1 }
            onClicked: root.bridge.content_clicks += 1
        }

        Rectangle {
            id: tooltip_control
            objectName: "tooltip_control"
            x: 20
            y: 20
            width: 40
            height: 20
            color: "transparent"

            property int ticket: 0

            HoverHandler {
                id: control_hover
                onHoveredChanged: {
                    const origin = tooltip_control.mapToItem(null, 0, 0)
                    if (control_hover.hovered)
                        tooltip_control.ticket = TooltipState.show(
                            "Hint", origin.x + 20, origin.y, origin.y + 20, true)
                    else
                        TooltipState.hide(tooltip_control.ticket)
                }
            }
        }
    }
}
