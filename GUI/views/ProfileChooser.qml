import QtQuick

// The main window's profile chooser: the host's `profiles`, its `profile_index` linked both ways,
// `profile_selected(index)` after every choice. Texts in the main window's context.
MainChooser {
    id: root

    label: qsTranslate("WndMainLayout", "Выбранный сертификат")
    placeholder: qsTranslate("WndMainLayout", "Выберите профиль")
    empty_text: qsTranslate("WndMainLayout", "Нет профилей")
    model: root.host ? root.host.profiles : []

    // The chooser writes the index itself, which would end a plain binding.
    Binding on current_index {
        value: root.host ? root.host.profile_index : -1
    }
    onCurrent_indexChanged: {
        if (root.host)
            root.host.profile_index = root.current_index
    }
    onSelected: {
        if (root.host)
            root.host.profile_selected(root.current_index)
    }
}
