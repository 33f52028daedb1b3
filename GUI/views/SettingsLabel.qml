import QtQuick
import QtQuick.Layouts
import Zorv.Globals

// A row caption of the settings form with an optional help button: a 24-px rounded square that
// shows `tooltip` in the window's tooltip, after the window's delay while hovered, or at once on a
// click when `tooltip_on_click` holds. The button exists while `icon_glyph` is not empty; the
// information sign U+E812 is drawn as a picture, any other glyph as AppIcons text. `enabled` (the
// item's) enables the button. The help texts may name certificates: they show as plain text.
//
// The button keeps the ticket of its last tooltip, so it never hides a tooltip that another
// control has shown since, and a pressed flag: a press hides the tooltip and keeps it hidden
// until the pointer has left the button once.
Item {
    id: root

    property string text
    property string tooltip
    property string icon_glyph
    property bool tooltip_on_click: false

    // After every activation of the help button.
    signal activated()

    implicitWidth: row.implicitWidth
    implicitHeight: row.implicitHeight

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 2

        SettingsText {
            objectName: "settings_label_caption"
            text: root.text
            verticalAlignment: Text.AlignVCenter
            Layout.fillHeight: true
            Layout.preferredWidth: implicitWidth
        }

        // qmllint disable unqualified
        // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
        Loader {
            id: help_column
            objectName: "settings_label_help"
            active: root.icon_glyph !== ""
            visible: active
            Layout.fillHeight: true
            Layout.minimumWidth: 24
            Layout.preferredWidth: 24
            Layout.maximumWidth: 24
            Layout.minimumHeight: 24

            sourceComponent: Item {
                id: column

                // The ticket of this button's last tooltip (0 hides nothing).
                property int ticket: 0
                // Set by a press, cleared when the pointer leaves: no tooltip on hover meanwhile.
                property bool pressed_flag: false
                readonly property bool hovered: area.containsMouse && root.enabled
                readonly property color button_colour: column.hovered ? Theme.text_primary
                                                                      : Theme.icon

                function show_tooltip(delayed: bool) {
                    if (!root.enabled)
                        return
                    const anchor = square.mapToItem(null, 0, 0)
                    column.ticket = TooltipState.show(root.tooltip, anchor.x + 12, anchor.y,
                                                      anchor.y + 24, delayed)
                }

                function activate() {
                    if (!root.enabled)
                        return
                    if (root.tooltip_on_click && root.tooltip !== "")
                        column.show_tooltip(false)
                    root.activated()
                }

                // Disabled, the button withdraws the tooltip it showed.
                readonly property bool button_enabled: root.enabled
                onButton_enabledChanged: {
                    if (!column.button_enabled)
                        TooltipState.hide(column.ticket)
                }

                Connections {
                    target: root
                    function onTooltipChanged() {
                        TooltipState.hide(column.ticket)
                        if (area.containsMouse && root.tooltip !== "" && !column.pressed_flag)
                            column.show_tooltip(true)
                    }
                }

                Rectangle {
                    id: square
                    objectName: "settings_label_button"
                    x: 0
                    y: (column.height - 24) / 2
                    width: 24
                    height: 24
                    radius: 8
                    border.width: 0
                    color: column.hovered ? Theme.button_hover : "transparent"
                    opacity: root.enabled ? 1 : 0.5

                    FigmaImage {
                        objectName: "settings_label_icon"
                        visible: root.icon_glyph === "\ue812"
                        x: 4
                        y: 4
                        width: 16
                        height: 16
                        image_fit: ImageFit.Contain
                        source: visible ? "qrc:/zorv/info.svg" : ""
                        colorize: column.button_colour
                        Accessible.ignored: true
                    }

                    Text {
                        objectName: "settings_label_glyph"
                        visible: root.icon_glyph !== "\ue812"
                        x: 0
                        y: 0
                        width: 24
                        height: 24
                        text: visible ? root.icon_glyph : ""
                        textFormat: Text.PlainText
                        font.family: "AppIcons"
                        font.pixelSize: 16
                        lineHeight: 1
                        lineHeightMode: Text.ProportionalHeight
                        horizontalAlignment: Text.AlignHCenter
                        verticalAlignment: Text.AlignVCenter
                        color: column.button_colour
                        Accessible.ignored: true
                    }

                    MouseArea {
                        id: area
                        objectName: "settings_label_area"
                        anchors.fill: parent
                        enabled: root.enabled
                        hoverEnabled: true
                        acceptedButtons: Qt.AllButtons
                        cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                        onEntered: {
                            if (root.tooltip !== "" && !column.pressed_flag)
                                column.show_tooltip(true)
                        }
                        onExited: {
                            column.pressed_flag = false
                            TooltipState.hide(column.ticket)
                        }
                        onPressed: {
                            column.pressed_flag = true
                            TooltipState.dismiss()
                        }
                        onClicked: column.activate()
                    }
                }
            }
        }
        // qmllint enable unqualified

        Item {
            objectName: "settings_label_filler"
            Layout.fillWidth: true
            Layout.fillHeight: true
        }
    }
}
