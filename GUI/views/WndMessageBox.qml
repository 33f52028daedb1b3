import QtQuick
import Zorv.Globals

// The modal message box of a large window, its topmost layer sized to the whole window: a
// dimming overlay and a centred panel with an optional copy row (a detail string and a button
// that copies the whole message), the title, the text, optional diagnostic caption and line, and
// one action button. While shown it takes every key and every pointer event below the title bar.
// The host calls show, close and fade_close; the action button ends in `dismissed`.
Item {
    id: root

    property string title: qsTranslate("WndMessageBox", "Зорвлинк")
    property string text
    property string button_text: qsTranslate("WndMessageBox", "Закрыть")
    property bool button_enabled: true
    // A MessageBoxType value; anything but detailed (1) is plain.
    property int type: MessageBoxType.Plain
    property string detail
    property string diagnostic_caption
    property string diagnostic_text
    property bool shown: false
    property bool fading: false
    // How long the box fades out before it closes.
    property int fade_interval: 150
    // Which button has the keyboard focus: 0 none (the box's own key scope), 1 copy, 2 action.
    property int focused_button: 0

    // The host window's square frame: square overlay corners.
    property bool square_frame: false
    // Reports the hidden copy text to assistive technologies as a read-only text input whose
    // set-value replaces the text (until the next show).
    property bool copy_source_accessible: false
    // Reports the never-drawn measuring copies of the title, the text and the button label as
    // texts named by what they measure (the main window's box).
    property bool measures_accessible: false

    readonly property bool has_copy_row: root.type === MessageBoxType.Detailed || root.diagnostic_text !== ""
    readonly property string copy_text: root.detail + "\n" + root.title + "\n" + root.text
        + (root.diagnostic_text !== "" ? "\n" + root.diagnostic_text : "")
    readonly property real panel_width: Math.min(root.width - 32, 400)
    readonly property real content_width: root.panel_width - 32
    // Whole lines of the title times its natural line height (24.2045 px for Inter 20 px).
    readonly property real title_height: Math.floor(title_measure.lineCount * 24.2045)

    readonly property bool copy_focused: root.focused_button === 1
    readonly property bool action_focused: root.focused_button === 2

    signal dismissed()

    function show(text: string, button_text: string, button_enabled: bool, type: int,
                  detail: string, title: string) {
        root.fading = false
        root.focused_button = 0
        root.title = title
        root.type = type
        root.detail = detail
        root.text = text
        root.diagnostic_text = ""
        root.diagnostic_caption = ""
        root.button_text = button_text
        root.button_enabled = button_enabled
        copy_source.text = Qt.binding(() => root.copy_text)
        root.shown = true
        box_keys.forceActiveFocus(Qt.OtherFocusReason)
    }

    function close() {
        root.fading = false
        root.shown = false
        box_keys.focus = false
        root.focused_button = 0
    }

    function dismiss() {
        if (!root.button_enabled)
            return
        root.close()
        root.dismissed()
    }

    function fade_close() {
        if (!root.shown || root.fading)
            return
        root.fading = true
    }

    function copy() {
        copy_source.selectAll()
        copy_source.copy()
    }

    // Tab without Shift from the box's own key scope.
    function tab_forward() {
        if (root.has_copy_row)
            root.focused_button = 1
        else if (root.button_enabled)
            root.focused_button = 2
    }

    visible: root.shown
    opacity: root.fading ? 0 : 1

    // The focus follows changes of focused_button only.
    onCopy_focusedChanged: {
        if (root.copy_focused)
            copy_keys.forceActiveFocus(Qt.OtherFocusReason)
        else
            copy_keys.focus = false
    }
    onAction_focusedChanged: {
        if (root.action_focused)
            action_keys.forceActiveFocus(Qt.OtherFocusReason)
        else
            action_keys.focus = false
    }

    Behavior on opacity {
        NumberAnimation {
            duration: 150
            easing.type: Easing.Linear
        }
    }

    // Runs exactly while the box fades; its tick closes the box, which ends the fade and so
    // stops it. A new interval restarts it, the same one leaves it alone.
    Timer {
        objectName: "message_fade_timer"
        interval: root.fade_interval
        repeat: true
        running: root.fading
        onTriggered: root.close()
    }

    Rectangle {
        objectName: "message_overlay"
        width: root.width
        height: root.height
        color: Theme.overlay
        border.width: 0
        radius: root.square_frame ? 0 : 12
    }

    // The box's key scope: every key pressed or released while the box (or one of its buttons)
    // has the focus ends here.
    Item {
        id: box_keys
        objectName: "message_keys"
        width: root.width
        height: root.height
        activeFocusOnTab: true

        Keys.onPressed: (event) => {
            event.accepted = true
            const key = KeyText.of(event.key, event.modifiers, event.text)
            const shift = (event.modifiers & Qt.ShiftModifier) !== 0
            if (key === KeyText.tab && !shift) {
                root.tab_forward()
            } else if (key === KeyText.backtab || key === KeyText.tab) {
                if (root.button_enabled)
                    root.focused_button = 2
                else
                    root.tab_forward()
            } else if (key === KeyText.newline || key === KeyText.escape) {
                root.dismiss()
            }
        }
        Keys.onReleased: (event) => { event.accepted = true }

        // Below the title bar: takes clicks, hover and the wheel, so nothing under the box reacts.
        MouseArea {
            objectName: "message_overlay_area"
            x: 0
            y: 32
            width: root.width
            height: Math.max(root.height - 32, 0)
            hoverEnabled: true
            acceptedButtons: Qt.AllButtons
            cursorShape: Qt.ArrowCursor
            onClicked: box_keys.forceActiveFocus(Qt.MouseFocusReason)
            onWheel: (wheel) => { wheel.accepted = true }
        }

        // Holds the copy text, so that it can be selected and copied to the clipboard.
        TextInput {
            id: copy_source
            objectName: "message_copy_source"
            visible: false
            readOnly: true
            text: root.copy_text
        }

        // qmllint disable unqualified
        // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
        Loader {
            objectName: "message_copy_source_accessible"
            active: root.copy_source_accessible

            sourceComponent: AccessibleItem {
                role: Accessible.EditableText
                value: copy_source.text
                read_only: true
                onValue_set: (value) => {
                    copy_source.text = value
                    copy_source.textEdited()
                }
                Accessible.role: Accessible.EditableText
            }
        }
        // qmllint enable unqualified

        Rectangle {
            id: panel
            objectName: "message_panel"
            width: root.panel_width
            height: column.implicitHeight + 32
            x: (root.width - root.panel_width) / 2
            y: (root.height - panel.height) / 2
            radius: 12
            border.width: 0
            color: Theme.window_background

            Column {
                id: column
                x: 16
                y: 16
                width: root.content_width
                spacing: 0

                Item {
                    objectName: "message_copy_row"
                    width: root.content_width
                    height: 36
                    visible: root.has_copy_row

                    Text {
                        objectName: "message_detail"
                        x: 0
                        width: Math.max(copy_button.x - 12, 0)
                        height: 24
                        text: root.detail
                        textFormat: Text.PlainText
                        font.family: "Inter"
                        font.pixelSize: 12
                        font.weight: Font.Normal
                        color: Theme.text_secondary
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.NoWrap
                        clip: true
                        Accessible.role: Accessible.StaticText
                        Accessible.name: root.detail
                    }

                    Item {
                        id: copy_button
                        objectName: "message_copy_button"
                        width: 12 + 16 + 8 + copy_label.implicitWidth + 12
                        height: 24
                        x: root.content_width - copy_button.width

                        readonly property color face_color: copy_area.containsMouse
                            ? Theme.text_primary : Theme.text_secondary

                        AccessibleItem {
                            objectName: "message_copy_accessible"
                            anchors.fill: parent
                            role: Accessible.Button
                            name: copy_label.text
                            focus_item: copy_keys
                            onActivated: root.copy()
                            Accessible.role: Accessible.Button
                        }

                        Text {
                            objectName: "message_copy_glyph"
                            x: 12
                            width: 16
                            height: 24
                            text: "\ue80e"
                            font.family: "AppIcons"
                            font.pixelSize: 16
                            color: copy_button.face_color
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            Accessible.role: Accessible.StaticText
                            Accessible.name: "\ue80e"
                        }

                        Text {
                            id: copy_label
                            objectName: "message_copy_label"
                            x: 36
                            height: 24
                            text: qsTranslate("WndMessageBox", "Скопировать")
                            font.family: "Inter"
                            font.pixelSize: 12
                            font.weight: Font.Normal
                            font.letterSpacing: -0.24
                            color: copy_button.face_color
                            verticalAlignment: Text.AlignVCenter
                            wrapMode: Text.NoWrap
                            Accessible.role: Accessible.StaticText
                            Accessible.name: copy_label.text
                        }

                        MouseArea {
                            id: copy_area
                            objectName: "message_copy_area"
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onClicked: root.copy()
                        }

                        Rectangle {
                            objectName: "message_copy_focus"
                            anchors.fill: parent
                            color: "transparent"
                            border.width: 2
                            border.color: Theme.focus
                            radius: 4
                            visible: copy_keys.activeFocus
                        }

                        DialogKeyboard {
                            id: copy_keys
                            objectName: "message_copy_keys"
                            x: copy_button.width / 2
                            height: 24
                            onActivate_pressed: root.copy()
                            onEscape_pressed: root.dismiss()
                            onTab_pressed: root.focused_button = root.button_enabled ? 2 : 1
                        }
                    }
                }

                Text {
                    objectName: "message_title"
                    width: root.content_width
                    height: root.title_height
                    text: root.title
                    textFormat: Text.PlainText
                    font.family: "Inter"
                    font.pixelSize: 20
                    font.weight: Font.DemiBold
                    color: Theme.text_primary
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignTop
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.title
                }

                Item {
                    width: 1
                    height: 12
                }

                Text {
                    objectName: "message_text"
                    width: root.content_width
                    height: text_measure.implicitHeight
                    text: root.text
                    textFormat: Text.PlainText
                    font.family: "Inter"
                    font.pixelSize: 12
                    font.weight: Font.Normal
                    color: Theme.text_secondary
                    // 16 px a line: Qt sets Inter 12 px in whole-pixel metrics, so the factor made
                    // for Inter's design metrics would give 16.5 px lines.
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 16
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignTop
                    wrapMode: Text.WordWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.text
                }

                // qmllint disable unqualified
                // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
                Loader {
                    objectName: "message_diagnostic_caption"
                    active: root.diagnostic_caption !== ""
                    width: root.content_width
                    // A loader keeps the size of what it held; gone, it takes no room.
                    height: active ? implicitHeight : 0

                    sourceComponent: Text {
                        width: root.content_width
                        text: root.diagnostic_caption
                        textFormat: Text.PlainText
                        font.family: "Inter"
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        color: Theme.text_primary
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignTop
                        wrapMode: Text.NoWrap
                        clip: true
                        Accessible.role: Accessible.StaticText
                        Accessible.name: root.diagnostic_caption
                    }
                }

                Loader {
                    objectName: "message_diagnostic_line"
                    active: root.diagnostic_text !== ""
                    width: root.content_width
                    height: active ? 20 : 0

                    sourceComponent: Item {
                        width: root.content_width
                        height: 20

                        TextScrolled {
                            objectName: "message_diagnostic_text"
                            width: root.content_width
                            height: 20
                            text: root.diagnostic_text
                            scroll_enabled: line_area.containsMouse
                        }

                        MouseArea {
                            id: line_area
                            objectName: "message_diagnostic_area"
                            anchors.fill: parent
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                        }
                    }
                }
                // qmllint enable unqualified

                Item {
                    width: 1
                    height: 20
                }

                Rectangle {
                    id: action_button
                    objectName: "message_action_button"
                    width: root.content_width
                    height: 40
                    radius: 8
                    border.width: 0
                    enabled: root.button_enabled
                    color: {
                        if (!root.button_enabled)
                            return Theme.primary_disabled
                        if (action_area.pressed)
                            return Theme.primary_pressed
                        if (action_area.containsMouse)
                            return Theme.primary_hover
                        return Theme.primary
                    }

                    AccessibleItem {
                        objectName: "message_action_accessible"
                        anchors.fill: parent
                        role: Accessible.Button
                        name: root.button_text
                        active: root.button_enabled
                        focus_item: action_keys
                        onActivated: root.dismiss()
                        Accessible.role: Accessible.Button
                    }

                    Text {
                        objectName: "message_action_caption"
                        x: 16
                        y: 10
                        width: Math.max(root.content_width - 32, 0)
                        height: 20
                        text: root.button_text
                        textFormat: Text.PlainText
                        font.family: "Inter"
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        font.letterSpacing: -0.28
                        color: root.button_enabled ? Theme.text_on_accent
                                                   : Theme.primary_disabled_text
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        elide: Text.ElideRight
                        wrapMode: Text.NoWrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: root.button_text
                    }

                    MouseArea {
                        id: action_area
                        objectName: "message_action_area"
                        anchors.fill: parent
                        hoverEnabled: true
                        cursorShape: root.button_enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onClicked: root.dismiss()
                    }

                    Rectangle {
                        objectName: "message_action_focus"
                        anchors.fill: parent
                        color: "transparent"
                        border.width: 2
                        border.color: Theme.text_primary
                        radius: 8
                        visible: action_keys.activeFocus && root.button_enabled
                    }

                    DialogKeyboard {
                        id: action_keys
                        objectName: "message_action_keys"
                        x: action_button.width / 2
                        height: 40
                        onActivate_pressed: root.dismiss()
                        onEscape_pressed: root.dismiss()
                        onTab_pressed: root.focused_button = root.has_copy_row ? 1 : 2
                    }
                }
            }
        }
    }

    // Invisible copies that give the wrapped title and text their natural sizes, and the
    // button label's natural width.
    Item {
        visible: false
        width: root.content_width

        Text {
            id: title_measure
            width: root.content_width
            text: root.title
            textFormat: Text.PlainText
            font.family: "Inter"
            font.pixelSize: 20
            font.weight: Font.DemiBold
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: title_measure.text
            Accessible.ignored: !root.measures_accessible
        }

        Text {
            id: text_measure
            width: root.content_width
            text: root.text
            textFormat: Text.PlainText
            font.family: "Inter"
            font.pixelSize: 12
            font.weight: Font.Normal
            lineHeightMode: Text.FixedHeight
            lineHeight: 16
            wrapMode: Text.WordWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text_measure.text
            Accessible.ignored: !root.measures_accessible
        }

        Text {
            objectName: "message_action_measure"
            text: root.button_text
            textFormat: Text.PlainText
            font.family: "Inter"
            font.pixelSize: 14
            font.weight: Font.Medium
            font.letterSpacing: -0.28
            wrapMode: Text.NoWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: text
            Accessible.ignored: !root.measures_accessible
        }
    }
}
