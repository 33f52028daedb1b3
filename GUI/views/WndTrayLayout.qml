import QtQuick
import Zorv.Globals
import Zorv.Views
import Zorv.States

// The tray popup menu: a 260 x 294 card next to the tray with the logo, the connection state and
// time, the connect button, the active profile (or tunnel group) and the rows Open and Exit.
// Frameless tool window on a transparent background; the card paints the visible area (the window
// is cut to it on a desktop that does not blend translucent windows). Every
// action is a callback of the bridge; keys and focus losses reach the menu only once its
// controller has given it the focus (focus_menu).
Window {
    id: root

    required property WndTrayLayoutBridge bridge

    readonly property int status: root.bridge.status
    readonly property bool button_enabled: root.status !== ConnectionStatus.Disconnecting
    readonly property string caption: root.status === ConnectionStatus.Disconnected
                                      ? qsTranslate("WndTrayLayout", "Подключить")
                                      : root.status === ConnectionStatus.Disconnecting
                                        ? qsTranslate("WndTrayLayout", "Отключение...")
                                        : root.status === ConnectionStatus.Connected
                                          || root.status === ConnectionStatus.GrantedConnected
                                          ? qsTranslate("WndTrayLayout", "Отключить")
                                          : qsTranslate("WndTrayLayout", "Прервать подключение")

    width: root.bridge.tray_popup_width
    height: root.bridge.tray_popup_height
    minimumWidth: root.bridge.tray_popup_width
    maximumWidth: root.bridge.tray_popup_width
    minimumHeight: root.bridge.tray_popup_height
    maximumHeight: root.bridge.tray_popup_height
    flags: Qt.Tool | Qt.FramelessWindowHint
    color: "transparent"
    title: qsTranslate("WndTrayLayout", "Зорвлинк")

    Connections {
        target: root.bridge

        function onSet_connection_time(start_ms: double, now_ms: double) {
            elapsed_time.set_connection_time(start_ms, now_ms)
        }
        function onFocus_menu() {
            menu_scope.forceActiveFocus(Qt.OtherFocusReason)
        }
    }

    ReasonFocusScope {
        id: menu_scope
        objectName: "tray_menu_scope"
        x: 0
        y: 0
        width: 260
        height: 294
        enabled: true

        Keys.onPressed: (event) => {
            if (event.text === KeyText.escape) {
                event.accepted = true
                root.bridge.close_requested()
            } else {
                event.accepted = false
            }
        }
        onFocus_lost: (reason) => {
            if (reason === Qt.ActiveWindowFocusReason)
                root.bridge.deactivation_requested()
        }
    }

    // Without a compositing manager the transparent corners would show black: the window is cut
    // to the card, and the card's rounded edge is drawn over its own colour (while it is shown).
    Rectangle {
        objectName: "tray_backdrop"
        visible: !Compositing.active && root.bridge.tray_position_ready
        anchors.fill: parent
        color: Theme.window_background
    }

    WindowShape {
        item: card
        radius: card.radius
        active: !Compositing.active
    }

    Rectangle {
        id: card
        objectName: "tray_card"
        x: 0
        y: 0
        width: 260
        height: 294
        opacity: root.bridge.tray_position_ready ? 1 : 0
        color: Theme.window_background
        radius: root.bridge.square_frame ? 0 : 12
        border.width: 0

        // Presses on the card's empty parts end here.
        MouseArea {
            objectName: "tray_card_area"
            anchors.fill: parent
            enabled: true
        }

        Item {
            objectName: "tray_upper_column"
            x: 8
            y: 24
            width: 244
            height: 116

            FigmaImage {
                objectName: "tray_logo"
                x: 8
                y: 0
                width: 144
                height: 28
                image_fit: ImageFit.Contain
                source: Theme.logo
                source_1x: Theme.logo_1x
                source_2x: Theme.logo_2x
            }

            Item {
                objectName: "tray_status_row"
                x: 8
                y: 36
                width: 228
                height: 24

                ConnectStatus {
                    id: status_line
                    objectName: "tray_status"
                    x: 0
                    y: 0
                    width: status_line.implicitWidth
                    height: 20
                    status: root.status
                    status_info: root.bridge.status_info
                }

                // The elapsed time, 8 px after the status line, in a holder of no size that keeps
                // its place in the row; shown only while connected, so that while it is not drawn
                // a screen reader does not meet it either.
                Item {
                    objectName: "tray_time_holder"
                    x: status_line.width + 8
                    y: 0
                    width: 0
                    height: 0
                    visible: root.status === ConnectionStatus.Connected

                    ConnectionTime {
                        id: elapsed_time
                        objectName: "tray_time"
                        x: 0
                        y: 0
                        width: elapsed_time.implicitWidth
                        height: 20
                        connected: root.status === ConnectionStatus.Connected
                        onRequest_time: root.bridge.request_connection_time()
                    }
                }
            }

            Rectangle {
                id: button
                objectName: "tray_button"
                x: 8
                y: 68
                width: 228
                height: 40
                radius: 8
                border.width: 0
                border.color: Theme.button_border
                color: !root.button_enabled ? Theme.primary_disabled
                                            : button_area.pressed ? Theme.primary_pressed
                                                                  : button_area.containsMouse
                                                                    ? Theme.primary_hover
                                                                    : Theme.primary

                Text {
                    objectName: "tray_button_caption"
                    x: 16
                    y: 10
                    width: 196
                    height: 20
                    text: root.caption
                    textFormat: Text.PlainText
                    font.family: "Inter"
                    font.pixelSize: 14
                    font.weight: Font.Medium
                    font.letterSpacing: -0.28
                    horizontalAlignment: Text.AlignHCenter
                    verticalAlignment: Text.AlignVCenter
                    wrapMode: Text.NoWrap
                    elide: Text.ElideRight
                    color: root.status === ConnectionStatus.Disconnecting ? Theme.primary_disabled_text
                                                                          : Theme.text_on_accent
                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.caption
                }

                MouseArea {
                    id: button_area
                    objectName: "tray_button_area"
                    anchors.fill: parent
                    enabled: root.button_enabled
                    hoverEnabled: true
                    cursorShape: root.button_enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                    onClicked: root.bridge.connect_clicked()
                }
            }
        }

        Item {
            objectName: "tray_lower_column"
            x: 8
            y: 148
            width: 244
            height: 138

            Item {
                objectName: "tray_profile_block"
                x: 0
                y: 0
                width: 244
                height: 64

                Rectangle {
                    objectName: "tray_divider_top"
                    x: 0
                    y: 0
                    width: 244
                    height: 1
                    color: Theme.tray_divider
                }

                Item {
                    x: 0
                    y: 5
                    width: 244
                    height: 54

                    Text {
                        objectName: "tray_profile_label"
                        x: 8
                        y: 8
                        width: 228
                        height: 16
                        text: root.bridge.app_mode === AppMode.Certificate
                              ? qsTranslate("WndTrayLayout", "Сертификат")
                              : qsTranslate("WndTrayLayout", "Туннельная группа")
                        textFormat: Text.PlainText
                        font.family: "Inter"
                        font.pixelSize: 12
                        font.weight: Font.Normal
                        font.letterSpacing: -0.24
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.NoWrap
                        color: Theme.text_secondary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    Text {
                        objectName: "tray_profile_value"
                        x: 8
                        y: 28
                        width: 228
                        height: 18
                        text: root.bridge.app_mode === AppMode.Certificate
                              ? root.bridge.profile_name : root.bridge.tunnel_group
                        textFormat: Text.PlainText
                        font.family: "Inter"
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        font.letterSpacing: -0.28
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.NoWrap
                        elide: Text.ElideRight
                        color: Theme.text_primary
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }

                Rectangle {
                    objectName: "tray_divider_bottom"
                    x: 0
                    y: 63
                    width: 244
                    height: 1
                    color: Theme.tray_divider
                }
            }

            Item {
                objectName: "tray_menu_rows"
                x: 0
                y: 72
                width: 244
                height: 66

                TrayMenuItem {
                    objectName: "tray_open_row"
                    x: 0
                    y: 0
                    width: 244
                    text: qsTranslate("WndTrayLayout", "Открыть")
                    Accessible.name: text
                    onClicked: root.bridge.open_requested()
                }

                TrayMenuItem {
                    objectName: "tray_exit_row"
                    x: 0
                    y: 34
                    width: 244
                    text: qsTranslate("WndTrayLayout", "Выход")
                    Accessible.name: text
                    onClicked: root.bridge.exit_requested()
                }
            }
        }
    }
}
