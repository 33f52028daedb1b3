import QtQuick
import ZorvTest

// A window with no interface of its own.
Window {
    required property PlainBridge bridge

    width: 120
    height: 80
}
