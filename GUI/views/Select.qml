import QtQuick
import QtQuick.Templates as T
import QtQuick.Window
import Zorv.Globals

// A single-choice dropdown: a 232 x 40 box showing the current entry (or the placeholder while
// nothing is chosen) with a chevron, and a popup window with the entries that opens under or over
// the box. Nothing changes without the host's leave: every action asks `action_allowed` first.
// The entries are outside data (profile names come from certificates) and show as plain text.
//
// The login chooser (`login: true`) takes no keyboard focus, is never dimmed and measures the room
// for its popup against the screen (its host window may be far smaller than the list). What its
// popup holds besides the list follows `login` unless an instance says otherwise: the separator
// and the add row below the list (`add_row_shown`, `extra_height` 76), a remove button on every
// row and no list item for assistive technologies (`removable`, `list_items`), the add button's
// glyph (`add_glyph`), which add texts are acceptable (`accepts_value`) and whether a successful
// add closes the popup (`close_after_add`).
Item {
    id: root

    // Inputs.
    property string label
    property string placeholder
    property string empty_text
    property var model: []
    property int current_index: -1
    property var item_valid: []
    property string add_value
    // The host shows one of its overlays (message box, second-factor or push view, ...).
    property bool overlay_shown: false
    property bool login: false
    // The separator and the add row under the list (live).
    property bool add_row_shown: root.login
    // A remove button on every row (live); a removal needs the select enabled, nothing more.
    property bool removable: root.login
    // Each row a list item for assistive technologies.
    property bool list_items: !root.login
    // The add button's glyph of the "AppIcons" font.
    property string add_glyph: "\ue814"
    // A successful add closes the popup.
    property bool close_after_add: false
    // The box is a combobox for assistive technologies (the login chooser's never is); without it
    // the box exposes nothing, the value text stays a text element.
    property bool combobox_accessible: true
    // The chevron is an image for assistive technologies (the settings window's boxes).
    property bool chevron_accessible: false
    // The scroll position of a view the box moves in: the box's place in the window follows it.
    property real scroll_position: 0
    // A line under the add row's field: why its text was refused, or a word on the last add.
    property string add_reason
    // The host is still deciding on the submitted text: the add row waits, the text stays, and
    // it is cleared when the host is done unless the host refused it.
    property bool add_pending: false
    // Fixed height below the list in the popup: the separator and the add row (with its line).
    property real extra_height: root.add_row_shown ? 76 + (root.add_reason !== "" ? 20 : 0) : 0

    // Hooks with results, supplied by the instance as functions (called through `allowed()` and
    // `filtered()`).
    property var action_allowed: function() { return true }
    property var filter_value: function(text) { return text }
    // Whether an add text may be submitted; a refused text marks the add field invalid.
    property var accepts_value: function(text) { return true }

    // (A hook is a function held in a property; qmllint cannot tell.)
    // qmllint disable
    function allowed(): bool {
        return root.action_allowed()
    }
    function filtered(text: string): string {
        return root.filter_value(text)
    }
    function accepted(text: string): bool {
        return root.accepts_value(text)
    }
    // qmllint enable

    // Derived values and state.
    readonly property int count: root.model ? root.model.length : 0
    readonly property string current_value: root.current_index >= 0
                                            && root.current_index < root.count
                                            ? root.model[root.current_index] : ""
    readonly property bool current_valid: {
        const valid = root.item_valid || []
        if (valid.length === 0 || root.current_index < 0 || root.current_index >= valid.length)
            return true
        return valid[root.current_index] === true
    }
    readonly property bool add_value_valid: root.accepted(root.add_value)
    property bool popup_open: false
    property bool focus_by_keyboard: false
    readonly property bool focus_ring_visible: root.enabled && key_area.activeFocus
                                               && root.focus_by_keyboard
    // The box's top-left corner in window coordinates.
    readonly property point anchor_position: {
        root.x; root.y; root.Window.height; root.parent; root.scroll_position   // follow moves
        return root.mapToItem(null, 0, 0)
    }
    // The area the popup must stay in: the window, or for the login chooser the screen's
    // available area, whose height and the box's y inside it are used instead.
    readonly property rect measure_area: {
        root.anchor_position; root.Window.window ? root.Window.window.y : 0
        return root.login ? PopupWindows.available_area(root) : Qt.rect(0, 0, 0, root.Window.height)
    }
    readonly property real measure_y: {
        if (!root.login)
            return root.anchor_position.y
        root.anchor_position; root.Window.window ? root.Window.window.y : 0   // follow moves
        return root.mapToGlobal(0, 0).y - root.measure_area.y
    }
    readonly property var geometry: SelectGeometryRule.of(root.measure_area.height, root.measure_y,
                                                          root.count, root.empty_text !== "",
                                                          root.extra_height)
    readonly property real space_below: root.geometry.space_below
    readonly property real content_height: root.geometry.content_height
    readonly property bool opens_upward: root.geometry.opens_upward
    readonly property real popup_height: root.geometry.popup_height
    readonly property real list_height: root.geometry.list_height

    // The popup's identifier (0: none) and the popup itself while it exists.
    property int popup_id: 0
    property Window popup: null
    readonly property real popup_offset_y: root.opens_upward ? -(root.popup_height + 20) : 28

    signal selected(string value)
    signal value_added(string value)
    signal value_removed(int index, string value)
    // The user changed the add row's text.
    signal add_edited()

    function open_popup() {
        if ((!root.login && !root.enabled) || !root.allowed())
            return
        if (!root.login)
            key_area.forceActiveFocus(Qt.OtherFocusReason)
        root.close_popup()
        const host = root.Window.window
        const popup = popup_component.createObject(null, { transientParent: host })
        if (!popup)
            return
        root.popup = popup
        root.popup_id = PopupWindows.show(popup, root, -16, root.popup_offset_y)
        if (root.login) {
            // The login popup takes no keyboard: the window that had it keeps it.
            if (host)
                host.requestActivate()
        }
    }

    function close_popup() {
        if (root.popup_id !== 0)
            PopupWindows.close(root.popup_id)
        root.popup_id = 0
        root.popup = null
        root.popup_open = false
    }

    // Gives the keyboard back to the box after the popup closed by a key.
    function refocus_box() {
        const host = root.Window.window
        if (host)
            host.requestActivate()
        key_area.forceActiveFocus(Qt.OtherFocusReason)
    }

    function choose(index) {
        if ((!root.login && !root.enabled) || !root.allowed())
            return
        if (index < 0 || index >= root.count)
            return
        root.current_index = index
        root.selected(root.model[index])
    }

    function move_selection(delta) {
        if (root.count === 0)
            return
        let target = Math.min(root.current_index + delta, root.count - 1)
        if (target <= 0)
            target = 0
        if (target !== root.current_index)
            root.choose(target)
    }

    function submit_add_value() {
        if ((!root.login && !root.enabled) || !root.add_value_valid || root.add_value === ""
                || root.add_pending)
            return
        const value = root.add_value
        root.value_added(value)
        // A host that refused the text, or decides later, leaves it in the field.
        if (root.add_pending || !root.add_value_valid)
            return
        root.add_value = ""
        if (root.close_after_add)
            root.close_popup()
    }

    // A click on the row of entry `index`: chosen, reported, then the popup closes.
    function click_row(index: int) {
        if ((!root.login && !root.enabled) || !root.allowed())
            return
        root.focus_by_keyboard = false
        root.choose(index)
        root.close_popup()
    }

    // The remove button of the row of entry `index`: the host decides; the popup stays.
    function remove_row(index: int, value: string) {
        if (!root.login && !root.enabled)
            return
        root.value_removed(index, value)
    }

    function key_shows_focus(event) {
        return KeyText.shows_focus(event.key, event.modifiers, event.text)
    }

    function box_key_pressed(event) {
        event.accepted = false
        if (!root.enabled || !root.allowed())
            return
        if (root.key_shows_focus(event))
            root.focus_by_keyboard = true
        const t = KeyText.of(event.key, event.modifiers, event.text)
        if (t === KeyText.up_arrow) {
            root.move_selection(-1)
            event.accepted = true
        } else if (t === KeyText.down_arrow) {
            root.move_selection(1)
            event.accepted = true
        } else if (t === KeyText.newline || t === KeyText.space) {
            if (root.count > 0)
                root.open_popup()
            event.accepted = true
        }
    }

    function expand() {
        if (root.count > 0)
            root.open_popup()
    }

    implicitWidth: 232
    implicitHeight: 40
    width: 232
    height: 40
    opacity: root.login || root.enabled || !root.overlay_shown ? 1 : 0.5
    // One layer, so the dimmed box fades as a whole (its ring and border do not add up). The
    // software scene graph of this Qt draws no layer at a scale other than 1 and does not redraw
    // one whose content changes colour: there each element fades on its own, which looks the
    // same for the box's few, mostly separate lines.
    layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software

    onEnabledChanged: {
        if (!root.enabled && !root.login)
            root.close_popup()
    }
    onAdd_pendingChanged: {
        if (!root.add_pending && root.add_value_valid)
            root.add_value = ""
    }
    // A popup never outlives its Select.
    Component.onDestruction: root.close_popup()
    onOpens_upwardChanged: root.follow_popup()
    onPopup_heightChanged: root.follow_popup()

    function follow_popup() {
        if (root.popup_id !== 0 && root.popup)
            PopupWindows.move(root.popup_id, -16, root.popup_offset_y)
    }

    Rectangle {
        id: box
        objectName: "select_box"
        width: root.width
        height: 40
        radius: 8
        color: "transparent"
        border.width: 1
        border.color: !root.current_valid ? Theme.border_error
                                          : root.popup_open ? Theme.focus : Theme.border

        // What assistive technologies read of the box: its label, the current entry, whether it
        // is enabled, has entries to open and is open, and the keyboard focus of its key area;
        // its expand action opens the list. The login chooser and the settings boxes report
        // nothing.
        AccessibleItem {
            objectName: "select_box_accessible"
            width: root.width
            height: 40
            role: Accessible.ComboBox
            Accessible.role: root.login || !root.combobox_accessible ? Accessible.NoRole
                                                                     : Accessible.ComboBox
            Accessible.ignored: root.login || !root.combobox_accessible
            name: root.label
            value: root.current_value
            active: root.enabled
            expandable: root.count > 0
            expanded: root.popup_open
            focus_item: root.login || !root.combobox_accessible ? null : key_area
            onActivated: root.expand()
        }

        // Plain Items have no focus reason in this Qt: a template Control of no size does.
        T.Control {
            id: key_area
            objectName: "select_key_area"
            x: root.width / 2
            y: 20
            width: 0
            height: 0
            enabled: root.enabled && !root.login
            focusPolicy: root.login ? Qt.NoFocus : Qt.StrongFocus
            activeFocusOnTab: !root.login
            // The box's element above speaks for it.
            Accessible.ignored: true

            onActiveFocusChanged: {
                if (key_area.activeFocus && (key_area.focusReason === Qt.TabFocusReason
                                             || key_area.focusReason === Qt.BacktabFocusReason))
                    root.focus_by_keyboard = true
            }
            Keys.onPressed: (event) => root.box_key_pressed(event)
        }

        Text {
            objectName: "select_value"
            x: 12
            y: 0
            width: root.width - 52
            height: 40
            text: root.current_index === -1 ? root.placeholder : root.current_value
            textFormat: Text.PlainText
            font.family: Theme.font_family
            font.pixelSize: 14
            font.weight: Font.Medium
            font.letterSpacing: -0.28
            lineHeight: 1
            verticalAlignment: Text.AlignVCenter
            horizontalAlignment: Text.AlignLeft
            wrapMode: Text.NoWrap
            elide: Text.ElideRight
            color: root.current_valid ? Theme.text_primary : Theme.text_error
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        FigmaImage {
            objectName: "select_chevron"
            x: root.width - 32
            y: 10
            width: 20
            height: 20
            source_1x: root.popup_open ? "" : "qrc:/zorv/chevron-down-1x.png"
            source_2x: root.popup_open ? "" : "qrc:/zorv/chevron-down-2x.png"
            source: root.popup_open ? "qrc:/zorv/chevron-up.svg" : "qrc:/zorv/chevron-down.svg"
            colorize: Theme.chevron
            Accessible.ignored: !root.chevron_accessible
        }

        MouseArea {
            objectName: "select_area"
            anchors.fill: parent
            enabled: root.enabled || root.login
            cursorShape: root.enabled || root.login ? Qt.PointingHandCursor : Qt.ArrowCursor
            onClicked: {
                root.focus_by_keyboard = false
                root.open_popup()
            }
        }

        Item {
            objectName: "select_focus_ring_clip"
            width: 0
            height: 0
            clip: !root.focus_ring_visible || root.login

            Rectangle {
                objectName: "select_focus_ring"
                width: root.width
                height: 40
                radius: 8
                color: "transparent"
                border.width: 2
                border.color: Theme.text_primary
            }
        }
    }

    // The popup window: transparent, frameless, 16 px larger than its frame on every side (the
    // room of the shadow; cut to the frame where nothing blends translucent windows), with a key area at its centre, the frame's shadow, the frame and the
    // frame's column: the empty-list text while there are no entries, else the list, and in the
    // login chooser the separator and the add row below.
    // It reads everything from the Select and acts only through its functions and state.
    // qmllint disable unqualified
    // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
    Component {
        id: popup_component

        Window {
            id: popup

            // Gives the keyboard to the key area (ignored while that is not enabled).
            function focus_popup() {
                if (!popup_keys.enabled)
                    return
                popup.requestActivate()
                popup_keys.forceActiveFocus()
            }

            // The login popup opens without the keyboard; its add row's field asks for it.
            function take_keyboard() {
                popup.flags = popup.flags & ~Qt.WindowDoesNotAcceptFocus
                popup.requestActivate()
            }

            function key_pressed(event) {
                event.accepted = false
                if (!root.enabled || !root.allowed())
                    return
                if (root.key_shows_focus(event))
                    root.focus_by_keyboard = true
                const t = KeyText.of(event.key, event.modifiers, event.text)
                if (t === KeyText.up_arrow) {
                    root.move_selection(-1)
                    event.accepted = true
                } else if (t === KeyText.down_arrow) {
                    root.move_selection(1)
                    event.accepted = true
                } else if (t === KeyText.newline || t === KeyText.escape) {
                    event.accepted = true
                    root.close_popup()
                    root.refocus_box()
                }
            }

            flags: Qt.Popup | Qt.FramelessWindowHint
                   | (root.login ? Qt.WindowDoesNotAcceptFocus : 0)
            color: "transparent"
            width: root.width + 32
            height: root.popup_height + 32

            // Without a compositing manager nothing blends the shadow's translucent margin, which
            // would show black: the window is cut to the frame, has no shadow, and the frame's
            // rounded edge is drawn over the colour of the window it opens over.
            WindowShape {
                item: popup_frame
                radius: 8
                active: !Compositing.active
            }

            onVisibleChanged: {
                if (!popup.visible && root.popup === popup) {
                    root.popup_id = 0
                    root.popup = null
                }
                root.popup_open = popup.visible
                if (popup.visible && !root.login)
                    popup.focus_popup()
            }

            Item {
                id: popup_keys
                objectName: "select_popup_key_area"
                x: popup.width / 2
                y: popup.height / 2
                width: 0
                height: 0
                enabled: root.enabled && !root.login
                focus: true
                Keys.onPressed: (event) => popup.key_pressed(event)
            }

            Rectangle {
                objectName: "select_popup_backdrop"
                visible: !Compositing.active
                x: 16
                y: 16
                width: root.width
                height: root.popup_height
                color: Theme.window_background
            }

            BoxShadow {
                objectName: "select_popup_shadow"
                visible: Compositing.active
                x: 16
                y: 16
                width: root.width
                height: root.popup_height
                radius: 8
                offset_x: 0
                offset_y: 4
                blur: 12
                color: Theme.shadow
            }

            Rectangle {
                id: popup_frame
                objectName: "select_popup_frame"
                x: 16
                y: 16
                width: root.width
                height: root.popup_height
                radius: 8
                color: Theme.popup_background
                border.width: 1
                border.color: Theme.border_subtle
                clip: true

                Column {
                    objectName: "select_popup_column"
                    x: 4
                    y: 4
                    width: root.width - 8
                    height: Math.max(root.popup_height - 8, 0)
                    spacing: 0

                    Item {
                        objectName: "select_popup_empty_row"
                        visible: root.count === 0 && root.empty_text !== ""
                        width: root.width - 8
                        height: visible ? 40 : 0

                        Text {
                            objectName: "select_popup_empty_text"
                            x: 12
                            y: 0
                            width: root.width - 32
                            height: 40
                            text: root.empty_text
                            textFormat: Text.PlainText
                            font.family: Theme.font_family
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            lineHeight: 1
                            verticalAlignment: Text.AlignVCenter
                            wrapMode: Text.NoWrap
                            elide: Text.ElideRight
                            color: Theme.text_secondary
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }
                    }

                    // The list, the separator and the add row exist only while shown: each
                    // opening and each first entry starts a new list at the top.
                    Loader {
                        objectName: "select_popup_list_slot"
                        active: root.count > 0
                        width: root.width - 8
                        height: active ? root.list_height : 0

                        sourceComponent: SelectList {
                            objectName: "select_list"
                            width: root.width - 8
                            model: root.model
                            list_height: root.list_height
                            current_index: root.current_index
                            rows_enabled: root.login || root.enabled
                            item_valid: root.item_valid
                            removable: root.removable
                            list_items: root.list_items
                            onRow_clicked: (index) => root.click_row(index)
                            onRow_removed: (index, value) => root.remove_row(index, value)
                        }
                    }

                    Loader {
                        objectName: "select_popup_separator_slot"
                        active: root.add_row_shown
                        width: root.width - 8
                        height: active ? 12 : 0

                        sourceComponent: Item {
                            objectName: "select_separator"
                            width: root.width - 8
                            height: 12

                            Rectangle {
                                objectName: "select_separator_line"
                                x: 0
                                y: 11
                                width: root.width - 8
                                height: 1
                                border.width: 0
                                color: Theme.separator
                            }
                        }
                    }

                    Loader {
                        objectName: "select_popup_add_slot"
                        active: root.add_row_shown
                        width: root.width - 8
                        height: active ? root.extra_height - 12 : 0

                        sourceComponent: SelectAddRow {
                            objectName: "select_add_row"
                            width: root.width - 8
                            enabled: root.login || root.enabled
                            value: root.add_value
                            valid: root.add_value_valid
                            reason: root.add_reason
                            pending: root.add_pending
                            glyph: root.add_glyph
                            onEdited: (text) => {
                                root.add_value = root.filtered(text)
                                root.add_edited()
                            }
                            onSubmitted: root.submit_add_value()
                            onKeyboard_wanted: popup.take_keyboard()
                        }
                    }
                }
            }
        }
    }
    // qmllint enable unqualified
}
