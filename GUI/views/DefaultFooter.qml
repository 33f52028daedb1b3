import QtQuick
import QtQuick.Layouts
import Zorv.Globals

// The settings window's default footer, 16 high: the copyright line at the left, the status text
// in the middle (while connected, or while there is a `message`), the version line at the right.
// The copyright and version lines keep their full widths; the status text takes what is left,
// shrinks first and elides.
Item {
    id: root

    property bool connection_active: false
    property string message
    property string version_text

    readonly property bool status_shown: root.connection_active || root.message !== ""
    // The least width of the row: the copyright and version lines and the gaps (the status text
    // may shrink to nothing).
    readonly property real minimum_width: copyright.implicitWidth + version.implicitWidth
                                          + (root.status_shown ? 24 : 12)

    implicitWidth: row.implicitWidth
    implicitHeight: 16

    RowLayout {
        id: row
        anchors.fill: parent
        spacing: 12

        FooterCopyright {
            id: copyright
            objectName: "footer_copyright"
            Layout.minimumWidth: implicitWidth
            Layout.preferredWidth: implicitWidth
            // Without a status text the two lines share the spare width: the copyright still
            // starts at the left edge, the version line still ends at the right edge.
            Layout.fillWidth: !root.status_shown
            Layout.preferredHeight: 16
        }

        // qmllint disable unqualified
        // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
        Loader {
            objectName: "footer_status_slot"
            active: root.status_shown
            visible: active
            Layout.fillWidth: true
            Layout.minimumWidth: 0
            Layout.preferredHeight: 16

            sourceComponent: FooterText {
                objectName: "footer_status"
                text: root.connection_active
                      ? qsTranslate("WndSettingsLayout", "Настройки недоступны при подключении")
                      : root.message
                horizontalAlignment: Text.AlignHCenter
                elide: Text.ElideRight
                color: Theme.text_primary
            }
        }
        // qmllint enable unqualified

        FooterVersion {
            id: version
            objectName: "footer_version"
            version_text: root.version_text
            horizontalAlignment: Text.AlignRight
            Layout.minimumWidth: implicitWidth
            Layout.preferredWidth: implicitWidth
            Layout.fillWidth: !root.status_shown
            Layout.preferredHeight: 16
        }
    }
}
