import QtQuick

// The glyph of a 40 x 40 icon button of the settings form (export logs U+E809, refresh
// certificates U+E810): AppIcons at 32 px over the whole button, in the button's icon colour.
// The button names itself to assistive technology; the glyph says nothing.
Text {
    property string glyph
    property color icon_colour

    x: 0
    y: 0
    width: 40
    height: 40
    text: glyph
    textFormat: Text.PlainText
    font.family: "AppIcons"
    font.pixelSize: 32
    lineHeight: 1
    lineHeightMode: Text.ProportionalHeight
    horizontalAlignment: Text.AlignHCenter
    verticalAlignment: Text.AlignVCenter
    wrapMode: Text.NoWrap
    clip: true
    color: icon_colour

    Accessible.ignored: true
}
