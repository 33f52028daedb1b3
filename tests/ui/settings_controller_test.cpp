// The settings window's controller on the real view, offscreen: what the adapter hands the view,
// the connection notice, and the pictures of a window filled from a store with Cyrillic names,
// three addresses and a tunnel group, in both appearances and languages.
#include <gtest/gtest.h>

#include <sys/stat.h>
#include <unistd.h>

#include <cstdio>

#include <QCoreApplication>
#include <QPainter>
#include <QQuickItem>
#include <QGuiApplication>
#include <QQuickWindow>
#include <QTest>

#include "common/profileConfig.h"
#include "common/zorv_globals.h"
#include "common/zorv_lng.h"
#include "common/zorv_log.h"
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
#include "zorv_windows/settings_view_on_toolkit.h"

namespace {

using Zorv::UI::SettingsViewOnToolkit;
using Zorv::UI::WindowSettings;

// Each case acts on the controller, or on the view through the facade's `invoke_` calls, and reads
// the outcome back from facade getters, process globals, files in the temporary settings folder or
// grabbed pictures. The fixture fills the global profile store first, then builds the view, then
// the controller on top of it. Tasks are posted to the application's event queue, so a `settle()`
// or `wait_until` stands between an action and a check that depends on one. Language, theme,
// connection status and the profile store are shared by the whole process, which is why `TearDown`
// puts them back before the next case.
Profile Certified(int32_t id, const std::string& name, const std::string& cn) {
    Profile profile;
    profile.id = id;
    profile.humanReadName = name;
    profile.certificate.cn = cn;
    profile.certificate.issuer = "УЦ Зорвлинк";
    profile.certificate.expire_time = "31.12.2030 23:59";
    // The id goes into the bytes so that the two certificates differ: 32 bytes of 0x30 for id 0,
    // 32 of 0x31 for id 1.
    profile.certificate.uniqId.assign(32, static_cast<unsigned char>(0x30 + id));
    return profile;
}

class SettingsController : public ::testing::Test {
protected:
    void SetUp() override {
        QCoreApplication::installTranslator(&translator_);
        ProfileConfig store;
        // The name is left empty on purpose: the list of profiles is then expected to show the
        // certificate's `cn` for this entry, while the second profile shows its own name.
        Profile first = Certified(0, "", "Иванов Иван Иванович");
        for (const char* text : {"10.20.30.40", "10.20.30.41"}) {
            QETAAddress address;
            address.fromString(text);
            first.qetaAddrs.push_back(address);
        }
        // A host name is filled in by hand, with type 2 and the text in `fa_url`, where the two
        // numeric addresses go through `fromString`.
        QETAAddress name;
        name.type = 2;
        name.fa_url = "шлюз.example.org";
        first.qetaAddrs.push_back(name);
        // An index into `qetaAddrs`, here 10.20.30.41. Being neither the first nor the last entry,
        // it tells a selection that was really carried over from a default of 0.
        first.usingQetaAddr = 1;
        first.tunnelGroups = {"Бухгалтерия_01"};
        first.usingTunnelGroup = 0;
        store.profiles = {first, Certified(1, "Рабочий ключ", "Петров Пётр")};
        // The count is a field of its own beside the vector, so it has to be changed together with
        // the list above.
        store.size = 2;
        store.in_use = 0;
        *g_ProfileConfigPtr = store;
        // Link and status are set before the controller exists, so each case begins registered
        // with the service and disconnected, with no connection notice due.
        zorv_test::SetServiceLink(GuiContext::ServiceLink::Registered);
        Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnected);
        CLIENT_VERSION = "1.30.3011";

