// The fallback tray view's menu as libdbusmenu-glib reads it, and the
// callbacks its rows and the icon's activation fire.
#include <gtest/gtest.h>

#include <map>
#include <memory>
#include <string>
#include <vector>

#include <QProcess>

#include "fallback_bus.h"
#include "linux_fallback_tray.h"
#include "sni_watcher.h"
#include "test_support.h"

namespace zorv_test::tray_fallback_bus {
namespace {

using ZorvLinuxSni::LinuxFallbackTray;

class FallbackMenuTest : public ::testing::Test {
protected:
    void SetUp() override {
        watcher = std::make_unique<sni_watcher::SniWatcher>(dir.path() + "/watcher.log");
        ASSERT_TRUE(watcher->started());
        view = LinuxFallbackTray::create();
        view->on_connect_requested([this] { ++fired["connect"]; });
        view->on_open_requested([this] { ++fired["open"]; });
        view->on_settings_requested([this] { ++fired["settings"]; });
        view->on_exit_requested([this] { ++fired["exit"]; });
    }

    void TearDown() override {
        view.reset();
        PumpUntil([] { return ItemNames().empty(); });
    }

    std::string show() {
        view->show();
        EXPECT_TRUE(PumpUntil([] { return ItemNames().size() == 1; }));
        const std::vector<std::string> names = ItemNames();
        return names.empty() ? std::string() : names.front();
    }

