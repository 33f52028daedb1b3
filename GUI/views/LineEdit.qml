import QtQuick
import Zorv.Globals

// A one-line text field: a 40 px box with a 1 px border that shows the focus and the error state,
// and inside it a text input that scrolls horizontally to keep the cursor in view. No label,
// placeholder or validation of its own: the host says what is valid (`valid`) and reacts to
// `edited` (every change made through the field, never a change by the host) and `accepted`
// (Return). Assistive technologies meet the field as one editable text element that reports
// whether it is enabled, its text as value, and takes a new value while enabled.
Rectangle {
    id: root

    // The field's text; user edits write it, and a host's write shows at once.
    property string text
    property bool valid: true

    // The natural width of the text, the shift the cursor asks for, and the shift applied.
    readonly property real text_width: input.implicitWidth
    property real scroll_x: 0
    readonly property real text_x: Math.min(0, Math.max(root.scroll_x,
                                                        root.inner_width - input.width - 1))
    readonly property real inner_width: Math.max(root.width - 24, 1)

    signal accepted()
    signal edited(string text)

    // Keeps the cursor (at `cursor_x` inside the text input) in view: at the left edge when it
    // left the visible area to the left, 1 px inside the right edge when it left to the right.
    function follow_cursor(cursor_x: real) {
        if (cursor_x + root.scroll_x < 0)
            root.scroll_x = -cursor_x
        else if (cursor_x + root.scroll_x > root.inner_width - 1)
            root.scroll_x = root.inner_width - 1 - cursor_x
    }

    height: 40
    implicitWidth: 0
    implicitHeight: 40
    radius: 8
    border.width: 1
    border.color: !root.valid ? Theme.error_text : input.activeFocus ? Theme.focus : Theme.border
    color: Theme.input_background

    Item {
        x: 12
        y: 0
        width: root.inner_width
        height: 40
        clip: true

        TextInput {
            id: input
            objectName: "line_edit_input"

            // Set by a user edit between its textEdited and its textChanged.
            property bool user_edit: false

            x: root.text_x
            y: 0
            width: Math.max(root.text_width, root.inner_width - 1)
            height: 40
            text: root.text
            autoScroll: false
            font.family: "Inter"
            font.pixelSize: 14
            font.weight: Font.Medium
            font.italic: false
            font.letterSpacing: 0
            color: Theme.text_primary
            selectionColor: Theme.selection
            selectedTextColor: Theme.text_primary
            horizontalAlignment: TextInput.AlignLeft
            verticalAlignment: TextInput.AlignVCenter
            echoMode: TextInput.Normal
            readOnly: false
            selectByMouse: true
            // Reported by the element below, which can also say whether the field is enabled.
            Accessible.ignored: true

            onCursorRectangleChanged: root.follow_cursor(input.cursorRectangle.x)
            onAccepted: root.accepted()
            // Qt reports a user edit with textEdited just before its textChanged; a change by the
            // host, or by the set-value action below, arrives through the binding on root.text;
            // any other change is taken as one made through the field.
            onTextEdited: input.user_edit = true
            onTextChanged: {
                const from_host = !input.user_edit && input.text === root.text
                input.user_edit = false
                if (root.text !== input.text)
                    root.text = input.text
                if (!from_host)
                    root.edited(input.text)
            }
        }
    }

    AccessibleItem {
        objectName: "line_edit_accessible"
        x: 12
        y: 0
        width: root.inner_width
        height: 40
        role: Accessible.EditableText
        active: root.enabled
        value: root.text
        focus_item: input
        // Taken like a user's edit, and only while the field takes input: the text changes, then
        // `edited` reports it (the text input then follows the text as it follows a host's change).
        onValue_set: (value) => {
            if (!root.enabled)
                return
            root.text = value
            root.edited(value)
        }
        Accessible.role: Accessible.EditableText
    }
}
