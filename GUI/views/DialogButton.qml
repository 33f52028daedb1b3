import QtQuick
import Zorv.Globals

// The action button of the dialog views (the push view's retry, the rating view's submit): 40
// high, corner radius 8, one centred label elided at the end, in the primary colours by state.
// `part` names its pieces for the view that holds it ("retry" gives retry_button, retry_label,
// retry_measure, retry_touch and retry_icon). The button itself takes no role: its label and the
// measuring copy are the texts that accessibility sees. `clicked` comes only while enabled.
Rectangle {
    id: root

    property string part: "dialog"
    property string text
    readonly property bool pressed: touch.pressed
    readonly property bool hovered: touch.containsMouse
    // The label's room, and its natural width (from the measuring copy) capped at that room.
    readonly property real label_room: Math.max(root.width - 32, 0)
    readonly property real label_width: Math.min(measure.implicitWidth, root.label_room)
    readonly property color label_color: root.enabled ? Theme.text_on_accent
                                                      : Theme.primary_disabled_text

    signal clicked()

    objectName: root.part + "_button"
    height: 40
    radius: 8
    border.width: 0
    color: {
        if (!root.enabled)
            return Theme.primary_disabled
        if (touch.pressed)
            return Theme.primary_pressed
        if (touch.containsMouse)
            return Theme.primary_hover
        return Theme.primary
    }

    // The slot of a leading icon glyph; nothing fills it, so it is never made.
    // qmllint disable unqualified
    Loader {
        objectName: root.part + "_icon"
        active: false
        x: 16 + (root.label_room - root.label_width) / 2
        y: 9
        width: 22
        height: 22

        sourceComponent: Text {
            font.family: "AppIcons"
            font.pixelSize: 22
            color: root.label_color
        }
    }
    // qmllint enable unqualified

    // The label's twin at its natural size, inside a clipping box of no size: it only measures.
    Item {
        anchors.centerIn: parent
        width: 0
        height: 0
        clip: true

        Text {
            id: measure
            objectName: root.part + "_measure"
            anchors.centerIn: parent
            text: root.text
            textFormat: Text.PlainText
            font.family: "Inter"
            font.pixelSize: 14
            font.weight: Font.Medium
            font.letterSpacing: -0.28
            wrapMode: Text.NoWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: root.text
        }
    }

    Text {
        objectName: root.part + "_label"
        x: 16
        y: 10
        width: root.label_room
        height: 20
        text: root.text
        textFormat: Text.PlainText
        font.family: "Inter"
        font.pixelSize: 14
        font.weight: Font.Medium
        font.letterSpacing: -0.28
        color: root.label_color
        horizontalAlignment: Text.AlignHCenter
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }

    MouseArea {
        id: touch
        objectName: root.part + "_touch"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
        onClicked: root.clicked()
    }
}
