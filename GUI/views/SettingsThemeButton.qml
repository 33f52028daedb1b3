import QtQuick
import Zorv.Globals

// An appearance button of the settings form: a 76-high rounded box with its glyph and caption.
// It is selected while `theme_index` equals its `value`; a click fires `chosen` with the value, also
// on the button already selected (the host writes the index). The glyph and caption stand one above the
// other while the caption (measured on a hidden copy) fits in 20 px, else side by side. No
// keyboard focus, no tooltip.
Item {
    id: root

    required property int value
    required property string glyph
    required property string caption
    property int theme_index: 0
    property bool usable: true

    readonly property bool selected: root.theme_index === root.value
    readonly property bool stacked: 56 + copy.implicitHeight <= 76

    signal chosen(int value)

    implicitWidth: 60
    implicitHeight: 76
    opacity: root.usable ? 1 : 0.5

    Rectangle {
        objectName: "theme_box"
        anchors.fill: parent
        radius: 8
        border.width: root.selected ? 2 : 1
        border.color: root.selected ? Theme.button_selected_border : Theme.button_border
        color: area.pressed ? Theme.button_pressed
               : area.containsMouse ? Theme.button_hover
               : root.selected ? Theme.button_selected : "transparent"
    }

    SettingsThemeGlyph {
        objectName: "theme_glyph"
        glyph: root.glyph
        caption_height: copy.implicitHeight
    }

    // Measures the caption; never drawn.
    Text {
        id: copy
        visible: false
        clip: true
        text: root.caption
        textFormat: Text.PlainText
        font.family: Theme.font_family
        font.pixelSize: 14
        font.weight: Font.Medium
        font.letterSpacing: -0.28
    }

    SettingsText {
        objectName: "theme_caption"
        x: root.stacked ? 12 : 44
        y: root.stacked ? 44 : 28
        width: root.stacked ? Math.max(0, root.width - 24)
                            : Math.max(0, Math.min(copy.implicitWidth + 32,
                                                   Math.max(0, root.width - 24)) - 32)
        height: 20
        text: root.caption
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        elide: Text.ElideRight
        wrapMode: Text.NoWrap
    }

    MouseArea {
        id: area
        objectName: "theme_area"
        anchors.fill: parent
        enabled: root.usable
        hoverEnabled: true
        cursorShape: root.usable ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.chosen(root.value)
    }
}