        view_ = std::make_shared<SettingsViewOnToolkit>(Zorv::UI::WndSettingsLayout::create());
        Zorv::UI::SettingsSeams seams = settings_test::quiet_seams(view_);
        // Replaces the quiet seam's plain "taken" answer. The reply to a flush-DNS query is
        // written into the same record, `data[0]` = 1, and that is what later makes
        // `get_flush_dns()` true; other requests are accepted with their data untouched.
        seams.sendToService = [](ServicePipeMessage_t* record) {
            if (record->code == Request_GetFlushDNS)
                record->data[0] = 1;
            return true;
        };
        seams.serviceVersionText = [] { return std::string("2.4.1"); };
        controller_ = std::make_unique<WindowSettings>(view_, seams);
    }
    // The controller goes before the view it works on. Events still queued are then run while the
    // translator is installed and the store is filled; only after that is the store emptied and
    // the translator taken out.
    void TearDown() override {
        controller_.reset();
        view_.reset();
        settings_test::restore_look();
        Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnected);
        QCoreApplication::processEvents();
        *g_ProfileConfigPtr = ProfileConfig();
        QCoreApplication::removeTranslator(&translator_);
    }

    Zorv::UI::WndSettingsLayout& facade() { return *view_->facade(); }
    QQuickWindow* window() { return facade().window(); }
    // Twenty rounds with a 10 ms wait in each, about 200 ms in all. Repeating matters because a
    // posted task may post another, and bindings or timers may need a later turn of the event
    // loop.
    void settle() {
        for (int i = 0; i < 20; ++i) {
            QCoreApplication::processEvents();
            QTest::qWait(10);
        }
    }

    // The client's settings folder while the case runs.
    settings_test::ClientSettingsFolder dir_;
    // Qt is given only a pointer to it, so it has to live from `SetUp` to the removal in
    // `TearDown`.
    TinyTranslator translator_;
    // Declared before the controller, so that even without `TearDown` the members' reverse
    // destruction order ends the controller first.
    std::shared_ptr<SettingsViewOnToolkit> view_;
    std::unique_ptr<WindowSettings> controller_;
};

TEST_F(SettingsController, OpenFillsTheViewThroughTheAdapter) {
    controller_->openFocused(nullptr);
    settle();
    EXPECT_TRUE(facade().is_visible());
    EXPECT_EQ(facade().get_profiles(), (QStringList{"Иванов Иван Иванович", "Рабочий ключ"}));
    EXPECT_EQ(facade().get_server_addresses(), (QStringList{"10.20.30.40", "10.20.30.41", "шлюз.example.org"}));
    EXPECT_EQ(facade().get_server_address_index(), 1);
    EXPECT_EQ(facade().get_tunnel_groups(), QStringList{"Бухгалтерия_01"});
    // Put together from two sources: `CLIENT_VERSION` and, in brackets, what the
    // `serviceVersionText` seam returned.
    EXPECT_EQ(facade().get_version_text(), "1.30.3011 (2.4.1)");
    EXPECT_TRUE(facade().get_local_settings_loaded());
    EXPECT_TRUE(facade().get_flush_dns());
    // The input has 25 letters, A to Y, and 20 come back, A to T: the name is cut at its end and
    // not refused.
    EXPECT_EQ(facade().invoke_limit_tunnel_group("ABCDEFGHIJKLMNOPQRSTUVWXY"), "ABCDEFGHIJKLMNOPQRST");
    controller_->close();
    EXPECT_FALSE(facade().is_visible());
}

TEST_F(SettingsController, NoticeClosesOnDisconnect) {
    // The status changes before the window opens, so the notice has to come from the state found
    // on opening, not from a change seen while open.
    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Connected);
    controller_->openFocused(nullptr);
    settle();
    QQuickItem* box = ui_test::item(window(), "message_box");
    ASSERT_NE(box, nullptr);
    EXPECT_TRUE(box->property("shown").toBool());
    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnected);
    settle();
    EXPECT_FALSE(box->property("shown").toBool());
    EXPECT_FALSE(facade().get_connection_active());
}

