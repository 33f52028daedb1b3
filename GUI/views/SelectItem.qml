import QtQuick
import Zorv.Globals

// One entry of a chooser's popup list: a 40 px row with the entry's text, a background for the
// current entry and the entry under the pointer (the current one wins), and, where the host asks
// for it, a remove button at the right end. The host places the row, gives it its text, position
// and state and handles `clicked` and `button_clicked`. The text is shown as plain text.
Rectangle {
    id: root

    property string text
    // Position in the list and size of the list, as assistive technologies see them.
    property int index: 0
    property int item_count: 0
    property bool selected: false
    // Reported to assistive technologies and gating their default action only: a pointer click
    // fires `clicked` whatever this holds, and hosts check their own state.
    property bool enabled: true
    property bool valid: true
    property bool accessible_item: false
    property bool button_visible: false
    property string button_glyph

    signal clicked()
    signal button_clicked()

    x: 0
    height: 40
    implicitWidth: 0
    implicitHeight: 40
    radius: 4
    border.width: 0
    color: root.selected ? Theme.selection : row_area.containsMouse ? Theme.item_hover
                                                                    : "transparent"

    // qmllint disable unqualified
    // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
    // The list item that assistive technologies see (only where the host asks for it).
    Loader {
        objectName: "select_item_accessible"
        active: root.accessible_item
        x: 0
        y: 0
        width: root.width
        height: 40

        sourceComponent: AccessibleItem {
            role: Accessible.ListItem
            name: root.text
            item_index: root.index
            item_count: root.item_count
            selectable: true
            selected: root.selected
            active: root.enabled
            onActivated: root.clicked()
            Accessible.role: Accessible.ListItem
        }
    }
    // qmllint enable unqualified

    TextScrolled {
        objectName: "select_item_text"
        x: 12
        y: 0
        width: Math.max(root.width - (root.button_visible ? 64 : 24), 0)
        height: 40
        text: root.text
        text_color: root.valid ? Theme.text_primary : Theme.text_error
        scroll_enabled: row_area.containsMouse
    }

    // qmllint disable unqualified
    // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
    // The remove button: 40 x 40 from W - 44, coloured by its own hover only.
    Loader {
        objectName: "select_item_button"
        active: root.button_visible
        x: root.width - 44
        y: 0
        width: 40
        height: 40

        sourceComponent: Rectangle {
            id: button

            // The ticket of a tooltip this button asked for (none: 0, which hides nothing).
            property int tooltip_ticket: 0

            // The tooltip plumbing of the client's icon buttons; the row's button has no
            // tooltip text, so nothing is ever shown.
            function show_tooltip(delayed: bool) {
                button.tooltip_ticket = TooltipState.show("", button.x + 20, button.y,
                                                          button.y + 40, delayed)
            }

            function activate() {
                root.button_clicked()
            }

            radius: 8
            border.width: 0
            color: button_area.containsMouse ? Theme.button_hover : "transparent"

            Text {
                width: 40
                height: 40
                text: root.button_glyph
                textFormat: Text.PlainText
                font.family: "AppIcons"
                font.pixelSize: 20
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: button_area.containsMouse ? Theme.text_primary : Theme.icon
            }

            MouseArea {
                id: button_area
                objectName: "select_item_button_area"
                anchors.fill: parent
                hoverEnabled: true
                cursorShape: Qt.PointingHandCursor
                acceptedButtons: Qt.AllButtons
                onPressed: TooltipState.dismiss()
                onClicked: (mouse) => {
                    if (mouse.button === Qt.LeftButton)
                        button.activate()
                }
                onExited: TooltipState.hide(button.tooltip_ticket)
            }
        }
    }
    // qmllint enable unqualified

    MouseArea {
        id: row_area
        objectName: "select_item_area"
        x: 0
        y: 0
        width: root.button_visible ? root.width - 44 : root.width
        height: 40
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