    TempDir dir;
    std::unique_ptr<sni_watcher::SniWatcher> watcher;
    std::shared_ptr<LinuxFallbackTray> view;
    std::map<std::string, int> fired;
};

TEST_F(FallbackMenuTest, RowsFollowStatusLanguageAndMode) {
    const std::string name = show();
    view->set_status_label("STATUS");
    view->set_profile_label("office");
    view->set_elapsed_seconds(61);
    struct Texts {
        const char* connect[7];
        const char *elapsed, *profile, *group, *open, *settings, *exit;
    };
    const Texts en{{"Connect", "Disconnecting...", "Abort connection", "Abort connection", "Disconnect",
                    "Abort connection", "Disconnect"},
                   "Connected: 00:01:01", "Profile: office", "Tunnel group: office", "Open", "Settings", "Exit"};
    const Texts ru{{"Подключить", "Отключение...", "Прервать подключение", "Прервать подключение", "Отключить",
                    "Прервать подключение", "Отключить"},
                   "Время подключения: 00:01:01", "Профиль: office", "Туннельная группа: office", "Открыть",
                   "Настройки", "Выход"};
    for (int status : {0, 1, 2, 4, 5, 6}) {
        for (bool english : {false, true}) {
            for (bool global : {false, true}) {
                SCOPED_TRACE(testing::Message() << "status " << status << " english " << english << " global "
                                                << global);
                view->set_status(Zorv::UI::ConnectionStatus::Value(status));
                view->set_english(english);
                view->set_global_mode(global);
                const Texts& t = english ? en : ru;
                std::vector<MenuRow> expected{Row("STATUS", false)};
                if (status == 4)
                    expected.push_back(Row(t.elapsed, false));
                expected.push_back(Row(global ? t.profile : t.group, false));
                expected.push_back(Separator());
                expected.push_back(Row(t.connect[status], status != 1));
                expected.push_back(Row(t.open));
                expected.push_back(Row(t.settings));
                expected.push_back(Separator());
                expected.push_back(Row(t.exit));
                EXPECT_EQ(ReadMenu(name), expected);
            }
        }
    }
}

TEST_F(FallbackMenuTest, ConnectionTimeUnwrapsTheHours) {
    const std::string name = show();
    view->set_status(Zorv::UI::ConnectionStatus::Connected);
    view->set_english(true);
    const struct {
        int seconds;
        const char* text;
    } cases[] = {
        {0, "Connected: 00:00:00"},    {59, "Connected: 00:00:59"},  {3599, "Connected: 00:59:59"},
        {3600, "Connected: 01:00:00"}, {3723, "Connected: 01:02:03"}, {360000, "Connected: 100:00:00"},
    };
    for (const auto& c : cases) {
        view->set_elapsed_seconds(c.seconds);
        const std::vector<MenuRow> rows = ReadMenu(name);
        ASSERT_GE(rows.size(), 2u);
        EXPECT_EQ(rows[1], Row(c.text, false));
    }
    // Leaving 4 removes the row whatever the seconds hold.
    view->set_status(Zorv::UI::ConnectionStatus::GrantedConnecting);
    const std::vector<MenuRow> rows = ReadMenu(name);
    ASSERT_GE(rows.size(), 2u);
    EXPECT_EQ(rows[1].label, "Tunnel group: ");
    EXPECT_EQ(rows.size(), 8u);
}

// A row's new text goes out as that row's new properties, not as a new layout:
// a panel rebuilds an open menu on a new layout, and may close it.
TEST_F(FallbackMenuTest, ANewTextUpdatesItsRowInPlace) {
    const std::string name = show();
    view->set_status(Zorv::UI::ConnectionStatus::Connected);
    view->set_english(true);
    view->set_elapsed_seconds(5);
    ASSERT_EQ(ReadMenu(name).at(1), Row("Connected: 00:00:05", false));
    // The panel shows the menu (only a shown menu is told of changes at once).
    QProcess opened;
    opened.start(QStringLiteral("dbus-send"),
                 {QStringLiteral("--session"), QStringLiteral("--print-reply"),
                  QStringLiteral("--dest=") + QString::fromStdString(name), QStringLiteral("/MenuBar"),
                  QStringLiteral("com.canonical.dbusmenu.Event"), QStringLiteral("int32:0"),
                  QStringLiteral("string:opened"), QStringLiteral("variant:int32:0"), QStringLiteral("uint32:0")});
    ASSERT_TRUE(PumpUntil([&] { return opened.state() == QProcess::NotRunning; }));
    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--session"),
                   QStringLiteral("type='signal',path='/MenuBar',sender='%1'").arg(QString::fromStdString(name))});
    QByteArray seen;
    ASSERT_TRUE(PumpUntil([&] {
        seen += monitor.readAllStandardOutput();
        return seen.contains("NameAcquired") || seen.contains("NameLost");
    }));
    auto pumpFor = [&](const char* text) {
        return PumpUntil([&] {
            seen += monitor.readAllStandardOutput();
            return seen.contains(text);
        });
    };
    view->set_elapsed_seconds(6);
    EXPECT_TRUE(pumpFor("Connected: 00:00:06"));
    EXPECT_TRUE(seen.contains("member=ItemsPropertiesUpdated"));
    EXPECT_FALSE(seen.contains("member=LayoutUpdated"));
    EXPECT_EQ(ReadMenu(name).at(1), Row("Connected: 00:00:06", false));
    // A row leaving is a new layout.
    view->set_status(Zorv::UI::ConnectionStatus::GrantedConnecting);
    EXPECT_TRUE(pumpFor("member=LayoutUpdated"));
    monitor.kill();
    monitor.waitForFinished();
}

TEST_F(FallbackMenuTest, OutsideTextIsShownAsItIs) {
    const std::string name = show();
    view->set_english(true);
    view->set_global_mode(false);
    view->set_profile_label("");
    view->set_status_label("a_b");
    const std::vector<MenuRow> rows = ReadMenu(name);
    ASSERT_GE(rows.size(), 2u);
    // "_" marks a mnemonic in a dbusmenu label: doubled, it shows as itself.
    EXPECT_EQ(rows[0].label, "a__b");
    EXPECT_EQ(rows[1].label, "Tunnel group: ");
}

