import QtQuick
import QtQuick.Layouts
import Zorv.Globals
import Zorv.Views
import Zorv.States

// The main window: frameless, its rounded frame on a transparent background, at least 440 x 484
// (480 with the macOS-style bar). Under the window base's title bar the main column holds, top to
// bottom: the header (logo, settings button), the chooser caption and the chooser that `app_mode`
// picks, the connect button, a flexible spacer and the bottom row (feedback link, connection
// time, status line). Over the column, each behind a backdrop that covers the whole window: the
// push view, the second-factor view and the rating view; the window base draws the tooltip and
// the message box above them.
//
// Positions that depend on where the column lies in the window are arithmetic on the window's
// paddings rather than read back from the items: item mappings are not bindings.
WindowApp {
    id: root

    required property WndMainLayoutBridge bridge

    // Which overlays are up.
    property bool push_shown: false
    property bool second_factor_shown: false
    property bool rating_shown: false
    readonly property bool message_box_shown: root.message_box.shown
    readonly property bool message_box_fading: root.message_box.fading
    readonly property bool no_overlay_shown: !root.rating_shown && !root.push_shown
                                             && !root.second_factor_shown
                                             && !root.message_box_shown

    readonly property real top_padding: Theme.mac_platform ? 12 : 16
    // The main column's top-left corner in window coordinates.
    readonly property point content_origin: Qt.point(20, 32 + root.top_padding)
    // The settings button's top-left corner in window coordinates.
    readonly property point settings_anchor: Qt.point(root.content_origin.x + root.width - 80,
                                                      root.content_origin.y)
    readonly property real corner_radius: root.square_frame ? 0 : 12
    readonly property real least_height: Theme.mac_platform ? 480 : 484

    readonly property bool settings_enabled: root.no_overlay_shown
    readonly property bool connected: root.bridge.status === ConnectionStatus.Connected

    function activate_settings() {
        if (root.settings_enabled)
            root.bridge.settings_requested()
    }

    // The window's key scope takes the keyboard focus, and no control inside it keeps it: the
    // focus rests on an item of the scope that takes no key, so every key reaches the scope's own
    // handler (Escape) first.
    function focus() {
        window_keys_focus.forceActiveFocus(Qt.OtherFocusReason)
    }
    function focus_window_keys() {
        root.focus()
    }

    // The settings button's tooltip, shown at once or after the reveal delay; only while the
    // button works. The ticket hides it later unless another control has shown one since.
    function show_tooltip(delayed: bool) {
        if (!root.settings_enabled)
            return
        settings_button.tooltip_id = TooltipState.show(settings_button.tooltip_text,
                                                       root.settings_anchor.x + 20,
                                                       root.settings_anchor.y,
                                                       root.settings_anchor.y + 40, delayed)
    }

    // Declared by the markup, called by nothing: the message box under older names.
    function show_message(message: string, button_text: string, closable: bool, kind: int,
                          detail: string, title: string) {
        root.show_message_box(message, button_text, closable, kind, detail, title)
    }
    function fade_message() {
        root.message_box.fade_close()
    }
    function close_message() {
        root.message_box.close()
    }

    // The focus goes back to the open prompt once the message box has closed: the second
    // factor, else the push, else the rating; with none the window's key scope keeps it.
    onFocus_returned: {
        if (root.second_factor_shown)
            second_factor.focus_input()
        else if (root.push_shown)
            push_keys.forceActiveFocus(Qt.OtherFocusReason)
        else if (root.rating_shown)
            csat.focus_input()
        else
            root.focus()
    }
    Component.onCompleted: root.focus()
    // A prompt or the message box opened: the settings tooltip goes.
    onSettings_enabledChanged: {
        if (!root.settings_enabled)
            TooltipState.hide(settings_button.tooltip_id)
    }

    app_bridge: root.bridge
    title: qsTranslate("WndMainLayout", "Зорвлинк")
    color: "transparent"
    width: 440
    height: root.least_height
    minimumWidth: 440
    minimumHeight: root.least_height
    controls_enabled: root.no_overlay_shown
    escape_closes: root.no_overlay_shown
    message_box.copy_source_accessible: true
    message_box.measures_accessible: true

    Binding {
        target: root.bridge
        property: "issuer_warning_ready"
        value: root.no_overlay_shown
    }
    Binding {
        target: root.bridge
        property: "is_minimized"
        value: root.visibility === Window.Minimized
    }

    Connections {
        target: root.bridge

        function onSet_connection_time(connected_at_ms: double, now_ms: double) {
            connection_time.set_connection_time(connected_at_ms, now_ms)
        }
        function onShow_push(code: string, seconds: int) {
            TooltipState.dismiss()
            root.push_shown = true
            push.start(code, seconds)
            push_keys.forceActiveFocus(Qt.OtherFocusReason)
        }
        function onExpire_push(can_retry: bool) {
            push.expire(can_retry)
        }
        function onClose_push() {
            push.stop()
            if (root.push_shown)
                push_keys.focus = false
            root.push_shown = false
            root.focus()
        }
        function onShow_second_factor(type: int, logins: list<string>, login: string,
                                      flag: bool) {
            TooltipState.dismiss()
            root.second_factor_shown = true
            second_factor.start(type, logins, login, flag)
        }
        function onClose_second_factor() {
            second_factor.stop()
            root.second_factor_shown = false
            root.focus()
        }
        function onSecond_factor_error(message: string) {
            second_factor.show_error(message)
        }
        function onSet_second_factor_logins(logins: list<string>) {
            second_factor.set_logins(logins)
        }
        function onShow_csat() {
            TooltipState.dismiss()
            root.rating_shown = true
            csat.start()
        }
        function onClose_csat() {
            csat.stop()
            root.rating_shown = false
            root.focus()
        }
    }

    Item {
        id: main_column
        objectName: "main_column"
        Layout.fillWidth: true
        Layout.fillHeight: true
        Layout.leftMargin: 20
        Layout.rightMargin: 20
        Layout.minimumHeight: 416

        // Where the focus rests while the window's key scope has it (focus()).
        Item {
            id: window_keys_focus
            objectName: "window_keys_focus"
        }

        ColumnLayout {
            objectName: "main_layout"
            anchors.fill: parent
            spacing: 0

            Item {
                id: header
                objectName: "header"
                Layout.fillWidth: true
                Layout.minimumHeight: 40
                Layout.maximumHeight: 40

                FigmaImage {
                    objectName: "logo"
                    x: (main_column.width - 144) / 2
                    y: 6
                    width: 144
                    height: 28
                    image_fit: ImageFit.Contain
                    source: Theme.logo_centered
                    source_1x: Theme.logo_centered_1x
                    source_2x: Theme.logo_centered_2x
                }

                Item {
                    objectName: "settings_host"
                    x: main_column.width - 40
                    y: 0
                    width: 40
                    height: 40
                    opacity: root.no_overlay_shown ? 1 : 0.5

                    Rectangle {
                        id: settings_button
                        objectName: "settings_button"

                        readonly property bool hovered: settings_area.containsMouse
                        readonly property string tooltip_text: qsTranslate("WndMainLayout",
                                                                           "Настройки")
                        // A press hides the tooltip until the pointer has left the button.
                        property bool tooltip_suppressed: false
                        property int tooltip_id: 0
                        readonly property color icon_colour: settings_button.hovered
                                                             ? Theme.text_primary : Theme.icon

                        width: 40
                        height: 40
                        radius: 8
                        border.width: 0
                        border.color: settings_button.icon_colour
                        color: settings_button.hovered ? Theme.button_hover : "transparent"

                        onHoveredChanged: {
                            if (settings_button.hovered) {
                                if (settings_button.tooltip_text !== ""
                                        && !settings_button.tooltip_suppressed)
                                    root.show_tooltip(true)
                            } else {
                                settings_button.tooltip_suppressed = false
                                TooltipState.hide(settings_button.tooltip_id)
                            }
                        }
                        // A new text (another language): the old bubble goes, the new one comes
                        // after the delay while the pointer rests on the button.
                        onTooltip_textChanged: {
                            if (settings_button.tooltip_id === TooltipState.show_count)
                                TooltipState.dismiss()
                            if (settings_button.hovered && settings_button.tooltip_text !== ""
                                    && !settings_button.tooltip_suppressed)
                                root.show_tooltip(true)
                        }

                        FigmaImage {
                            objectName: "settings_icon"
                            x: 8
                            y: 8
                            width: 24
                            height: 24
                            image_fit: ImageFit.Contain
                            source: "qrc:/zorv/gear.svg"
                            source_1x: "qrc:/zorv/gear-1x.png"
                            source_2x: "qrc:/zorv/gear-2x.png"
                            colorize: settings_button.icon_colour
                            Accessible.ignored: true
                        }

                        MouseArea {
                            id: settings_area
                            objectName: "settings_area"
                            width: 40
                            height: 40
                            enabled: root.settings_enabled
                            hoverEnabled: true
                            acceptedButtons: Qt.AllButtons
                            cursorShape: root.settings_enabled ? Qt.PointingHandCursor
                                                               : Qt.ArrowCursor
                            onPressed: {
                                settings_button.tooltip_suppressed = true
                                TooltipState.dismiss()
                            }
                            onClicked: root.activate_settings()
                        }

                        FocusScope {
                            id: settings_keys
                            objectName: "settings_keys"
                            x: 20
                            y: 0
                            width: 0
                            height: 40
                            enabled: root.no_overlay_shown && settings_access.name !== ""
                            activeFocusOnTab: true

                            // Space and Return press the button; every other key goes on.
                            Keys.onPressed: (event) => {
                                const key = KeyText.of(event.key, event.modifiers, event.text)
                                event.accepted = root.no_overlay_shown
                                    && (key === KeyText.space || key === KeyText.newline)
                                if (event.accepted)
                                    root.activate_settings()
                            }
                        }

                        Rectangle {
                            objectName: "settings_focus_ring"
                            width: 40
                            height: 40
                            radius: 8
                            color: "transparent"
                            border.width: 2
                            border.color: Theme.text_primary
                            visible: settings_keys.activeFocus && root.no_overlay_shown
                        }

                        AccessibleItem {
                            id: settings_access
                            objectName: "settings_accessible"
                            width: 40
                            height: 40
                            role: Accessible.Button
                            Accessible.role: Accessible.Button
                            name: qsTranslate("WndMainLayout", "Настройки")
                            active: root.settings_enabled
                            focus_item: settings_keys
                            onActivated: root.activate_settings()
                        }
                    }
                }
            }

            Item {
                objectName: "header_spacer"
                Layout.fillWidth: true
                Layout.minimumHeight: 12
                Layout.maximumHeight: 12
            }

            Item {
                id: chooser_block
                objectName: "chooser_block"
                Layout.fillWidth: true
                Layout.minimumHeight: 64
                Layout.maximumHeight: 64

                Text {
                    objectName: "chooser_caption"
                    x: 0
                    y: 0
                    width: main_column.width
                    height: 16
                    text: root.bridge.app_mode === AppMode.Certificate
                          ? qsTranslate("WndMainLayout", "Выбранный сертификат")
                          : qsTranslate("WndMainLayout", "Туннельная группа")
                    font.family: "Inter"
                    font.pixelSize: 12
                    font.letterSpacing: -0.24
                    lineHeight: 1
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    color: Theme.text_secondary
                    Accessible.role: Accessible.StaticText
                    Accessible.name: text
                }

                // The chooser's popup follows the chooser's own x and y only, so the chooser is
                // placed directly, centred in its row.
                Item {
                    id: chooser_row
                    objectName: "chooser_row"
                    x: 0
                    y: 24
                    width: main_column.width
                    height: 40

                    // qmllint disable unqualified
                    // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
                    Loader {
                        objectName: "profile_slot"
                        active: root.bridge.app_mode === AppMode.Certificate

                        sourceComponent: ProfileChooser {
                            objectName: "profile_chooser"
                            x: (chooser_row.width - width) / 2
                            y: 0
                            height: 40
                            host: root.bridge
                            overlay_shown: !root.no_overlay_shown
                        }
                    }

                    Loader {
                        objectName: "tunnel_group_slot"
                        active: root.bridge.app_mode !== AppMode.Certificate

                        sourceComponent: TunnelGroupChooser {
                            objectName: "tunnel_group_chooser"
                            x: (chooser_row.width - 232) / 2
                            y: 0
                            width: 232
                            host: root.bridge
                            overlay_shown: !root.no_overlay_shown
                        }
                    }
                    // qmllint enable unqualified
                }
            }

            Item {
                objectName: "chooser_spacer"
                Layout.fillWidth: true
                Layout.minimumHeight: 36
                Layout.maximumHeight: 36
            }

            Item {
                objectName: "connect_row"
                Layout.fillWidth: true
                Layout.minimumHeight: 192
                Layout.maximumHeight: 192

                ConnectButton {
                    objectName: "connect_button"
                    x: (main_column.width - 192) / 2
                    y: 0
                    width: 192
                    height: 192
                    status: root.bridge.status
                    enabled: root.no_overlay_shown && root.bridge.status !== ConnectionStatus.Disconnecting
                    onClicked: root.bridge.connect_clicked()
                }
            }

            Item {
                objectName: "flexible_spacer"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.minimumHeight: 48
            }

            Item {
                objectName: "bottom_row"
                Layout.fillWidth: true
                Layout.minimumHeight: 24
                Layout.maximumHeight: 24

                Item {
                    objectName: "feedback_box"
                    x: 0
                    y: 0
                    width: 116
                    height: 24

                    TextLink {
                        objectName: "feedback_link"
                        x: 12 + Math.max(0, 92 - width) / 2
                        y: 4
                        width: implicitWidth
                        height: 16
                        text: qsTranslate("WndMainLayout", "Обратная связь")
                        font.pixelSize: 12
                        font.letterSpacing: -0.24
                        horizontalAlignment: Text.AlignLeft
                        verticalAlignment: Text.AlignVCenter
                        color: root.connected ? Theme.text_secondary : Theme.text_muted
                        enabled: root.connected
                        onClicked: root.bridge.feedback_requested()
                    }
                }

                Item {
                    objectName: "connection_time_box"
                    x: 172
                    y: 0
                    width: 56
                    height: 24
                    visible: root.connected

                    ConnectionTime {
                        id: connection_time
                        objectName: "connection_time"
                        width: 56
                        height: 24
                        horizontalAlignment: Text.AlignHCenter
                        connected: root.connected
                        onRequest_time: root.bridge.request_connection_time()
                    }
                }

                Item {
                    objectName: "status_box"
                    x: main_column.width - 172
                    y: 0
                    width: 172
                    height: 24

                    ConnectStatus {
                        objectName: "status_line"
                        x: 172 - 12 - width
                        y: 4
                        width: implicitWidth
                        height: 16
                        status: root.bridge.status
                        status_info: root.bridge.status_info
                    }
                }
            }
        }

        // The overlays: outside the column's layout, drawn above it, each covering the window.
        FocusScope {
            id: push_overlay
            objectName: "push_overlay"
            visible: root.push_shown

            Rectangle {
                objectName: "push_backdrop"
                x: -root.content_origin.x
                y: -root.content_origin.y
                width: root.width
                height: root.height
                radius: root.corner_radius
                color: Theme.overlay

                MouseArea {
                    objectName: "push_area"
                    width: root.width
                    height: root.height
                    hoverEnabled: true
                    acceptedButtons: Qt.AllButtons
                    onClicked: push_keys.forceActiveFocus(Qt.MouseFocusReason)
                    onWheel: (wheel) => { wheel.accepted = true }
                }

                FocusScope {
                    id: push_keys
                    objectName: "push_keys"
                    width: root.width
                    height: root.height
                    activeFocusOnTab: true

                    // Every key pressed or released while the push prompt has the keys ends here.
                    Keys.onPressed: (event) => { event.accepted = true }
                    Keys.onReleased: (event) => { event.accepted = true }
                }

                Push {
                    id: push
                    objectName: "push"
                    width: Math.min(root.width - 24, 300)
                    x: (root.width - push.width) / 2
                    y: (root.height - push.height) / 2

                    onRejected: root.bridge.push_rejected()
                    onRetry_requested: root.bridge.push_retry_requested()
                    onTimed_out: root.bridge.push_timed_out()
                }
            }
        }

        FocusScope {
            id: second_factor_overlay
            objectName: "second_factor_overlay"
            visible: root.second_factor_shown

            Rectangle {
                objectName: "second_factor_backdrop"
                x: -root.content_origin.x
                y: -root.content_origin.y
                width: root.width
                height: root.height
                radius: root.corner_radius
                color: Theme.overlay

                MouseArea {
                    objectName: "second_factor_area"
                    width: root.width
                    height: root.height
                    hoverEnabled: true
                    acceptedButtons: Qt.AllButtons
                    onClicked: second_factor.focus_input()
                    onWheel: (wheel) => { wheel.accepted = true }
                }

                SecondFactor {
                    id: second_factor
                    objectName: "second_factor"
                    width: Math.min(root.width - 24, second_factor.preferred_width)
                    x: (root.width - second_factor.width) / 2
                    y: (root.height - second_factor.height) / 2

                    onSubmitted: (login, secret) => root.bridge.second_factor_submitted(login,
                                                                                         secret)
                    onRejected: root.bridge.second_factor_rejected()
                    onLogin_added: (login) => root.bridge.second_factor_login_added(login)
                    onLogin_removed: (index) => root.bridge.second_factor_login_removed(index)
                    onLogin_selected: (index) => root.bridge.second_factor_login_selected(index)
                }
            }
        }

        FocusScope {
            id: rating_overlay
            objectName: "rating_overlay"
            visible: root.rating_shown

            Rectangle {
                objectName: "rating_backdrop"
                x: -root.content_origin.x
                y: -root.content_origin.y
                width: root.width
                height: root.height
                radius: root.corner_radius
                color: Theme.overlay

                MouseArea {
                    objectName: "rating_area"
                    width: root.width
                    height: root.height
                    hoverEnabled: true
                    acceptedButtons: Qt.AllButtons
                    onClicked: csat.focus_input()
                    onWheel: (wheel) => { wheel.accepted = true }
                }

                CSAT {
                    id: csat
                    objectName: "rating"
                    width: Math.min(root.width - 24, root.bridge.csat_accepted ? 280 : 320)
                    x: (root.width - csat.width) / 2
                    y: (root.height - csat.height) / 2

                    // Linked both ways with the window's rating properties.
                    Binding on accepted {
                        value: root.bridge.csat_accepted
                    }
                    Binding on busy {
                        value: root.bridge.csat_busy
                    }
                    Binding on error {
                        value: root.bridge.csat_error
                    }
                    onAcceptedChanged: root.bridge.csat_accepted = csat.accepted
                    onBusyChanged: root.bridge.csat_busy = csat.busy
                    onErrorChanged: root.bridge.csat_error = csat.error
                    onSubmitted: (rating, comment) => root.bridge.csat_submitted(rating, comment)
                    onRejected: root.bridge.csat_rejected()
                }
            }
        }
    }
}
