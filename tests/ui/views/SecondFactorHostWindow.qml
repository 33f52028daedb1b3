import QtQuick
import Zorv.Views
import ZorvTest

// A window hosting a stand-in of the second-factor view with the view's login members: `logins`,
// `login_index`, `login_visible`, `content_width` by mode, `focus_input()` (the secret field) and
// the three login callbacks, which the window forwards unchanged. Besides the login chooser the
// view holds two fields that Tab moves between.
//
// Asked for the real view (`real_view`), the window holds SecondFactor at (0, 0) at its preferred
// width instead, takes the view's size, and forwards all of the host interface: the four
// functions to the view and the view's five callbacks to the window's.
Window {
    id: root

    required property SecondFactorHostBridge bridge

    // The real view while the window was asked for it; null otherwise.
    readonly property SecondFactor real: real_loader.item as SecondFactor

    width: root.real ? root.real.width : 420
    height: root.real ? root.real.height : 240
    color: Theme.window_background

    Connections {
        target: root.bridge
        function onShow_second_factor(mode: int, logins: list<string>, login: string,
                                      login_choice: bool) {
            if (root.real)
                root.real.start(mode, logins, login, login_choice)
            else
                view.start(mode, logins, login, login_choice)
        }
        function onSet_second_factor_logins(logins: list<string>) {
            if (root.real)
                root.real.set_logins(logins)
            else
                view.set_logins(logins)
        }
        function onSecond_factor_error(message: string) {
            if (root.real)
                root.real.show_error(message)
        }
        function onClose_second_factor() {
            if (root.real)
                root.real.stop()
        }
    }

    // qmllint disable unqualified
    // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
    Loader {
        id: real_loader
        objectName: "real_view_slot"
        active: root.bridge.real_view

        sourceComponent: SecondFactor {
            objectName: "second_factor"
            x: 0
            y: 0
            width: preferred_width

            onSubmitted: (login, secret) => root.bridge.second_factor_submitted(login, secret)
            onRejected: root.bridge.second_factor_rejected()
            onLogin_added: (login) => root.bridge.second_factor_login_added(login)
            onLogin_removed: (index) => root.bridge.second_factor_login_removed(index)
            onLogin_selected: (index) => root.bridge.second_factor_login_selected(index)
        }
    }
    // qmllint enable unqualified

    Item {
        id: view
        objectName: "second_factor_view"

        visible: !root.bridge.real_view

        property int mode: 0
        property var logins: []
        property int login_index: -1
        property bool login_visible: false
        property string login
        readonly property real content_width: view.mode === 3 ? 380 : view.mode === 2 ? 320 : 360

        signal login_added(string login)
        signal login_removed(int index)
        signal login_selected(int index)

        function start(mode: int, logins: list<string>, login: string, login_visible: bool) {
            view.mode = mode
            view.login = login
            view.login_visible = login_visible
            view.set_logins(logins)
        }
        function set_logins(logins: list<string>) {
            view.logins = logins
            view.login_index = logins.length > 0 ? 0 : -1
        }
        function focus_input() {
            secret.forceActiveFocus()
        }

        x: 20
        y: 20
        width: view.content_width
        height: 200

        onLogin_added: (login) => root.bridge.second_factor_login_added(login)
        onLogin_removed: (index) => root.bridge.second_factor_login_removed(index)
        onLogin_selected: (index) => root.bridge.second_factor_login_selected(index)

        // qmllint disable unqualified
        // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
        Loader {
            objectName: "login_slot"
            x: 16
            y: 16
            active: view.login_visible

            sourceComponent: LoginChooser {
                objectName: "login_chooser"
                host: view
            }
        }
        // qmllint enable unqualified

        TextInput {
            id: first
            objectName: "first_input"
            x: 16
            y: 80
            width: view.content_width - 32
            height: 40
            activeFocusOnTab: true
        }

        TextInput {
            id: secret
            objectName: "secret_input"
            x: 16
            y: 136
            width: view.content_width - 32
            height: 40
            activeFocusOnTab: true
        }
    }
}
