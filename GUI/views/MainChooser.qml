import QtQuick
import Zorv.States

// What the main window's two choosers share: the host, which is the main window's interface
// (`status`, `chooser_action_allowed()` and the instance's list, index and report), and the
// window's overlay state. The chooser is enabled while disconnected with no overlay shown, asks
// the host before every action (no host: refused) and is dimmed only by an overlay, or when the
// host is gone.
Select {
    id: root

    // The main window's interface; null once the window is gone.
    property var host: null
    readonly property bool host_allows: root.host ? root.host.status === ConnectionStatus.Disconnected && !root.overlay_shown
                                                  : false

    width: 232
    enabled: root.host_allows
    opacity: root.enabled || (!root.overlay_shown && root.host) ? 1 : 0.5
    action_allowed: function() { return root.host ? root.host.chooser_action_allowed() : false }
}
