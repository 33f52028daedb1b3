import QtQuick
import QtQuick.Layouts
import Zorv.Globals

// The local network settings card of the settings form: "Очистить кэш DNS" and "Перезапустить
// адаптеры" side by side on a rounded panel, 50 high. The host links `flush_dns` and
// `restart_adapters` both ways with its own (`Binding on` plus a change handler), sets the flags
// of the rows' enabled rule (`enabled`, the item's, is the window's) and routes
// `local_settings_changed`, which a click fires once, after the clicked value has been written.
Rectangle {
    id: root

    property bool flush_dns: false
    property bool restart_adapters: false
    property bool connection_active: false
    property bool local_settings_loaded: false
    property bool local_settings_busy: false

    // The rows take clicks only while the settings are loaded and nothing else runs.
    readonly property bool rows_enabled: root.enabled && !root.connection_active
                                         && root.local_settings_loaded
                                         && !root.local_settings_busy

    signal local_settings_changed()

    implicitWidth: 32 + dns_row.implicitWidth + 12 + adapters_row.implicitWidth + 12
    implicitHeight: 50
    radius: 12
    border.width: 0
    color: Theme.panel_background

    RowLayout {
        x: 16
        y: 16
        width: Math.max(root.width - 32, 0)
        height: 18
        spacing: 12

        SettingsCheckBox {
            id: dns_row
            objectName: "flush_dns_row"
            text: qsTranslate("WndSettingsLayout", "Очистить кэш DNS")
            enabled: root.rows_enabled
            Layout.minimumWidth: implicitWidth
            Layout.maximumWidth: implicitWidth
            // The row writes its state itself, which would end a plain binding.
            Binding on checked {
                value: root.flush_dns
            }
            onCheckedChanged: root.flush_dns = dns_row.checked
            onToggled: root.local_settings_changed()
        }

        SettingsCheckBox {
            id: adapters_row
            objectName: "restart_adapters_row"
            text: qsTranslate("WndSettingsLayout", "Перезапустить адаптеры")
            enabled: root.rows_enabled
            Layout.minimumWidth: implicitWidth
            Layout.maximumWidth: implicitWidth
            Binding on checked {
                value: root.restart_adapters
            }
            onCheckedChanged: root.restart_adapters = adapters_row.checked
            onToggled: root.local_settings_changed()
        }

        Item {
            Layout.fillWidth: true
            Layout.preferredHeight: 18
        }
    }
}
