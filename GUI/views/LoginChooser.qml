import QtQuick
import QtQuick.Window

// The second-factor view's login chooser: the view's saved `logins`, its `login_index` linked
// both ways; choosing, adding and removing go to the view's `login_selected(index)`,
// `login_added(login)` and `login_removed(index)`. It takes no keyboard focus and is never
// dimmed; after an added login the popup closes and the view's secret input takes the focus.
// The view is `content_width` wide; the chooser 32 narrower. Texts in the view's context.
Select {
    id: root

    // The second-factor view; null once it is gone.
    property var host: null

    login: true
    width: root.host ? Math.max(root.host.content_width - 32, 0) : 0
    placeholder: qsTranslate("SecondFactor", "Логин")
    empty_text: qsTranslate("SecondFactor", "Нет сохранённых логинов")
    model: root.host ? root.host.logins : []

    // The chooser writes the index itself, which would end a plain binding.
    Binding on current_index {
        value: root.host ? root.host.login_index : -1
    }
    onCurrent_indexChanged: {
        if (root.host)
            root.host.login_index = root.current_index
    }
    onSelected: {
        if (root.host)
            root.host.login_selected(root.current_index)
    }
    onValue_added: (value) => {
        if (root.host)
            root.host.login_added(value)
        root.close_popup()
        // The popup may have held the keyboard for its field: the view's window takes it back.
        if (root.Window.window)
            root.Window.window.requestActivate()
        if (root.host)
            root.host.focus_input()
    }
    onValue_removed: (index) => {
        if (root.host)
            root.host.login_removed(index)
    }
}
