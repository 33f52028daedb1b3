import QtQuick
import QtQuick.Layouts
import Zorv.States

// The button cell of the two-factor block: "OTP", "Токен" and "PUSH" (80, 84 and 80 wide, 8 apart:
// 260 in all), option n selected while `auth_method` is n. The buttons take clicks while
// `enabled` (the item's, the window's) holds and `connection_active` does not. A click writes
// `auth_method` (the host links it both ways; an equal value notifies nothing), then fires
// `auth_method_selected` with the option, also when it was selected already.
Item {
    id: root

    property int auth_method: TwoFactorMethod.Unselected
    property bool connection_active: false

    signal auth_method_selected(int method)

    function choose(method: int) {
        root.auth_method = method
        root.auth_method_selected(method)
    }

    implicitWidth: 260
    implicitHeight: 40
    Layout.minimumWidth: 260
    Layout.maximumWidth: 260
    Layout.minimumHeight: 40
    Layout.preferredHeight: 40

    RowLayout {
        anchors.fill: parent
        spacing: 8

        TwoFactorOption {
            objectName: "two_factor_otp"
            caption: "OTP"
            caption_width: 48
            selected: root.auth_method === TwoFactorMethod.OTP
            enabled: !root.connection_active
            Layout.preferredWidth: 80
            Layout.minimumWidth: 80
            Layout.maximumWidth: 80
            onClicked: root.choose(TwoFactorMethod.OTP)
        }

        TwoFactorOption {
            objectName: "two_factor_token"
            caption: qsTranslate("WndSettingsLayout", "Токен")
            caption_width: 52
            selected: root.auth_method === TwoFactorMethod.Token
            enabled: !root.connection_active
            Layout.preferredWidth: 84
            Layout.minimumWidth: 84
            Layout.maximumWidth: 84
            onClicked: root.choose(TwoFactorMethod.Token)
        }

        TwoFactorOption {
            objectName: "two_factor_push"
            caption: "PUSH"
            caption_width: 48
            selected: root.auth_method === TwoFactorMethod.Push
            enabled: !root.connection_active
            Layout.preferredWidth: 80
            Layout.minimumWidth: 80
            Layout.maximumWidth: 80
            onClicked: root.choose(TwoFactorMethod.Push)
        }
    }
}
