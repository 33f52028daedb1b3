// The add rows of the settings window's address and tunnel-group selects as a user meets them: the
// controller over the real view, a real window on Xvfb under openbox, pointer and keys from
// xdotool, the profile store in a private folder and the fake resolver in place of the system's.
// A text the window cannot take stays in the field, marked invalid, with the reason under it; a
// name is looked up while the window goes on answering, and its row comes with the answer, or not
// at all when the window was closed first. Pictures of the rows in both appearances and languages.
#include <gtest/gtest.h>

#include <functional>
#include <memory>
#include <string>

#include <QCoreApplication>
#include <QGuiApplication>
#include <QQuickItem>
#include <QQuickWindow>

#include "common/profileConfig.h"
#include "common/zorv_globals.h"
#include "common/zorv_lng.h"
#include "common/zorv_log.h"
#include "fake_resolver.h"
#include "gui_common.h"
#include "gui_context.h"
#include "gui_main.h"
#include "session_state.h"
#include "settings_controller_support.h"
#include "statusUpdater.h"
#include "test_support.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/ui_runtime.h"
#include "x_input_support.h"
#include "zorv_windows/settings_view_on_toolkit.h"

namespace {

using x_input::run_for;
using x_input::run_until;

class AddRowOnX : public ::testing::Test {
protected:
    void SetUp() override {
        QCoreApplication::installTranslator(&translator_);
        Profile profile;
        profile.id = 0;
        profile.certificate.cn = "Иванов Иван";
        profile.certificate.uniqId.assign(32, 0x30);
        QETAAddress address;
        address.fromString("10.20.30.40");
        profile.qetaAddrs = {address};
        profile.usingQetaAddr = 0;
        profile.tunnelGroups = {"GROUP_1"};
        profile.usingTunnelGroup = 0;
        ProfileConfig store;
        store.profiles = {profile};
        store.size = 1;
        store.in_use = 0;
        *g_ProfileConfigPtr = store;
        ASSERT_EQ(SaveConfig(false), 0);
        zorv_test::SetServiceLink(GuiContext::ServiceLink::Registered);
        Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnected);
        zorv_test::set_resolvable_names({{"vpn.example.org", 0x0a090807u}});

        view_ = std::make_shared<Zorv::UI::SettingsViewOnToolkit>(Zorv::UI::WndSettingsLayout::create());
        Zorv::UI::SettingsSeams seams = settings_test::quiet_seams(view_);
        // Every task the controller posts is counted once it has run.
        seams.post = [this](std::function<void()> task) {
            return QMetaObject::invokeMethod(
                qApp,
                [this, task = std::move(task)] {
                    task();
                    ++ran_;
                },
                Qt::QueuedConnection);
        };
        controller_ = std::make_unique<Zorv::UI::WindowSettings>(view_, seams);
    }
    void TearDown() override {
        zorv_test::release_answers();
        controller_.reset();
        view_.reset();
        settings_test::restore_look();
        run_for(50);
        *g_ProfileConfigPtr = ProfileConfig();
        QCoreApplication::removeTranslator(&translator_);
    }

    Zorv::UI::WndSettingsLayout& facade() { return *view_->facade(); }
    QQuickWindow* window() { return facade().window(); }
    QQuickItem* find(const char* name) { return ui_test::item(window(), name); }

    void open() {
        controller_->openFocused(nullptr);
        ASSERT_TRUE(run_until([&] { return window()->isExposed() && facade().get_local_settings_loaded(); }));
        window()->requestActivate();
        ASSERT_TRUE(run_until([&] { return window()->isActive(); }));
        run_for(100);
    }
    void click(QQuickItem* item) {
        ASSERT_NE(item, nullptr);
        x_input::click_at(item->window(), item->mapToScene(QPointF(item->width() / 2, item->height() / 2)));
        run_for(150);
    }
    static void xdotool(const std::string& arguments) {
        x_input::xdotool(arguments);
        run_for(150);
    }
    // Opens the select's popup by the pointer and puts the keyboard in its add field.
    QQuickWindow* openAddRow(const char* select) {
        QQuickItem* box = find(select);
        click(box);
        auto* popup = qobject_cast<QQuickWindow*>(box->property("popup").value<QObject*>());
        EXPECT_NE(popup, nullptr);
        if (popup == nullptr)
            return nullptr;
        EXPECT_TRUE(run_until([&] { return popup->isExposed(); }));
        click(ui_test::item(popup, "select_add_field"));
        EXPECT_TRUE(run_until([&] { return QGuiApplication::focusWindow() == popup; }));
        return popup;
    }
    // Types `text` into the focused field and presses Return, all through the X server.
    static void typeAndReturn(const std::string& text) {
        xdotool("key ctrl+a BackSpace");
        xdotool("type --delay 20 '" + text + "'");
        xdotool("key Return");
    }
    // Opens the window and adds "vpn.example.org" in the server address select's add row, the
    // resolver holding its answer until the case lets it go; `popup` is the select's popup.
    void addHeldName(QQuickWindow*& popup) {
        open();
        zorv_test::hold_answers();
        popup = openAddRow("server_address_select");
        ASSERT_NE(popup, nullptr);
        typeAndReturn("vpn.example.org");
        ASSERT_TRUE(zorv_test::wait_for_held(1));
    }
    static QString fieldText(QQuickWindow* popup) {
        return ui_test::item(popup, "select_add_field")->property("text").toString();
    }
    static QString reason(QQuickWindow* popup) {
        QQuickItem* line = ui_test::item(popup, "select_add_reason");
        return line != nullptr && line->isVisible() ? line->property("text").toString() : QString();
    }
    size_t storedAddresses() { return g_ProfileConfigPtr->profiles[0].qetaAddrs.size(); }
    void language(int id) {
        SetUILanguage(id);
        Zorv::UI::RetranslateUI();
        run_for(100);
    }

