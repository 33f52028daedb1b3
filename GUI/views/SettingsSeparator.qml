import QtQuick
import QtQuick.Layouts
import Zorv.Globals

// A divider between rows of the settings form: no height of its own, its 1-px line drawn in the
// pixel row just above its position. The host sets x, y and width.
Item {
    height: 0
    implicitHeight: 0
    Layout.minimumHeight: 0
    Layout.preferredHeight: 0
    Layout.maximumHeight: 0

    Rectangle {
        objectName: "separator_line"
        x: 0
        y: -1
        width: parent.width
        height: 1
        border.width: 0
        color: Theme.separator
    }
}
