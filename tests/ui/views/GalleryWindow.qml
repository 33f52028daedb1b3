import QtQuick
import Zorv.Views
import ZorvTest

// The UI globals and the shared elements in one window: the logo, a few Theme colours, the three
// Inter faces, the title-bar glyphs of the icon font, a tinted picture, a translated caption,
// texts from outside, the window's tooltip and a dialog key scope.
Window {
    id: root

    required property GalleryBridge bridge

    width: 360
    height: 260
    title: "Gallery"
    color: Theme.window_background

    Connections {
        target: root.bridge

        function onShow_badge(text: string) {
            badge.text = text
        }

        function onShow_tooltip(text: string, delayed: bool) {
            root.bridge.tooltip_ticket = TooltipState.show(text, 270, 252, 260, delayed)
        }

        function onHide_tooltip(ticket: int) {
            TooltipState.hide(ticket)
        }
    }

    Binding {
        target: root.bridge
        property: "group_valid"
        value: InputValidatorUtils.matches(root.bridge.group, "[A-Za-z0-9_-]+")
    }

    FocusScope {
        objectName: "window_keys"
        anchors.fill: parent
        focus: true
        Keys.onPressed: (event) => root.bridge.unhandled_key(
                            KeyText.of(event.key, event.modifiers, event.text))

        DialogKeyboard {
            objectName: "dialog_keys"
            x: 0
            height: 20
            focus: true
            onActivate_pressed: root.bridge.dialog_activated()
            onEscape_pressed: root.bridge.dialog_escaped()
            onTab_pressed: root.bridge.dialog_tabbed()
        }
    }

    Column {
        x: 16
        y: 16
        spacing: 10

        FigmaImage {
            objectName: "logo"
            width: 144
            height: 28
            source: Theme.logo_centered
            source_1x: Theme.logo_centered_1x
            source_2x: Theme.logo_centered_2x
            TapHandler {
                onTapped: if (root.bridge.action_allowed(0)) root.bridge.clicked(0)
            }
        }

        Row {
            spacing: 8
            Repeater {
                model: [Theme.primary, Theme.connect_idle, Theme.text_primary, Theme.text_secondary,
                        Theme.border, Theme.selection, Theme.error_text, Theme.panel_background]
                Rectangle {
                    required property color modelData
                    width: 28
                    height: 28
                    radius: 6
                    color: modelData
                    border.color: Theme.border_subtle
                }
            }
        }

        Text {
            objectName: "title"
            text: root.bridge.title
            textFormat: Text.PlainText
            font.family: Theme.font_family
            font.pixelSize: 16
            font.weight: Font.DemiBold
            color: Theme.text_primary
        }

        Text {
            text: "Inter Medium 14 — Среднее начертание"
            font.family: Theme.font_family
            font.pixelSize: 14
            font.weight: Font.Medium
            color: Theme.text_primary
        }

        Text {
            text: "Inter Regular 12 — Обычное начертание"
            font.family: Theme.font_family
            font.pixelSize: 12
            font.weight: Font.Normal
            font.letterSpacing: -0.24
            color: Theme.text_secondary
        }

        Row {
            spacing: 16
            Repeater {
                model: [WindowGlyphs.minimize, WindowGlyphs.maximize, WindowGlyphs.close]
                Text {
                    required property string modelData
                    text: modelData
                    font.family: WindowGlyphs.font_family
                    font.pixelSize: WindowGlyphs.size
                    color: Theme.text_primary
                }
            }
            FigmaImage {
                objectName: "tinted"
                width: 72
                height: 14
                image_fit: ImageFit.Contain
                colorize: Theme.primary
                source: Theme.logo
                Accessible.role: Accessible.NoRole
            }
            Text {
                objectName: "caption"
                text: qsTranslate("DialogClose", "Закрыть")
                font.family: Theme.font_family
                font.pixelSize: 12
                color: Theme.text_secondary
            }
        }

        Text {
            id: badge
            objectName: "badge"
            textFormat: Text.PlainText
            font.family: Theme.font_family
            font.pixelSize: 12
            color: Theme.error_text
        }
    }

    // The window's one tooltip, drawn while its state says so.
    Rectangle {
        objectName: "tooltip"
        visible: TooltipState.visible
        x: TooltipState.anchor_x - width / 2
        y: TooltipState.anchor_top - height - 4
        width: tooltip_text.implicitWidth + 24
        height: tooltip_text.implicitHeight + 8
        radius: 6
        color: Theme.tooltip_background

        Text {
            id: tooltip_text
            anchors.centerIn: parent
            text: TooltipState.text
            textFormat: Text.PlainText
            font.family: Theme.font_family
            font.pixelSize: 12
            color: Theme.tooltip_text
        }
    }

    // A popup window of this one: it has no tooltip state of its own and shows its host's.
    Window {
        objectName: "popup"
        width: 120
        height: 40

        Item {
            objectName: "popup_probe"
            property bool tooltip_visible: TooltipState.visible
        }
    }
}
