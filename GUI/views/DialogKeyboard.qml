import QtQuick
import Zorv.Globals

// The dialog keys of its host as three callbacks: Return or Space activates, Escape escapes, Tab
// or Backtab moves on. Modifier keys are not looked at; every other key goes on to the enclosing
// elements. An invisible key scope at y 0; the host sets its x and height, gives it the focus when
// its dialog wants the keys and reads activeFocus to draw a focus ring.
FocusScope {
    id: keyboard

    signal activate_pressed()
    signal escape_pressed()
    signal tab_pressed()

    y: 0
    width: 0
    activeFocusOnTab: true

    Keys.onPressed: (event) => {
        switch (KeyText.of(event.key, event.modifiers, event.text)) {
        case KeyText.tab:
        case KeyText.backtab:
            keyboard.tab_pressed()
            break
        case KeyText.escape:
            keyboard.escape_pressed()
            break
        case KeyText.newline:
        case KeyText.space:
            keyboard.activate_pressed()
            break
        default:
            event.accepted = false
            return
        }
        event.accepted = true
    }

    TapHandler {
        onTapped: keyboard.forceActiveFocus(Qt.MouseFocusReason)
    }
}
