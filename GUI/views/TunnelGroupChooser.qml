import QtQuick

// The main window's tunnel-group chooser, in the profile chooser's place while the window's
// `app_mode` is not 0: the host's `tunnel_groups`, its `tunnel_group_index` linked both ways,
// `tunnel_group_selected(index)` after every choice; it is also disabled (not dimmed) while the
// host's `tunnel_group_editable` is false.
MainChooser {
    id: root

    label: qsTranslate("WndMainLayout", "Туннельная группа")
    placeholder: qsTranslate("WndMainLayout", "Выберите туннельную группу")
    empty_text: qsTranslate("WndMainLayout", "Нет туннельных групп")
    model: root.host ? root.host.tunnel_groups : []
    enabled: root.host_allows && root.host.tunnel_group_editable

    // The chooser writes the index itself, which would end a plain binding.
    Binding on current_index {
        value: root.host ? root.host.tunnel_group_index : -1
    }
    onCurrent_indexChanged: {
        if (root.host)
            root.host.tunnel_group_index = root.current_index
    }
    onSelected: {
        if (root.host)
            root.host.tunnel_group_selected(root.current_index)
    }
}