// Changes the disk does not take (a read-only home folder): each stands in the window and in
// memory, the old files stay whole, the log names the file and the reason, and a profile change
// says so once in the message box, in the UI language of the moment.
TEST_F(SettingsController, ChangesThatCannotBeSavedAreLoggedShownAndKept) {
    // The settings move to a subfolder while the log stays in the parent. Only the subfolder
    // becomes read-only below, so the failures can still be logged.
    const std::string home = dir_.file("home");
    ASSERT_EQ(::mkdir(home.c_str(), 0755), 0);
    std::snprintf(settingsDir, sizeof settingsDir, "%s", home.c_str());
    // Writes a good `cfg.ini` while the folder still takes writes; its text is kept to be compared
    // at the end.
    ASSERT_EQ(SaveConfig(false), 0);
    const std::string cfg = home + "/cfg.ini";
    const std::string old = zorv_test::read_file(cfg);
    const auto log = [&] { return zorv_test::read_file(dir_.file("ClientLog.csv")); };
    const auto count = [](const std::string& text, const std::string& part) {
        size_t n = 0;
        // The search resumes one character after each hit, so overlapping hits count too: "aa" is
        // found twice in "aaa".
        for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
            ++n;
        return n;
    };
    // Root is not stopped by permission bits, so for it the refusal expected is that of a
    // read-only file system, EROFS (30); other users get EACCES (13).
    const std::string reason =
        ::geteuid() == 0 ? ": Read-only file system (errno 30)" : ": Permission denied (errno 13)";
    controller_->openFocused(nullptr);
    // The natural height may be fractional, so it is rounded up to keep the last pixel row inside
    // the window.
    window()->resize(680, int(std::ceil(facade().get_natural_height())));
    settle();
    QQuickItem* box = ui_test::item(window(), "message_box");
    ASSERT_NE(box, nullptr);
    // The box in both appearances and languages.
    QList<QImage> dark, light;
    // Adds one picture to each list, theme 0 to `dark` and theme 1 to `light`, and ends on theme
    // 0. It sets the theme directly and not through the facade, so it adds no failed save to the
    // log: the count checked after the first language change is still 1.
    const auto pictures = [&] {
        Zorv::UI::RetranslateUI();
        for (int theme : {0, 1}) {
            SetUITheme(theme);
            settle();
            (theme == 1 ? light : dark).append(window()->grabWindow());
        }
        SetUITheme(0);
    };
    const auto boxText = [&] { return box->property("text").toString().toStdString(); };
    const auto boxTitle = [&] { return box->property("title").toString().toStdString(); };

    // Must come after `SaveConfig`, which needs a writable folder. It lives to the end of the
    // case, so the final look at the folder happens under the same conditions.
    const zorv_test::ReadOnlyFolder readOnly(home);
    ASSERT_EQ(readOnly.error(), "");

    facade().invoke_profile_renamed("Дорожный ключ");
    settle();
    EXPECT_TRUE(box->property("shown").toBool());
    EXPECT_EQ(boxText(), "Не удалось сохранить изменения профиля: после перезапуска программы их не будет.");
    EXPECT_EQ(boxTitle(), "Зорвлинк");
    EXPECT_EQ(box->property("type").toInt(), 1);
    // The new name is read from the store in memory as well as from the window: a failed save must
    // not roll the change back.
    EXPECT_EQ(WithCurrentProfile([](Profile& profile) { return profile.humanReadName; }), "Дорожный ключ");
    EXPECT_EQ(facade().get_profiles(), (QStringList{"Дорожный ключ", "Рабочий ключ"}));
    EXPECT_EQ(count(log(), "Profiles not saved to " + cfg + reason + ", the old file stays as it was"), 1u) << log();
    pictures();
    // The box is closed after each check, and seen to be closed, so that the next `shown` can only
    // come from the next failure.
    facade().invoke_close_message_box();
    settle();
    ASSERT_FALSE(box->property("shown").toBool());

    // The language and the appearance: applied, not saved, and the box says so in the language
    // just chosen; nothing is created in the folder.
    facade().invoke_language_selected(1);
    settle();
    EXPECT_EQ(GetLanguageID(), 1);
    EXPECT_TRUE(box->property("shown").toBool());
    EXPECT_EQ(boxText(), "Could not save the language and appearance: they will be gone once the client restarts.");
    EXPECT_EQ(boxTitle(), "Zorvlink");
    EXPECT_EQ(box->property("type").toInt(), 1);
    EXPECT_EQ(count(log(), "UI preferences not saved to " + home + "/inteface.conf" + reason), 1u) << log();
    facade().invoke_close_message_box();
    settle();
    ASSERT_FALSE(box->property("shown").toBool());
    // The second failed save of the preferences. The box is now expected in Russian, since the
    // language is switched before the text is chosen.
    facade().invoke_language_selected(0);
    settle();
    EXPECT_EQ(boxText(), "Не удалось сохранить язык и оформление: после перезапуска программы их не будет.");
    facade().invoke_close_message_box();
    facade().invoke_theme_selected(1);
    settle();
    EXPECT_EQ(g_GuiContext.lightTheme, 1);
    EXPECT_EQ(facade().get_theme_index(), 1);
    EXPECT_TRUE(box->property("shown").toBool());
    EXPECT_EQ(boxText(), "Не удалось сохранить язык и оформление: после перезапуска программы их не будет.");
    // Three attempts so far: language 1, language 0 and theme 1, with one log line for each.
    EXPECT_EQ(count(log(), "UI preferences not saved to " + home + "/inteface.conf" + reason), 3u) << log();
    facade().invoke_close_message_box();
    // Back to dark and on to English for the profile message below. Both choices fail to save as
    // well and raise the box, hence the closing after each.
    facade().invoke_theme_selected(0);
    facade().invoke_close_message_box();
    facade().invoke_language_selected(1);
    settle();
    facade().invoke_close_message_box();
    settle();

    facade().invoke_tunnel_group_added("Sales");
    settle();
    EXPECT_TRUE(box->property("shown").toBool());
    EXPECT_EQ(boxText(), "Could not save the profile changes: they will be gone once the client restarts.");
    EXPECT_EQ(boxTitle(), "Zorvlink");
    EXPECT_EQ(facade().get_tunnel_groups(), (QStringList{"Бухгалтерия_01", "Sales"}));
    // The added group is selected at once: "Sales" stands second, at index 1.
    EXPECT_EQ(facade().get_tunnel_group_index(), 1);
    // Two profile saves have failed by now, the renaming and this group.
    EXPECT_EQ(count(log(), "Profiles not saved to " + cfg + reason), 2u) << log();
    pictures();
    // `pictures()` ran twice, so each sheet holds two tiles: the Russian box and the English one.
    EXPECT_TRUE(ui_test::save_sheet(dark, Qt::black, "settings-unsaved-dark", 1));
    EXPECT_TRUE(ui_test::save_sheet(light, Qt::white, "settings-unsaved-light", 1));

    EXPECT_EQ(zorv_test::read_file(cfg), old);
    // `ls -A` lists hidden files too, so a temporary file left by a failed save would show up, as
    // would a newly created `inteface.conf`.
    EXPECT_EQ(zorv_test::command_output("ls -A '" + home + "'"), "cfg.ini\n");
}

