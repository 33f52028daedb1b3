import QtQuick
import Zorv.Globals

// The list of a chooser's popup: one row per entry, every row built, in a scroll area that
// never leaves its range (0 at the top, −scroll_range at the bottom) and never scrolls by itself,
// and a slim scrollbar of its own at the right edge while the rows do not fit. With more than six
// entries the rows are 16 narrower and centred, so the scrollbar has room; a list squeezed
// shorter than its rows shows the scrollbar over full-width rows. The arithmetic is
// SelectScrollRule's. The list reports clicks and removals to its chooser and does nothing else.
Item {
    id: list

    // The entries (outside data: shown as plain text), the chooser's current entry, its
    // enabled state and the entries marked invalid.
    property var model: []
    property real list_height: 0
    property int current_index: -1
    property bool rows_enabled: true
    property var item_valid: []
    // A remove button on every row.
    property bool removable: false
    // Each row a list item for assistive technologies.
    property bool list_items: !list.removable

    readonly property int count: list.model ? list.model.length : 0
    readonly property real row_width: list.count > 6 ? list.width - 16 : list.width
    // The scroll position p: how far the content moved up, as a negative number.
    readonly property real position: -scroll_area.contentY
    readonly property var scroll: SelectScrollRule.of(list.count, list.list_height, list.position)
    // Apart from the position, so that clamping the position is no loop.
    readonly property real scroll_range: SelectScrollRule.range(list.count, list.list_height)
    readonly property real thumb_length: list.scroll.thumb_length
    readonly property real thumb_travel: list.scroll.thumb_travel
    readonly property real thumb_y: list.scroll.thumb_y
    // Where inside the thumb the last press took hold of it.
    property real grab_y: 0

    signal row_clicked(int index)
    signal row_removed(int index, string value)

    function set_position(position: real) {
        if (position !== list.position)
            scroll_area.contentY = -position
    }

    // Puts the thumb under the pointer in the scrollbar, held where the press took it.
    function scroll_to_pointer() {
        list.set_position(SelectScrollRule.to_pointer(drag.mouseY, list.grab_y, list.thumb_travel,
                                                      list.scroll_range, list.position))
    }

    function entry(index: int): string {
        return index >= 0 && index < list.count ? String(list.model[index]) : ""
    }

    function entry_valid(index: int): bool {
        const valid = list.item_valid || []
        return index < valid.length ? valid[index] === true : true
    }

    // The list never shows empty space below its last row.
    onScroll_rangeChanged: list.set_position(SelectScrollRule.clamp(list.position,
                                                                    list.scroll_range))

    implicitHeight: list.list_height
    height: list.list_height

    Flickable {
        id: scroll_area
        objectName: "select_list_scroll_area"
        x: (list.width - list.row_width) / 2
        y: 0
        width: list.row_width
        height: list.list_height
        contentWidth: list.row_width
        contentHeight: 40 * list.count
        flickableDirection: Flickable.VerticalFlick
        boundsBehavior: Flickable.StopAtBounds
        boundsMovement: Flickable.StopAtBounds
        clip: true

        // Row i at 40 i, every row 40 high, no spacing.
        Item {
            objectName: "select_list_rows"
            x: 0
            y: 0
            width: list.row_width
            height: 40 * list.count

            // qmllint disable unqualified
            // (Qt 6.4's qmllint does not see the document's ids inside a delegate.)
            Repeater {
                model: list.count

                SelectItem {
                    id: row

                    required index

                    objectName: "select_list_row"
                    y: 40 * row.index
                    width: list.row_width
                    height: 40
                    text: list.entry(row.index)
                    item_count: list.count
                    selected: row.index === list.current_index
                    enabled: list.rows_enabled
                    valid: list.entry_valid(row.index)
                    accessible_item: list.list_items
                    button_visible: list.removable
                    button_glyph: list.removable ? "\ue811" : ""
                    onClicked: list.row_clicked(row.index)
                    onButton_clicked: list.row_removed(row.index, row.text)
                }
            }
            // qmllint enable unqualified
        }
    }

    // The scrollbar: a track with its thumb, and the pointer area `drag` over the whole strip.
    Item {
        objectName: "select_list_scrollbar"
        x: list.width - 14
        y: 0
        width: 14
        height: list.list_height
        visible: list.scroll_range > 0

        Rectangle {
            objectName: "select_list_track"
            x: 4
            y: 4
            width: 6
            height: list.scroll.track
            radius: 3
            border.width: 0
            color: Theme.border_subtle

            Rectangle {
                objectName: "select_list_thumb"
                x: 0
                y: list.thumb_y
                width: 6
                height: list.thumb_length
                radius: 3
                border.width: 0
                color: drag.pressed ? Theme.focus : drag.containsMouse ? Theme.text_secondary
                                                                      : Theme.border

                Behavior on color {
                    ColorAnimation {
                        duration: 120
                        easing.type: Easing.Linear
                    }
                }
            }
        }

        MouseArea {
            id: drag
            objectName: "select_list_drag"
            anchors.fill: parent
            hoverEnabled: true
            acceptedButtons: Qt.LeftButton
            cursorShape: Qt.PointingHandCursor

            onPressed: (mouse) => {
                list.grab_y = SelectScrollRule.grab(mouse.y, list.thumb_y, list.thumb_length)
                list.scroll_to_pointer()
            }
            // A held button keeps dragging wherever the pointer goes.
            onPositionChanged: {
                if (drag.pressed)
                    list.scroll_to_pointer()
            }
            // The delta as it comes, in pixels, moving the content the way the scroll area does.
            onWheel: (wheel) => {
                const dy = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y : wheel.angleDelta.y / 8
                if (!SelectScrollRule.takes_wheel(dy)) {
                    wheel.accepted = false
                    return
                }
                list.set_position(SelectScrollRule.clamp(list.position + dy, list.scroll_range))
                wheel.accepted = true
            }
        }
    }
}