TEST_F(FallbackMenuTest, ClickingARowFiresItsCallbackOnce) {
    const std::string name = show();
    // Status 0: status, profile, separator, connect (3), open (4), settings (5), separator, exit (7).
    const struct {
        int row;
        const char* callback;
    } cases[] = {{3, "connect"}, {4, "open"}, {5, "settings"}, {7, "exit"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.callback);
        fired.clear();
        ReadMenu(name, c.row);
        EXPECT_TRUE(PumpUntil([&] { return fired[c.callback] == 1; }));
        Pump(100);
        EXPECT_EQ(fired, (std::map<std::string, int>{{c.callback, 1}}));
    }
    // Disabled rows fire nothing: the status row, and the connect row at 1.
    fired.clear();
    view->set_status(Zorv::UI::ConnectionStatus::Disconnecting);
    ReadMenu(name, 0);
    ReadMenu(name, 3);
    Pump(200);
    EXPECT_TRUE(fired.empty());
}

// Arguments of the wrong types are refused before anything reads them, and
// the menu goes on serving.
TEST_F(FallbackMenuTest, ACallWithArgumentsOfTheWrongTypesIsRefused) {
    const std::string name = show();
    auto send = [&](const QStringList& call) {
        QProcess sender;
        sender.start(QStringLiteral("dbus-send"),
                     QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                 QStringLiteral("--reply-timeout=5000"),
                                 QStringLiteral("--dest=") + QString::fromStdString(name)} +
                         call);
        EXPECT_TRUE(PumpUntil([&] { return sender.state() == QProcess::NotRunning; }));
        return sender.readAllStandardError().toStdString();
    };
    const QStringList calls[] = {
        {"/MenuBar", "com.canonical.dbusmenu.EventGroup", "array:int32:1,2"},
        {"/MenuBar", "com.canonical.dbusmenu.GetGroupProperties", "array:string:a", "array:string:b"},
        {"/MenuBar", "com.canonical.dbusmenu.AboutToShowGroup", "array:string:a"},
        {"/MenuBar", "com.canonical.dbusmenu.Event", "int32:4", "string:clicked"},
        {"/StatusNotifierItem", "org.kde.StatusNotifierItem.Activate", "string:x"},
        {"/StatusNotifierItem", "org.freedesktop.DBus.Properties.Get", "int32:1"},
    };
    for (const QStringList& call : calls) {
        SCOPED_TRACE(call.join(' ').toStdString());
        EXPECT_NE(send(call).find("org.freedesktop.DBus.Error.InvalidArgs"), std::string::npos);
    }
    EXPECT_EQ(ReadMenu(name).size(), 8u);
    Pump(100);
    EXPECT_TRUE(fired.empty());
}

