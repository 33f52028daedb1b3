import QtQuick
import Zorv.Globals

// One command row of the tray menu: 32 px high, its label at the left, a rounded highlight while
// the pointer is over it, the hand cursor and `clicked`. No focus, keys or selected look. The
// label is shown as plain text, cut at the row's inner edge without an ellipsis.
Rectangle {
    id: root

    property string text

    signal clicked()

    height: 32
    implicitHeight: 32
    radius: 8
    border.width: 0
    color: area.containsMouse ? Theme.item_hover : "transparent"

    Text {
        objectName: "tray_menu_item_label"
        x: 8
        y: 0
        width: root.width - 16
        height: 32
        text: root.text
        textFormat: Text.PlainText
        font.family: "Inter"
        font.pixelSize: 14
        font.weight: Font.Medium
        font.letterSpacing: -0.28
        color: Theme.text_primary
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        elide: Text.ElideNone
        clip: true
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }

    MouseArea {
        id: area
        objectName: "tray_menu_item_area"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
