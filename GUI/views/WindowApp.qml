import QtQuick
import QtQuick.Layouts
import Zorv.Globals

// The frameless base of the large windows (main and settings): a 32 px title bar (the standard
// one, or the macOS-style one while Theme.mac_platform), the content column under it, the
// window's tooltip bubble above the content, and the message box on top of everything.
//
// A window built on it sets `app_bridge` to its own bridge (a WindowAppBridge), puts its content
// inside (children go into the content column, a ColumnLayout with spacing 0) and may replace
// `controls_enabled` when it has further overlays. When the message box closes, the window's key
// scope takes the focus and `focus_returned` fires for the window's own focus routine.
Window {
    id: root

    property WindowAppBridge app_bridge: null
    // The title bars' close and minimise buttons work while this holds.
    property bool controls_enabled: !box.shown
    readonly property bool square_frame: root.app_bridge ? root.app_bridge.square_frame : false
    readonly property alias message_box: box
    // Escape closes the window while the message box is closed.
    property bool escape_closes: false
    // The tooltip timer's interval: how long a pending tooltip waits before it shows.
    property int tooltip_delay: 200
    // The fade timer's interval: how long the message box fades out before it closes.
    property alias fade_interval: box.fade_interval

    default property alias content: content_column.data

    signal focus_returned()

    function show_message_box(text: string, button_text: string, button_enabled: bool,
                              type: int, detail: string, title: string) {
        TooltipState.dismiss()
        box.show(text, button_text, button_enabled, type, detail, title)
    }

    function show_diagnostic_message(text: string, diagnostic_text: string,
                                     diagnostic_caption: string, button_text: string,
                                     title: string) {
        TooltipState.dismiss()
        box.show(text, button_text, true, 0, "", title)
        box.diagnostic_text = diagnostic_text
        box.diagnostic_caption = diagnostic_caption
    }

    function minimize() {
        if (root.app_bridge)
            root.app_bridge.minimize_clicked()
    }

    function toggle_maximized() {
        root.visibility = root.visibility === Window.Maximized ? Window.Windowed
                                                               : Window.Maximized
    }

    function toggle_full_screen() {
        root.visibility = root.visibility === Window.FullScreen ? Window.Windowed
                                                                : Window.FullScreen
    }

    flags: Qt.Window | Qt.FramelessWindowHint
    color: Theme.window_background

    Connections {
        target: root.app_bridge

        function onShow_message_box(text: string, button_text: string, button_enabled: bool,
                                    type: int, detail: string, title: string) {
            root.show_message_box(text, button_text, button_enabled, type, detail, title)
        }
        function onClose_message_box() {
            box.close()
        }
        function onFade_close_message_box() {
            box.fade_close()
        }
        function onShow_diagnostic_message(text: string, diagnostic_text: string,
                                           diagnostic_caption: string, button_text: string,
                                           title: string) {
            root.show_diagnostic_message(text, diagnostic_text, diagnostic_caption, button_text,
                                         title)
        }
        function onMessage_button_enabled_changed() {
            box.button_enabled = root.app_bridge.message_button_enabled
        }
    }

    // The window's own key scope: the title bars and the content.
    FocusScope {
        id: window_keys
        objectName: "window_keys"
        width: root.width
        height: root.height
        focus: true
        activeFocusOnTab: false

        // Only Escape (whatever the modifiers), and only while the box is closed; every other key
        // passes.
        Keys.onPressed: (event) => {
            if (root.escape_closes && !box.shown
                    && KeyText.of(event.key, event.modifiers, event.text) === KeyText.escape) {
                event.accepted = true
                root.close()
                return
            }
            event.accepted = false
        }

        // Without a compositing manager the transparent corners would show black: the window is
        // cut to its frame, and the frame's rounded edge is drawn over its own colour.
        Rectangle {
            objectName: "window_backdrop"
            visible: !Compositing.active
            anchors.fill: parent
            color: Theme.window_background
        }

        WindowShape {
            item: window_frame
            radius: window_frame.radius
            active: !Compositing.active
        }

        // The window's visible surface: a window with a transparent background shows its
        // rounded corners.
        Rectangle {
            id: window_frame
            objectName: "window_frame"
            anchors.fill: parent
            color: Theme.window_background
            border.width: 0
            radius: root.square_frame ? 0 : 12
        }

        ColumnLayout {
            objectName: "window_column"
            anchors.fill: parent
            spacing: 0

            // qmllint disable unqualified
            // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
            Loader {
                objectName: "mac_title_bar"
                active: Theme.mac_platform
                visible: active
                Layout.fillWidth: true
                Layout.minimumWidth: 100
                Layout.preferredHeight: 32
                Layout.minimumHeight: 32
                Layout.maximumHeight: 32

                sourceComponent: MacTitleBar {
                    controls_enabled: root.controls_enabled
                    onClose_requested: root.close()
                    onMinimize_requested: root.minimize()
                    onFull_screen_requested: root.toggle_full_screen()
                }
            }

            Loader {
                objectName: "title_bar"
                active: !Theme.mac_platform
                visible: active
                Layout.fillWidth: true
                Layout.minimumWidth: 138
                Layout.preferredHeight: 32
                Layout.minimumHeight: 32
                Layout.maximumHeight: 32

                sourceComponent: TitleBar {
                    controls_enabled: root.controls_enabled
                    square_frame: root.square_frame
                    onMinimize_requested: root.minimize()
                    onMaximize_requested: root.toggle_maximized()
                    onClose_requested: root.close()
                }
            }
            // qmllint enable unqualified

            ColumnLayout {
                id: content_column
                objectName: "content_column"
                Layout.fillWidth: true
                Layout.fillHeight: true
                Layout.topMargin: Theme.mac_platform ? 12 : 16
                Layout.bottomMargin: 20
                spacing: 0
            }
        }
    }

    // The window's one tooltip, above the content.
    Item {
        id: tooltip_layer
        objectName: "tooltip_layer"
        width: root.width
        height: root.height
        visible: TooltipState.visible

        TooltipContent {
            id: bubble
            objectName: "tooltip_bubble"

            readonly property tooltipGeometry placement: TooltipPlacement.place(
                root.width, root.height, TooltipState.anchor_x, TooltipState.anchor_top,
                TooltipState.anchor_bottom, bubble.width, bubble.height)
            // The wrap width depends on the window's width alone; taken apart from the rest, so
            // the bubble's size does not depend on a placement that depends on that size.
            readonly property tooltipGeometry wrap: TooltipPlacement.place(
                root.width, root.height, 0, 0, 0, 0, 0)

            text: TooltipState.text
            max_text_width: bubble.wrap.max_text_width
            above: bubble.placement.above
            x: bubble.placement.x
            y: bubble.placement.y
            arrow_x: bubble.placement.arrow_x
        }
    }

    // Runs exactly while a tooltip is pending; its first tick reveals it, which ends the pending
    // state and so stops it. A new interval restarts it, the same one leaves it alone.
    Timer {
        objectName: "tooltip_timer"
        interval: root.tooltip_delay
        repeat: true
        running: tooltip_layer.TooltipState.pending
        onTriggered: tooltip_layer.TooltipState.reveal()
    }

    WndMessageBox {
        id: box
        objectName: "message_box"
        width: root.width
        height: root.height
        square_frame: root.square_frame

        onDismissed: {
            if (root.app_bridge)
                root.app_bridge.message_dismissed()
        }
        onShownChanged: {
            if (!box.shown) {
                window_keys.forceActiveFocus(Qt.OtherFocusReason)
                root.focus_returned()
            }
        }
        onButton_enabledChanged: {
            if (root.app_bridge)
                root.app_bridge.message_button_enabled = box.button_enabled
        }
    }
}
