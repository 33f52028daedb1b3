import QtQuick
import Zorv.Globals

// The push confirmation: the code to choose in the OTP application, a countdown of the seconds
// until the request expires, then the expired state with a button that asks for a new request.
// The hosts (the push popup and the main window) call start, expire and stop, forward the three
// callbacks, set the width and position and read the height (216 counting, 264 expired).
//
// The countdown ticks once a second while `counting`; each tick reads the animation clock and
// shows the whole seconds left to the deadline, rounded up, so it never drifts however late a
// tick comes. The arithmetic is 64-bit (Countdown): a deadline far along the clock counts as
// exactly as one near its start.
Item {
    id: root

    property string code
    property bool counting: false
    // Milliseconds of the animation clock (whole numbers, exact in a double up to 2^53).
    property double deadline: 0
    property int remaining_seconds: 0
    readonly property bool expired: root.remaining_seconds === 0
    property bool can_retry: false

    signal rejected()
    signal retry_requested()
    signal timed_out()

    function start(code: string, seconds: int) {
        root.can_retry = false
        root.counting = true
        root.code = code
        root.remaining_seconds = Countdown.seconds(seconds)
        root.deadline = Countdown.deadline(AnimationClock.now, root.remaining_seconds)
    }

    function stop() {
        root.counting = false
    }

    function expire(can_retry: bool) {
        root.counting = false
        root.remaining_seconds = 0
        root.can_retry = can_retry
    }

    function tick() {
        root.remaining_seconds = Countdown.remaining(root.deadline, AnimationClock.now)
        if (root.remaining_seconds === 0) {
            root.counting = false
            root.timed_out()
        }
    }

    width: 300
    height: root.expired ? 264 : 216
    implicitWidth: 300
    implicitHeight: root.height

    DisplayScale {
        id: display_scale
    }

    // Runs exactly while counting; a start during a countdown leaves it (and its phase) alone.
    Timer {
        objectName: "push_ticker"
        interval: 1000
        repeat: true
        running: root.counting
        onTriggered: root.tick()
    }

    Rectangle {
        id: card
        objectName: "card"
        width: root.width
        height: root.height
        radius: 12
        border.width: 0
        color: Theme.window_background

        Text {
            objectName: "title_text"
            x: 16
            y: 24
            width: root.width - 32
            height: 24
            text: qsTranslate("Push", "Подтвердите вход")
            textFormat: Text.PlainText
            font.family: "Inter"
            font.pixelSize: 20
            font.weight: Font.DemiBold
            color: Theme.text_primary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        DialogClose {
            objectName: "close_button"
            x: root.width - 36
            y: 16
            onClicked: root.rejected()
        }

        Text {
            objectName: "hint_text"
            x: 16
            y: 60
            width: root.width - 32
            height: 16
            text: qsTranslate("Push", "Выберите код в приложении OTP")
            textFormat: Text.PlainText
            font.family: "Inter"
            font.pixelSize: 12
            font.weight: Font.Normal
            color: Theme.text_primary
            horizontalAlignment: Text.AlignHCenter
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        // The disc: the pre-rendered bitmap at scale factors 1 and 2, a filled circle elsewhere.
        Rectangle {
            objectName: "code_circle"
            x: (root.width - 60) / 2
            y: 100
            width: 60
            height: 60
            radius: 30
            border.width: 0
            color: display_scale.exact ? "transparent" : Theme.push_code_background

            FigmaImage {
                objectName: "code_circle_image"
                width: 60
                height: 60
                source_1x: "qrc:/zorv/push-code-circle-1x.png"
                source_2x: "qrc:/zorv/push-code-circle-2x.png"
            }

            Text {
                objectName: "code_text"
                width: 60
                height: 60
                text: root.code
                textFormat: Text.PlainText
                font.family: "Inter"
                font.pixelSize: 32
                font.weight: Font.DemiBold
                color: Theme.text_on_accent
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                wrapMode: Text.NoWrap
                elide: Text.ElideNone
                Accessible.role: Accessible.StaticText
                Accessible.name: text
            }
        }

        Text {
            objectName: "countdown_text"
            x: 16
            y: 184
            width: root.width - 32
            height: 16
            // "{}" is this catalogue's placeholder: the number goes in after translation.
            text: root.expired
                  ? qsTranslate("Push", "Срок действия запроса истёк")
                  : qsTranslate("Push", "Истекает через {} сек.").replace(
                        "{}", root.remaining_seconds.toString())
            textFormat: Text.PlainText
            font.family: "Inter"
            font.pixelSize: 12
            font.weight: Font.Normal
            color: root.expired ? Theme.text_error : Theme.text_secondary
            horizontalAlignment: Text.AlignLeft
            verticalAlignment: Text.AlignVCenter
            Accessible.role: Accessible.StaticText
            Accessible.name: text
        }

        // Made when the countdown reaches 0 and destroyed by a new start, so that its hover and
        // press do not outlive the expired state.
        // qmllint disable unqualified
        Loader {
            objectName: "retry_button_slot"
            active: root.expired
            x: 16
            y: 208
            width: Math.max(root.width - 32, 0)
            height: 40

            sourceComponent: DialogButton {
                part: "retry"
                text: qsTranslate("Push", "Отправить новый запрос")
                enabled: root.can_retry
                onClicked: root.retry_requested()
            }
        }
        // qmllint enable unqualified
    }
}
