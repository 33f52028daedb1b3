// The hand-off between the real fallback tray icon and the tray extension:
// the tray frontend and its link on the session bus of dbus-run-session, the
// fallback icon published through the toolkit element beside the watcher
// stand-in, the extension's stand-in started while the icon shows. The link
// lives until the process ends, so this program holds this one case.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <memory>
#include <string>
#include <vector>

#include "common/zorv_log.h"
#include "connection_calls.h"
#include "fake_windows.h"
#include "fallback_bus.h"
#include "gui_main.h"
#include "sni_watcher.h"
#include "test_support.h"
#include "test_ui_loop.h"
#include "trayicon/linuxSniFallback.h"
#include "trayicon/trayicon_linux.h"
#include "trayicon/trayicon_linux_link.h"
#include "tray_extension.h"
#include "window_journal.h"

namespace zorv_test::tray_fallback_bus {
namespace {

TEST(FallbackHandoff, TheItemLeavesTheBusBeforeTheExtensionIsRegistered) {
    TempDir dir;
    tray_extension::ExtensionTool tool(dir.path());
    Zorv::DBUS::LinkSettings& settings = Zorv::DBUS::Settings();
    settings.extension_uuid = "zorvlink-tray@zorvane.ru";
    settings.extensions_dir = dir.file("extensions") + "/";
    settings.runtime_dir = dir.file("run-user") + "/";
    ::mkdir(dir.file("run-user").c_str(), 0755);
    GetLog()->CreateLogFileInDir(dir.path().c_str(), "ClientLog.csv");
    auto loop = std::make_shared<windows::TestUiLoop>();
    auto journal = std::make_shared<windows::WindowJournal>();
    Zorv::RegisterController(GuiMain::instance());
    GuiMain::instance()->setConnectionCalls(zorv_test::ConnectionCalls());
    GuiMain::instance()->setUiLoop(loop);
    auto windowState = windows::FakeWindowFactory::install(*GuiMain::instance(), journal);
    // Runs the posted tray-state updates while the element's bus side is served.
    auto settle = [&](const std::function<bool()>& done) {
        return PumpUntil([&] {
            loop->drain();
            return done();
        });
    };

    sni_watcher::SniWatcher watcher(dir.file("watcher.log"));
    ASSERT_TRUE(watcher.started());
    ASSERT_EQ(trayicon_init(), 0);
    EXPECT_TRUE(start_linux_tray_frontend());
    ASSERT_TRUE(settle([] { return ItemNames().size() == 1; }));
    const std::string item = ItemNames().front();
    ASSERT_TRUE(Zorv::TrayFallback::CurrentView());
    ASSERT_TRUE(watcher.awaitLines("item-registered", 1, [] { Pump(5); }));

    tray_extension::TrayExtension extension(dir.file("extension-calls.log"));
    ASSERT_TRUE(extension.started());
    // The frontend hides the fallback icon first; its name is gone at once.
    ASSERT_TRUE(settle([] { return !Zorv::TrayFallback::CurrentView(); }));
    EXPECT_TRUE(ItemNames().empty());
    // Only then the client registers with the extension. An update may see the
    // extension's name owned before the signal thread has read its arrival:
    // it registers, and the arrival, once read, has the client register again.
    ASSERT_TRUE(settle([&] { return !extension.callsOf("RegisterClient").empty(); }))
        << "client log:\n" << read_file(dir.file("ClientLog.csv"));
    EXPECT_LE(extension.callsOf("RegisterClient").size(), 2u);
    EXPECT_TRUE(ItemNames().empty());
    EXPECT_FALSE(Zorv::TrayFallback::CurrentView());
    EXPECT_TRUE(watcher.awaitLines("item-unregistered", 1, [] { Pump(5); }));
    EXPECT_EQ(watcher.lines("item-unregistered"), std::vector<std::string>{"item-unregistered " + item});
    EXPECT_FALSE(extension.callsOf("SetVisible").empty());

    trayicon_shutdown();
    shutdown_linux_tray_fallback();
    loop->dropAll();
}

}  // namespace
}  // namespace zorv_test::tray_fallback_bus
