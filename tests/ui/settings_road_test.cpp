// The settings window as the client makes it: a GuiMain of the test's own with the toolkit's window
// factory, the window's client functions (the real service channel to the fake service, the real
// log export and folder opener, the recording tray), a temporary home. Opened from GuiMain without
// a main window; driven by keys where the window takes them and by clicks where it does not.
#include <gtest/gtest.h>

#include <sys/stat.h>

#include <cstdlib>
#include <cstring>
#include <fstream>
#include <memory>
#include <string>
#include <vector>

#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>
#include <QTest>

#include "common/zorv_globals.h"
#include "common/zorv_lng.h"
#include "gui_common.h"
#include "gui_translation.h"
#include "second_factor_prompt.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/ui_runtime.h"
#include "zorv_windows/qt_window_factory.h"
#include "zorv_windows/settings_view_on_toolkit.h"

using namespace zorv_test;
using namespace zorv_test::appcore;
namespace tray = zorv_test::tray;

namespace {

// The toolkit's windows; the settings window is made as the client makes it, its view kept for
// the test.
class KeepingFactory : public Zorv::UI::QtWindowFactory {
public:
    KeepingFactory(GuiMain& owner, std::shared_ptr<Zorv::UI::SettingsViewOnToolkit>* made)
        : QtWindowFactory(owner), owner_(owner), made_(made) {}
    std::unique_ptr<Zorv::WindowSettings> createSettingsWindow() override {
        auto view = std::make_shared<Zorv::UI::SettingsViewOnToolkit>(Zorv::UI::WndSettingsLayout::create());
        *made_ = view;
        return std::make_unique<Zorv::UI::WindowSettings>(view, Zorv::UI::ClientSettingsSeams(view, owner_));
    }

private:
    GuiMain& owner_;
    std::shared_ptr<Zorv::UI::SettingsViewOnToolkit>* made_;
};

void WriteFile(const std::string& path, const std::string& text, mode_t mode = 0644) {
    std::ofstream(path, std::ios::binary) << text;
    ::chmod(path.c_str(), mode);
}

class SettingsRoad : public GuiMainTest {
protected:
    void SetUp() override {
        GuiMainTest::SetUp();
        QCoreApplication::installTranslator(&translator);
        // What the toolkit's loop hooks in: a language change re-translates the open windows.
        previousHook = Zorv::SetUIRetranslateHook(&Zorv::UI::RetranslateUI);
        std::memcpy(savedInstall, installDir, sizeof savedInstall);
        std::snprintf(settingsDir, sizeof settingsDir, "%s", home.path().c_str());
        std::snprintf(installDir, sizeof installDir, "%s", install.path().c_str());
        ::mkdir(home.file("log").c_str(), 0755);
        ::mkdir(install.file("log").c_str(), 0755);
        GetLog()->CreateLogFileInDir(home.file("log").c_str(), "ClientLog.csv");
        WriteFile(home.file("log/ClientLog.csv"), "client log\n");
        WriteFile(install.file("log/SrvLog.csv"), "service log\n");
        ASSERT_EQ(SaveConfig(false), 0);
        // The desktop's folder opener: a script first in PATH that records its argument.
        ::mkdir(bin.file("bin").c_str(), 0755);
        WriteFile(bin.file("bin/xdg-open"), "#!/bin/sh\nprintf '%s\\n' \"$1\" >> \"" + bin.file("opened") + "\"\n",
                  0755);
        savedPath = std::getenv("PATH") ? std::getenv("PATH") : "";
        ::setenv("PATH", (bin.file("bin") + ":" + savedPath).c_str(), 1);
        link = std::make_unique<Link>();
        ASSERT_TRUE(link->registered);
        gui->setWindowFactory(std::make_unique<KeepingFactory>(*gui, &view));
        tray::Reset();
    }
    void TearDown() override {
        gui->shutdown();
        loop->dropAll();
        view.reset();
        link.reset();
        ::setenv("PATH", savedPath.c_str(), 1);
        SetUILanguage(0);
        SetUITheme(0);
        Zorv::UI::RetranslateUI();
        Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnected);
        QCoreApplication::processEvents();
        Zorv::SetUIRetranslateHook(previousHook);
        QCoreApplication::removeTranslator(&translator);
        std::memcpy(installDir, savedInstall, sizeof savedInstall);
        settingsDir[0] = '\0';
        GuiMainTest::TearDown();
    }