// By keys alone: Tab to the language box, open it, the next row, choose; the language is applied
// and saved; Escape hides the window.
TEST_F(SettingsController, KeyboardRoadToEnglishAndAway) {
    controller_->openFocused(nullptr);
    window()->requestActivate();
    ASSERT_TRUE(ui_test::wait_until([&] { return window()->isActive(); }));
    // The target is looked up for each key because the open list is a window of its own and takes
    // the focus. The `ASSERT_NE` leaves only this lambda, not the whole case.
    const auto key = [](Qt::Key k) {
        QWindow* target = QGuiApplication::focusWindow();
        ASSERT_NE(target, nullptr);
        QTest::keyClick(target, k);
        QTest::qWait(30);
    };
    // A fixed starting point for the Tab count: six steps from here lead to the language box. A
    // new Tab stop in between would change that number.
    ui_test::item(window(), "window_keys")->forceActiveFocus();
    for (int i = 0; i < 6; ++i)
        key(Qt::Key_Tab);
    QQuickItem* focus = window()->activeFocusItem();
    ASSERT_NE(focus, nullptr);
    key(Qt::Key_Return);
    // The focus leaving the settings window is the sign that the list has opened; a Down sent
    // earlier would go to the wrong window.
    ASSERT_TRUE(ui_test::wait_until([&] { return QGuiApplication::focusWindow() != window(); }));
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    ASSERT_TRUE(ui_test::wait_until([&] { return GetLanguageID() == 1; }));
    EXPECT_EQ(facade().get_language_index(), 1);
    const std::string conf = zorv_test::read_file(dir_.file("inteface.conf"));
    // The file is read by a real JSON parser, so the check fails on malformed output that a text
    // search might accept.
    const std::string command = "python3 -c 'import json,sys; print(json.load(open(sys.argv[1]))[\"langID\"])' " +
                                dir_.file("inteface.conf");
    EXPECT_EQ(zorv_test::command_output(command), "1\n") << conf;
    // Escape must wait until the focus is back, or it would go to the list's window and leave the
    // settings open.
    ASSERT_TRUE(ui_test::wait_until([&] { return QGuiApplication::focusWindow() == window(); }));
    key(Qt::Key_Escape);
    EXPECT_TRUE(ui_test::wait_until([&] { return !facade().is_visible(); }));
}

