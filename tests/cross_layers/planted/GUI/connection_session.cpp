// Planted: the session's own stores of the connection's state are allowed.
void BeginConnect() {
    g_GuiContext.connectInProgress = true;
    g_GuiContext.connectionState.store(1);
}

// Planted: codes compared or switched on by number count, once a line; their
// names, comments, texts, a plain success or failure test and a name that
// carries no code do not.
void FilterStateChanged(unsigned action, int lastStatus, int kind, int index) {
    if (action == 2 || 3 == action)
        Wake();
    switch (msg.action) {
    case 1:
        break;
    case kFilterActionWoke:
        break;
    }
    if (lastStatus != GUIStatus::Disconnected && kind == kClickedPress)
        Log("kind == 3");  // kind == 1 in a comment
    const int result = Initialize();
    if (result != -3 && result != 0 && result != -1)
        return;
    if (index == 1 || result < 0)
        return;
    if (g_GuiContext.authType.load() == 3)
        return;
}