    // The client's settings folder while the case runs.
    settings_test::ClientSettingsFolder dir_;
    TinyTranslator translator_;
    std::shared_ptr<Zorv::UI::SettingsViewOnToolkit> view_;
    std::unique_ptr<Zorv::UI::WindowSettings> controller_;
    int ran_ = 0;
};

// Texts that are no address stay in the field with the reason under it, in the window's language;
// the profile keeps its one address. An edit takes the mark away.
TEST_F(AddRowOnX, AnAddressThatDoesNotParseStaysWithItsReason) {
    struct Case {
        const char* text;
        int language;
        const char* reason;
    };
    const Case cases[] = {
        {"10.0.0.256", 0, "Числа адреса IPv4 — от 0 до 255"},
        {"10.1.2", 0, "В адресе IPv4 четыре числа"},
        {"fe80::1", 0, "Адреса IPv6 не поддерживаются"},
        {"10.0.0.256", 1, "IPv4 numbers go from 0 to 255"},
        {"fe80::1", 1, "IPv6 addresses are not supported"},
        {"192.168.001.001", 0, "Числа IPv4 — без нулей впереди"},
        {"1.2.3.4:80", 1, "A port is not part of the address"},
        {"0.0.0.0", 1, "0.0.0.0 is no server address"},
    };
    open();
    QList<QImage> sheet;
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        language(c.language);
        QQuickWindow* popup = openAddRow("server_address_select");
        ASSERT_NE(popup, nullptr);
        typeAndReturn(c.text);
        EXPECT_TRUE(run_until([&] { return reason(popup) == QString::fromUtf8(c.reason); })) << reason(popup).toStdString();
        EXPECT_EQ(fieldText(popup), c.text);
        EXPECT_FALSE(ui_test::item(popup, "select_add_field")->property("valid").toBool());
        EXPECT_EQ(storedAddresses(), 1u);
        EXPECT_EQ(facade().get_server_addresses(), QStringList{"10.20.30.40"});
        if (c.language == 0 && std::string(c.text) == "10.0.0.256") {
            for (int light : {0, 1}) {
                SetUITheme(light);
                controller_->update();
                run_for(150);
                sheet.append(popup->grabWindow());
            }
            SetUITheme(0);
            controller_->update();
        }
        // The sheet shows every other reason once, in the dark appearance.
        const std::string text = c.text;
        if ((c.language == 1 && text == "fe80::1") || text == "192.168.001.001" || text == "1.2.3.4:80" ||
            text == "0.0.0.0")
            sheet.append(popup->grabWindow());
        // One more character is an edit: the mark and the reason go.
        xdotool("key End 1");
        EXPECT_TRUE(run_until([&] { return reason(popup).isEmpty(); }));
        EXPECT_TRUE(ui_test::item(popup, "select_add_field")->property("valid").toBool());
        xdotool("key Escape");
        window()->requestActivate();
        run_until([&] { return !popup->isVisible(); }, 1000);
    }
    EXPECT_TRUE(ui_test::save_sheet(sheet, Qt::gray, "settings_address_refused", window()->devicePixelRatio()));
}

