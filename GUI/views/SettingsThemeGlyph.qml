import QtQuick
import Zorv.Globals

// The glyph of a theme button of the settings form (light U+E80A, dark U+E80B): AppIcons at
// 24 px in a 24 x 24 box at x 12, always in the primary text colour. It stands at y 12 while the
// button's caption (`caption_height`, the preferred height of its hidden caption copy) fits in
// 20 px, else at y 26. Assistive technology reads it as a text.
Text {
    property string glyph
    property real caption_height: 0

    x: 12
    y: 56 + caption_height <= 76 ? 12 : 26
    width: 24
    height: 24
    text: glyph
    textFormat: Text.PlainText
    font.family: "AppIcons"
    font.pixelSize: 24
    lineHeight: 1
    lineHeightMode: Text.ProportionalHeight
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    wrapMode: Text.NoWrap
    clip: true
    color: Theme.text_primary

    Accessible.role: Accessible.StaticText
    Accessible.name: text
}
