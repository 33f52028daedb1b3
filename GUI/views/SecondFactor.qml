import QtQuick
import Zorv.Globals
import Zorv.States

// The second-factor prompt (laySecondFactor): a password, a one-time code, or a token PIN and
// code, for one connection attempt. Its rows stand in one column solved to its preferred height:
// the title, the hint, the login chooser or the read-only login box, the token captions or a
// spacer, the input (password field or CodeInput), the error line and the Continue button. The
// view checks nothing: `submit` hands the login and the secret on through `submitted`, once per
// round trip, until the host answers with `show_error`, `stop` or `start`.
//
// The host sets the width and the position and reads `preferred_width` and the height; the
// login chooser reads `content_width`. Logins, the login and the messages are outside data and
// are shown as plain text.
Rectangle {
    id: root

    // The kind of second factor, a SecondFactorMode value: a password, the Orvex password, a
    // one-time code, or the token PIN and a one-time code.
    property int mode: SecondFactorMode.Domain
    property string login
    property bool login_choice: false
    property var logins: []
    property int login_index: -1
    property string error_message
    property bool submitting: false
    property bool password_shown: false

    readonly property real content_width: root.width
    readonly property real preferred_width: root.mode === SecondFactorMode.HWOTP ? 380 : root.mode === SecondFactorMode.OTP ? 320 : 360
    readonly property real row_width: root.width - 32
    readonly property string title: root.mode === SecondFactorMode.HWOTP
        ? qsTranslate("SecondFactor", "Введите пин токена и OTP-код")
        : root.mode === SecondFactorMode.OTP ? qsTranslate("SecondFactor", "Введите OTP-код")
        : root.mode === SecondFactorMode.Orvex ? qsTranslate("SecondFactor", "Введите пароль Orvex")
        : qsTranslate("SecondFactor", "Введите пароль")
    readonly property var hint_lines: root.mode === SecondFactorMode.OTP
        ? [qsTranslate("SecondFactor", "Для подключения введите OTP-код"),
           qsTranslate("SecondFactor", "из приложения OTP")]
        : [qsTranslate("SecondFactor", "Для входа в систему введите свой пароль"), ""]

    signal submitted(string login, string secret)
    signal rejected()
    signal login_added(string login)
    signal login_removed(int index)
    signal login_selected(int index)

    // A fresh prompt.
    function start(mode: int, logins: var, login: string, login_choice: bool) {
        root.mode = mode
        root.login = login
        root.login_choice = login_choice
        root.logins = logins
        root.login_index = root.logins.length > 0 ? 0 : -1
        root.error_message = ""
        root.submitting = false
        root.password_shown = false
        password.text = ""
        code_input.clear()
        root.focus_input()
    }

    // New saved logins; the first one is chosen.
    function set_logins(logins: var) {
        root.logins = logins
        root.login_index = root.logins.length > 0 ? 0 : -1
    }

    // The host refused the answer: the message shows, a new answer is taken, a code is typed anew.
    function show_error(message: string) {
        root.error_message = message
        root.submitting = false
        if (root.mode > SecondFactorMode.Orvex)
            code_input.clear()
        root.focus_input()
    }

    // The prompt closed: both inputs emptied and without the focus.
    function stop() {
        password.text = ""
        if (password.activeFocus)
            password.focus = false
        code_input.stop()
        root.submitting = false
    }

    function focus_input() {
        if (root.mode < SecondFactorMode.OTP)
            password.forceActiveFocus()
        else
            code_input.focus_input()
    }

    // One answer per round trip, with the chosen saved login or the preset one.
    function submit(secret: string) {
        if (root.submitting)
            return
        root.submitting = true
        let chosen = root.login
        if (root.login_choice)
            chosen = root.login_index >= 0 && root.login_index < root.logins.length
                ? root.logins[root.login_index] : ""
        root.submitted(chosen, secret)
    }

    // The rows' heights, top to bottom, as the column stacks them: title, hint, gap, login,
    // captions or spacer, input, error, Continue.
    readonly property real hint_height: root.mode === SecondFactorMode.HWOTP ? 0
        : 8 + root.hint_lines.filter((line) => line !== "").length * 16
    readonly property real error_height: root.error_message === "" ? 0 : error_loader.height
    readonly property real column_height: 24 + root.hint_height + 16 + 40
        + (root.mode === SecondFactorMode.HWOTP ? 36 : 8) + 40 + root.error_height + (root.mode < SecondFactorMode.OTP ? 48 : 0)

    implicitWidth: root.preferred_width
    implicitHeight: 24 + root.column_height + 16
    height: root.implicitHeight
    radius: 12
    color: Theme.window_background
    border.width: 0

    FocusScope {
        id: scope
        objectName: "second_factor_scope"

        anchors.fill: parent
        focus: true
        activeFocusOnTab: true
        // Escape stays in the view, so the prompt does not close with it; other keys go on.
        Keys.onPressed: (event) => {
            event.accepted = KeyText.of(event.key, event.modifiers, event.text) === KeyText.escape
        }

        MouseArea {
            anchors.fill: parent
            onPressed: scope.forceActiveFocus()
        }

        Column {
            id: column
            objectName: "second_factor_column"

            x: 16
            y: 24
            width: root.row_width
            spacing: 0

            Text {
                objectName: "second_factor_title"
                width: root.row_width
                height: 24
                text: root.title
                font.family: Theme.font_family
                font.pixelSize: 20
                font.weight: 600
                font.letterSpacing: -0.2
                lineHeight: 1
                color: Theme.text_primary
                verticalAlignment: Text.AlignVCenter
                horizontalAlignment: Text.AlignLeft
                wrapMode: Text.NoWrap
                clip: true
                Accessible.role: Accessible.StaticText
                Accessible.name: root.title
            }

            // qmllint disable unqualified
            // (Qt 6.4's qmllint does not see the document's ids inside a Component.)
            Loader {
                objectName: "second_factor_hint"
                active: root.mode !== SecondFactorMode.HWOTP
                visible: active
                width: root.row_width
                height: root.hint_height

                sourceComponent: Column {
                    topPadding: 8
                    bottomPadding: 0
                    spacing: 0

                    Repeater {
                        model: root.hint_lines

                        delegate: Text {
                            required property string modelData

                            width: root.row_width
                            height: modelData === "" ? 0 : 16
                            text: modelData
                            font.family: Theme.font_family
                            font.pixelSize: 12
                            font.letterSpacing: -0.24
                            color: Theme.text_secondary
                            verticalAlignment: Text.AlignVCenter
                            wrapMode: Text.NoWrap
                            clip: true
                            Accessible.role: Accessible.StaticText
                            Accessible.name: modelData
                        }
                    }
                }
            }

            Item {
                width: root.row_width
                height: 16
            }

            Loader {
                objectName: "second_factor_login_chooser"
                active: root.login_choice
                visible: active
                width: root.row_width
                height: 40

                sourceComponent: LoginChooser {
                    objectName: "login_chooser"
                    host: root
                }
            }

            Loader {
                objectName: "second_factor_login_box"
                active: !root.login_choice
                visible: active
                width: root.row_width
                height: 40

                sourceComponent: Rectangle {
                    color: Theme.field_readonly_background
                    border.width: 1
                    border.color: Theme.field_readonly_border
                    radius: 8

                    Text {
                        objectName: "second_factor_login_text"
                        x: 12
                        y: 0
                        width: root.width - 56
                        height: 40
                        text: root.login
                        textFormat: Text.PlainText
                        font.family: Theme.font_family
                        font.pixelSize: 14
                        font.weight: Font.Medium
                        font.letterSpacing: -0.28
                        color: Theme.text_primary
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.NoWrap
                        elide: Text.ElideRight
                        Accessible.role: Accessible.StaticText
                        Accessible.name: root.login
                    }
                }
            }

            Loader {
                objectName: "second_factor_captions"
                active: root.mode === SecondFactorMode.HWOTP
                visible: active
                width: root.row_width
                height: 36

                sourceComponent: Item {
                    Text {
                        objectName: "second_factor_pin_caption"
                        x: 0
                        y: 12
                        width: code_input.separator_end
                        height: 16
                        text: qsTranslate("SecondFactor", "Пин токена")
                        font.family: Theme.font_family
                        font.pixelSize: 12
                        font.letterSpacing: -0.24
                        color: Theme.text_secondary
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.NoWrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }

                    Text {
                        objectName: "second_factor_code_caption"
                        x: code_input.separator_end
                        y: 12
                        width: root.row_width - code_input.separator_end
                        height: 16
                        text: qsTranslate("SecondFactor", "OTP-код из токена")
                        font.family: Theme.font_family
                        font.pixelSize: 12
                        font.letterSpacing: -0.24
                        color: Theme.text_secondary
                        verticalAlignment: Text.AlignVCenter
                        wrapMode: Text.NoWrap
                        Accessible.role: Accessible.StaticText
                        Accessible.name: text
                    }
                }
            }

            Loader {
                objectName: "second_factor_input_spacer"
                active: root.mode !== SecondFactorMode.HWOTP
                visible: active
                width: root.row_width
                height: 8

                sourceComponent: Item {}
            }
            // qmllint enable unqualified

            Item {
                objectName: "second_factor_input_row"
                width: root.row_width
                height: 40

                Item {
                    objectName: "second_factor_password_field"
                    x: 0
                    y: 0
                    width: root.row_width
                    height: 40
                    visible: root.mode < SecondFactorMode.OTP
                    clip: true

                    BoxShadow {
                        objectName: "password_glow"
                        x: 0
                        y: 0
                        width: root.row_width
                        height: 40
                        radius: 8
                        offset_x: 0
                        offset_y: 0
                        blur: 2
                        color: password.activeFocus ? Theme.input_focus_glow : "transparent"
                    }

                    Rectangle {
                        objectName: "password_frame"
                        x: 0
                        y: 0
                        width: root.row_width
                        height: 40
                        color: Theme.window_background
                        border.width: 1
                        border.color: password.activeFocus ? Theme.input_focus : Theme.border
                        radius: 8

                        Text {
                            objectName: "password_placeholder"
                            x: 12
                            y: 0
                            width: root.width - 84
                            height: 40
                            text: root.mode === SecondFactorMode.Orvex ? qsTranslate("SecondFactor", "Пароль Orvex")
                                                  : qsTranslate("SecondFactor", "Пароль")
                            visible: password.text === "" && !password.activeFocus
                            font.family: Theme.font_family
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            font.letterSpacing: -0.28
                            color: Theme.text_secondary
                            verticalAlignment: Text.AlignVCenter
                            wrapMode: Text.NoWrap
                            clip: true
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }

                        TextInput {
                            id: password
                            objectName: "password_input"

                            x: 12
                            y: 0
                            width: root.width - 84
                            height: 40
                            readOnly: false
                            enabled: true
                            echoMode: root.password_shown ? TextInput.Normal : TextInput.Password
                            font.family: Theme.font_family
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            font.letterSpacing: -0.28
                            color: Theme.text_primary
                            selectionColor: Theme.selection
                            selectedTextColor: Theme.text_primary
                            verticalAlignment: TextInput.AlignVCenter
                            horizontalAlignment: TextInput.AlignLeft
                            clip: true
                            activeFocusOnTab: true
                            // Reported by the element below, which keeps a masked text to itself.
                            Accessible.ignored: true

                            onAccepted: root.submit(password.text)
                        }

                        AccessibleItem {
                            objectName: "password_accessible"
                            x: 12
                            y: 0
                            width: root.width - 84
                            height: 40
                            role: Accessible.EditableText
                            active: true
                            read_only: false
                            value: root.password_shown ? password.text : ""
                            focus_item: password
                            onValue_set: (value) => { password.text = value }
                            Accessible.role: Accessible.EditableText
                        }

                        Rectangle {
                            objectName: "password_button"
                            x: root.width - 64
                            y: 10
                            width: 20
                            height: 20
                            radius: 8
                            border.width: 0
                            color: button_area.containsMouse ? Theme.button_hover : "transparent"

                            Text {
                                objectName: "password_glyph"
                                anchors.fill: parent
                                text: root.password_shown ? "\ue80f" : "\ue80d"
                                font.family: "AppIcons"
                                font.pixelSize: 20
                                color: Theme.chevron
                                horizontalAlignment: Text.AlignHCenter
                                verticalAlignment: Text.AlignVCenter
                            }

                            MouseArea {
                                id: button_area
                                objectName: "password_button_area"
                                anchors.fill: parent
                                enabled: true
                                hoverEnabled: true
                                cursorShape: Qt.PointingHandCursor
                                onPressed: TooltipState.dismiss()
                                onClicked: {
                                    root.password_shown = !root.password_shown
                                    password.forceActiveFocus()
                                }
                            }
                        }
                    }
                }

                CodeInput {
                    id: code_input
                    objectName: "second_factor_code_input"

                    x: 0
                    y: 0
                    width: root.row_width
                    visible: root.mode >= SecondFactorMode.OTP
                    font_family: "Inter"
                    font_size: 18
                    spacing: root.mode === SecondFactorMode.HWOTP ? 4 : 8
                    token_mode: root.mode === SecondFactorMode.HWOTP
                    code_height: 40
                    radius: 8

                    onCompleted: (code) => root.submit(code)
                }
            }

            // qmllint disable unqualified
            Loader {
                id: error_loader
                objectName: "second_factor_error"
                active: root.error_message !== ""
                visible: active
                width: root.row_width

                sourceComponent: Text {
                    objectName: "second_factor_error_text"
                    width: root.row_width
                    text: root.error_message
                    textFormat: Text.PlainText
                    font.family: Theme.font_family
                    font.pixelSize: 12
                    font.letterSpacing: 0
                    // Lines 16 px apart.
                    lineHeightMode: Text.FixedHeight
                    lineHeight: 16
                    color: Theme.error_text
                    horizontalAlignment: Text.AlignLeft
                    verticalAlignment: Text.AlignTop
                    wrapMode: Text.WordWrap
                    clip: true
                    Accessible.role: Accessible.StaticText
                    Accessible.name: root.error_message
                }
            }

            Loader {
                objectName: "second_factor_continue"
                active: root.mode < SecondFactorMode.OTP
                visible: active
                width: root.row_width
                height: 48

                sourceComponent: Item {
                    Rectangle {
                        objectName: "continue_face"
                        x: 0
                        y: 8
                        width: root.row_width
                        height: 40
                        radius: 8
                        border.width: 0
                        color: root.submitting ? Theme.primary_disabled
                            : continue_area.pressed ? Theme.primary_pressed
                            : continue_area.containsMouse ? Theme.primary_hover
                            : Theme.primary

                        Text {
                            objectName: "continue_label"
                            x: 16
                            y: 10
                            width: Math.max(root.width - 64, 0)
                            height: 20
                            text: qsTranslate("SecondFactor", "Продолжить")
                            font.family: Theme.font_family
                            font.pixelSize: 14
                            font.weight: Font.Medium
                            font.letterSpacing: -0.28
                            color: root.submitting ? Theme.primary_disabled_text
                                                   : Theme.text_on_accent
                            horizontalAlignment: Text.AlignHCenter
                            verticalAlignment: Text.AlignVCenter
                            wrapMode: Text.NoWrap
                            elide: Text.ElideRight
                            Accessible.role: Accessible.StaticText
                            Accessible.name: text
                        }

                        MouseArea {
                            id: continue_area
                            objectName: "continue_area"
                            anchors.fill: parent
                            enabled: !root.submitting
                            hoverEnabled: true
                            cursorShape: continue_area.enabled ? Qt.PointingHandCursor
                                                               : Qt.ArrowCursor
                            onClicked: root.submit(password.text)
                        }
                    }
                }
            }
            // qmllint enable unqualified
        }

        DialogClose {
            objectName: "second_factor_close"
            x: root.width - 36
            y: 16
            onClicked: root.rejected()
        }
    }
}
