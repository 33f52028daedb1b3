import QtQuick
import Zorv.Globals

// One line of text in a box that the host sizes. Still, it stands at x 0 and ends in an ellipsis
// when too long; while the host allows scrolling and the text is wider than the box, it runs to
// the left as an endless ticker at 30 px/s, followed 24 px behind its end by a copy of itself, so
// the box never runs empty. The text is shown as plain text, whatever it holds.
Item {
    id: root

    property string text
    property bool scroll_enabled: false
    property color text_color: Theme.text_primary

    // How far the text has moved to the left.
    property real scroll_offset: 0
    // The natural one-line width of the text in the element's font.
    readonly property real text_width: measure.implicitWidth
    readonly property real overflow_width: Math.max(root.text_width - root.width, 0)
    readonly property bool scrolling: root.scroll_enabled && root.overflow_width > 0

    // Milliseconds the ticker has run since it (re)started.
    property real ticker_time: 0

    // Back to the start of the text; the ticker, if running, goes on from there.
    function reset_scroll() {
        if (root.scroll_offset === 0)
            return
        if (ticker.running)
            ticker.restart()
        root.scroll_offset = 0
    }

    clip: true
    implicitWidth: 0
    implicitHeight: measure.implicitHeight

    onScrollingChanged: root.reset_scroll()
    onTextChanged: root.reset_scroll()
    onWidthChanged: root.reset_scroll()
    onTicker_timeChanged: {
        if (root.scrolling)
            root.scroll_offset = root.ticker_time * 0.03 % (root.text_width + 24)
    }

    Item {
        visible: false
        anchors.centerIn: parent
        width: measure.implicitWidth
        height: measure.implicitHeight

        Text {
            id: measure
            text: root.text
            textFormat: Text.PlainText
            font.family: "Inter"
            font.pixelSize: 14
            font.weight: Font.Medium
            wrapMode: Text.NoWrap
            Accessible.role: Accessible.StaticText
            Accessible.name: root.text
        }
    }

    Text {
        objectName: "text_scrolled_label"
        x: root.scrolling ? -root.scroll_offset : 0
        y: 0
        width: root.scrolling ? Math.max(root.text_width, root.width) : root.width
        height: root.height
        text: root.text
        textFormat: Text.PlainText
        color: root.text_color
        font.family: "Inter"
        font.pixelSize: 14
        font.weight: Font.Medium
        wrapMode: Text.NoWrap
        elide: root.scrolling ? Text.ElideNone : Text.ElideRight
        clip: root.scrolling
        horizontalAlignment: Text.AlignLeft
        verticalAlignment: Text.AlignVCenter
        Accessible.role: Accessible.StaticText
        Accessible.name: root.text
    }

    // The copy that follows the text one period behind, only while the ticker runs.
    Loader {
        objectName: "text_scrolled_copy"
        active: root.scrolling
        x: root.text_width + 24 - root.scroll_offset
        y: 0
        width: root.text_width
        height: root.height
        sourceComponent: copy_component
    }

    // qmllint disable unqualified
    // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
    Component {
        id: copy_component

        Text {
            text: root.text
            textFormat: Text.PlainText
            color: root.text_color
            font.family: "Inter"
            font.pixelSize: 14
            font.weight: Font.Medium
            wrapMode: Text.NoWrap
            clip: true
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: root.text
        }
    }
    // qmllint enable unqualified

    // The ticker: 30 px/s (0.48 px in 16 ms) on the animation clock, wrapping after one period
    // (text and gap), where the copy stands exactly where the text started, so the wrap cannot be
    // seen. It counts the milliseconds since it (re)started.
    NumberAnimation {
        id: ticker
        objectName: "text_scrolled_ticker"
        target: root
        property: "ticker_time"
        from: 0
        to: 2147483647
        duration: 2147483647
        loops: Animation.Infinite
        running: root.scrolling
    }
}
