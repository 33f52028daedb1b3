import QtQuick
import Zorv.Views
import ZorvTest

// Holds the settings window's four selects as the settings window does: the certificate, server
// address, tunnel group and language selects, each on the window's members, in a column from
// `top` (56 apart; the certificate box 212 wide beside the room of its refresh button, the others
// 260), in a window as high as the test says. Texts in the settings window's context.
Window {
    id: root

    required property SettingsSelectHostBridge bridge

    // The tunnel-group validator of the settings window.
    readonly property TunnelGroupValidator tunnel_group_validator: TunnelGroupValidator {}

    readonly property bool address_enabled: root.bridge.enabled && !root.bridge.connection_active
                                            && root.bridge.connection_editable

    width: 360
    height: root.bridge.window_height
    color: Theme.window_background

    SettingsSelect {
        id: certificate_select
        objectName: "certificate_select"
        x: 16
        y: root.bridge.top
        width: 212
        placeholder: qsTranslate("WndSettingsLayout", "Выберите сертификат")
        empty_text: qsTranslate("WndSettingsLayout", "Нет доступных сертификатов")
        model: root.bridge.profiles
        item_valid: root.bridge.profiles_valid
        enabled: root.bridge.enabled && !root.bridge.connection_active
        add_row_shown: root.bridge.app_mode === 0 && root.bridge.profile_index >= 0
        add_glyph: "\ue810"

        // The select writes the index itself, which would end a plain binding.
        Binding on current_index {
            value: root.bridge.profile_index
        }
        onCurrent_indexChanged: root.bridge.profile_index = certificate_select.current_index
        onSelected: root.bridge.profile_selected(root.bridge.profile_index)
        onValue_added: (value) => root.bridge.profile_renamed(value)
    }

    SettingsSelect {
        id: server_address_select
        objectName: "server_address_select"
        x: 16
        y: root.bridge.top + 56
        width: 260
        placeholder: qsTranslate("WndSettingsLayout", "Выберите адрес")
        empty_text: qsTranslate("WndSettingsLayout", "Нет адресов")
        model: root.bridge.server_addresses
        enabled: root.address_enabled
        add_row_shown: root.bridge.connection_editable
        removable: root.bridge.connection_editable

        Binding on current_index {
            value: root.bridge.server_address_index
        }
        onCurrent_indexChanged: {
            root.bridge.server_address_index = server_address_select.current_index
        }
        onSelected: root.bridge.server_address_selected(root.bridge.server_address_index)
        onValue_added: (value) => root.bridge.server_address_added(value)
        onValue_removed: (index) => root.bridge.server_address_removed(index)
    }

    SettingsSelect {
        id: tunnel_group_select
        objectName: "tunnel_group_select"
        x: 16
        y: root.bridge.top + 112
        width: 260
        placeholder: qsTranslate("WndSettingsLayout", "Выберите туннельную группу")
        empty_text: qsTranslate("WndSettingsLayout", "Нет туннельных групп")
        model: root.bridge.tunnel_groups
        enabled: root.address_enabled
        add_row_shown: root.bridge.connection_editable
        removable: root.bridge.connection_editable
        close_after_add: true
        filter_value: function(text) {
            return root.tunnel_group_validator.normalize(root.bridge.limit_tunnel_group(text))
        }
        accepts_value: function(text) { return root.tunnel_group_validator.accepts(text) }

        Binding on current_index {
            value: root.bridge.tunnel_group_index
        }
        onCurrent_indexChanged: {
            root.bridge.tunnel_group_index = tunnel_group_select.current_index
        }
        onSelected: root.bridge.tunnel_group_selected(root.bridge.tunnel_group_index)
        onValue_added: (value) => root.bridge.tunnel_group_added(value)
        onValue_removed: (index) => root.bridge.tunnel_group_removed(index)
    }

    SettingsSelect {
        id: language_select
        objectName: "language_select"
        x: 16
        y: root.bridge.top + 168
        width: 260
        model: [qsTranslate("WndSettingsLayout", "Русский"), "English"]
        enabled: root.bridge.enabled

        Binding on current_index {
            value: root.bridge.language_index
        }
        onCurrent_indexChanged: root.bridge.language_index = language_select.current_index
        onSelected: root.bridge.language_selected(root.bridge.language_index)
    }
}
