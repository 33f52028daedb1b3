import QtQuick
import QtQuick.Layouts
import Zorv.Globals

// One option button of the two-factor block: fixed width, 40 high (the cell's height), its
// caption centred and elided in a box 16 px in. Its look: pressed, else hovered, else selected,
// else transparent; a 2-px accent border and the primary colour while selected. A click, while
// `enabled` (the item's), fires `clicked`.
Rectangle {
    id: root

    property string caption
    // The width of the caption's box.
    property real caption_width: 48
    property bool selected: false

    signal clicked()

    // The caption's and the glyph's colour.
    readonly property color content_colour: root.selected ? Theme.text_primary
                                                          : Theme.text_secondary

    implicitHeight: 40
    Layout.minimumHeight: 40
    Layout.preferredHeight: 40
    Layout.fillHeight: true
    radius: 8
    border.width: root.selected ? 2 : 1
    border.color: root.selected ? Theme.button_selected_border : Theme.button_border
    color: area.pressed && root.enabled ? Theme.button_pressed
                        : area.containsMouse && root.enabled ? Theme.button_hover
                                             : root.selected ? Theme.button_selected
                                                             : Theme.button_background
    opacity: root.enabled ? 1 : 0.5

    // The measure of the caption: never drawn.
    Text {
        id: copy
        objectName: "two_factor_caption_copy"
        visible: false
        x: (root.width - copy.width) / 2
        y: (root.height - copy.height) / 2
        width: copy.implicitWidth
        height: copy.implicitHeight
        text: root.caption
        textFormat: Text.PlainText
        font.family: Theme.font_family
        font.pixelSize: 14
        font.weight: Font.Medium
        font.letterSpacing: -0.28
        lineHeight: 1
        lineHeightMode: Text.ProportionalHeight
        wrapMode: Text.NoWrap
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    Text {
        objectName: "two_factor_caption"
        x: 16
        y: (root.height - 20) / 2
        width: root.caption_width
        height: 20
        text: root.caption
        textFormat: Text.PlainText
        font.family: Theme.font_family
        font.pixelSize: 14
        font.weight: Font.Medium
        font.letterSpacing: -0.28
        lineHeight: 1
        lineHeightMode: Text.ProportionalHeight
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        color: root.content_colour
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    MouseArea {
        id: area
        objectName: "two_factor_area"
        anchors.fill: parent
        enabled: root.enabled
        hoverEnabled: true
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.clicked()
    }
}
