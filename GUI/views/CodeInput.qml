import QtQuick
import QtQuick.Layouts
import Zorv.Globals

// A one-time code taken cell by cell. The code lives in one hidden single-line text field that
// holds the keyboard focus; the row of cells (CodeCell) mirrors its text and cursor. A printable
// key overwrites the character of the active cell; an edit that leaves the code exactly as long as
// the row fires `completed` with the code, and anything past the last cell is cut. In token mode
// the row has ten cells, the first four showing "•", and a separator after the fourth.
//
// Positions follow the host's CodeInputUtils in UTF-8 bytes and characters; CodeInputRule maps
// them to the text field's own positions and works out the row.
Rectangle {
    id: root

    property string font_family: "Inter"
    property real font_size: 18
    // The gap between neighbouring cells.
    property real spacing: 8
    property bool token_mode: false
    // H: the height of the input and of its cells.
    property real code_height: 40

    // The code, and the hidden field's cursor and selection in UTF-8 bytes.
    readonly property string code: input.text
    readonly property int cursor: CodeInputRule.utf8_offset(input.text, input.cursorPosition)
    readonly property int selection_start: CodeInputRule.utf8_offset(input.text,
                                                                     input.selectionStart)
    readonly property int selection_end: CodeInputRule.utf8_offset(input.text, input.selectionEnd)
    // The horizontal position of the hidden field's text cursor, as the field last reported it.
    property real cursor_x: 0

    readonly property int character_count: root.count_of(root.code)
    readonly property var geometry: CodeInputRule.of(
        root.width, root.token_mode, root.spacing,
        CodeInputUtils.character_offset(root.code, root.selection_start))
    readonly property int cell_count: root.geometry.cells
    readonly property int active_cell: root.geometry.active
    readonly property real cell_width: root.geometry.cell_width
    // Where the second group of cells begins, less one gap (the token-PIN caption's width).
    readonly property real separator_end: root.geometry.separator_end
    readonly property bool input_focused: input.activeFocus
    // The code as assistive technologies read it: the token PIN's four characters as "•".
    readonly property string accessible_value: root.token_mode
        ? "•".repeat(Math.min(4, root.character_count))
          + CodeInputUtils.slice(root.code, 4, root.character_count)
        : root.code

    // The code reached its full length through an edit.
    signal completed(string code)

    // Empties the code and puts the cursor at its start; the focus stays where it is.
    function clear() {
        if (input.text !== "")
            input.text = ""
        input.cursorPosition = 0
    }

    function focus_input() {
        input.forceActiveFocus()
    }

    // As clear(), and the hidden field gives up the keyboard focus.
    function stop() {
        root.clear()
        input.focus = false
    }

    // The accessibility set-value action: the code becomes `value`, then the edit rule runs.
    function enter_value(value: string) {
        if (input.text !== value)
            input.text = value
        root.apply_edit_rule()
    }

    // A press on cell `index`: focus, and the cell's character selected (the cursor at the end of
    // the code when the cell is empty).
    function press_cell(index: int) {
        input.forceActiveFocus()
        const code = input.text
        input.select(CodeInputRule.utf16_position(code, CodeInputUtils.byte_offset(code, index)),
                     CodeInputRule.utf16_position(code,
                                                  CodeInputUtils.byte_offset(code, index + 1)))
    }

    function count_of(text: string): int {
        return CodeInputUtils.character_offset(text, CodeInputRule.utf8_length(text))
    }

    // After every edit: anything past the last cell is cut; a full code is reported.
    function apply_edit_rule() {
        const cells = root.cell_count
        if (root.count_of(input.text) > cells)
            input.text = CodeInputUtils.slice(input.text, 0, cells)
        if (root.count_of(input.text) === cells)
            root.completed(input.text)
    }

    // Runs before the field's own key handling. A printable key without Control, Alt or Shift
    // selects the active cell's character (and whatever the selection covers beyond it), so that
    // the field's own typing replaces it. The key always goes on to the field, except Copy and
    // Cut in token mode, which must not put the PIN on the clipboard.
    function key_pressed(event: KeyEvent) {
        event.accepted = false
        if (root.token_mode && (event.matches(StandardKey.Copy) || event.matches(StandardKey.Cut))) {
            event.accepted = true
            return
        }
        if (event.modifiers & (Qt.ControlModifier | Qt.AltModifier | Qt.ShiftModifier))
            return
        const key = KeyText.of(event.key, event.modifiers, event.text)
        if (!CodeInputRule.overwrites(key))
            return
        const code = input.text
        const start = CodeInputUtils.byte_offset(code, root.active_cell)
        const end = Math.max(root.selection_end,
                             CodeInputUtils.byte_offset(code, root.active_cell + root.count_of(key)))
        input.select(CodeInputRule.utf16_position(code, start),
                     CodeInputRule.utf16_position(code, end))
    }

    height: root.code_height
    implicitHeight: root.code_height
    implicitWidth: 0
    Layout.minimumHeight: root.code_height
    Layout.maximumHeight: root.code_height
    Layout.fillWidth: true
    radius: 8
    color: "transparent"
    border.width: 0

    // Never visible: it keeps the field's invisible text cursor at the centre of the active cell,
    // where input methods and assistive tools that follow the cursor look.
    Item {
        objectName: "code_input_layer"
        x: root.geometry.cell_x[root.active_cell] + (root.cell_width - 1) / 2 - root.cursor_x
        y: 0
        width: root.width
        height: root.height
        opacity: 0

        TextInput {
            id: input
            objectName: "code_input_field"

            x: 0
            y: 0
            width: root.width
            height: root.height
            enabled: true
            readOnly: false
            echoMode: TextInput.Normal
            // The code is a secret: no input method learns it or offers it again.
            inputMethodHints: Qt.ImhSensitiveData | Qt.ImhNoPredictiveText
            selectByMouse: false
            font.family: root.font_family
            font.pixelSize: root.font_size
            font.letterSpacing: 0
            horizontalAlignment: TextInput.AlignLeft
            verticalAlignment: TextInput.AlignVCenter
            selectionColor: Theme.selection
            selectedTextColor: Theme.text_primary
            // Reported by the element below.
            Accessible.ignored: true

            Keys.onPressed: (event) => root.key_pressed(event)
            onTextEdited: root.apply_edit_rule()
            onCursorRectangleChanged: root.cursor_x = input.cursorRectangle.x
        }
    }

    AccessibleItem {
        objectName: "code_input_accessible"
        x: 0
        y: 0
        width: root.width
        height: root.height
        role: Accessible.EditableText
        active: true
        read_only: false
        value: root.accessible_value
        onValue_set: (value) => root.enter_value(value)
        focus_item: input
        Accessible.role: Accessible.EditableText
    }

    // qmllint disable unqualified
    // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
    Repeater {
        objectName: "code_input_cells"
        model: Math.max(root.cell_count, 0)

        delegate: CodeCell {
            required property int index

            objectName: "code_cell_" + index
            cell_index: index
            x: root.geometry.cell_x[index]
            y: 0
            width: root.cell_width
            height: root.height
            code: root.code
            character_count: root.character_count
            active_cell: root.active_cell
            corner_radius: root.radius
            font_family: root.font_family
            font_size: root.font_size
            token_mode: root.token_mode
            input_focused: root.input_focused
            onPressed_cell: (i) => root.press_cell(i)
        }
    }
    // qmllint enable unqualified

    Rectangle {
        objectName: "code_input_separator"
        x: root.geometry.separator_x
        y: (root.height - 2) / 2
        width: 8
        height: 2
        radius: 1
        border.width: 0
        color: Theme.code_separator
    }
}