// While the host shows no menu, each change of the rows goes out as one new
// layout (a host may keep the rows it read and show them as they are), and
// AboutToShow says whether the host has read the rows since; while the menu
// shows ("opened" to "closed"), a changed text goes out as its row's new
// properties and a changed set of rows as a new layout.
TEST_F(FallbackMenuTest, ChangesReachTheHostShownOrNot) {
    watcher.reset();  // no host reads the menu here but the test's own readers
    const std::string name = show();
    view->set_english(true);
    view->set_status(Zorv::UI::ConnectionStatus::Connected);
    view->set_elapsed_seconds(61);
    ASSERT_FALSE(ReadMenu(name).empty());
    QProcess monitor;
    monitor.start(QStringLiteral("dbus-monitor"),
                  {QStringLiteral("--session"),
                   QStringLiteral("type='signal',interface='com.canonical.dbusmenu'")});
    Pump(500);
    std::string seen;
    auto count = [&](const std::string& member) {
        seen += monitor.readAllStandardOutput().toStdString();
        size_t n = 0;
        for (size_t at = seen.find(member); at != std::string::npos; at = seen.find(member, at + 1))
            ++n;
        return n;
    };
    auto updates = [&] { return count("member=LayoutUpdated"); };
    auto properties = [&] { return count("member=ItemsPropertiesUpdated"); };
    auto call = [&](const QStringList& args) {
        QProcess sender;
        sender.start(QStringLiteral("dbus-send"),
                     QStringList{QStringLiteral("--session"), QStringLiteral("--print-reply"),
                                 QStringLiteral("--dest=") + QString::fromStdString(name),
                                 QStringLiteral("/MenuBar")} +
                         args);
        EXPECT_TRUE(PumpUntil([&] { return sender.state() == QProcess::NotRunning; }));
        return sender.readAllStandardOutput().toStdString();
    };
    auto aboutToShow = [&] { return call({"com.canonical.dbusmenu.AboutToShow", "int32:0"}); };
    auto menuEvent = [&](const char* what) {
        call({"com.canonical.dbusmenu.Event", "int32:0", QString::fromLatin1("string:") + what, "variant:int32:0",
              "uint32:0"});
    };

    EXPECT_NE(aboutToShow().find("boolean false"), std::string::npos);
    // Closed: one new layout for the three rows a new status changes at once.
    view->set_status(Zorv::UI::ConnectionStatus::Disconnected);
    view->set_status_label("Disconnected");
    EXPECT_TRUE(PumpUntil([&] { return updates() == 1; }, 5000));
    Pump(300);
    EXPECT_EQ(updates(), 1u) << "one for the change";
    EXPECT_EQ(properties(), 0u);
    EXPECT_NE(aboutToShow().find("boolean true"), std::string::npos) << "not read yet";
    EXPECT_EQ(ReadMenu(name).at(3), Row("Connect"));
    EXPECT_NE(aboutToShow().find("boolean false"), std::string::npos);
    // A value set again changes no row: nothing goes out.
    view->set_status(Zorv::UI::ConnectionStatus::Connected);
    EXPECT_TRUE(PumpUntil([&] { return updates() == 2; }, 5000));
    view->set_status(Zorv::UI::ConnectionStatus::Connected);
    view->set_elapsed_seconds(61);
    Pump(300);
    EXPECT_EQ(updates(), 2u);
    EXPECT_EQ(ReadMenu(name).at(1), Row("Connected: 00:01:01", false));

    // Shown: a changed text goes out at once as a property update of its row,
    // which the host applies in place; a changed set of rows as a new layout.
    menuEvent("opened");
    view->set_elapsed_seconds(63);
    EXPECT_TRUE(PumpUntil([&] { return properties() == 1; }, 5000));
    EXPECT_NE(seen.find("Connected: 00:01:03"), std::string::npos);
    EXPECT_EQ(updates(), 2u);
    view->set_status(Zorv::UI::ConnectionStatus::Disconnected);
    EXPECT_TRUE(PumpUntil([&] { return updates() >= 3; }, 5000));
    EXPECT_EQ(ReadMenu(name).size(), 8u);
    view->set_status(Zorv::UI::ConnectionStatus::Connected);
    EXPECT_TRUE(PumpUntil([&] { return updates() >= 4; }, 5000));
    EXPECT_EQ(ReadMenu(name).size(), 9u);
    menuEvent("closed");
    Pump(300);
    const size_t sent = updates();
    view->set_elapsed_seconds(64);
    EXPECT_TRUE(PumpUntil([&] { return updates() == sent + 1; }, 5000)) << "closed: a new layout";
    // Opened again before the host read it: the change goes out once more.
    menuEvent("opened");
    EXPECT_TRUE(PumpUntil([&] { return updates() == sent + 2; }, 5000));
    EXPECT_EQ(ReadMenu(name).at(1), Row("Connected: 00:01:04", false));
    monitor.kill();
    monitor.waitForFinished();
}

