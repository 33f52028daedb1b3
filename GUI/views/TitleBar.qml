import QtQuick
import Zorv.Globals

// The standard title bar of the large windows: a 32 px strip as wide as the window with
// minimise, maximise and close at its right end. Apart from the buttons it reacts to nothing (no
// window drag, no double click). The maximise button is always disabled.
Item {
    id: bar

    // The window's state the bar reads.
    property bool controls_enabled: false
    property bool square_frame: false

    signal minimize_requested()
    signal maximize_requested()
    signal close_requested()

    height: 32
    implicitHeight: 32
    implicitWidth: 138

    // The rest of the row: draws nothing and takes no input.
    Item {
        objectName: "title_bar_spacer"
        x: 0
        y: 0
        width: Math.max(bar.width - 138, 0)
        height: 32
    }

    TitleBarButton {
        objectName: "minimize_button"
        x: bar.width - 138
        label: qsTranslate("WindowApp", "Свернуть")
        glyph: WindowGlyphs.minimize
        enabled: bar.controls_enabled
        controls_enabled: bar.controls_enabled
        onClicked: bar.minimize_requested()
    }

    TitleBarButton {
        objectName: "maximize_button"
        x: bar.width - 92
        label: qsTranslate("WindowApp", "Развернуть")
        glyph: WindowGlyphs.maximize
        enabled: false
        controls_enabled: bar.controls_enabled
        onClicked: bar.maximize_requested()
    }

    TitleBarButton {
        objectName: "close_button"
        x: bar.width - 46
        label: qsTranslate("WindowApp", "Закрыть")
        glyph: WindowGlyphs.close
        enabled: bar.controls_enabled
        controls_enabled: bar.controls_enabled
        round_top_right: !bar.square_frame
        onClicked: bar.close_requested()
    }
}
