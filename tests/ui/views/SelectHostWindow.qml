import QtQuick
import Zorv.Views
import ZorvTest

// Hosts a profile chooser the way the main window does (484 high), and a login chooser.
Window {
    id: root

    required property SelectHostBridge bridge

    width: 360
    height: 484
    color: Theme.window_background

    Select {
        id: profile
        objectName: "profile_select"
        x: 64
        y: root.bridge.select_y
        label: qsTranslate("WndMainLayout", "Выбранный сертификат")
        placeholder: qsTranslate("WndMainLayout", "Выберите профиль")
        empty_text: qsTranslate("WndMainLayout", "Нет профилей")
        model: root.bridge.profiles
        enabled: root.bridge.status === 0 && !root.bridge.overlay_shown
        overlay_shown: root.bridge.overlay_shown
        action_allowed: function() { return root.bridge.chooser_action_allowed() }

        // The index is linked both ways: a Binding outlives the chooser's own writes.
        Binding on current_index {
            value: root.bridge.profile_index
        }
        onCurrent_indexChanged: root.bridge.profile_index = profile.current_index
        onSelected: root.bridge.profile_selected(profile.current_index)
    }

    Select {
        objectName: "login_select"
        x: 16
        y: 200
        width: 288
        login: true
        extra_height: 76
        placeholder: qsTranslate("SecondFactor", "Логин")
        empty_text: qsTranslate("SecondFactor", "Нет сохранённых логинов")
        model: root.bridge.profiles
    }
}
