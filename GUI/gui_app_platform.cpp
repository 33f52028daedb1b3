// What the program links beside the client's start-up: the toolkit's
// application with its UI loop on the main thread, and the windows on the
// toolkit.
#include <QGuiApplication>

#include "gui_app.h"
#include "zorv_windows/qt_ui_loop.h"
#include "zorv_windows/qt_window_factory.h"

namespace Zorv::App {

std::shared_ptr<Zorv::UiLoop> MakeUiLoop(int& argc, char** argv) {
    // Lives as long as the process: the process ends by _exit.
    new QGuiApplication(argc, argv);
    return std::make_shared<Zorv::UI::QtUiLoop>();
}

std::unique_ptr<Zorv::WindowFactory> MakeWindowFactory(GuiMain& owner) {
    return std::make_unique<Zorv::UI::QtWindowFactory>(owner);
}

}  // namespace Zorv::App
