import QtQuick
import Zorv.Globals

// One cell of CodeInput: its character ("•" for the token PIN's positions), the focus border and
// glow of the active cell, a steady caret while the active cell is empty, and a press that
// selects the cell's character. At exactly 30 × 40 and a scale factor of exactly 1 or 2 the
// border and glow are pre-rendered pictures. The root is the cell's shadow (the glow).
BoxShadow {
    id: cell

    property int cell_index: 0
    property string code
    property int character_count: 0
    property int active_cell: 0
    property real corner_radius: 8
    property string font_family: "Inter"
    property real font_size: 18
    property bool token_mode: false
    property bool input_focused: false

    readonly property bool active: cell.input_focused && cell.active_cell === cell.cell_index
    readonly property bool caret_shown: cell.active && cell.cell_index >= cell.character_count
    readonly property bool image_mode: CodeInputRule.image_mode(cell.width, cell.height,
                                                                display_scale.factor)
    readonly property string shown: cell.cell_index < cell.character_count
        ? (cell.token_mode && cell.cell_index <= 3
           ? "•" : CodeInputUtils.slice(cell.code, cell.cell_index, cell.cell_index + 1))
        : ""
    readonly property string look: Theme.light ? "light" : "dark"

    signal pressed_cell(int index)

    radius: cell.corner_radius
    offset_x: 0
    offset_y: 0
    blur: 2
    color: cell.active && !cell.image_mode ? Theme.input_focus_glow : "transparent"

    DisplayScale {
        id: display_scale
    }

    Rectangle {
        objectName: "code_cell_box"
        x: 0
        y: 0
        width: cell.width
        height: cell.height
        color: Theme.window_background
        border.width: cell.image_mode ? 0 : 1
        border.color: cell.active ? Theme.input_focus : Theme.border
        radius: cell.corner_radius

        // qmllint disable unqualified
        // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
        Loader {
            objectName: "code_cell_resting_image"
            active: cell.image_mode && !cell.active
            x: (cell.width - 30) / 2
            y: (cell.height - 40) / 2
            width: 30
            height: 40

            sourceComponent: FigmaImage {
                source_1x: "qrc:/zorv/code-cell-rest-" + cell.look + "-1x.png"
                source_2x: "qrc:/zorv/code-cell-rest-" + cell.look + "-2x.png"
            }
        }

        Loader {
            objectName: "code_cell_focus_image"
            active: cell.image_mode && cell.active
            x: -2
            y: -2
            width: 34
            height: 44

            sourceComponent: FigmaImage {
                source_1x: "qrc:/zorv/code-cell-focus" + (cell.token_mode ? "10-" : "6-")
                           + cell.look + "-1x.png"
                source_2x: "qrc:/zorv/code-cell-focus" + (cell.token_mode ? "10-" : "6-")
                           + cell.look + "-2x.png"
            }
        }
        // qmllint enable unqualified

        Text {
            objectName: "code_cell_text"
            x: 0
            y: 0
            width: cell.width
            height: cell.height
            text: cell.shown
            textFormat: Text.PlainText
            font.family: cell.font_family
            font.pixelSize: cell.font_size
            font.weight: Font.Normal
            color: Theme.text_primary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: cell.shown
        }

        // Steady: no timer or animation makes it blink.
        Rectangle {
            objectName: "code_cell_caret"
            x: Math.floor(cell.width / 2)
            y: (cell.height - 16) / 2
            width: 1
            height: 16
            color: Theme.text_primary
            visible: cell.caret_shown
        }

        MouseArea {
            objectName: "code_cell_area"
            x: 0
            y: 0
            width: cell.width
            height: cell.height
            cursorShape: Qt.IBeamCursor
            onPressed: cell.pressed_cell(cell.cell_index)
        }
    }
}
