#include "chooser_host_window.h"

std::shared_ptr<ChooserHostWindow> ChooserHostWindow::create() {
    return std::shared_ptr<ChooserHostWindow>(new ChooserHostWindow);
}

ChooserHostWindow::ChooserHostWindow()
    : Component(QUrl(QStringLiteral("qrc:/qt/qml/ZorvTest/ChooserHostWindow.qml"))) {}
