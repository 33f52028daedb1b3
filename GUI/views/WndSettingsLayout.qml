import QtQuick
import QtQuick.Layouts
import Zorv.Globals
import Zorv.Views

// The settings window: frameless, its rounded frame on a transparent background, 680 wide, the
// window base's title bar, tooltip layer and message box. The form goes into the content column:
// the header (logo, export-logs button), the scrolling cards (connection, appearance, the local
// network card while `app_mode` is Certificate, the capture block while `capture_available`) and the
// footer.
//
// The message box leaves the title bar usable: its backdrop starts under the bar, and the bar's
// minimise and close buttons stay enabled while the box is open. Escape closes (hides) the window
// while the box is closed.
//
// Heights are summed here from the parts' own sizes rather than read back from the layouts, which
// solve only when the window is next drawn: `natural_height` is right as soon as the content
// changes, before the controller sizes the window from it.
WindowApp {
    id: root

    required property WndSettingsLayoutBridge bridge

    readonly property bool two_factor_shown: root.bridge.app_mode !== AppMode.Certificate
    readonly property bool local_card_shown: root.bridge.app_mode === AppMode.Certificate
    // The server-address and tunnel-group selects: usable while the current profile is.
    readonly property bool address_selects_enabled: root.bridge.enabled
                                                    && !root.bridge.connection_active
                                                    && root.bridge.connection_editable

    // The tunnel-group add field's check.
    property TunnelGroupValidator tunnel_group_validator: TunnelGroupValidator {}

    // The card heights: 16 padding at the top and bottom, rows 12 apart, a separator row adds 24.
    readonly property real two_factor_row_height: Math.max(40, two_factor_options_slot.implicitHeight)
    readonly property real connection_height: 16 + 40 + 24 + 40 + 24 + 40
                                              + (root.two_factor_shown
                                                 ? 24 + root.two_factor_row_height : 0) + 16
    readonly property real appearance_height: 16 + 40 + 24 + 76 + 16
    // The whole scrolled content (C).
    readonly property real content_height: root.connection_height + 12 + root.appearance_height
                                           + (root.local_card_shown
                                              ? 16 + local_settings_slot.implicitHeight : 0)
                                           + (root.bridge.capture_available ? 16 + 40 : 0)
    // A separator, then one 16-px footer 12 below it.
    readonly property real footer_height: 12 + 16
    readonly property real top_padding: Theme.mac_platform ? 12 : 16
    // Everything but the scrolled content: title bar, paddings, header, spacings, footer.
    readonly property real frame_height: 32 + root.top_padding + 40 + 16 + 16
                                         + root.footer_height + 20

    // The window's preferred height for its content.
    readonly property real natural_height: root.frame_height + root.content_height

    // The scroll state: V, R, the position Y (0 … −R) and the scroll bar's numbers.
    readonly property real viewport_height: scroll_area.height
    readonly property real scroll_range: Math.max(0, root.content_height - root.viewport_height)
    readonly property real scroll_y: -content_viewport.contentY
    readonly property var scroll: SelectScrollRule.of_content(root.content_height,
                                                              root.viewport_height,
                                                              root.scroll_y)
    readonly property real content_width: root.width - 40 - (root.scroll_range > 0 ? 14 : 0)

    function set_scroll_y(y: real) {
        content_viewport.contentY = -SelectScrollRule.clamp(y, root.scroll_range)
    }

    app_bridge: root.bridge
    title: qsTranslate("WndSettingsLayout", "Настройки")
    color: "transparent"
    width: root.bridge.natural_width
    height: root.bridge.available_height > 0
            ? Math.min(root.natural_height, root.bridge.available_height) : root.natural_height
    minimumWidth: root.bridge.natural_width
    maximumWidth: root.bridge.natural_width
    minimumHeight: root.bridge.available_height > 0
                   ? Math.min(root.frame_height, root.bridge.available_height)
                   : root.natural_height
    maximumHeight: root.bridge.available_height > 0 ? root.bridge.available_height : 100000
    controls_enabled: true
    escape_closes: true
    message_box.copy_source_accessible: true

    // The position stays in range whenever the range changes.
    onScroll_rangeChanged: root.set_scroll_y(root.scroll_y)

    Binding {
        target: root.bridge
        property: "natural_height"
        value: root.natural_height
    }

    ColumnLayout {
        id: form_column
        objectName: "form_column"
        Layout.fillWidth: true
        Layout.fillHeight: true
        // Whatever height the window has beyond the form stays empty below the footer.
        Layout.maximumHeight: 40 + 16 + root.content_height + 16 + root.footer_height
        Layout.alignment: Qt.AlignTop
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        spacing: 16

        Item {
            id: header_row
            objectName: "header_row"
            Layout.fillWidth: true
            Layout.minimumHeight: 40
            Layout.preferredHeight: 40
            Layout.maximumHeight: 40

            FigmaImage {
                objectName: "header_logo"
                x: (header_row.width - 144) / 2
                y: 6
                width: 144
                height: 28
                image_fit: ImageFit.Contain
                source: Theme.logo_centered
                source_1x: Theme.logo_centered_1x
                source_2x: Theme.logo_centered_2x
            }

            SettingsIconButton {
                objectName: "export_logs_button"
                x: header_row.width - 40
                y: 0
                usable: root.bridge.enabled
                glyph: "\ue809"
                tooltip: qsTranslate("WndSettingsLayout", "Экспортировать логи")
                onActivated: root.bridge.export_logs()
            }
        }

        // The middle cell: the viewport over the cards, the scroll bar over its right edge.
        Item {
            id: scroll_area
            objectName: "scroll_area"
            Layout.fillWidth: true
            Layout.fillHeight: true
            Layout.minimumWidth: 0
            Layout.preferredHeight: root.content_height
            Layout.minimumHeight: root.bridge.available_height > 0 ? 0 : root.content_height
            Layout.maximumHeight: root.content_height

            Flickable {
                id: content_viewport
                objectName: "content_viewport"
                x: 0
                y: 0
                width: scroll_area.width
                height: scroll_area.height
                clip: true
                contentWidth: root.content_width
                contentHeight: root.content_height
                interactive: root.content_height > content_viewport.height
                boundsBehavior: Flickable.StopAtBounds
                flickableDirection: Flickable.VerticalFlick

                ColumnLayout {
                    id: scroll_content
                    objectName: "scroll_content"
                    x: 0
                    y: 0
                    width: root.content_width
                    height: root.content_height
                    spacing: 16

                    ColumnLayout {
                        objectName: "cards_column"
                        Layout.fillWidth: true
                        spacing: 12

                        Rectangle {
                            objectName: "connection_card"
                            Layout.fillWidth: true
                            Layout.preferredHeight: root.connection_height
                            Layout.minimumHeight: root.connection_height
                            Layout.maximumHeight: root.connection_height
                            radius: 20
                            color: Theme.panel_background

                            GridLayout {
                                objectName: "connection_grid"
                                anchors.fill: parent
                                anchors.margins: 16
                                columns: 2
                                columnSpacing: 0
                                rowSpacing: 12

                                SettingsLabel {
                                    objectName: "certificate_label"
                                    text: qsTranslate("WndSettingsLayout", "Выбранный сертификат")
                                    tooltip: root.bridge.certificate_tooltip
                                    icon_glyph: "\ue812"
                                    enabled: root.bridge.enabled
                                    Layout.fillWidth: true
                                    Layout.fillHeight: true
                                    Layout.minimumWidth: 0
                                }

                                RowLayout {
                                    objectName: "certificate_field"
                                    spacing: 8
                                    Layout.minimumWidth: 260
                                    Layout.preferredWidth: 260
                                    Layout.maximumWidth: 260
                                    Layout.preferredHeight: 40
                                    Layout.fillHeight: true

                                    SettingsSelect {
                                        id: certificate_select
                                        objectName: "certificate_select"
                                        Layout.preferredWidth: 200
                                        Layout.fillWidth: true
                                        Layout.preferredHeight: 40
                                        Layout.fillHeight: true
                                        scroll_position: content_viewport.contentY
                                        placeholder: qsTranslate("WndSettingsLayout",
                                                                 "Выберите сертификат")
                                        empty_text: qsTranslate("WndSettingsLayout",
                                                                "Нет доступных сертификатов")
                                        model: root.bridge.profiles
                                        item_valid: root.bridge.profiles_valid
                                        enabled: root.bridge.enabled
                                                 && !root.bridge.connection_active
                                        add_row_shown: root.bridge.app_mode === AppMode.Certificate
                                                       && root.bridge.profile_index >= 0
                                        add_glyph: "\ue810"

                                        // The select writes the index itself, which would end
                                        // a plain binding.
                                        Binding on current_index {
                                            value: root.bridge.profile_index
                                        }
                                        onCurrent_indexChanged: {
                                            root.bridge.profile_index = certificate_select.current_index
                                        }
                                        onSelected: root.bridge.profile_selected(root.bridge.profile_index)
                                        onValue_added: (value) => root.bridge.profile_renamed(value)
                                    }

                                    SettingsIconButton {
                                        objectName: "refresh_certificates_button"
                                        Layout.alignment: Qt.AlignTop
                                        Layout.preferredWidth: 40
                                        Layout.preferredHeight: 40
                                        usable: root.bridge.enabled
                                                && !root.bridge.connection_active
                                        glyph: "\ue810"
                                        border_width: 1
                                        onActivated: root.bridge.refresh_certificates()
                                    }
                                }

                                SettingsSeparator {
                                    Layout.columnSpan: 2
                                    Layout.fillWidth: true
                                }

                                SettingsText {
                                    objectName: "server_address_label"
                                    text: qsTranslate("WndSettingsLayout", "Адрес сервера")
                                    verticalAlignment: Text.AlignVCenter
                                    Layout.fillWidth: true
                                    Layout.fillHeight: true
                                    Layout.minimumWidth: 0
                                }

                                SettingsSelect {
                                    id: server_address_select
                                    objectName: "server_address_select"
                                    Layout.minimumWidth: 260
                                    Layout.preferredWidth: 260
                                    Layout.maximumWidth: 260
                                    Layout.preferredHeight: 40
                                    Layout.fillHeight: true
                                    scroll_position: content_viewport.contentY
                                    placeholder: qsTranslate("WndSettingsLayout", "Выберите адрес")
                                    empty_text: qsTranslate("WndSettingsLayout", "Нет адресов")
                                    model: root.bridge.server_addresses
                                    enabled: root.address_selects_enabled
                                    add_row_shown: root.bridge.connection_editable
                                    removable: root.bridge.connection_editable
                                    // The controller refuses what it cannot read as an address and
                                    // looks a name up before it adds it.
                                    accepts_value: function(text) {
                                        return root.bridge.server_address_problem === ""
                                    }
                                    add_pending: root.bridge.server_address_pending
                                    add_reason: root.bridge.server_address_pending
                                                ? qsTranslate("WndSettingsLayout", "Поиск адреса…")
                                                : root.bridge.server_address_problem !== ""
                                                  ? root.bridge.server_address_problem
                                                  : root.bridge.server_address_note
                                    onAdd_edited: {
                                        root.bridge.server_address_problem = ""
                                        root.bridge.server_address_note = ""
                                    }

                                    Binding on current_index {
                                        value: root.bridge.server_address_index
                                    }
                                    onCurrent_indexChanged: {
                                        root.bridge.server_address_index = server_address_select.current_index
                                    }
                                    onSelected: {
                                        root.bridge.server_address_selected(root.bridge.server_address_index)
                                    }
                                    onValue_added: (value) => root.bridge.server_address_added(value)
                                    onValue_removed: (index) => root.bridge.server_address_removed(index)
                                }

                                SettingsSeparator {
                                    Layout.columnSpan: 2
                                    Layout.fillWidth: true
                                }

                                SettingsText {
                                    objectName: "tunnel_group_label"
                                    text: qsTranslate("WndSettingsLayout", "Имя туннельной группы")
                                    verticalAlignment: Text.AlignVCenter
                                    Layout.fillWidth: true
                                    Layout.fillHeight: true
                                    Layout.minimumWidth: 0
                                }

                                SettingsSelect {
                                    id: tunnel_group_select
                                    objectName: "tunnel_group_select"
                                    Layout.minimumWidth: 260
                                    Layout.preferredWidth: 260
                                    Layout.maximumWidth: 260
                                    Layout.preferredHeight: 40
                                    Layout.fillHeight: true
                                    scroll_position: content_viewport.contentY
                                    placeholder: qsTranslate("WndSettingsLayout",
                                                             "Выберите туннельную группу")
                                    empty_text: qsTranslate("WndSettingsLayout",
                                                            "Нет туннельных групп")
                                    model: root.bridge.tunnel_groups
                                    enabled: root.address_selects_enabled
                                    add_row_shown: root.bridge.connection_editable
                                    removable: root.bridge.connection_editable
                                    close_after_add: true
                                    filter_value: function(text) {
                                        return root.tunnel_group_validator.normalize(
                                            root.bridge.limit_tunnel_group(text))
                                    }
                                    accepts_value: function(text) {
                                        return root.tunnel_group_validator.accepts(text)
                                    }
                                    add_reason: tunnel_group_select.add_value_valid ? ""
                                        : qsTranslate("WndSettingsLayout",
                                                      "Латиница, цифры, «_» и «-», до 20")

                                    Binding on current_index {
                                        value: root.bridge.tunnel_group_index
                                    }
                                    onCurrent_indexChanged: {
                                        root.bridge.tunnel_group_index = tunnel_group_select.current_index
                                    }
                                    onSelected: {
                                        root.bridge.tunnel_group_selected(root.bridge.tunnel_group_index)
                                    }
                                    onValue_added: (value) => root.bridge.tunnel_group_added(value)
                                    onValue_removed: (index) => root.bridge.tunnel_group_removed(index)
                                }

                                // qmllint disable unqualified
                                // (Qt 6.4's qmllint does not see the document's ids inside a
                                // Component.)
                                Loader {
                                    objectName: "two_factor_separator"
                                    active: root.two_factor_shown
                                    visible: active
                                    Layout.columnSpan: 2
                                    Layout.fillWidth: true
                                    Layout.minimumHeight: 0
                                    Layout.preferredHeight: 0
                                    Layout.maximumHeight: 0

                                    sourceComponent: SettingsSeparator {}
                                }

                                Loader {
                                    objectName: "two_factor_label_slot"
                                    active: root.two_factor_shown
                                    visible: active
                                    Layout.fillWidth: true
                                    Layout.fillHeight: true
                                    Layout.minimumWidth: 0
                                    Layout.preferredHeight: root.two_factor_row_height

                                    sourceComponent: TwoFactorLabel {
                                        objectName: "two_factor_label"
                                        enabled: root.bridge.enabled
                                    }
                                }

                                Loader {
                                    id: two_factor_options_slot
                                    objectName: "two_factor_block"
                                    active: root.two_factor_shown
                                    visible: active
                                    Layout.minimumWidth: 260
                                    Layout.preferredWidth: 260
                                    Layout.maximumWidth: 260
                                    Layout.preferredHeight: root.two_factor_row_height
                                    Layout.fillHeight: true

                                    sourceComponent: TwoFactorOptions {
                                        id: options
                                        objectName: "two_factor_options"
                                        enabled: root.bridge.enabled
                                        connection_active: root.bridge.connection_active
                                        // The buttons write the method themselves, which would
                                        // end a plain binding.
                                        Binding on auth_method {
                                            value: root.bridge.auth_method
                                        }
                                        onAuth_methodChanged: root.bridge.auth_method = options.auth_method
                                        onAuth_method_selected: (method) => root.bridge.auth_method_selected(method)
                                    }
                                }
                                // qmllint enable unqualified
                            }
                        }

                        Rectangle {
                            objectName: "appearance_card"
                            Layout.fillWidth: true
                            Layout.preferredHeight: root.appearance_height
                            Layout.minimumHeight: root.appearance_height
                            Layout.maximumHeight: root.appearance_height
                            radius: 20
                            color: Theme.panel_background

                            GridLayout {
                                objectName: "appearance_grid"
                                anchors.fill: parent
                                anchors.margins: 16
                                columns: 2
                                columnSpacing: 0
                                rowSpacing: 12

                                SettingsText {
                                    objectName: "language_label"
                                    text: qsTranslate("WndSettingsLayout", "Язык приложения")
                                    verticalAlignment: Text.AlignVCenter
                                    Layout.fillWidth: true
                                    Layout.fillHeight: true
                                    Layout.minimumWidth: 0
                                }

                                SettingsSelect {
                                    id: language_select
                                    objectName: "language_select"
                                    Layout.minimumWidth: 260
                                    Layout.preferredWidth: 260
                                    Layout.maximumWidth: 260
                                    Layout.preferredHeight: 40
                                    Layout.fillHeight: true
                                    scroll_position: content_viewport.contentY
                                    model: [qsTranslate("WndSettingsLayout", "Русский"), "English"]
                                    enabled: root.bridge.enabled

                                    Binding on current_index {
                                        value: root.bridge.language_index
                                    }
                                    onCurrent_indexChanged: {
                                        root.bridge.language_index = language_select.current_index
                                    }
                                    onSelected: root.bridge.language_selected(root.bridge.language_index)
                                }

                                SettingsSeparator {
                                    Layout.columnSpan: 2
                                    Layout.fillWidth: true
                                }

                                SettingsText {
                                    objectName: "theme_label"
                                    text: qsTranslate("WndSettingsLayout", "Тема оформления")
                                    verticalAlignment: Text.AlignVCenter
                                    Layout.fillWidth: true
                                    Layout.minimumWidth: 0
                                    Layout.minimumHeight: 32
                                    Layout.preferredHeight: 32
                                    Layout.maximumHeight: 32
                                    Layout.alignment: Qt.AlignTop
                                }

                                RowLayout {
                                    objectName: "theme_options_row"
                                    spacing: 8
                                    Layout.minimumWidth: 260
                                    Layout.preferredWidth: 260
                                    Layout.maximumWidth: 260
                                    Layout.preferredHeight: 76

                                    SettingsThemeButton {
                                        objectName: "theme_light"
                                        value: 1
                                        glyph: "\ue80a"
                                        caption: qsTranslate("WndSettingsLayout", "Светлая")
                                        theme_index: root.bridge.theme_index
                                        usable: root.bridge.enabled
                                        Layout.fillWidth: true
                                        Layout.preferredWidth: 60
                                        Layout.minimumHeight: 76
                                        Layout.maximumHeight: 76
                                        onChosen: (value) => root.choose_theme(value)
                                    }

                                    SettingsThemeButton {
                                        objectName: "theme_dark"
                                        value: 0
                                        glyph: "\ue80b"
                                        caption: qsTranslate("WndSettingsLayout", "Тёмная")
                                        theme_index: root.bridge.theme_index
                                        usable: root.bridge.enabled
                                        Layout.fillWidth: true
                                        Layout.preferredWidth: 60
                                        Layout.minimumHeight: 76
                                        Layout.maximumHeight: 76
                                        onChosen: (value) => root.choose_theme(value)
                                    }
                                }
                            }
                        }
                    }

                    // qmllint disable unqualified
                    Loader {
                        id: local_settings_slot
                        objectName: "local_settings_card_slot"
                        active: root.local_card_shown
                        visible: active
                        Layout.fillWidth: true
                        Layout.preferredHeight: local_settings_slot.implicitHeight
                        Layout.minimumHeight: local_settings_slot.implicitHeight
                        Layout.maximumHeight: local_settings_slot.implicitHeight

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

                    Item {
                        Layout.fillHeight: true
                    }
                }
            }

            // Over the viewport's right edge while the content is taller than the viewport.
            Item {
                id: scrollbar_column
                objectName: "scrollbar_column"
                x: scroll_area.width - 14
                y: 0
                width: 14
                height: scroll_area.height
                visible: root.scroll_range > 0

                // Where inside the handle the pointer took hold of it.
                property real grab: 0

                Rectangle {
                    objectName: "scroll_track"
                    x: 4
                    y: 4
                    width: 6
                    height: root.scroll.track
                    radius: 3
                    color: Theme.border_subtle

                    Rectangle {
                        objectName: "scroll_handle"
                        x: 0
                        y: root.scroll.thumb_y
                        width: 6
                        height: root.scroll.thumb_length
                        radius: 3
                        color: drag.pressed ? Theme.focus
                               : drag.containsMouse ? Theme.text_secondary : Theme.border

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
                    objectName: "drag"
                    anchors.fill: parent
                    hoverEnabled: true
                    cursorShape: Qt.PointingHandCursor

                    function scroll_to_pointer() {
                        root.set_scroll_y(SelectScrollRule.to_pointer(
                            drag.mouseY, scrollbar_column.grab, root.scroll.thumb_travel,
                            root.scroll_range, root.scroll_y))
                    }

                    onPressed: (mouse) => {
                        scrollbar_column.grab = SelectScrollRule.grab(
                            mouse.y, root.scroll.thumb_y, root.scroll.thumb_length)
                        drag.scroll_to_pointer()
                    }
                    onPositionChanged: {
                        if (drag.pressed)
                            drag.scroll_to_pointer()
                    }
                    onWheel: (wheel) => {
                        const dy = wheel.pixelDelta.y !== 0 ? wheel.pixelDelta.y
                                                            : wheel.angleDelta.y / 8
                        if (!SelectScrollRule.takes_wheel(dy)) {
                            wheel.accepted = false
                            return
                        }
                        root.set_scroll_y(root.scroll_y + dy)
                        wheel.accepted = true
                    }
                }
            }
        }

        SettingsFooter {
            objectName: "footer_column"
            Layout.fillWidth: true
            app_mode: root.bridge.app_mode
            connection_active: root.bridge.connection_active
            message: root.bridge.message
            mac_address: root.bridge.mac_address
            version_text: root.bridge.version_text
        }
    }

    function choose_theme(value: int) {
        root.bridge.theme_index = value
        root.bridge.theme_selected(value)
    }
}
