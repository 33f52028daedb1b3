import QtQuick
import QtQuick.Shapes
import Zorv.Globals
import Zorv.States

// The round connect button of the main window: an outer glow, a translucent disc, an inner glow,
// a progress arc while connecting or a ring while connected, and the inner circle with the power
// icon and a caption naming the action. Drawn for a disc side s (the smaller of width and
// height) of 192; shapes and glow squares scale with s, the icon, caption box, spacing and focus
// ring's line do not. Every look is a function of the inputs, pointer, focus and appearance:
// nothing animates and nothing is evaluated per frame.
Item {
    id: root

    // A ConnectionStatus value; any other value shows as "connect".
    property int status: ConnectionStatus.Disconnected

    readonly property bool connected: root.status === ConnectionStatus.Connected
    readonly property real progress: {
        switch (root.status) {
        case ConnectionStatus.Connecting: return 0.2
        case ConnectionStatus.PreConnect: return 0.5
        case ConnectionStatus.GrantedConnecting: return 0.7
        case ConnectionStatus.Connected: return 1.0
        default: return 0
        }
    }
    readonly property real s: Math.min(root.width, root.height)
    readonly property real b: 152 * root.s / 192
    readonly property real c: (root.b - 76) / 2
    readonly property string caption: {
        switch (root.status) {
        case ConnectionStatus.Disconnecting: return qsTranslate("ConnectButton", "Отключение...")
        case ConnectionStatus.Connecting:
        case ConnectionStatus.PreConnect:
        case ConnectionStatus.GrantedConnecting: return qsTranslate("ConnectButton", "Прервать")
        case ConnectionStatus.Connected:
        case ConnectionStatus.GrantedConnected: return qsTranslate("ConnectButton", "Отключить")
        default: return qsTranslate("ConnectButton", "Подключить")
        }
    }
    readonly property color status_color: {
        switch (root.status) {
        case ConnectionStatus.Disconnected: return Theme.connect_idle
        case ConnectionStatus.Connecting:
        case ConnectionStatus.PreConnect:
        case ConnectionStatus.GrantedConnecting: return Theme.connect_pending
        default: return Theme.connect_active
        }
    }
    // A disabled pointer area may still report the pointer over it: the colours ask `enabled`.
    readonly property color inner_color: root.enabled && area.pressed ? Theme.connect_pressed
                                         : root.enabled && area.containsMouse ? Theme.connect_hover
                                                                              : root.status_color
    readonly property color disc_color: Theme.light
        ? (root.status === ConnectionStatus.Disconnected ? "#409A72FF" : "#66AF90FF")
        : (root.status === ConnectionStatus.Connected ? "#668258ED" : "#40916EE9")
    readonly property bool focus_visible: keys.activeFocus && root.enabled

    signal clicked()

    function activate() {
        if (root.enabled)
            root.clicked()
    }

    implicitWidth: 0
    implicitHeight: 0

    AccessibleItem {
        objectName: "connect_accessible"
        width: root.width
        height: root.height
        role: Accessible.Button
        name: root.caption
        active: root.enabled
        focus_item: keys
        onActivated: root.activate()
        Accessible.role: Accessible.Button
    }

    // Zero wide: Tab brings the focus here, a click never does.
    Item {
        id: keys
        objectName: "connect_keys"
        x: root.width / 2
        y: 0
        width: 0
        height: root.height
        activeFocusOnTab: true

        Keys.onPressed: (event) => {
            if (!root.enabled) {
                event.accepted = false
                return
            }
            const key = KeyText.of(event.key, event.modifiers, event.text)
            if (key === KeyText.space || key === KeyText.newline) {
                root.activate()
                event.accepted = true
                return
            }
            event.accepted = false
        }
    }

    ConnectGlow {
        objectName: "outer_glow"
        outer: true
        light: Theme.light
        connected: root.connected
        width: design_size * root.s / 192
        height: width
        x: (root.width - width) / 2
        y: (root.height - height) / 2
    }

    Item {
        id: disc
        objectName: "connect_disc"
        x: (root.width - root.s) / 2
        y: (root.height - root.s) / 2
        width: root.s
        height: root.s

        Shape {
            objectName: "disc_circle"
            width: root.s
            height: root.s
            antialiasing: true

            ShapePath {
                fillColor: root.disc_color
                fillRule: ShapePath.WindingFill
                strokeColor: "transparent"
                strokeWidth: 0
                scale: Qt.size(root.s / 192, root.s / 192)

                PathSvg {
                    path: ConnectButtonPaths.disc_circle
                }
            }
        }

        ConnectGlow {
            objectName: "inner_glow"
            outer: false
            light: Theme.light
            connected: root.connected
            width: design_size * root.s / 192
            height: width
            x: (root.s - width) / 2
            y: (root.s - height) / 2
        }

        // qmllint disable unqualified
        // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
        Loader {
            objectName: "progress_arc"
            active: root.progress > 0 && root.progress < 1
            x: -2 * root.s / 192
            y: -2 * root.s / 192
            width: root.s + 4 * root.s / 192
            height: root.s + 4 * root.s / 192

            // The view box (0, 0, s, s) lies on the disc, half the stroke inside this element.
            sourceComponent: Item {
                Shape {
                    objectName: "progress_arc_shape"
                    x: 2 * root.s / 192
                    y: 2 * root.s / 192
                    width: root.s
                    height: root.s
                    antialiasing: true

                    ShapePath {
                        fillColor: "transparent"
                        strokeColor: Theme.connect_progress
                        strokeWidth: 4 * root.s / 192
                        capStyle: ShapePath.FlatCap
                        miterLimit: 4

                        PathSvg {
                            objectName: "progress_arc_path"
                            path: ConnectButtonPaths.arc(root.progress, root.s)
                        }
                    }
                }
            }
        }

        Loader {
            objectName: "connected_ring"
            active: root.connected
            width: root.s
            height: root.s

            sourceComponent: Shape {
                antialiasing: true

                ShapePath {
                    fillColor: Theme.connect_active
                    fillRule: ShapePath.WindingFill
                    strokeColor: "transparent"
                    strokeWidth: 0
                    scale: Qt.size(root.s / 192, root.s / 192)

                    PathSvg {
                        path: ConnectButtonPaths.connected_ring
                    }
                }
            }
        }
        // qmllint enable unqualified

        Item {
            id: button
            objectName: "connect_button"
            x: (root.s - root.b) / 2
            y: (root.s - root.b) / 2
            width: root.b
            height: root.b

            Shape {
                objectName: "inner_circle"
                width: root.b
                height: root.b
                antialiasing: true

                ShapePath {
                    fillColor: root.inner_color
                    fillRule: ShapePath.WindingFill
                    strokeColor: "transparent"
                    strokeWidth: 0
                    scale: Qt.size(root.b / 152, root.b / 152)

                    PathSvg {
                        path: ConnectButtonPaths.inner_circle
                    }
                }
            }

            FigmaImage {
                objectName: "power_icon"
                x: (root.b - 48) / 2
                y: root.c
                width: 48
                height: 48
                source: "qrc:/zorv/power.svg"
                source_1x: "qrc:/zorv/power-1x.png"
                source_2x: "qrc:/zorv/power-2x.png"
                image_fit: ImageFit.Contain
                colorize: "#F6F0FF"
                Accessible.ignored: true
            }

            Text {
                objectName: "connect_caption"
                x: 0
                y: root.c + 56
                width: root.b
                height: 20
                text: root.caption
                font.family: "Inter"
                font.pixelSize: 14
                font.weight: Font.Medium
                font.letterSpacing: -0.28
                color: Theme.text_on_accent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.NoWrap
                maximumLineCount: 1
                Accessible.ignored: true
            }

            Rectangle {
                objectName: "connect_focus"
                width: root.b
                height: root.b
                radius: root.b / 2
                color: "transparent"
                border.width: 2
                border.color: Theme.text_primary
                visible: root.focus_visible
            }

            MouseArea {
                id: area
                objectName: "connect_area"
                width: root.b
                height: root.b
                hoverEnabled: true
                cursorShape: root.enabled ? Qt.PointingHandCursor : Qt.ArrowCursor
                onClicked: root.activate()
            }
        }
    }
}
