// What zorvlink_headless links beside the client's start-up: the UI loop (the
// toolkit's, offscreen, where the UI is built; else the headless loop) and the
// recording windows of tests/fakes, set up from the environment before main
// runs:
//   ZORV_TEST_SOCKET_DIR      the service's socket folder (default: the link's)
//   ZORV_TEST_SERVICE_UID     the user id the service must run as
//   ZORV_TEST_TRAY_INIT       the answer of trayicon_init (0)
//   ZORV_TEST_TRAY_ICON       the answer of set_tray_icon (0)
//   ZORV_TEST_SECOND_FACTOR   "accept": prompts are answered with
//                             ZORV_TEST_LOGIN and ZORV_TEST_SECRET;
//                             "controller": the same, by a user of the
//                             client's prompt controller on the recording
//                             host view
//   ZORV_WINDOW_JOURNAL, ZORV_TRAY_JOURNAL   JSON-lines journals of the
//                             window and tray calls
//   ZORV_TEST_REAL_WINDOWS    where the UI is built: the windows named here
//                             (comma-separated: main, settings,
//                             second_factor, push, tray_menu) come from the
//                             client's toolkit window factory, the rest are
//                             the recording fakes
// A line "quit" on standard input ends the event loop, as the tray menu's exit
// does in the client; a line "click X Y" is a click on the tray icon at the
// physical position (X, Y).
#include <cstdlib>
#include <iostream>
#include <memory>
#include <set>
#include <sstream>
#include <string>
#include <thread>

#include "fake_tray.h"
#include "fake_windows.h"
#include "gui_app.h"
#include "utils/utl_ipc_af_client.h"

#ifdef ZORV_HEADLESS_QT
#include <QGuiApplication>

#include "zorv_windows/qt_ui_loop.h"
#include "zorv_windows/qt_window_factory.h"
#endif

namespace {

const char* Env(const char* name) {
    const char* value = std::getenv(name);
    return value != nullptr && *value != '\0' ? value : nullptr;
}

struct Environment {
    Environment() {
        if (const char* dir = Env("ZORV_TEST_SOCKET_DIR"))
            IPC_SetSocketDir(dir);
        if (const char* uid = Env("ZORV_TEST_SERVICE_UID"))
            IPC_SetServiceUid(static_cast<uid_t>(std::strtoul(uid, nullptr, 10)));
        if (const char* answer = Env("ZORV_TEST_TRAY_INIT"))
            zorv_test::tray::SetInitAnswer(std::atoi(answer));
        if (const char* answer = Env("ZORV_TEST_TRAY_ICON"))
            zorv_test::tray::SetIconAnswer(std::atoi(answer));
    }
};
const Environment environment;

}  // namespace

namespace Zorv::App {

std::shared_ptr<Zorv::UiLoop> MakeUiLoop(int& argc, char** argv) {
#ifdef ZORV_HEADLESS_QT
    // Lives as long as the process.
    new QGuiApplication(argc, argv);
    std::shared_ptr<Zorv::UiLoop> loop = std::make_shared<Zorv::UI::QtUiLoop>();
#else
    (void)argc;
    (void)argv;
    std::shared_ptr<Zorv::UiLoop> loop = std::make_shared<Zorv::HeadlessUiLoop>();
#endif
    std::thread([loop] {
        for (std::string line; std::getline(std::cin, line);) {
            std::istringstream words(line);
            std::string word;
            words >> word;
            int x = 0;
            int y = 0;
            if (word == "quit")
                loop->quit();
            else if (word == "click" && words >> x >> y)
                GuiMain::instance()->showTrayMenu(x, y);
            // A round trip through the UI loop: "synced <token>" on stdout once
            // everything posted to the loop before it has run.
            else if (std::string token; word == "sync" && words >> token)
                loop->post([token] { std::cout << "synced " << token << std::endl; });
        }
    }).detach();
    return loop;
}

namespace {

// The recording windows, set up from the environment.
std::unique_ptr<zorv_test::windows::FakeWindowFactory> MakeFakeWindowFactory(GuiMain& owner) {
    auto factory = std::make_unique<zorv_test::windows::FakeWindowFactory>(
        owner, std::make_shared<zorv_test::windows::WindowJournal>());
    const char* mode = Env("ZORV_TEST_SECOND_FACTOR");
    if (mode != nullptr && (std::string(mode) == "accept" || std::string(mode) == "controller")) {
        factory->state()->hostController = std::string(mode) == "controller";
        auto answer = factory->state()->answer;
        answer->mode = zorv_test::windows::SecondFactorAnswer::Accept;
        if (const char* login = Env("ZORV_TEST_LOGIN"))
            answer->login = login;
        if (const char* secret = Env("ZORV_TEST_SECRET"))
            answer->secret = secret;
    }
    return factory;
}

// The windows named in ZORV_TEST_REAL_WINDOWS from the toolkit's factory (when
// there is one), every other from the fakes.
class MixedWindowFactory : public Zorv::WindowFactory {
public:
    MixedWindowFactory(std::unique_ptr<Zorv::WindowFactory> fakes, std::unique_ptr<Zorv::WindowFactory> real,
                       std::set<std::string> names)
        : fakes_(std::move(fakes)), real_(std::move(real)), names_(std::move(names)) {}

    std::unique_ptr<Zorv::WindowMain> createMainWindow() override {
        return from("main")->createMainWindow();
    }
    std::unique_ptr<Zorv::WindowSettings> createSettingsWindow() override {
        return from("settings")->createSettingsWindow();
    }
    std::unique_ptr<Zorv::WindowSecondFactor> createSecondFactorWindow() override {
        return from("second_factor")->createSecondFactorWindow();
    }
    std::unique_ptr<Zorv::WindowPush> createPushWindow() override { return from("push")->createPushWindow(); }
    std::unique_ptr<Zorv::TrayMenu> createTrayMenu() override { return from("tray_menu")->createTrayMenu(); }

private:
    Zorv::WindowFactory* from(const char* name) const {
        return real_ && names_.count(name) ? real_.get() : fakes_.get();
    }

    std::unique_ptr<Zorv::WindowFactory> fakes_;
    std::unique_ptr<Zorv::WindowFactory> real_;
    std::set<std::string> names_;
};

std::set<std::string> RealWindows() {
    std::set<std::string> names;
    if (const char* list = Env("ZORV_TEST_REAL_WINDOWS")) {
        std::istringstream words(list);
        for (std::string name; std::getline(words, name, ',');)
            if (!name.empty())
                names.insert(name);
    }
    return names;
}

}  // namespace

std::unique_ptr<Zorv::WindowFactory> MakeWindowFactory(GuiMain& owner) {
    std::unique_ptr<Zorv::WindowFactory> fakes = MakeFakeWindowFactory(owner);
    std::set<std::string> names = RealWindows();
    if (names.empty())
        return fakes;
    std::unique_ptr<Zorv::WindowFactory> real;
#ifdef ZORV_HEADLESS_QT
    real = std::make_unique<Zorv::UI::QtWindowFactory>(owner);
#endif
    return std::make_unique<MixedWindowFactory>(std::move(fakes), std::move(real), std::move(names));
}

}  // namespace Zorv::App
