pragma Singleton
import QtQuick
import Zorv.Globals

// Input validation done by the host program (InputValidatorBackend). A binding that calls
// matches() also reads the handler revision, so it is evaluated again once the host installs its
// handler: validity computed before the handler existed is brought up to date.
QtObject {
    // True when `text` is acceptable for `pattern`; false while no handler is installed.
    function matches(text: string, pattern: string): bool {
        return InputValidatorBackend.handler_revision >= 0
            && InputValidatorBackend.matches(text, pattern)
    }
}
