// Planted: the session's own stores of the connection's state are allowed.
void BeginConnect() {
    g_GuiContext.connectInProgress = true;
    g_GuiContext.connectionState.store(1);
}
