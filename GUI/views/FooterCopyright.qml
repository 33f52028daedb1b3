import QtQuick

// The copyright line of the settings window's footers.
FooterText {
    text: qsTranslate("WndSettingsLayout", "© ООО «Зорвейн», 2019–2026. Все права защищены.")
    horizontalAlignment: Text.AlignLeft
}
