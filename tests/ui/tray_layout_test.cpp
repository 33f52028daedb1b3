// The tray popup menu's view (WndTrayLayout) offscreen on the stepped clock: what it shows by
// status, appearance and language, the elapsed time and its questions, the profile line, the
// frame, keys and focus losses, and the callbacks of its button and rows.
#include <gtest/gtest.h>

#include <functional>
#include <memory>

#include <QAccessible>
#include <QCursor>
#include <QFocusEvent>
#include <QQuickItem>
#include <QRegularExpression>
#include <QSignalSpy>
#include <QTest>

#include "common/zorv_lng.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/theme.h"
#include "views/ui_runtime.h"
#include "views/wnd_tray_layout.h"

namespace {

using Zorv::UI::ConnectionStatusData;
using Zorv::UI::WndTrayLayout;

struct Look {
    bool light;
    int language;
};

std::string look_name(const ::testing::TestParamInfo<Look>& info) {
    return std::string(info.param.light ? "Light" : "Dark") +
           (info.param.language ? "English" : "Russian");
}

class TrayLayout : public ::testing::TestWithParam<Look> {
protected:
    void SetUp() override {
        QCoreApplication::installTranslator(&translator_);
        apply(GetParam());
        clock_ = std::make_unique<ui_test::SteppedClock>();
        ui = WndTrayLayout::create();
        ui->on_request_connection_time([this] { ++requests; });
        ui->on_close_requested([this] { ++closes; });
        ui->on_deactivation_requested([this] { ++deactivations; });
        ui->on_connect_clicked([this] { ++connects; });
        ui->on_open_requested([this] { ++opens; });
        ui->on_exit_requested([this] { ++exits; });
        ui->show();
        ASSERT_TRUE(ui_test::wait_until([&] { return window()->isExposed(); }));
        QTest::mouseMove(window(), QPoint(-1, -1));
        window()->requestActivate();
        ui_test::wait_until([&] { return window()->isActive(); });
        clock_->step();
    }
    void TearDown() override {
        ui.reset();
        clock_.reset();
        apply({false, 0});
        QCoreApplication::removeTranslator(&translator_);
    }

    static void apply(const Look& look) {
        ui_test::theme().set_light(look.light);
        SetLanguageID(look.language);
        ui_test::theme().set_language_index(look.language);
        Zorv::UI::RetranslateUI();
    }
    QString text(const char* russian, const char* english) const {
        return QString::fromUtf8(GetParam().language ? english : russian);
    }
    QColor colour(const char* name) const {
        return ui_test::theme().property(name).value<QColor>();
    }

    QQuickWindow* window() const { return ui->window(); }
    QQuickItem* find(const char* name) const { return ui_test::item(window(), name); }
    QString shown(const char* name) const { return find(name)->property("text").toString(); }
    QPointF at(const char* name) const { return find(name)->mapToScene(QPointF(0, 0)); }
    QPoint centre(const char* name) const {
        QQuickItem* item = find(name);
        return item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint();
    }
    int tick_interval() const {
        QObject* ticker = find("tray_time")->findChild<QObject*>("connection_time_ticker");
        return ticker->property("interval").toInt();
    }
    // Drawn, and so met by a screen reader: the time and its holder are visible.
    bool time_drawn() const { return find("tray_time")->isVisible(); }
    void step(int ms = 16, int times = 1) { clock_->step(ms, times); }

