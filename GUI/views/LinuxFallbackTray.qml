// The fallback tray icon: a native tray icon with a native menu, for desktops whose shell has no
// tray extension but a StatusNotifierItem host. No UI globals and no translator: every text is a
// Russian/English pair chosen by `english`.
import Zorv.SystemTray
import ZorvLinuxSni
import Zorv.States

SniTrayIcon {
    id: root

    required property LinuxFallbackTrayBridge bridge

    readonly property bool english: bridge.english
    readonly property int status: bridge.status

    function pair(en, ru) {
        return english ? en : ru;
    }

    // h:mm:ss with every field at least two digits; the hours do not wrap.
    function elapsedText(seconds) {
        const pad = n => (n < 10 ? "0" : "") + n;
        const hours = Math.floor(seconds / 3600);
        const minutes = ((Math.floor(seconds / 60) % 60) + 60) % 60;
        const rest = ((seconds % 60) + 60) % 60;
        return pad(hours) + ":" + pad(minutes) + ":" + pad(rest);
    }

    function iconFor(icon_id) {
        const base = "qrc:/zorv/tray/badge-";
        if (icon_id === TrayIconId.Connected) return base + "connected.svg";
        if (icon_id === TrayIconId.Error) return base + "error.svg";
        if (icon_id === TrayIconId.Blue) return base + "cut.svg";
        if (icon_id >= TrayIconId.FirstFrame && icon_id <= TrayIconId.LastFrame)
            return base + "frame-" + (icon_id - TrayIconId.FirstFrame) + ".svg";
        if (icon_id >= TrayIconId.FirstOtherFrame && icon_id <= TrayIconId.LastOtherFrame)
            return base + "frame-" + (icon_id - TrayIconId.FirstOtherFrame) + ".svg";
        return base + "idle.svg";
    }

    function connectText(status) {
        if (status === ConnectionStatus.Disconnected) return pair("Connect", "Подключить");
        if (status === ConnectionStatus.Disconnecting) return pair("Disconnecting...", "Отключение...");
        if (status === ConnectionStatus.Connected || status === ConnectionStatus.GrantedConnected)
            return pair("Disconnect", "Отключить");
        return pair("Abort connection", "Прервать подключение");
    }

    icon: iconFor(bridge.icon_id)
    tooltip: bridge.status_label
    title: "Зорвлинк"
    visible: bridge.tray_visible
    onActivated: bridge.open_requested()
    onClickedAt: (x, y) => bridge.tray_clicked(x, y)
    onMenuOpenChanged: bridge.menu_shown(menuOpen)

    menu: SniMenu {
        SniMenuRow {
            text: root.bridge.status_label
            enabled: false
        }
        SniMenuRow {
            present: root.status === ConnectionStatus.Connected
            text: root.pair("Connected: ", "Время подключения: ") + root.elapsedText(root.bridge.elapsed_seconds)
            enabled: false
        }
        SniMenuRow {
            text: (root.bridge.global_mode ? root.pair("Profile: ", "Профиль: ")
                                           : root.pair("Tunnel group: ", "Туннельная группа: "))
                  + root.bridge.profile_label
            enabled: false
        }
        SniMenuRow {
            separator: true
        }
        SniMenuRow {
            text: root.connectText(root.status)
            enabled: root.status !== ConnectionStatus.Disconnecting
            onTriggered: root.bridge.connect_requested()
        }
        SniMenuRow {
            text: root.pair("Open", "Открыть")
            onTriggered: root.bridge.open_requested()
        }
        SniMenuRow {
            text: root.pair("Settings", "Настройки")
            onTriggered: root.bridge.settings_requested()
        }
        SniMenuRow {
            separator: true
        }
        SniMenuRow {
            text: root.pair("Exit", "Выход")
            onTriggered: root.bridge.exit_requested()
        }
    }
}
