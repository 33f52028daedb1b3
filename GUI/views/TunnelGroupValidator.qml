import QtQuick

// The tunnel-group name check of the settings window: one to twenty of A-Z, 0-9, "_" and "-".
// Small letters are accepted and shown as capitals while the whole text fits the pattern.
QtObject {
    readonly property string pattern: "[A-Za-z0-9_-]+"
    readonly property int maximum_length: 20

    // The text in capitals when it fits the pattern, else as it is.
    function normalize(text: string): string {
        return InputValidatorUtils.matches(text, pattern) ? text.toUpperCase() : text
    }

    // Whether the text may be added; the empty text counts as acceptable (nothing to add yet).
    function accepts(text: string): bool {
        if (text === "")
            return true
        const normalized = normalize(text)
        return InputValidatorUtils.matches(text, pattern)
            && InputValidatorUtils.matches(normalized, pattern)
            && normalized.length <= maximum_length
    }
}
