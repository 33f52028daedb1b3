import QtQuick

// The macOS-style title bar: three round buttons at the top left (close, minimise, maximise),
// whose icons all show while the pointer is anywhere over their group. Apart from the buttons it
// reacts to nothing. The maximise button is always disabled.
Item {
    id: bar

    property bool controls_enabled: false

    signal close_requested()
    signal minimize_requested()
    signal full_screen_requested()

    height: 32
    implicitHeight: 32
    implicitWidth: 100

    Item {
        id: group
        objectName: "mac_button_group"
        x: 20
        y: 20
        width: 52
        height: 12

        readonly property bool hovered: group_hover.hovered

        HoverHandler {
            id: group_hover
        }

        MacWindowActionButton {
            objectName: "mac_close_button"
            x: 0
            label: qsTranslate("WindowApp", "Закрыть")
            color: "#FF5F57"
            enabled: bar.controls_enabled
            image_1x: "qrc:/zorv/mac/close-disc-1x.png"
            image_2x: "qrc:/zorv/mac/close-disc-2x.png"
            icon: "qrc:/zorv/mac/close-icon.svg"
            hovered: group.hovered
            onClicked: bar.close_requested()
        }

        MacWindowActionButton {
            objectName: "mac_minimize_button"
            x: 20
            label: qsTranslate("WindowApp", "Свернуть")
            color: "#FDBC2E"
            enabled: bar.controls_enabled
            image_1x: "qrc:/zorv/mac/minimize-disc-1x.png"
            image_2x: "qrc:/zorv/mac/minimize-disc-2x.png"
            icon: "qrc:/zorv/mac/minimize-icon.svg"
            hovered: group.hovered
            onClicked: bar.minimize_requested()
        }

        MacWindowActionButton {
            objectName: "mac_maximize_button"
            x: 40
            label: qsTranslate("WindowApp", "Развернуть")
            color: "#2AC840"
            enabled: false
            icon: "qrc:/zorv/mac/maximize-icon.svg"
            hovered: group.hovered
            onClicked: bar.full_screen_requested()
        }
    }

    Item {
        objectName: "mac_title_bar_filler"
        x: 80
        y: 20
        width: Math.max(bar.width - 100, 0)
        height: 12
    }
}
