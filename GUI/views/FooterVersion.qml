import QtQuick

// The version line of the settings window's footers: "Версия {}" translated, then its "{}"
// replaced by `version_text` as it is (the service's text: no replacement patterns apply).
FooterText {
    property string version_text

    text: qsTranslate("WndSettingsLayout", "Версия {}").replace("{}", () => version_text)
}
