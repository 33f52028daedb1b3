import QtQuick
import Zorv.Globals

// A one-line text that acts as a link: underlined while the pointer is over it, the hand cursor,
// `clicked` on a click. While not `enabled` it ignores the pointer completely (no underline, the
// default cursor, no click) and is still drawn. The host gives the text, size, alignment,
// geometry and, if it likes, the colour; the text is shown as plain text.
Text {
    id: root

    // The underline spans the drawn text (at most the element) in the last row of its line box.
    readonly property real underline_width: Math.min(root.implicitWidth, root.width)
    readonly property real line_height: Math.min(root.implicitHeight, root.height)
    readonly property real underline_x: root.horizontalAlignment === Text.AlignHCenter
                                        ? (root.width - root.underline_width) / 2
                                        : root.horizontalAlignment === Text.AlignRight
                                          ? root.width - root.underline_width : 0
    readonly property real text_top: root.verticalAlignment === Text.AlignVCenter
                                     ? (root.height - root.line_height) / 2
                                     : root.verticalAlignment === Text.AlignBottom
                                       ? root.height - root.line_height : 0

    signal clicked()

    textFormat: Text.PlainText
    font.family: "Inter"
    font.weight: Font.Normal
    font.italic: false
    color: Theme.text_secondary
    wrapMode: Text.NoWrap
    elide: Text.ElideNone
    clip: true
    Accessible.role: Accessible.StaticText
    Accessible.name: root.text

    Rectangle {
        objectName: "text_link_underline"
        x: root.underline_x
        y: root.text_top + root.line_height - 1
        width: root.underline_width
        height: 1
        color: root.color
        visible: area.containsMouse && root.enabled
    }

    MouseArea {
        id: area
        objectName: "text_link_area"
        anchors.fill: parent
        enabled: root.enabled
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
