import QtQuick

// A select of the settings window: the chooser design's box filling its field cell, at half
// opacity whenever it is not enabled, its popup rows no list items for assistive technologies and
// without remove buttons unless the instance offers removal. The box exposes nothing to
// assistive technologies; the value text is a text element named by what it shows and the
// chevron an image.
Select {
    list_items: false
    removable: false
    combobox_accessible: false
    chevron_accessible: true
    opacity: enabled ? 1 : 0.5
}
