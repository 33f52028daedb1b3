import QtQuick
import Zorv.Globals

// A caption of the settings form: one line of Inter 14 px, weight 500, in the primary text
// colour. The host sets the text, the geometry and (every host does) the vertical alignment.
Text {
    textFormat: Text.PlainText
    font.family: Theme.font_family
    font.pixelSize: 14
    font.weight: Font.Medium
    font.letterSpacing: -0.28
    lineHeight: 1
    lineHeightMode: Text.ProportionalHeight
    horizontalAlignment: Text.AlignLeft
    wrapMode: Text.NoWrap
    elide: Text.ElideNone
    clip: true
    color: Theme.text_primary

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
