import QtQuick
import QtQuick.Window
import Zorv.Globals
import Zorv.Views

// The popup window of a Select: transparent, frameless, 16 px larger than its frame on every side
// (the room of the shadow), with a key area at its centre, the frame's shadow, the frame and the
// frame's column: the empty-list text while there are no entries, else the slot of the list.
// Everything is read from the Select; it acts only through the Select's functions and state.
Window {
    id: root

    required property Select select

    // Harmless values once the Select is gone.
    readonly property bool alive: root.select !== null
    readonly property real box_width: root.alive ? root.select.width : 232
    readonly property real frame_height: root.alive ? root.select.popup_height : 0
    readonly property bool upward: root.alive && root.select.opens_upward
    readonly property int entries: root.alive ? root.select.count : 0
    readonly property string empty_text: root.alive ? root.select.empty_text : ""
    // Where the popup goes relative to the box's top-left corner.
    readonly property real offset_y: root.upward ? -(root.frame_height + 20) : 28

    // Gives the keyboard to the key area (ignored while that is not enabled).
    function focus_popup() {
        if (!key_area.enabled)
            return
        root.requestActivate()
        key_area.forceActiveFocus()
    }

    function key_pressed(event) {
        event.accepted = false
        const s = root.select
        if (!root.alive || !s.enabled || !s.allowed())
            return
        if (s.key_shows_focus(event))
            s.focus_by_keyboard = true
        const t = KeyText.of(event.key, event.modifiers, event.text)
        if (t === KeyText.up_arrow) {
            s.move_selection(-1)
            event.accepted = true
        } else if (t === KeyText.down_arrow) {
            s.move_selection(1)
            event.accepted = true
        } else if (t === KeyText.newline || t === KeyText.escape) {
            event.accepted = true
            s.close_popup()
            s.refocus_box()
        }
    }

    flags: Qt.Popup | Qt.FramelessWindowHint
           | (root.alive && root.select.login ? Qt.WindowDoesNotAcceptFocus : 0)
    color: "transparent"
    width: root.box_width + 32
    height: root.frame_height + 32

    onVisibleChanged: {
        if (!root.alive)
            return
        if (!root.visible && root.select.popup === root) {
            root.select.popup_id = 0
            root.select.popup = null
        }
        root.select.popup_open = root.visible
    }

    Item {
        id: key_area
        objectName: "select_popup_key_area"
        x: root.width / 2
        y: root.height / 2
        width: 0
        height: 0
        enabled: root.alive && root.select.enabled && !root.select.login
        focus: true
        Keys.onPressed: (event) => root.key_pressed(event)
    }

    BoxShadow {
        objectName: "select_popup_shadow"
        x: 16
        y: 16
        width: root.box_width
        height: root.frame_height
        radius: 8
        offset_x: 0
        offset_y: 4
        blur: 12
        color: Theme.shadow
    }

    Rectangle {
        id: frame
        objectName: "select_popup_frame"
        x: 16
        y: 16
        width: root.box_width
        height: root.frame_height
        radius: 8
        color: Theme.popup_background
        border.width: 1
        border.color: Theme.border_subtle
        clip: true

        Column {
            objectName: "select_popup_column"
            x: 4
            y: 4
            width: root.box_width - 8
            height: Math.max(root.frame_height - 8, 0)
            spacing: 0

            Item {
                objectName: "select_popup_empty_row"
                visible: root.entries === 0 && root.empty_text !== ""
                width: root.box_width - 8
                height: visible ? 40 : 0

                Text {
                    objectName: "select_popup_empty_text"
                    x: 12
                    y: 0
                    width: root.box_width - 32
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

            // Where the list of entries goes.
            Item {
                objectName: "select_popup_list_slot"
                visible: root.entries > 0
                width: root.box_width - 8
                height: visible && root.alive ? root.select.list_height : 0
            }
        }
    }
}
