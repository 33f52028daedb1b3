import QtQuick
import QtQuick.Layouts
import Zorv.Views

// The settings form's sections as the settings window embeds them, on the window base: the
// top row's export-logs button, a form grid (the certificate row's label and refresh button, row
// captions, separators, the two-factor rows while `app_mode` is not 0, the theme buttons), the
// form column (the local network card while `app_mode` is 0, the capture block while
// `capture_available`) and the footer. The buttons around the glyphs are simple stand-ins.
WindowApp {
    id: root

    required property WndSettingsLayoutBridge bridge

    // qmllint disable unqualified
    // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
    // A theme button: its glyph, a hidden copy of its caption that places the glyph, the caption.
    component ThemeButton: Rectangle {
        id: theme_button

        required property int index
        required property string glyph
        required property string caption
        readonly property bool selected: root.bridge.theme_index === theme_button.index

        width: 120
        height: 76
        radius: 8
        border.width: theme_button.selected ? 2 : 1
        border.color: theme_button.selected ? Theme.button_selected_border : Theme.button_border
        color: theme_area.pressed ? Theme.button_pressed
               : theme_area.containsMouse ? Theme.button_hover
               : theme_button.selected ? Theme.button_selected : Theme.button_background

        SettingsThemeGlyph {
            objectName: "theme_glyph_" + theme_button.index
            glyph: theme_button.glyph
            caption_height: theme_copy.implicitHeight
        }

        Text {
            id: theme_copy
            visible: false
            text: theme_button.caption
            font.family: Theme.font_family
            font.pixelSize: 14
            font.weight: Font.Medium
        }

        SettingsText {
            x: 12
            y: 44
            width: 96
            height: 20
            text: theme_button.caption
            verticalAlignment: Text.AlignVCenter
        }

        MouseArea {
            id: theme_area
            anchors.fill: parent
            hoverEnabled: true
            onClicked: {
                root.bridge.theme_index = theme_button.index
                root.bridge.theme_selected(theme_button.index)
            }
        }
    }
    // qmllint enable unqualified

    app_bridge: root.bridge
    width: 680
    height: 600

    ColumnLayout {
        objectName: "content"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        spacing: 16

        // The top row: the export-logs button at its right end.
        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 40

            Item {
                objectName: "export_logs_button"
                x: parent.width - 40
                width: 40
                height: 40
                enabled: root.bridge.enabled
                opacity: enabled ? 1 : 0.5

                SettingsIconGlyph {
                    objectName: "export_logs_glyph"
                    glyph: "\ue809"
                    icon_colour: export_area.containsMouse ? Theme.text_primary : Theme.icon
                }

                MouseArea {
                    id: export_area
                    anchors.fill: parent
                    hoverEnabled: true
                    onClicked: root.bridge.export_logs()
                }
            }
        }

        GridLayout {
            objectName: "form_grid"
            Layout.fillWidth: true
            Layout.fillHeight: false
            columns: 2
            columnSpacing: 16
            rowSpacing: 16

            SettingsLabel {
                objectName: "certificate_label"
                text: qsTranslate("WndSettingsLayout", "Выбранный сертификат")
                tooltip: root.bridge.certificate_tooltip
                icon_glyph: "\ue812"
                enabled: root.bridge.enabled
                Layout.fillWidth: true
                Layout.preferredHeight: 40
            }

            Row {
                spacing: 8
                Layout.preferredWidth: 300

                Rectangle {
                    width: 252
                    height: 40
                    radius: 8
                    color: "transparent"
                    border.width: 1
                    border.color: Theme.border
                }

                Item {
                    objectName: "refresh_button"
                    width: 40
                    height: 40
                    enabled: root.bridge.enabled && !root.bridge.connection_active
                    opacity: enabled ? 1 : 0.5

                    SettingsIconGlyph {
                        objectName: "refresh_glyph"
                        glyph: "\ue810"
                        icon_colour: refresh_area.containsMouse ? Theme.text_primary : Theme.icon
                    }

                    MouseArea {
                        id: refresh_area
                        anchors.fill: parent
                        hoverEnabled: true
                        onClicked: root.bridge.refresh_certificates()
                    }
                }
            }

            SettingsSeparator {
                objectName: "form_separator"
                Layout.columnSpan: 2
                Layout.fillWidth: true
            }

            SettingsText {
                text: qsTranslate("WndSettingsLayout", "Имя туннельной группы")
                verticalAlignment: Text.AlignVCenter
                Layout.fillWidth: true
                Layout.preferredHeight: 40
            }

            Item {
                Layout.preferredWidth: 300
                Layout.preferredHeight: 40
            }

            // qmllint disable unqualified
            // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
            Loader {
                objectName: "two_factor_separator_slot"
                active: root.bridge.app_mode !== 0
                visible: active
                Layout.columnSpan: 2
                Layout.fillWidth: true
                Layout.minimumHeight: 0
                Layout.maximumHeight: 0

                sourceComponent: SettingsSeparator {
                    objectName: "two_factor_separator"
                }
            }

            Loader {
                objectName: "two_factor_label_slot"
                active: root.bridge.app_mode !== 0
                visible: active
                Layout.fillWidth: true
                Layout.preferredHeight: 40

                sourceComponent: TwoFactorLabel {
                    objectName: "two_factor_label"
                    enabled: root.bridge.enabled
                }
            }

            Loader {
                objectName: "two_factor_options_slot"
                active: root.bridge.app_mode !== 0
                visible: active
                Layout.minimumWidth: 260
                Layout.maximumWidth: 260
                Layout.minimumHeight: 40
                Layout.preferredHeight: 40

                sourceComponent: TwoFactorOptions {
                    id: options
                    objectName: "two_factor_options"
                    enabled: root.bridge.enabled
                    connection_active: root.bridge.connection_active
                    // The buttons write the method themselves, which would end a plain binding.
                    Binding on auth_method {
                        value: root.bridge.auth_method
                    }
                    onAuth_methodChanged: root.bridge.auth_method = options.auth_method
                    onAuth_method_selected: (method) => root.bridge.auth_method_selected(method)
                }
            }
            // qmllint enable unqualified

            SettingsSeparator {
                Layout.columnSpan: 2
                Layout.fillWidth: true
            }

            SettingsText {
                text: qsTranslate("WndSettingsLayout", "Тема оформления")
                verticalAlignment: Text.AlignTop
                Layout.fillWidth: true
                Layout.preferredHeight: 32
                Layout.alignment: Qt.AlignTop
            }

            Row {
                spacing: 8

                ThemeButton {
                    objectName: "theme_button_1"
                    index: 1
                    glyph: "\ue80a"
                    caption: qsTranslate("WndSettingsLayout", "Светлая")
                }

                ThemeButton {
                    objectName: "theme_button_0"
                    index: 0
                    glyph: "\ue80b"
                    caption: qsTranslate("WndSettingsLayout", "Тёмная")
                }
            }
        }

        // The form column: the local network card, then the capture block, 16 apart.
        ColumnLayout {
            objectName: "form_column"
            Layout.fillWidth: true
            spacing: 16

            // qmllint disable unqualified
            Loader {
                objectName: "local_settings_card_slot"
                active: root.bridge.app_mode === 0
                visible: active
                Layout.fillWidth: true
                Layout.minimumWidth: implicitWidth
                Layout.preferredHeight: 50
                Layout.maximumHeight: 50

                sourceComponent: LocalSettingsCard {
                    id: card
                    objectName: "local_settings_card"
                    enabled: root.bridge.enabled
                    connection_active: root.bridge.connection_active
                    local_settings_loaded: root.bridge.local_settings_loaded
                    local_settings_busy: root.bridge.local_settings_busy
                    Binding on flush_dns {
                        value: root.bridge.flush_dns
                    }
                    Binding on restart_adapters {
                        value: root.bridge.restart_adapters
                    }
                    onFlush_dnsChanged: root.bridge.flush_dns = card.flush_dns
                    onRestart_adaptersChanged: root.bridge.restart_adapters = card.restart_adapters
                    onLocal_settings_changed: root.bridge.local_settings_changed()
                }
            }

            Loader {
                id: capture_slot
                objectName: "capture_block_slot"

                // The block's least width, which it reports from its hidden caption copy.
                property real capture_minimum_width: 0
                active: root.bridge.capture_available
                visible: active
                Layout.fillWidth: true
                Layout.minimumWidth: capture_minimum_width
                Layout.minimumHeight: 40
                Layout.preferredHeight: 40

                sourceComponent: CaptureBlock {
                    id: capture
                    objectName: "capture_block"
                    Binding {
                        target: capture_slot
                        property: "capture_minimum_width"
                        value: capture.minimum_width
                    }
                    enabled: root.bridge.enabled
                    capture_running: root.bridge.capture_running
                    onClicked: root.bridge.capture_clicked()
                }
            }
            // qmllint enable unqualified
        }

        Item {
            Layout.fillHeight: true
        }

        SettingsFooter {
            objectName: "settings_footer"
            Layout.fillWidth: true
            app_mode: root.bridge.app_mode
            connection_active: root.bridge.connection_active
            message: root.bridge.message
            mac_address: root.bridge.mac_address
            version_text: root.bridge.version_text
        }
    }
}
