// The tray icon component of the main markup unit: a tray icon with a tooltip and an empty menu.
// Nothing in the client creates it; the tray is served by the tray extension and the fallback
// tray icon.
import Zorv.SystemTray
import Zorv.Views
import Zorv.States

SniTrayIcon {
    id: root

    required property AppSystemTrayBridge bridge

    readonly property int state: bridge.state
    readonly property int pixels: bridge.icon_size === 16 || bridge.icon_size === 24 ? bridge.icon_size : 32
    readonly property string base: "qrc:/zorv/tiles/tile-"
    // The five frames of the animation: white for the disconnected state and the first frames,
    // black for every other state.
    readonly property var frames: {
        const sequence = state === TrayIconId.Disconnected
                         || (state >= TrayIconId.FirstFrame && state <= TrayIconId.LastFrame) ? "white" : "black";
        return [0, 1, 2, 3, 4].map(n => base + sequence + "-frame" + n + "-" + pixels + ".png");
    }

    function image() {
        if (state === TrayIconId.Blue) return base + "blue-" + (bridge.icon_size === 16 ? 16 : 32) + ".png";
        if (state === TrayIconId.Connected) return base + "purple-" + pixels + ".png";
        if (state === TrayIconId.Error) return base + "red-" + pixels + ".png";
        if ((state >= TrayIconId.FirstFrame && state <= TrayIconId.LastFrame)
            || (state >= TrayIconId.FirstOtherFrame && state <= TrayIconId.LastOtherFrame))
            return frames[state % 10];
        if (state === TrayIconId.Disconnected) return base + "white-" + pixels + ".png";
        return base + "black-" + pixels + ".png";
    }

    icon: image()
    tooltip: bridge.tooltip_text
    visible: bridge.shown
    menu: SniMenu {}
}
