import QtQuick
import Zorv.Globals

// A check box of the settings form with its label: a 16 x 16 box, 5 px, the label; 18 high and as
// wide as that. A click anywhere on the row, while `enabled` (the item's), inverts `checked`, then
// fires `toggled`. A disabled row is drawn at half opacity and still shows its state.
Rectangle {
    id: root

    property bool checked: false
    property string text

    // After every click that changed `checked`.
    signal toggled()

    implicitWidth: 16 + 5 + label.implicitWidth
    implicitHeight: 18
    width: implicitWidth
    height: 18
    color: "transparent"
    border.width: 0
    opacity: root.enabled ? 1 : 0.5

    Rectangle {
        objectName: "check_box_box"
        x: 0
        y: 0
        width: 16
        height: 16
        radius: 3
        border.width: 1
        border.color: root.checked ? Theme.focus : Theme.border
        color: root.checked ? Theme.focus : "transparent"

        Text {
            objectName: "check_box_mark"
            x: 0
            y: 0
            width: 16
            height: 16
            text: root.checked ? "\ue816" : ""
            textFormat: Text.PlainText
            font.family: "AppIcons"
            font.pixelSize: 12
            lineHeight: 1
            lineHeightMode: Text.ProportionalHeight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            color: Theme.text_on_accent
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }
    }

    Text {
        id: label
        objectName: "check_box_label"
        x: 21
        y: 0
        width: Math.min(label.implicitWidth, Math.max(root.width - 21, 0))
        height: 18
        text: root.text
        textFormat: Text.PlainText
        font.family: Theme.font_family
        font.pixelSize: 14
        lineHeight: 1
        lineHeightMode: Text.ProportionalHeight
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        color: Theme.text_primary
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    MouseArea {
        objectName: "check_box_area"
        anchors.fill: parent
        enabled: root.enabled
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: {
            root.checked = !root.checked
            root.toggled()
        }
    }
}