    Zorv::UI::WndSettingsLayout& facade() { return *view->facade(); }
    QQuickWindow* window() { return facade().window(); }
    QQuickItem* part(const char* name) { return ui_test::item(window(), QString::fromLatin1(name)); }
    // Runs the toolkit's events and the client's loop until `done`, at most 10 s.
    bool until(const std::function<bool()>& done) {
        return ui_test::wait_until(
            [&] {
                loop->drain();
                return done();
            },
            std::chrono::seconds(10));
    }
    void open() {
        gui->showSettingsWindow();
        ASSERT_TRUE(until([&] { return view && window()->isVisible() && facade().get_local_settings_loaded(); }));
        window()->requestActivate();
        ASSERT_TRUE(until([&] { return window()->isActive(); }));
    }
    void key(Qt::Key k) {
        QWindow* target = QGuiApplication::focusWindow();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, k);
        settle();
    }
    void settle() {
        for (int i = 0; i < 10; ++i) {
            loop->drain();
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
    }
    void clickAt(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        const QPointF centre(item->width() / 2, item->height() / 2);
        QTest::mouseClick(item->window(), Qt::LeftButton, Qt::NoModifier, item->mapToScene(centre).toPoint());
        settle();
    }
    std::string python(const std::string& file, const std::string& expression) const {
        return command_output(std::string(ZORV_PYTHON) + " -c 'import json,sys; s=json.load(open(sys.argv[1])); print(" +
                              expression + ")' " + file);
    }
    // (code, byte 20) of the local-settings requests the service received.
    std::vector<std::pair<int, int>> localRequests() const {
        std::vector<std::pair<int, int>> out;
        for (const nlohmann::json& record : link->service.records("in", "cl_srv")) {
            const std::vector<unsigned char> bytes = FakeService::bytes(record);
            if (bytes.size() > 20 && bytes[0] >= 10 && bytes[0] <= 13)
                out.push_back({bytes[0], bytes[20]});
        }
        return out;
    }

    TempDir home;
    TempDir install;
    TempDir bin;
    TinyTranslator translator;
    std::unique_ptr<Link> link;
    std::shared_ptr<Zorv::UI::SettingsViewOnToolkit> view;
    std::string savedPath;
    Zorv::UIRetranslateHook previousHook = nullptr;
    char savedInstall[sizeof installDir];
};

// Without a main window the window opens where the window manager puts it, fills from the store
// and the service, and asks the desktop to activate it by its title.
TEST_F(SettingsRoad, OpensWithoutAMainWindow) {
    open();
    EXPECT_TRUE(facade().is_visible());
    EXPECT_EQ(window()->title(), "Настройки");
    EXPECT_GT(window()->width(), 0);
    EXPECT_GT(window()->height(), 0);
    const std::vector<tray::Call> activations = tray::CallsOf(tray::Call::ActivateWindow);
    ASSERT_EQ(activations.size(), 1u);
    EXPECT_TRUE(activations[0].hasTitle);
    EXPECT_EQ(activations[0].title, "Настройки");
    const std::vector<std::pair<int, int>> loaded = localRequests();
    EXPECT_EQ(loaded, (std::vector<std::pair<int, int>>{{10, 0}, {13, 0}}));
    // Closed and asked again, it shows again.
    gui->closeSettingsWindow();
    settle();
    EXPECT_FALSE(window()->isVisible());
    gui->showSettingsWindow();
    EXPECT_TRUE(until([&] { return window()->isVisible(); }));
}