    std::shared_ptr<WndTrayLayout> ui;
    int requests = 0, closes = 0, deactivations = 0, connects = 0, opens = 0, exits = 0;

private:
    TinyTranslator translator_;
    std::unique_ptr<ui_test::SteppedClock> clock_;
};

TEST_P(TrayLayout, AFreshMenuHasItsSizeTextsAndPlaces) {
    EXPECT_EQ(ui->get_tray_popup_width(), 260);
    EXPECT_EQ(ui->get_tray_popup_height(), 294);
    EXPECT_EQ(window()->width(), 260);
    EXPECT_EQ(window()->height(), 294);
    EXPECT_EQ(window()->minimumSize(), QSize(260, 294));
    EXPECT_EQ(window()->maximumSize(), QSize(260, 294));
    EXPECT_TRUE(window()->flags() & Qt::FramelessWindowHint);
    EXPECT_EQ(window()->flags() & Qt::WindowType_Mask, Qt::Tool);
    EXPECT_EQ(window()->title(), text("Зорвлинк", "Zorvlink"));
    EXPECT_FALSE(window()->icon().isNull());

    EXPECT_EQ(shown("tray_button_caption"), text("Подключить", "Connect"));
    EXPECT_EQ(shown("tray_profile_label"), text("Сертификат", "Certificate"));
    EXPECT_EQ(shown("tray_profile_value"), "");
    EXPECT_EQ(find("tray_open_row")->property("text").toString(), text("Открыть", "Open"));
    EXPECT_EQ(find("tray_exit_row")->property("text").toString(), text("Выход", "Exit"));
    EXPECT_FALSE(time_drawn());

    const std::pair<const char*, QPointF> places[] = {
        {"tray_logo", {16, 24}},          {"tray_status_row", {16, 60}},
        {"tray_button", {16, 92}},        {"tray_divider_top", {8, 148}},
        {"tray_profile_label", {16, 161}}, {"tray_profile_value", {16, 181}},
        {"tray_divider_bottom", {8, 211}}, {"tray_open_row", {8, 220}},
        {"tray_exit_row", {8, 254}},
    };
    for (const auto& [name, place] : places)
        EXPECT_EQ(at(name), place) << name;
    EXPECT_EQ(find("tray_card")->property("radius").toReal(), 12);
    EXPECT_EQ(find("tray_card")->property("color").value<QColor>(), colour("window_background"));
    EXPECT_EQ(find("tray_divider_top")->property("color").value<QColor>(), colour("tray_divider"));
}

TEST_P(TrayLayout, TheButtonFollowsTheStatus) {
    struct Case {
        int status;
        const char* russian;
        const char* english;
    };
    const Case cases[] = {
        {0, "Подключить", "Connect"},
        {1, "Отключение...", "Disconnecting..."},
        {2, "Прервать подключение", "Stop connecting"},
        {3, "Прервать подключение", "Stop connecting"},
        {4, "Отключить", "Disconnect"},
        {5, "Прервать подключение", "Stop connecting"},
        {6, "Отключить", "Disconnect"},
        {9, "Прервать подключение", "Stop connecting"},
    };
    QQuickItem* button = find("tray_button");
    QQuickItem* caption = find("tray_button_caption");
    QQuickItem* area = find("tray_button_area");
    for (const Case& c : cases) {
        ui->set_status(Zorv::UI::ConnectionStatus::Value(c.status));
        step();
        const bool disabled = c.status == 1;
        EXPECT_EQ(shown("tray_button_caption"), text(c.russian, c.english)) << c.status;
        EXPECT_FALSE(caption->property("truncated").toBool()) << c.status;
        EXPECT_EQ(button->property("color").value<QColor>(),
                  colour(disabled ? "primary_disabled" : "primary"))
            << c.status;
        EXPECT_EQ(caption->property("color").value<QColor>(),
                  colour(disabled ? "primary_disabled_text" : "text_on_accent"))
            << c.status;
        // MouseArea has an enabled of its own.
        EXPECT_EQ(area->property("enabled").toBool(), !disabled) << c.status;
        EXPECT_EQ(area->cursor().shape(), disabled ? Qt::ArrowCursor : Qt::PointingHandCursor)
            << c.status;
        EXPECT_EQ(time_drawn(), c.status == 4) << c.status;

        const int before = connects;
        QTest::mouseClick(window(), Qt::LeftButton, {}, centre("tray_button"));
        step();
        EXPECT_EQ(connects - before, disabled ? 0 : 1) << c.status;
        QTest::mouseMove(window(), QPoint(130, 10));
        step();
    }
    // Hovered and pressed colours.
    ui->set_status(Zorv::UI::ConnectionStatus::Disconnected);
    step();
    QTest::mouseMove(window(), centre("tray_button"));
    step();
    EXPECT_EQ(button->property("color").value<QColor>(), colour("primary_hover"));
    QTest::mousePress(window(), Qt::LeftButton, {}, centre("tray_button"));
    step();
    EXPECT_EQ(button->property("color").value<QColor>(), colour("primary_pressed"));
    QTest::mouseRelease(window(), Qt::LeftButton, {}, centre("tray_button"));
    step();
}

TEST_P(TrayLayout, TheRowsFireTheirCallbacks) {
    QTest::mouseClick(window(), Qt::LeftButton, {}, centre("tray_open_row"));
    step();
    QTest::mouseClick(window(), Qt::LeftButton, {}, centre("tray_exit_row"));
    step();
    QTest::mouseClick(window(), Qt::LeftButton, {}, QPoint(130, 10));  // the card's empty part
    step();
    EXPECT_EQ(opens, 1);
    EXPECT_EQ(exits, 1);
    EXPECT_EQ(connects, 0);
}

TEST_P(TrayLayout, TheElapsedTimeAsksAndShowsWhatItIsTold) {
    ui->set_status_info(ConnectionStatusData{QStringLiteral("Подключено"),
                                             QStringLiteral("Connected"), Qt::green, Qt::green});
    ui->set_status(Zorv::UI::ConnectionStatus::Connected);
    step();
    EXPECT_EQ(requests, 1) << "asked once, right after the change to 4";
    EXPECT_TRUE(time_drawn());
    // 8 px after the status line, in the status row.
    EXPECT_EQ(at("tray_time"), QPointF(16 + find("tray_status")->width() + 8, 60));
    EXPECT_GT(find("tray_status")->width(), 16);
    EXPECT_EQ(tick_interval(), 1000);

    ui->invoke_set_connection_time(0, 3'725'400);
    step(1);
    EXPECT_EQ(shown("tray_time"), "01:02:05");
    EXPECT_EQ(tick_interval(), 620);
    step(618);
    EXPECT_EQ(requests, 1);
    step(1);
    EXPECT_EQ(requests, 2);
    // Without an answer the display stays and the timer keeps asking.
    step(620);
    EXPECT_EQ(requests, 3);
    EXPECT_EQ(shown("tray_time"), "01:02:05");

    struct Case {
        qint64 start, now;
        const char* text;
        int interval;
    };
    const Case cases[] = {
        {5000, 5000, "00:00:00", 1020},
        {5000, 4000, "00:00:00", 1020},
        {0, 2000, "00:00:02", 1020},
        {0, 360'000'000, "100:00:00", 1020},
    };
    for (const Case& c : cases) {
        ui->invoke_set_connection_time(c.start, c.now);
        step();
        EXPECT_EQ(shown("tray_time"), c.text) << c.start << " " << c.now;
        EXPECT_EQ(tick_interval(), c.interval) << c.start << " " << c.now;
    }

    // Leaving 4 hides and resets it; coming back asks again.
    ui->set_status(Zorv::UI::ConnectionStatus::Disconnected);
    step();
    EXPECT_FALSE(time_drawn());
    EXPECT_EQ(shown("tray_time"), "00:00:00");
    const int before = requests;
    step(3000);
    EXPECT_EQ(requests, before) << "no questions while not connected";
    ui->set_status(Zorv::UI::ConnectionStatus::Connected);
    step();
    EXPECT_EQ(requests, before + 1);
    // Status 6 shows "Disconnect" without the time.
    ui->set_status(Zorv::UI::ConnectionStatus::GrantedConnected);
    step();
    EXPECT_FALSE(time_drawn());
}

TEST_P(TrayLayout, TheProfileLineFollowsTheModeAndElides) {
    ui->set_profile_name("Иванов");
    ui->set_tunnel_group("GROUP_A");
    step();
    EXPECT_EQ(shown("tray_profile_value"), "Иванов");
    ui->set_app_mode(Zorv::UI::AppMode::TunnelGroup);
    step();
    EXPECT_EQ(shown("tray_profile_label"), text("Туннельная группа", "Tunnel group"));
    EXPECT_EQ(shown("tray_profile_value"), "GROUP_A");
    ui->set_app_mode(Zorv::UI::AppMode::Certificate);
    step();
    EXPECT_EQ(shown("tray_profile_label"), text("Сертификат", "Certificate"));
    EXPECT_EQ(shown("tray_profile_value"), "Иванов");

    // A long name is cut with an ellipsis within 228 px; markup stays text.
    ui->set_profile_name(QString("<b>Очень длинное имя профиля сертификата</b> ").repeated(3));
    step();
    QQuickItem* value = find("tray_profile_value");
    EXPECT_TRUE(value->property("truncated").toBool());
    EXPECT_EQ(value->width(), 228);
    EXPECT_EQ(value->property("textFormat").toInt(), int(Qt::PlainText));
    // The caption would be cut the same way within 196 px.
    QQuickItem* caption = find("tray_button_caption");
    EXPECT_EQ(caption->width(), 196);
    EXPECT_EQ(caption->property("elide").toInt(), int(Qt::ElideRight));
}

TEST_P(TrayLayout, FrameAndPositionReadiness) {
    ui->set_square_frame(true);
    step();
    EXPECT_EQ(find("tray_card")->property("radius").toReal(), 0);
    ui->set_square_frame(false);
    ui->set_tray_position_ready(false);
    step();
    EXPECT_EQ(find("tray_card")->opacity(), 0);
    EXPECT_TRUE(ui->is_visible());
    const QImage image = window()->grabWindow();
    const QColor background = colour("window_background");
    EXPECT_EQ(ui_test::count_near(image, image.rect(), background, 8), 0);
    ui->set_tray_position_ready(true);
    step();
    const QImage drawn = window()->grabWindow();
    EXPECT_GT(ui_test::count_near(drawn, drawn.rect(), background, 8), 1000);
}

TEST_P(TrayLayout, EscapeClosesOnceAndOtherKeysPass) {
    ui->invoke_focus_menu();
    step();
    ASSERT_TRUE(find("tray_menu_scope")->hasActiveFocus());
    QTest::keyClick(window(), Qt::Key_A);
    QTest::keyClick(window(), Qt::Key_Return);
    QTest::keyClick(window(), Qt::Key_Space);
    EXPECT_EQ(closes, 0);
    QTest::keyClick(window(), Qt::Key_Escape);
    EXPECT_EQ(closes, 1);
    EXPECT_EQ(deactivations, 0);
}

TEST_P(TrayLayout, OnlyADeactivatedWindowAsksToClose) {
    ui->invoke_focus_menu();
    step();
    QQuickItem* scope = find("tray_menu_scope");
    ASSERT_TRUE(scope->hasActiveFocus());
    // A programmatic move to another element, and back.
    auto* other = new QQuickItem(window()->contentItem());
    other->setFlag(QQuickItem::ItemIsFocusScope);
    other->forceActiveFocus(Qt::OtherFocusReason);
    step();
    EXPECT_FALSE(scope->hasActiveFocus());
    other->forceActiveFocus(Qt::TabFocusReason);
    ui->invoke_focus_menu();
    step();
    other->forceActiveFocus(Qt::MouseFocusReason);
    step();
    EXPECT_EQ(deactivations, 0);

    // The window loses activation.
    ui->invoke_focus_menu();
    step();
    ASSERT_TRUE(scope->hasActiveFocus());
    QFocusEvent out(QEvent::FocusOut, Qt::ActiveWindowFocusReason);
    QCoreApplication::sendEvent(window(), &out);
    step();
    EXPECT_EQ(deactivations, 1);
    EXPECT_EQ(closes, 0);
}

// A screen reader meets what the card shows: the elapsed time only while connected.
TEST_P(TrayLayout, AScreenReaderMeetsTheTimeOnlyWhileItIsShown) {
    ui->on_request_connection_time([this] { ui->invoke_set_connection_time(0, 3'725'400); });
    // The texts a screen reader can reach (showing) that read like an elapsed time.
    auto heard_times = [&] {
        QStringList heard;
        std::function<void(QAccessibleInterface*)> visit = [&](QAccessibleInterface* node) {
            for (int i = 0; i < node->childCount(); ++i) {
                QAccessibleInterface* child = node->child(i);
                if (!child)
                    continue;
                const QString name = child->text(QAccessible::Name);
                if (child->role() == QAccessible::StaticText && !child->state().invisible &&
                    QRegularExpression(QStringLiteral("^\\d+:\\d\\d:\\d\\d$"))
                        .match(name)
                        .hasMatch())
                    heard << name;
                visit(child);
            }
        };
        visit(QAccessible::queryAccessibleInterface(window()));
        return heard;
    };
    const struct {
        int status;
        QStringList heard;
    } cases[] = {{0, {}}, {1, {}}, {2, {}}, {4, {QStringLiteral("01:02:05")}}, {6, {}}, {0, {}}};
    for (const auto& c : cases) {
        ui->set_status(Zorv::UI::ConnectionStatus::Value(c.status));
        step();
        EXPECT_EQ(heard_times(), c.heard) << c.status;
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, TrayLayout,
                         ::testing::Values(Look{true, 0}, Look{true, 1}, Look{false, 0},
                                           Look{false, 1}),
                         look_name);

}  // namespace
