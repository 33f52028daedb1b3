// The main window's controller on its real view (offscreen) with a GuiMain of the test's own on a
// UI loop the test runs by hand, the other windows' recording fakes, the recording Connect and
// Disconnect, the recording tray, the store saved into a folder of the test's own, and
// presentation settings of three entries per group.
#pragma once

#include <cstdio>
#include <memory>
#include <string>
#include <vector>

#include <QQuickItem>
#include <QQuickWindow>

#include "common/profileConfig.h"
#include "common/zorv_globals.h"
#include "gui_context.h"
#include "gui_main_fixture.h"
#include "test_support.h"
#include "ui_test_support.h"
#include "zorv_windows/wndMain.h"

namespace main_window_controller_test {

using namespace zorv_test::appcore;

// A presentation entry with its two colours (0xAARRGGBB).
inline Zorv::GUI::ConnectStatus Entry(const char* ru, const char* en, uint32_t dark, uint32_t light) {
    Zorv::GUI::ConnectStatus entry;
    entry.ru = ru;
    entry.en = en;
    entry.color_value = dark;
    entry.color_light_value = light;
    entry.valid = true;
    return entry;
}

// Group 0: disconnected, connecting, connected; group 1 the same with other texts.
inline Zorv::AppSettings Presentation() {
    Zorv::AppSettings settings;
    settings.groups = {
        {Entry("Отключено", "Disconnected", 0xFF808080, 0xFF909090),
         Entry("Подключение", "Connecting", 0xFFFFA000, 0xFFFFB000),
         Entry("Подключено", "Connected", 0xFF20C040, 0x8010A030)},
        {Entry("Отключено*", "Disconnected*", 0xFF808080, 0xFF909090),
         Entry("Проверка", "Checking", 0xFFFFA000, 0xFFFFB000),
         Entry("Подключено*", "Connected*", 0xFF2040C0, 0xFF1030A0)},
    };
    return settings;
}

// A profile that the chooser lists: id, name, a certificate and a gateway address.
inline Profile Listed(int32_t id, const std::string& name, const std::string& cn = "cn") {
    Profile p = UsableProfile();
    p.id = id;
    p.humanReadName = name;
    p.certificate.cn = cn;
    return p;
}

// A profile that the chooser skips: no certificate id.
inline Profile WithoutCertificate(int32_t id) {
    Profile p = Listed(id, "no certificate");
    p.certificate.uniqId.clear();
    return p;
}

// A profile that the chooser skips: its address index points past the list.
inline Profile WithoutAddress(int32_t id) {
    Profile p = Listed(id, "no address");
    p.usingQetaAddr = 3;
    return p;
}

inline void SetStore(const std::vector<Profile>& profiles, int32_t inUse) {
    WithProfileConfig([&](ProfileConfig& store) {
        store.profiles = profiles;
        store.size = int32_t(profiles.size());
        store.in_use = inUse;
    });
}

class MainWindowControllerTest : public GuiMainTest {
protected:
    void SetUp() override {
        GuiMainTest::SetUp();
        previousSettingsDir = settingsDir;
        std::snprintf(settingsDir, sizeof settingsDir, "%s", folder.path().c_str());
        previousPresentation = g_GuiContext.settings;
        g_GuiContext.settings = Presentation();
        g_GuiContext.needCompliance = 0;
        controller = std::make_unique<Zorv::UI::WindowMain>(gui.get());
        view = controller->layout();
        window = view->window();
    }
    void TearDown() override {
        view.reset();
        controller.reset();
        loop->dropAll();
        g_GuiContext.settings = previousPresentation;
        std::snprintf(settingsDir, sizeof settingsDir, "%s", previousSettingsDir.c_str());
        GuiMainTest::TearDown();
    }

    // Runs what the slots and GuiMain posted.
    void drain() {
        while (loop->drain() > 0) {
        }
    }
    QQuickItem* part(const QString& name) const { return ui_test::item(window, name); }
    QQuickItem* box() const { return part("message_box"); }
    QStringList profileNames() const { return view->get_profiles(); }

    zorv_test::TempDir folder;
    std::string previousSettingsDir;
    Zorv::AppSettings previousPresentation;
    std::unique_ptr<Zorv::UI::WindowMain> controller;
    std::shared_ptr<Zorv::UI::WndMainLayout> view;
    QQuickWindow* window = nullptr;
};

}  // namespace main_window_controller_test