// A tunnel-group name the gateway does not take keeps its border and says why; a good one is added.
TEST_F(AddRowOnX, ARefusedTunnelGroupSaysWhy) {
    open();
    QList<QImage> sheet;
    for (int id : {0, 1}) {
        language(id);
        QQuickWindow* popup = openAddRow("tunnel_group_select");
        ASSERT_NE(popup, nullptr);
        const QStringList before = facade().get_tunnel_groups();
        // Typed key by key, the letters before the space are already capitals.
        typeAndReturn("sales 1");
        const QString expected = id == 0 ? "Латиница, цифры, «_» и «-», до 20"
                                         : "Latin letters, digits, _ and -, up to 20";
        EXPECT_TRUE(run_until([&] { return reason(popup) == expected; })) << reason(popup).toStdString();
        EXPECT_EQ(fieldText(popup), "SALES 1");
        EXPECT_FALSE(ui_test::item(popup, "select_add_field")->property("valid").toBool());
        EXPECT_EQ(facade().get_tunnel_groups(), before);
        sheet.append(popup->grabWindow());
        typeAndReturn("sales-2");
        EXPECT_TRUE(run_until([&] { return facade().get_tunnel_groups().contains("SALES-2"); }));
        run_until([&] { return !popup->isVisible(); }, 1000);
        window()->requestActivate();
        run_until([&] { return window()->isActive(); }, 1000);
    }
    EXPECT_EQ(g_ProfileConfigPtr->profiles[0].tunnelGroups.size(), 3u);
    EXPECT_TRUE(ui_test::save_sheet(sheet, Qt::gray, "settings_tunnel_group_refused", window()->devicePixelRatio()));
}

// A resolver that holds its answer: the row waits, the window takes clicks meanwhile, and the
// row comes with the answer.
TEST_F(AddRowOnX, ANameIsAddedWhenItsAnswerComes) {
    QQuickWindow* popup = nullptr;
    ASSERT_NO_FATAL_FAILURE(addHeldName(popup));
    EXPECT_TRUE(run_until([&] { return reason(popup) == "Поиск адреса…"; })) << reason(popup).toStdString();
    EXPECT_TRUE(facade().get_server_address_pending());
    EXPECT_EQ(fieldText(popup), "vpn.example.org");
    const QImage waiting = popup->grabWindow();

    // The window answers meanwhile: a click outside closes the popup, a click on the appearance
    // button changes the appearance.
    const int theme = g_GuiContext.lightTheme;
    click(find("header_logo"));
    EXPECT_TRUE(run_until([&] { return !popup->isVisible(); }));
    QQuickItem* other = find(theme == 0 ? "theme_light" : "theme_dark");
    ASSERT_NE(other, nullptr);
    click(other);
    EXPECT_TRUE(run_until([&] { return g_GuiContext.lightTheme != theme; }));
    EXPECT_EQ(storedAddresses(), 1u);

    zorv_test::release_answers();
    EXPECT_TRUE(run_until([&] { return facade().get_server_addresses().contains("vpn.example.org"); }));
    EXPECT_FALSE(facade().get_server_address_pending());
    ASSERT_EQ(storedAddresses(), 2u);
    EXPECT_EQ(g_ProfileConfigPtr->profiles[0].qetaAddrs[1].fa_ipaddr, 0x0a090807u);
    EXPECT_EQ(g_ProfileConfigPtr->profiles[0].usingQetaAddr, 1);
    EXPECT_TRUE(ui_test::save_sheet({waiting}, Qt::gray, "settings_address_waiting", window()->devicePixelRatio()));
}

// The profile changed while the name was looked up: the answer is not added, and the typed name
// stays in the field with the reason under it.
TEST_F(AddRowOnX, ANameRefusedWithItsAnswerStaysInTheField) {
    QQuickWindow* popup = nullptr;
    ASSERT_NO_FATAL_FAILURE(addHeldName(popup));
    EXPECT_TRUE(run_until([&] { return reason(popup) == "Поиск адреса…"; })) << reason(popup).toStdString();
    WithProfileConfig([](ProfileConfig& store) { store.in_use = 7; });
    zorv_test::release_answers();
    EXPECT_TRUE(run_until([&] { return !facade().get_server_address_pending(); }));
    EXPECT_TRUE(run_until([&] { return reason(popup) == "Профиль сменился: добавьте снова"; }))
        << reason(popup).toStdString();
    EXPECT_EQ(fieldText(popup), "vpn.example.org");
    EXPECT_FALSE(ui_test::item(popup, "select_add_field")->property("valid").toBool());
    EXPECT_EQ(storedAddresses(), 1u);
}

// Closed before the answer: the answer finds nothing to do.
TEST_F(AddRowOnX, AWindowClosedBeforeTheAnswerDropsIt) {
    QQuickWindow* popup = nullptr;
    ASSERT_NO_FATAL_FAILURE(addHeldName(popup));
    const int before = ran_;
    controller_->close();
    EXPECT_TRUE(run_until([&] { return !window()->isVisible(); }));
    zorv_test::release_answers();
    ASSERT_TRUE(run_until([&] { return ran_ > before; }));
    EXPECT_EQ(storedAddresses(), 1u);
    EXPECT_EQ(facade().get_server_addresses(), QStringList{"10.20.30.40"});
    EXPECT_FALSE(facade().get_server_address_pending());
}

}  // namespace

int main(int argc, char** argv) {
    return x_input::run_on_x_server(argc, argv);
}
