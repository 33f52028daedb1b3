import QtQuick
import Zorv.Globals
import Zorv.States

// The connection status as one short line: a dot in the colour the presentation settings give
// for the status (`status_info`, by appearance) and its name in the window's language, or
// "Отключение" while disconnecting. The name is shown as plain text, one line at its natural
// width, never wrapped or shortened.
Item {
    id: root

    property int status: ConnectionStatus.Disconnected
    property connectionStatusData status_info

    readonly property string status_text: root.status === ConnectionStatus.Disconnecting
                                          ? qsTranslate("ConnectStatus", "Отключение")
                                          : Theme.language_index === 0 ? root.status_info.ru
                                                                       : root.status_info.en

    implicitWidth: 16 + label.implicitWidth
    implicitHeight: Math.max(8, label.implicitHeight)

    Rectangle {
        objectName: "connect_status_dot"
        x: 0
        y: (root.height - 8) / 2
        width: 8
        height: 8
        radius: 4
        border.width: 0
        color: Theme.light ? root.status_info.color_light : root.status_info.color
    }

    Text {
        id: label
        objectName: "connect_status_text"
        x: 16
        y: 0
        width: label.implicitWidth
        height: root.height
        text: root.status_text
        textFormat: Text.PlainText
        font.family: "Inter"
        font.pixelSize: 12
        font.weight: Font.Normal
        font.letterSpacing: -0.24
        color: Theme.text_secondary
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        elide: Text.ElideNone
        clip: true
        Accessible.role: Accessible.StaticText
        Accessible.name: root.status_text
    }
}
