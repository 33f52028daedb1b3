import QtQuick
import QtQuick.Shapes
import Zorv.Globals

// The small close button (an x) in the top-right corner of the client's dialog-like views: 20 x
// 20, brighter under the pointer, `clicked` on a click or the accessibility default action. At
// the scale factors with pre-rendered artwork (exactly 1 and 2) it shows the tinted bitmap, at
// every other scale the same x as a vector path. Not in the tab chain: the hosts handle keys.
Item {
    id: root

    readonly property color icon_color: area.containsMouse ? Theme.text_primary : Theme.chevron
    readonly property bool exact_scale: display_scale.exact

    signal clicked()

    width: 20
    height: 20
    implicitWidth: 20
    implicitHeight: 20

    Accessible.role: Accessible.Button
    Accessible.name: qsTranslate("DialogClose", "Закрыть")
    Accessible.onPressAction: root.clicked()

    DisplayScale {
        id: display_scale
    }

    // qmllint disable unqualified
    // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
    Loader {
        objectName: "dialog_close_image"
        active: root.exact_scale
        width: 20
        height: 20

        sourceComponent: FigmaImage {
            source_1x: "qrc:/zorv/dialog-close-1x.png"
            source_2x: "qrc:/zorv/dialog-close-2x.png"
            colorize: root.icon_color
        }
    }

    Loader {
        objectName: "dialog_close_vector"
        active: !root.exact_scale
        width: 20
        height: 20

        sourceComponent: Shape {
            antialiasing: true

            ShapePath {
                strokeColor: root.icon_color
                strokeWidth: 1.5
                capStyle: ShapePath.FlatCap
                fillColor: "transparent"

                PathSvg {
                    path: "M 4 4 L 16 16 M 16 4 L 4 16"
                }
            }
        }
    }
    // qmllint enable unqualified

    MouseArea {
        id: area
        objectName: "dialog_close_area"
        anchors.fill: parent
        hoverEnabled: true
        cursorShape: Qt.PointingHandCursor
        onClicked: root.clicked()
    }
}
