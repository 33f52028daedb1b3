import QtQuick

// The settings window's footer with the MAC address, 16 high, at fixed places: the copyright line
// at the left, the version line centred in a 300-px box, "MAC: " and the address right-aligned
// in a 150-px box at the right edge (while there is an address). In a narrow window they may
// overlap.
Item {
    id: root

    property string mac_address
    property string version_text

    implicitHeight: 16
    height: 16

    FooterCopyright {
        objectName: "footer_copyright"
        x: 0
        y: 0
        width: implicitWidth
    }

    FooterVersion {
        objectName: "footer_version"
        x: (root.width - 300) / 2
        y: 0
        width: 300
        version_text: root.version_text
        horizontalAlignment: Text.AlignHCenter
    }

    // qmllint disable unqualified
    // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
    Loader {
        objectName: "footer_mac_slot"
        active: root.mac_address !== ""
        x: root.width - 150
        y: 0
        width: 150
        height: 16

        sourceComponent: FooterText {
            objectName: "footer_mac"
            width: 150
            text: "MAC: " + root.mac_address
            horizontalAlignment: Text.AlignRight
        }
    }
    // qmllint enable unqualified
}
