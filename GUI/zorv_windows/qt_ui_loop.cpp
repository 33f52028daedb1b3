/*
 * Runs the Qt event loop for the client and keeps a flag that closes it to new work. post() reads
 * the flag, quit() sets it and run() clears it. The constructor and destructor set and clear a
 * retranslation hook that lives outside the object, so one instance at a time is assumed.
 */
#include "qt_ui_loop.h"

#include <utility>

#include <QCoreApplication>
#include <QGuiApplication>

#include "gui_common.h"
#include "tiny_translator.h"
#include "views/ui_runtime.h"

namespace Zorv::UI {

QtUiLoop::QtUiLoop() {
    Zorv::SetUIRetranslateHook(&RetranslateUI);
}

QtUiLoop::~QtUiLoop() {
    Zorv::SetUIRetranslateHook(nullptr);
}

bool QtUiLoop::post(std::function<void()> task) {
    if (quitting_.load())
        return false;
    return invoke_from_event_loop(std::move(task));
}

int QtUiLoop::run() {
    // A quit() made before this point does not keep later posts out, as the flag starts afresh
    // here.
    quitting_.store(false);
    return QCoreApplication::exec();
}

void QtUiLoop::quit() {
    // Posted before the flag is set: it queues behind the work posted so far.
    invoke_from_event_loop([] { QCoreApplication::quit(); });
    quitting_.store(true);
}

void QtUiLoop::setAppId(const std::string& id) {
    const QString name = QString::fromStdString(id);
    QCoreApplication::setApplicationName(name);
    QGuiApplication::setDesktopFileName(name);
}

void QtUiLoop::installTranslator() {
    InitUITranslator();
}

void QtUiLoop::retranslateAll() {
    RetranslateUI();
}

}  // namespace Zorv::UI