TEST_F(SettingsController, PicturesInBothAppearancesAndLanguages) {
    for (bool light : {true, false}) {
        QList<QImage> tiles;
        for (int language : {0, 1}) {
            // The look is set before the opening, so the window's own language and theme indexes
            // have to follow it, as checked below.
            SetUITheme(light ? 1 : 0);
            SetUILanguage(language);
            Zorv::UI::RetranslateUI();
            controller_->openFocused(nullptr);
            // Taken anew in each round, because the form's height is asked for after the language
            // and theme have changed.
            const int height = int(std::ceil(facade().get_natural_height()));
            window()->resize(680, height);
            settle();
            EXPECT_EQ(window()->width(), 680);
            EXPECT_GT(height, 300);
            EXPECT_EQ(facade().get_language_index(), language);
            EXPECT_EQ(facade().get_theme_index(), light ? 1 : 0);
            tiles.append(window()->grabWindow());
            EXPECT_EQ(tiles.back().width(), 680);
        }
        EXPECT_TRUE(ui_test::save_sheet(tiles, light ? Qt::white : Qt::black, light ? "e4-light" : "e4-dark", 1));
    }
}


// The window with the connection notice up, and with the address chooser's popup open (drawn where
// it stands over the window), in both appearances and languages.
TEST_F(SettingsController, PicturesWithTheNoticeAndWithAnOpenChooser) {
    for (bool light : {true, false}) {
        QList<QImage> boxes;
        QList<QImage> popups;
        for (int language : {0, 1}) {
            SetUITheme(light ? 1 : 0);
            SetUILanguage(language);
            Zorv::UI::RetranslateUI();
            Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Connected);
            controller_->openFocused(nullptr);
            window()->resize(680, int(std::ceil(facade().get_natural_height())));
            settle();
            QQuickItem* box = ui_test::item(window(), "message_box");
            ASSERT_NE(box, nullptr);
            ASSERT_TRUE(ui_test::wait_until([&] { return box->property("shown").toBool(); }));
            settle();
            boxes.append(window()->grabWindow());

            // The notice has to be gone before the click, so that the click lands on the chooser
            // and not on the box over it.
            Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnected);
            ASSERT_TRUE(ui_test::wait_until([&] { return !box->property("shown").toBool(); }));
            settle();
            QQuickItem* chooser = ui_test::item(window(), "server_address_select");
            ASSERT_NE(chooser, nullptr);
            // The point is given in the chooser's own coordinates and mapped to the window's,
            // which `mouseClick` expects.
            QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier,
                              chooser->mapToScene(QPointF(100, 20)).toPoint());
            settle();
            // The list is a separate window, so a grab of the settings window does not contain it;
            // the two pictures are joined by hand below.
            auto* popup = qobject_cast<QQuickWindow*>(chooser->property("popup").value<QObject*>());
            ASSERT_NE(popup, nullptr);
            ASSERT_TRUE(ui_test::wait_until([&] { return popup->isExposed(); }));
            settle();
            QImage picture = window()->grabWindow();
            // Only the popup's frame: its shadow margin has no desktop behind it offscreen.
            QQuickItem* frame = ui_test::item(popup, "select_popup_frame");
            ASSERT_NE(frame, nullptr);
            const QRect drawn = ui_test::scene_rect(frame);
            const QImage list = popup->grabWindow().copy(drawn);
            // The list's place relative to the settings window: the popup's offset plus the
            // frame's offset within the popup. With the popup 370, 220 away and the frame at 10,
            // 10 inside it, the list is drawn at 380, 230.
            const QPoint at = popup->position() - window()->position() + drawn.topLeft();
            // The popup may reach past the window's bottom: the picture grows to hold it.
            QImage sheet(std::max(picture.width(), at.x() + list.width()),
                         std::max(picture.height(), at.y() + list.height()), QImage::Format_ARGB32);
            // A new `QImage` has undefined pixels, and the strip beyond the window's picture is
            // covered by neither drawing.
            sheet.fill(light ? Qt::white : Qt::black);
            QPainter painter(&sheet);
            painter.drawImage(0, 0, picture);
            painter.drawImage(at, list);
            // Painting is finished before the image is copied into the list.
            painter.end();
            popups.append(sheet);
            QTest::keyClick(popup, Qt::Key_Escape);
            settle();
            // Closing here makes the next language go through a full opening, with the notice
            // raised again.
            controller_->close();
            settle();
        }
        const QString theme = light ? "light" : "dark";
        EXPECT_TRUE(ui_test::save_sheet(boxes, light ? Qt::white : Qt::black, "e4-notice-" + theme, 1));
        EXPECT_TRUE(ui_test::save_sheet(popups, light ? Qt::white : Qt::black, "e4-chooser-" + theme, 1));
    }
}

}  // namespace
