// The tray icon component of the main markup unit: a tray icon with a tooltip and an empty menu.
// Nothing in the client creates it; the tray is served by the tray extension and the fallback
// tray icon.
import Zorv.SystemTray
import Zorv.Views

SniTrayIcon {
    id: root

    required property AppSystemTrayBridge bridge

    readonly property int state: bridge.state
    readonly property int pixels: bridge.icon_size === 16 || bridge.icon_size === 24 ? bridge.icon_size : 32
    readonly property string base: "qrc:/zorv/tiles/tile-"
    // The five frames of the animation: white for 0 and 10 to 14, black for every other state.
    readonly property var frames: {
        const sequence = state === 0 || (state >= 10 && state <= 14) ? "white" : "black";
        return [0, 1, 2, 3, 4].map(n => base + sequence + "-frame" + n + "-" + pixels + ".png");
    }

    function image() {
        if (state === 2) return base + "blue-" + (bridge.icon_size === 16 ? 16 : 32) + ".png";
        if (state === 3) return base + "purple-" + pixels + ".png";
        if (state === 4) return base + "red-" + pixels + ".png";
        if ((state >= 10 && state <= 14) || (state >= 20 && state <= 24)) return frames[state % 10];
        if (state === 0) return base + "white-" + pixels + ".png";
        return base + "black-" + pixels + ".png";
    }

    icon: image()
    tooltip: bridge.tooltip_text
    visible: bridge.shown
    menu: SniMenu {}
}
