import QtQuick
import QtQuick.Shapes
import Zorv.Globals

// The satisfaction rating: five stars, an optional comment and a button that submits them; while
// the host sends the rating it shows a busy state, a failure as an error line, and success as a
// thank-you picture. The close button and Escape dismiss it. The host calls start, stop and
// focus_input, sets `busy`, `error` and `accepted`, handles `submitted` and `rejected`, sets the
// width and position and reads the height (302, 326 with an error, 220 once accepted).
//
// A host usually answers `submitted` by setting `busy` or `accepted` at once, which changes or
// removes the very button whose click is still running. While the click runs the view therefore
// keeps showing the state it had; what the host set shows as soon as the click has returned.
Item {
    id: root

    property bool accepted: false
    property bool busy: false
    property string error
    property int rating: 5
    property int hovered_stars: 0

    // The state the elements show: the host's, except while a submit click runs (see above).
    property bool click_running: false
    property bool held_accepted: false
    property bool held_busy: false
    readonly property bool shown_accepted: root.click_running ? root.held_accepted : root.accepted
    readonly property bool shown_busy: root.click_running ? root.held_busy : root.busy
    readonly property bool has_error: root.error.length > 0
    readonly property bool submit_enabled: !root.shown_busy && root.rating > 0

    signal submitted(rating: int, comment: string)
    signal rejected()

    function start() {
        root.rating = 5
        root.hovered_stars = 0
        root.accepted = false
        root.busy = false
        root.error = ""
        comment_input.text = ""
        key_handler.forceActiveFocus()
    }

    function stop() {
        key_handler.focus = false
        comment_input.focus = false
    }

    function focus_input() {
        key_handler.forceActiveFocus()
    }

    function reject() {
        if (!root.busy)
            root.rejected()
    }

    function submit() {
        if (!root.submit_enabled)
            return
        root.held_accepted = root.shown_accepted
        root.held_busy = root.shown_busy
        root.click_running = true
        root.submitted(root.rating, comment_input.text)
        DeferredCall.later(root, "end_click")
    }

    function end_click() {
        root.click_running = false
    }

    width: 0
    height: root.shown_accepted ? 220 : (root.has_error ? 326 : 302)
    implicitWidth: root.shown_accepted ? 280 : 320
    implicitHeight: root.height

    Rectangle {
        id: card
        objectName: "card"
        width: root.width
        height: root.height
        radius: 12
        border.width: 0
        color: Theme.window_background

        // Takes the keys of the view; a click on the card outside the comment, the stars and
        // the buttons brings the focus here.
        FocusScope {
            id: key_handler
            objectName: "key_handler"
            width: root.width
            height: root.height

            Keys.onPressed: (event) => {
                const key = KeyText.of(event.key, event.modifiers, event.text)
                if (key === KeyText.escape && !root.busy)
                    root.rejected()
                if (root.accepted && (key === KeyText.newline || key === KeyText.space))
                    root.rejected()
                event.accepted = true
            }

            MouseArea {
                anchors.fill: parent
                onPressed: key_handler.forceActiveFocus(Qt.MouseFocusReason)
            }
        }

        // qmllint disable unqualified
        Loader {
            objectName: "title_slot"
            active: !root.shown_accepted
            x: 16
            y: 24
            width: root.width - 52
            height: 24

            sourceComponent: Text {
                objectName: "title_text"
                text: qsTranslate("CSAT", "Оцените приложение")
                textFormat: Text.PlainText
                font.family: "Inter"
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: Theme.text_primary
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.NoWrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Loader {
            objectName: "subtitle_slot"
            active: !root.shown_accepted
            x: 16
            y: 60
            width: root.width - 32
            height: 16

            sourceComponent: Text {
                objectName: "subtitle_text"
                text: qsTranslate("CSAT", "Будем признательны за ваш отзыв")
                textFormat: Text.PlainText
                font.family: "Inter"
                font.pixelSize: 12
                font.weight: Font.Normal
                color: Theme.text_secondary
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        // Five stars in 42-px cells; the hover previews the rating a click would give.
        Loader {
            objectName: "star_row_slot"
            active: !root.shown_accepted
            x: (root.width - 210) / 2
            y: 96
            width: 210
            height: 30

            sourceComponent: Item {
                objectName: "star_row"

                Repeater {
                    model: 5

                    delegate: Item {
                        id: cell

                        required property int index
                        readonly property color fill_color: {
                            const lit = root.hovered_stars > 0 ? root.hovered_stars : root.rating
                            return cell.index < lit ? Theme.rating_active : Theme.rating_inactive
                        }

                        objectName: "star_cell_" + cell.index
                        x: cell.index * 42
                        width: 42
                        height: 30

                        Shape {
                            objectName: "star_shape_" + cell.index
                            x: 6
                            width: 30
                            height: 30
                            antialiasing: true

                            ShapePath {
                                fillColor: cell.fill_color
                                strokeColor: "transparent"
                                strokeWidth: 0

                                PathSvg {
                                    path: "M 15 0 L 18.541 11.459 L 30 11.459 L 20.729 18.541 "
                                          + "L 24.271 30 L 15 22.918 L 5.729 30 L 9.271 18.541 "
                                          + "L 0 11.459 L 11.459 11.459 Z"
                                }
                            }
                        }

                        MouseArea {
                            objectName: "star_touch_" + cell.index
                            anchors.fill: parent
                            enabled: !root.shown_busy
                            hoverEnabled: true
                            cursorShape: Qt.PointingHandCursor
                            onEntered: root.hovered_stars = cell.index + 1
                            onExited: {
                                if (root.hovered_stars === cell.index + 1)
                                    root.hovered_stars = 0
                            }
                            onClicked: root.rating = cell.index + 1
                        }
                    }
                }
            }
        }
        // qmllint enable unqualified

        Rectangle {
            objectName: "comment_box"
            x: 16
            y: 146
            width: root.width - 32
            height: 80
            visible: !root.shown_accepted
            color: "transparent"
            border.width: 1
            border.color: Theme.border
            radius: 8

            // qmllint disable unqualified
            Loader {
                objectName: "comment_placeholder_slot"
                active: comment_input.text.length === 0
                x: 12
                y: 10
                height: 20

                sourceComponent: Text {
                    objectName: "comment_placeholder"
                    text: qsTranslate("CSAT", "Поделитесь впечатлениями")
                    textFormat: Text.PlainText
                    font.family: "Inter"
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    font.letterSpacing: -0.28
                    color: Theme.placeholder
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.NoWrap
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }
            }
            // qmllint enable unqualified

            // Plain text; its `text` gives line breaks as "\n".
            TextEdit {
                id: comment_input
                objectName: "comment_input"
                x: 12
                y: 10
                width: root.width - 56
                height: 60
                textFormat: TextEdit.PlainText
                font.family: "Inter"
                font.pixelSize: 14
                font.weight: Font.Medium
                font.letterSpacing: -0.28
                color: Theme.text_primary
                selectionColor: Theme.selection
                selectedTextColor: Theme.text_primary
                wrapMode: TextEdit.Wrap
                horizontalAlignment: TextEdit.AlignLeft
                verticalAlignment: TextEdit.AlignTop
                readOnly: false
                selectByMouse: true
                enabled: !root.shown_busy
                Accessible.role: Accessible.EditableText

                Keys.onPressed: (event) => {
                    if (KeyText.of(event.key, event.modifiers, event.text) === KeyText.escape) {
                        root.reject()
                        event.accepted = true
                    } else {
                        event.accepted = false
                    }
                }

                cursorDelegate: Rectangle {
                    objectName: "comment_cursor"
                    width: 1
                    color: Theme.text_primary
                }

                TextLineHeight {
                    document: comment_input.textDocument
                    line_height: 20
                }
            }
        }

        // qmllint disable unqualified
        Loader {
            objectName: "error_line_slot"
            active: !root.shown_accepted && root.has_error
            x: 16
            y: 234
            width: root.width - 32
            height: 16

            sourceComponent: Text {
                objectName: "error_line"
                text: root.error
                textFormat: Text.PlainText
                font.family: "Inter"
                font.pixelSize: 12
                font.weight: Font.Normal
                lineHeightMode: Text.FixedHeight
                lineHeight: 16
                color: Theme.error_text
                horizontalAlignment: Text.AlignLeft
                verticalAlignment: Text.AlignTop
                wrapMode: Text.Wrap
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Loader {
            objectName: "submit_button_slot"
            active: !root.shown_accepted
            x: 16
            y: root.has_error ? 270 : 246
            width: Math.max(root.width - 32, 0)
            height: 40

            sourceComponent: DialogButton {
                part: "submit"
                text: root.shown_busy ? qsTranslate("CSAT", "Отправка…")
                                      : qsTranslate("CSAT", "Оценить")
                enabled: root.submit_enabled
                onClicked: root.submit()
            }
        }

        Loader {
            objectName: "thanks_image_slot"
            active: root.shown_accepted
            x: (root.width - 144) / 2
            y: 10
            width: 144
            height: 156

            sourceComponent: FigmaImage {
                objectName: "thanks_image"
                source_1x: Theme.light ? "qrc:/zorv/thanks-light-1x.png"
                                       : "qrc:/zorv/thanks-dark-1x.png"
                source_2x: Theme.light ? "qrc:/zorv/thanks-light-2x.png"
                                       : "qrc:/zorv/thanks-dark-2x.png"
                source: Theme.light ? "qrc:/zorv/thanks-light.svg" : "qrc:/zorv/thanks-dark.svg"
            }
        }

        Loader {
            objectName: "thanks_text_slot"
            active: root.shown_accepted
            x: 16
            y: 152
            width: root.width - 32
            height: 24

            sourceComponent: Text {
                objectName: "thanks_text"
                text: qsTranslate("CSAT", "Спасибо за оценку!")
                textFormat: Text.PlainText
                font.family: "Inter"
                font.pixelSize: 20
                font.weight: Font.DemiBold
                color: Theme.text_primary
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }
        // qmllint enable unqualified

        DialogClose {
            objectName: "close_button"
            x: root.width - 36
            y: 16
            onClicked: root.reject()
        }
    }
}
