import QtQuick

// The label cell of the two-factor block: its caption with a help button that explains the three
// methods, at once on a click. `enabled` (the window's) enables the help button alone.
SettingsLabel {
    text: qsTranslate("WndSettingsLayout", "Способ двухфакторной аутентификации")
    tooltip: qsTranslate("WndSettingsLayout",
                         "OTP — разовый OTP-код\nТокен — аппаратный токен, генерирующий OTP-код\nPUSH — подтверждение через MirtOTP")
    icon_glyph: "\ue812"
    tooltip_on_click: true
}