// A host that keeps the rows it read and never asks before showing them
// (the watcher stand-in's): after every change its rows are the view's.
TEST_F(FallbackMenuTest, AHostThatKeepsTheRowsItReadHasTheNewOnes) {
    const std::string name = show();
    ASSERT_TRUE(watcher->awaitLines("host-menu " + name, 1, [] { Pump(5); }));
    EXPECT_EQ(watcher->menuRows(name),
              "[]|[Туннельная группа: ]|---|Подключить|Открыть|Настройки|---|Выход");
    const struct {
        int status;
        const char* label;
        const char* rows;
    } steps[] = {
        {2, "Connecting",
         "[Connecting]|[Tunnel group: ]|---|Abort connection|Open|Settings|---|Exit"},
        {4, "Connected",
         "[Connected]|[Connected: 00:00:07]|[Tunnel group: "
         "]|---|Disconnect|Open|Settings|---|Exit"},
        {0, "Disconnected", "[Disconnected]|[Tunnel group: ]|---|Connect|Open|Settings|---|Exit"},
    };
    view->set_english(true);
    view->set_elapsed_seconds(7);
    EXPECT_TRUE(PumpUntil([&] {
        return watcher->menuRows(name) == "[]|[Tunnel group: ]|---|Connect|Open|Settings|---|Exit";
    })) << watcher->menuRows(name);
    for (const auto& step : steps) {
        SCOPED_TRACE(step.rows);
        const size_t before = watcher->lines("host-layout-updated").size();
        view->set_status(Zorv::UI::ConnectionStatus::Value(step.status));
        view->set_status_label(step.label);
        EXPECT_TRUE(PumpUntil([&] { return watcher->menuRows(name) == step.rows; }))
            << watcher->menuRows(name);
        Pump(200);
        EXPECT_EQ(watcher->lines("host-layout-updated").size(), before + 1) << "one for the change";
    }
}

// Another reader of the menu (a second panel, an accessibility tool) reads the
// rows all the time: every change still reaches the host that keeps the rows
// it read, whether the other reader read the new rows before the change went
// out or not.
TEST_F(FallbackMenuTest, ChangesReachTheHostWhileAnotherReaderReadsTheRows) {
    const std::string name = show();
    ASSERT_TRUE(watcher->awaitLines("host-menu " + name, 1, [] { Pump(5); }));
    view->set_english(true);
    EXPECT_TRUE(PumpUntil([&] {
        return watcher->menuRows(name) == "[]|[Tunnel group: ]|---|Connect|Open|Settings|---|Exit";
    })) << watcher->menuRows(name);
    QProcess reader;
    reader.start(QStringLiteral("bash"),
                 {QStringLiteral("-c"),
                  QStringLiteral("while :; do dbus-send --session --print-reply --dest=%1 /MenuBar "
                                 "com.canonical.dbusmenu.GetLayout int32:0 int32:-1 array:string: "
                                 ">/dev/null || exit 1; done")
                      .arg(QString::fromStdString(name))});
    ASSERT_TRUE(reader.waitForStarted());
    const std::unique_ptr<QProcess, void (*)(QProcess*)> stop(&reader, [](QProcess* p) {
        p->kill();
        p->waitForFinished();
    });
    const struct {
        Zorv::UI::ConnectionStatus::Value status;
        const char* label;
        const char* rows;
    } steps[] = {
        {Zorv::UI::ConnectionStatus::Connecting, "Connecting", "[Connecting]|[Tunnel group: ]|---|Abort connection|Open|Settings|---|Exit"},
        {Zorv::UI::ConnectionStatus::Disconnected, "Disconnected", "[Disconnected]|[Tunnel group: ]|---|Connect|Open|Settings|---|Exit"},
    };
    for (int round = 0; round < 20; ++round) {
        const auto& step = steps[round % 2];
        SCOPED_TRACE(testing::Message() << "round " << round << ": " << step.rows);
        view->set_status(step.status);
        view->set_status_label(step.label);
        ASSERT_TRUE(PumpUntil([&] { return watcher->menuRows(name) == step.rows; }))
            << watcher->menuRows(name);
    }
    EXPECT_EQ(reader.state(), QProcess::Running) << "the other reader read all along";
}

TEST_F(FallbackMenuTest, ActivatingTheIconOpens) {
    const std::string name = show();
    ASSERT_TRUE(watcher->awaitLines("item-registered", 1, [] { Pump(5); }));
    ASSERT_TRUE(watcher->activateItem(name));
    EXPECT_TRUE(PumpUntil([&] { return fired["open"] == 1; }));
    Pump(100);
    EXPECT_EQ(fired, (std::map<std::string, int>{{"open", 1}}));
}

}  // namespace
}  // namespace zorv_test::tray_fallback_bus
