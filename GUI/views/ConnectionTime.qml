import QtQuick
import Zorv.Globals

// How long the connection has lasted, as "hh:mm:ss". It keeps no clock of its own: while
// `connected` it asks its host (`request_time`) at once and then on every tick, and the host
// answers with set_connection_time(connected_at_ms, now_ms); each answer sets the shown seconds
// and the next tick, 20 ms after the next whole second of the connection, so ticks never drift.
//
// Nobody reads the clock of a hidden window, so the ticks wait while the window is hidden: a
// request that fell due meanwhile (the connection came up, or the timer was running when the
// window went) is made the moment the window shows again, before its first frame, so a shown
// window never shows a stale time and a hidden one costs no wake-up a second.
Text {
    id: root

    property bool connected: false
    property int elapsed_seconds: 0
    property int tick_interval: 1000

    // The window holding the text is not hidden (a minimised window still counts as shown).
    readonly property bool on_screen: root.Window.visibility !== Window.Hidden
    // A request is owed for when the window shows again.
    property bool owed: false

    signal request_time()

    function set_connection_time(connected_at_ms: double, now_ms: double) {
        const reading = ConnectionClock.reading(connected_at_ms, now_ms)
        if (root.elapsed_seconds !== reading.elapsed_seconds)
            root.elapsed_seconds = reading.elapsed_seconds
        if (root.tick_interval !== reading.tick_interval)
            root.tick_interval = reading.tick_interval
    }

    text: ConnectionClock.text(root.elapsed_seconds)
    textFormat: Text.PlainText
    font.family: "Inter"
    font.pixelSize: 12
    font.weight: Font.Normal
    font.letterSpacing: -0.24
    color: Theme.text_secondary
    verticalAlignment: Text.AlignVCenter
    wrapMode: Text.NoWrap
    elide: Text.ElideNone
    clip: true
    Accessible.role: Accessible.StaticText
    Accessible.name: root.text

    onConnectedChanged: {
        if (root.connected) {
            if (root.on_screen)
                root.request_time()
            else
                root.owed = true
        } else {
            root.owed = false
            root.elapsed_seconds = 0
        }
    }

    onOn_screenChanged: {
        if (!root.connected)
            return
        if (!root.on_screen) {
            root.owed = true
        } else if (root.owed) {
            root.owed = false
            root.request_time()
        }
    }

    // Runs exactly while connected and the window shows; a new interval restarts it, the same one
    // leaves it alone.
    Timer {
        objectName: "connection_time_ticker"
        interval: root.tick_interval
        repeat: true
        running: root.connected && root.on_screen
        onTriggered: root.request_time()
    }
}
