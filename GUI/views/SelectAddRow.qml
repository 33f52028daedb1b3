import QtQuick
import Zorv.Globals

// The last row of a chooser's popup where new values are typed: a field and a square add
// button. The field shows the chooser's add text (`value`) and reports every edit; Return in the
// field submits whatever the button shows; a click on the button submits while it is usable:
// while the row is enabled and the text is not empty and acceptable (`valid`, which also gives
// the field its error border). An unusable button is drawn at half strength. The button has no
// tooltip text and no keyboard focus, and a press on it clears the window's tooltip. What follows
// a submission is the chooser's business.
Item {
    id: row

    property string value
    property bool valid: true
    // A line under the field (none: ""): drawn in the error colour while the text is not valid.
    property string reason
    // The submitted text waits for an answer: field and button take nothing meanwhile.
    property bool pending: false
    // The button's glyph of the "AppIcons" font.
    property string glyph: "\ue814"

    readonly property bool can_add: row.enabled && !row.pending && row.value !== "" && row.valid
    readonly property bool hovered: button_area.containsMouse && row.can_add
    // The ticket of a tooltip the button asked for (none: 0, which hides nothing).
    property int tooltip_ticket: 0

    signal edited(string text)
    signal submitted()
    // A press on the field: the window must take the keyboard for it.
    signal keyboard_wanted()

    // The add button's action.
    function activate() {
        if (row.can_add)
            row.submitted()
    }

    // The tooltip plumbing of the client's icon buttons, anchored at the button's place in the
    // window; the button has no tooltip text, so nothing is ever shown.
    function show_tooltip(delayed: bool) {
        if (!row.can_add)
            return
        const at = add_button.mapToItem(null, 0, 0)
        row.tooltip_ticket = TooltipState.show("", at.x + 20, at.y, at.y + 40, delayed)
    }

    onCan_addChanged: {
        if (!row.can_add)
            TooltipState.hide(row.tooltip_ticket)
    }
    onHoveredChanged: {
        if (!row.hovered)
            TooltipState.hide(row.tooltip_ticket)
    }

    implicitHeight: row.reason !== "" ? 84 : 64
    height: implicitHeight

    LineEdit {
        id: field
        objectName: "select_add_field"
        x: 12
        y: 12
        width: Math.max(row.width - 72, 0)
        valid: row.valid
        enabled: !row.pending

        Binding on text {
            value: row.value
        }
        onEdited: (text) => {
            row.edited(text)
            // The chooser may keep another text than the one typed.
            if (field.text !== row.value)
                field.text = row.value
        }
        onAccepted: row.submitted()
    }

    Text {
        objectName: "select_add_reason"
        x: 12
        y: 56
        width: Math.max(row.width - 24, 0)
        height: 20
        visible: row.reason !== ""
        text: row.reason
        textFormat: Text.PlainText
        font.family: Theme.font_family
        font.pixelSize: 12
        lineHeight: 1
        verticalAlignment: Text.AlignVCenter
        wrapMode: Text.NoWrap
        elide: Text.ElideRight
        color: row.valid ? Theme.text_secondary : Theme.text_error
        Accessible.role: Accessible.StaticText
        Accessible.name: text
    }

    // Sees a press on the field first and passes it on to the field.
    MouseArea {
        objectName: "select_add_field_press"
        x: field.x
        y: field.y
        width: field.width
        height: field.height
        cursorShape: Qt.IBeamCursor
        onPressed: (mouse) => {
            row.keyboard_wanted()
            mouse.accepted = false
        }
    }

    Item {
        id: add_button
        objectName: "select_add_button"
        x: row.width - 52
        y: 12
        width: 40
        height: 40
        opacity: row.can_add ? 1 : 0.5
        // One layer, so frame and glyph fade as one. The software scene graph of this Qt draws
        // no layer at a scale other than 1; there they fade one by one, which looks the same for
        // a glyph that does not touch the frame.
        layer.enabled: GraphicsInfo.api !== GraphicsInfo.Software

        Rectangle {
            objectName: "select_add_frame"
            width: 40
            height: 40
            radius: 8
            border.width: 1
            border.color: row.hovered ? Theme.text_primary : Theme.icon
            color: row.hovered ? Theme.button_hover : "transparent"

            Text {
                objectName: "select_add_glyph"
                width: 40
                height: 40
                text: row.glyph
                textFormat: Text.PlainText
                font.family: "AppIcons"
                font.pixelSize: 32
                lineHeight: 1
                horizontalAlignment: Text.AlignHCenter
                verticalAlignment: Text.AlignVCenter
                color: row.hovered ? Theme.text_primary : Theme.icon
                Accessible.ignored: true
            }

            MouseArea {
                id: button_area
                objectName: "select_add_area"
                anchors.fill: parent
                enabled: row.can_add
                hoverEnabled: true
                acceptedButtons: Qt.AllButtons
                cursorShape: row.can_add ? Qt.PointingHandCursor : Qt.ArrowCursor
                onPressed: TooltipState.dismiss()
                onClicked: (mouse) => {
                    if (mouse.button === Qt.LeftButton)
                        row.activate()
                }
            }
        }
    }
}
