import QtQuick
import QtQuick.Layouts
import Zorv.Globals

// The foot of the settings window's content: a separator, then one footer 12 px below it. The
// MAC footer while `app_mode` is not 0, no connection is active, there is no `message` and there
// is a `mac_address`; the default footer in every other case. Each footer is made when its
// condition starts to hold and dropped when it ends.
ColumnLayout {
    id: root

    property int app_mode: AppMode.Certificate
    property bool connection_active: false
    property string message
    property string mac_address
    property string version_text

    readonly property bool mac_footer_shown: root.app_mode !== AppMode.Certificate && !root.connection_active
                                             && root.message === "" && root.mac_address !== ""

    spacing: 12

    SettingsSeparator {
        objectName: "footer_separator"
        Layout.fillWidth: true
    }

    // qmllint disable unqualified
    // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
    Loader {
        objectName: "mac_footer_slot"
        active: root.mac_footer_shown
        visible: active
        Layout.fillWidth: true
        Layout.minimumHeight: 16
        Layout.maximumHeight: 16

        sourceComponent: MacFooter {
            objectName: "mac_footer"
            mac_address: root.mac_address
            version_text: root.version_text
        }
    }

    Loader {
        objectName: "default_footer_slot"
        active: !root.mac_footer_shown
        visible: active
        Layout.fillWidth: true
        Layout.minimumHeight: 16
        Layout.maximumHeight: 16

        sourceComponent: DefaultFooter {
            objectName: "default_footer"
            connection_active: root.connection_active
            message: root.message
            version_text: root.version_text
        }
    }
    // qmllint enable unqualified
}
