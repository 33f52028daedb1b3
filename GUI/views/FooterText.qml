import QtQuick
import Zorv.Globals

// A text of the settings window's footers: one line of Inter 12 px in a 16-px box, vertically
// centred, muted unless the footer says otherwise. The texts show outside data (the version,
// the status message, the MAC address): plain text.
Text {
    height: 16
    textFormat: Text.PlainText
    font.family: Theme.font_family
    font.pixelSize: 12
    font.letterSpacing: -0.24
    lineHeight: 1
    lineHeightMode: Text.ProportionalHeight
    verticalAlignment: Text.AlignVCenter
    wrapMode: Text.NoWrap
    color: Theme.text_muted

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
