import QtQuick
import QtQuick.Layouts
import Zorv.Globals

// The packet capture button at the foot of the settings form: a full-width framed text button
// whose caption offers to start or to stop a capture by `capture_running`. A click, while
// `enabled` (the item's), fires `clicked`; the host owns the capture and sets `capture_running`.
// Its constraints come from a hidden copy of the caption that neither wraps nor elides: minimum
// width the copy's, preferred 60 x 40, minimum height 40.
Item {
    id: root

    property bool capture_running: false

    signal clicked()

    readonly property string caption: root.capture_running
                                      ? qsTranslate("WndSettingsLayout", "Остановить запись пакетов")
                                      : qsTranslate("WndSettingsLayout", "Начать запись пакетов")
    // The least width the block takes: that of the hidden caption copy.
    readonly property real minimum_width: Math.max(copy.implicitWidth, 0)

    implicitWidth: 60
    implicitHeight: 40
    Layout.minimumWidth: root.minimum_width
    Layout.preferredWidth: 60
    Layout.minimumHeight: 40
    Layout.preferredHeight: 40
    opacity: root.enabled ? 1 : 0.5

    Rectangle {
        id: frame
        objectName: "capture_frame"
        anchors.fill: parent
        radius: 8
        border.width: 1
        border.color: Theme.button_border
        color: area.pressed && root.enabled ? Theme.button_pressed
                            : area.containsMouse && root.enabled ? Theme.button_hover : Theme.button_background

        // The measure of the caption: never drawn.
        Text {
            id: copy
            objectName: "capture_caption_copy"
            visible: false
            x: (frame.width - copy.width) / 2
            y: (frame.height - copy.height) / 2
            width: copy.implicitWidth
            height: copy.implicitHeight
            text: root.caption
            textFormat: Text.PlainText
            font.family: Theme.font_family
            font.pixelSize: 14
            font.weight: Font.Medium
            lineHeight: 1
            lineHeightMode: Text.ProportionalHeight
            wrapMode: Text.NoWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        Text {
            objectName: "capture_caption"
            x: 16
            y: (frame.height - 20) / 2
            width: Math.max(frame.width - 32, 0)
            height: 20
            text: root.caption
            textFormat: Text.PlainText
            font.family: Theme.font_family
            font.pixelSize: 14
            font.weight: Font.Medium
            lineHeight: 1
            lineHeightMode: Text.ProportionalHeight
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            color: Theme.text_primary
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        MouseArea {
            id: area
            objectName: "capture_area"
            anchors.fill: parent
            enabled: root.enabled
            hoverEnabled: true
            cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: root.clicked()
        }
    }
}