// The road: English by keys, an address added, the DNS box ticked, the logs exported, Escape.
TEST_F(SettingsRoad, EnglishAnAddressTheDnsBoxTheExportAndEscape) {
    open();
    part("window_keys")->forceActiveFocus();
    for (int i = 0; i < 6; ++i)
        key(Qt::Key_Tab);
    key(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return QGuiApplication::focusWindow() != window(); }));
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_TRUE(until([&] { return GetLanguageID() == 1; }));
    EXPECT_EQ(python(home.file("inteface.conf"), "s[\"langID\"]"), "1\n");
    // The open window is re-translated.
    EXPECT_TRUE(until([&] { return window()->title() == "Settings"; })) << window()->title().toStdString();
    ASSERT_TRUE(until([&] { return QGuiApplication::focusWindow() == window(); }));

    // An address typed into the address chooser's add row.
    QQuickItem* chooser = part("server_address_select");
    clickAt(chooser);
    auto* popup = qobject_cast<QQuickWindow*>(chooser->property("popup").value<QObject*>());
    ASSERT_NE(popup, nullptr);
    QQuickItem* field = ui_test::item(popup, "select_add_field");
    clickAt(field);
    ASSERT_TRUE(until([&] { return QGuiApplication::focusWindow() == popup; }));
    ui_test::type(popup, "10.1.2.3");
    QTest::keyClick(popup, Qt::Key_Return);
    EXPECT_TRUE(until([&] {
        return facade().get_server_addresses().contains("10.1.2.3");
    }));
    const std::string stored = python(home.file("cfg.ini"),
                                      "[(a[\"type\"], a[\"fa_ipaddr\"]) for p in s[\"profiles\"] if p[\"id\"] == "
                                      "s[\"in_use\"] for a in p[\"qetaAddrs\"]]");
    EXPECT_NE(stored.find("(1, 167838211)"), std::string::npos) << stored;

    // The DNS box: saved as 11 with byte 20 set, then 12.
    clickAt(part("flush_dns_row"));
    EXPECT_TRUE(until([&] { return localRequests().size() >= 4; }));
    EXPECT_EQ(localRequests(), (std::vector<std::pair<int, int>>{{10, 0}, {13, 0}, {11, 1}, {12, 0}}));
    EXPECT_TRUE(facade().get_flush_dns());

    // The export: a folder beside the store, handed to the desktop's opener.
    clickAt(part("export_logs_button"));
    ASSERT_TRUE(until([&] { struct stat st {};
        return ::stat(bin.file("opened").c_str(), &st) == 0 && st.st_size > 0; }));
    const std::string opened = read_file(bin.file("opened"));
    EXPECT_EQ(opened.rfind(home.path() + "/", 0), 0u) << opened;
    const std::string folder = opened.substr(0, opened.size() - 1);
    struct stat st {};
    EXPECT_EQ(::stat(folder.c_str(), &st), 0);
    EXPECT_TRUE(S_ISDIR(st.st_mode));
    EXPECT_TRUE(until([&] { return facade().get_enabled(); }));

    window()->requestActivate();
    ASSERT_TRUE(until([&] { return window()->isActive(); }));
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_TRUE(until([&] { return !window()->isVisible(); }));
}

// Opened while connected: the notice; a disconnect closes it.
TEST_F(SettingsRoad, TheNoticeWhileConnectedClosesWithTheDisconnect) {
    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Connected);
    gui->showSettingsWindow();
    ASSERT_TRUE(until([&] { return view && window()->isVisible(); }));
    QQuickItem* box = part("message_box");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(until([&] { return box->property("shown").toBool(); }));
    EXPECT_TRUE(facade().get_connection_active());
    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnected);
    EXPECT_TRUE(until([&] { return !box->property("shown").toBool(); }));
    EXPECT_FALSE(facade().get_connection_active());
    EXPECT_TRUE(window()->isVisible());
}

// The user's place in the form outlives the notice: reopened while connected, the notice takes
// the keys; the disconnect that closes it gives them back to the select the user had reached.
TEST_F(SettingsRoad, TheNoticeClosedByTheDisconnectLeavesTheFocusWhereTheUserHadIt) {
    open();
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    key(Qt::Key_Tab);
    QQuickItem* reached = window()->activeFocusItem();
    ASSERT_NE(reached, nullptr);
    ASSERT_TRUE(part("certificate_select")->isAncestorOf(reached));

    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Connected);
    gui->showSettingsWindow();
    QQuickItem* box = part("message_box");
    ASSERT_TRUE(until([&] { return box->property("shown").toBool(); }));
    EXPECT_TRUE(box->isAncestorOf(window()->activeFocusItem()));
    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnected);
    ASSERT_TRUE(until([&] { return !box->property("shown").toBool(); }));
    settle();
    EXPECT_EQ(window()->activeFocusItem(), reached);
    key(Qt::Key_Tab);
    EXPECT_TRUE(part("server_address_select")->isAncestorOf(window()->activeFocusItem()));
}

// Opened while disconnecting, the first Tab lands on the notice's button; the disconnect closes
// the notice and the keys go to the window's own scope, so the next Tab starts the form over.
TEST_F(SettingsRoad, TheNoticeFocusedWhenTheDisconnectClosesItHandsTheKeysToTheWindow) {
    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnecting);
    open();
    QQuickItem* box = part("message_box");
    ASSERT_TRUE(until([&] { return box->property("shown").toBool(); }));
    key(Qt::Key_Tab);
    EXPECT_TRUE(part("message_action_button")->isAncestorOf(window()->activeFocusItem()));

    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnected);
    ASSERT_TRUE(until([&] { return !box->property("shown").toBool(); }));
    settle();
    EXPECT_EQ(window()->activeFocusItem(), part("window_keys"));
    key(Qt::Key_Tab);
    EXPECT_TRUE(part("minimize_button")->isAncestorOf(window()->activeFocusItem()));
}

}  // namespace
