import QtQuick
import QtQuick.Shapes
import Zorv.Globals

// A window's tooltip bubble: a dark rounded box with a soft shadow, the text wrapped at
// `max_text_width`, and a small rounded arrow that points at the control (down from the lower
// edge when `above`, else up from the upper one). The host places it (TooltipPlacement) and
// reads its size. The same in both appearances; the text is shown as plain text.
Item {
    id: root

    property string text
    property bool above: false
    property real max_text_width: 320
    property real arrow_x: root.width - 21

    // The text set in one line.
    readonly property real natural_width: measure.implicitWidth
    // The text wrapped at width - 24, 20 px a line.
    readonly property real text_height: label.implicitHeight

    width: Math.min(root.max_text_width, root.natural_width) + 24
    height: root.text_height + 14
    implicitWidth: root.width
    implicitHeight: root.height

    Item {
        visible: false
        anchors.centerIn: parent
        width: measure.implicitWidth
        height: measure.implicitHeight

        Text {
            id: measure
            text: root.text
            textFormat: Text.PlainText
            font.family: "Inter"
            font.pixelSize: 12
            font.weight: Font.Normal
            font.letterSpacing: -0.24
            wrapMode: Text.NoWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: root.text
        }
    }

    // Under the box only, not under the arrow.
    BoxShadow {
        objectName: "tooltip_shadow"
        x: 0
        y: root.above ? 0 : 6
        width: root.width
        height: root.text_height + 8
        radius: 6
        offset_x: 0
        offset_y: 2
        blur: 8
        color: "#33000000"
    }

    Rectangle {
        objectName: "tooltip_box"
        x: 0
        y: root.above ? 0 : 6
        width: root.width
        height: root.text_height + 8
        radius: 6
        color: Theme.tooltip_background

        Text {
            id: label
            objectName: "tooltip_text"
            x: 12
            y: 4
            width: root.width - 24
            height: root.text_height
            text: root.text
            textFormat: Text.PlainText
            color: Theme.tooltip_text
            font.family: "Inter"
            font.pixelSize: 12
            font.weight: Font.Normal
            font.letterSpacing: -0.24
            // 20 px a line. Qt lays Inter 12 px out with whole-pixel ascent and descent (15 px),
            // so the factor for Inter's design metrics would give 20.66 px lines; the fixed
            // height gives what that factor is for.
            lineHeightMode: Text.FixedHeight
            lineHeight: 20
            wrapMode: Text.WordWrap
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignTop
            Accessible.role: Accessible.StaticText
            Accessible.name: root.text
        }
    }

    // Drawn after the box in its colour, so the two read as one shape. The two empty sub-paths
    // at the corners make the path span the whole 16 x 10 element, so it is drawn 1:1.
    Shape {
        objectName: "tooltip_arrow"
        x: root.arrow_x - 8
        y: root.above ? root.text_height + 4 : 0
        width: 16
        height: 10
        antialiasing: true

        ShapePath {
            fillColor: Theme.tooltip_background
            strokeColor: "transparent"
            strokeWidth: 0
            fillRule: ShapePath.WindingFill

            PathSvg {
                path: root.above
                      ? "M 0 0 L 0 0 M 16 10 L 16 10 M7.26545 9.20482L2.62238 4.17855C2.03073 3.53807 2.485 2.5 3.35693 2.5L12.6431 2.5C13.515 2.5 13.9693 3.53807 13.3776 4.17855L8.73455 9.20482C8.33863 9.63342 7.66137 9.63342 7.26545 9.20482Z"
                      : "M 0 0 L 0 0 M 16 10 L 16 10 M7.26545 0.795177L2.62238 5.82145C2.03073 6.46193 2.485 7.5 3.35693 7.5L12.6431 7.5C13.515 7.5 13.9693 6.46193 13.3776 5.82145L8.73455 0.795177C8.33863 0.366579 7.66137 0.366578 7.26545 0.795177Z"
            }
        }
    }
}
