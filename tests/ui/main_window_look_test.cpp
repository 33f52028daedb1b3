// The main window's look in each appearance and language: colours, texts and which elements are
// present, visible and enabled at the start, by status, by language, under overlays, by
// `app_mode`, with a captive message box and under the pointer; read from the items and a few
// pixels.
#include <gtest/gtest.h>

#include <QStringList>

#include "main_window_test_support.h"

using main_window_test::MainWindow;
using main_window_test::MainWindowLook;
using settings_test::Look;
using Zorv::UI::AppMode;
using Zorv::UI::ConnectionStatusData;
using Zorv::UI::MessageBoxType;

namespace {

// Light / dark values of the colours the window uses.
QColor pick(bool light, const char* on_light, const char* on_dark) {
    // Six-digit hex strings give an opaque QColor, so a pick() can't stand for a transparent
    // state; the tests check alpha() for that.
    return QColor(light ? on_light : on_dark);
}

// The status test reads the dot's colours back from this constant but repeats the two texts in its
// own table, so a change of wording has to be made in both places.
const ConnectionStatusData kConnected{"Подключено", "Connected", QColor("#30C070"),
                                      QColor("#208050")};

class MainWindowLooks : public MainWindowLook {
protected:
    bool light() const { return GetParam().light; }
    // The element's own enabled property (a touch area's gates only its pointer input).
    bool enabled(const QString& name) const { return find(name)->property("enabled").toBool(); }
    // QQuickItem::isVisible() is the effective state, false as soon as an ancestor is hidden. The
    // item has to exist, because the result of find() is dereferenced; absence is tested on find()
    // itself.
    bool shown(const QString& name) const { return find(name)->isVisible(); }
    QQuickItem* bar_button(const char* name) const {
        return chrome_test::inside(find("title_bar"), name);
    }
    // The controls an overlay takes away, all on or all off.
    void expect_controls(bool on) const {
        // 0.5 is exact in binary, so the opacity can be compared without a tolerance.
        EXPECT_EQ(find("settings_host")->opacity(), on ? 1 : 0.5);
        EXPECT_EQ(enabled("settings_area"), on);
        EXPECT_EQ(find("settings_area")->cursor().shape(),
                  on ? Qt::PointingHandCursor : Qt::ArrowCursor);
        EXPECT_EQ(enabled("settings_keys"), on);
        EXPECT_EQ(enabled("connect_button"), on);
        // isEnabled() also takes in the ancestors, so a title bar button counts as off when
        // something around it is disabled.
        EXPECT_EQ(bar_button("close_button")->isEnabled(), on);
        EXPECT_EQ(bar_button("minimize_button")->isEnabled(), on);
        EXPECT_EQ(ui->get_issuer_warning_ready(), on);
        EXPECT_EQ(root_flag("no_overlay_shown"), on);
    }
};

TEST_P(MainWindowLooks, StartsDisconnectedWithTheProfileChooser) {
    // The property shows what the frame is told to paint, and the pixel below shows that nothing
    // covers it. The overlay test samples the same point to see a backdrop.
    EXPECT_EQ(colour("window_frame", "color"), pick(light(), "#F9F6FF", "#27252D"));
    EXPECT_EQ(pixel({30, 300}), pick(light(), "#F9F6FF", "#27252D"));
    QQuickItem* caption = find("chooser_caption");
    EXPECT_EQ(caption->property("text").toString(),
              text("Выбранный сертификат", "Selected certificate"));
    EXPECT_EQ(colour("chooser_caption", "color"), pick(light(), "#686473", "#ABAAAF"));
    // The chooser that doesn't belong to the current mode is absent from the item tree, not merely
    // hidden, so the pointers themselves are tested.
    EXPECT_TRUE(find("profile_chooser"));
    EXPECT_FALSE(find("tunnel_group_chooser"));
    EXPECT_FALSE(shown("connection_time_box"));
    EXPECT_EQ(find("feedback_link")->property("text").toString(),
              text("Обратная связь", "Feedback"));
    EXPECT_EQ(colour("feedback_link", "color"), pick(light(), "#95919D", "#665F73"));
    EXPECT_FALSE(enabled("feedback_link"));
    EXPECT_EQ(colour("settings_button", "color").alpha(), 0);
    EXPECT_EQ(colour("settings_icon", "colorize"), QColor("#95919D"));
    EXPECT_FALSE(find("settings_focus_ring")->isVisible());
    // A tooth of the gear at the right of its centre.
    EXPECT_TRUE(ui_test::near(pixel({388 + 21, 68}), QColor("#95919D"), 24));
    expect_controls(true);
    // Overlays, unlike the choosers, exist from the start and are only hidden; shown() would
    // dereference null otherwise.
    for (const char* overlay : {"push_overlay", "second_factor_overlay", "rating_overlay"}) {
        EXPECT_FALSE(shown(overlay)) << overlay;
    }
    // The backdrop's alpha depends on the appearance: 64 of 255 is about 25 % over the light
    // window, 112 of 255 about 44 % over the dark one.
    EXPECT_EQ(colour("push_backdrop", "color"),
              light() ? QColor(0x27, 0x25, 0x2D, 64) : QColor(0, 0, 0, 112));
}

TEST_P(MainWindowLooks, StatusDrivesTheTimeTheLinkAndTheStatusLine) {
    // Set once, ahead of the loop: the rows for 4, 6 and 0 expect this text to survive the changes
    // of status, and only status 1 puts its own text in its place.
    ui->set_status_info(kConnected);
    // Being connected and having a usable connect button are separate columns because they differ:
    // 6 and 0 are not connected yet keep the button enabled, while 1 has neither.
    const struct {
        int status;
        bool connected;
        bool connect_enabled;
        const char* ru;
        const char* en;
    } cases[] = {{4, true, true, "Подключено", "Connected"},
                 {1, false, false, "Отключение", "Disconnecting"},
                 {6, false, true, "Подключено", "Connected"},
                 {0, false, true, "Подключено", "Connected"}};
    for (const auto& c : cases) {
        SCOPED_TRACE(c.status);
        ui->set_status(Zorv::UI::ConnectionStatus::Value(c.status));
        settle();
        EXPECT_EQ(shown("connection_time_box"), c.connected);
        EXPECT_EQ(find("connection_time")->property("connected").toBool(), c.connected);
        EXPECT_EQ(enabled("feedback_link"), c.connected);
        EXPECT_EQ(colour("feedback_link", "color"),
                  c.connected ? pick(light(), "#686473", "#ABAAAF")
                              : pick(light(), "#95919D", "#665F73"));
        EXPECT_EQ(enabled("connect_button"), c.connect_enabled);
        EXPECT_EQ(find("status_line")->property("status_text").toString(), text(c.ru, c.en));
        // The colours of the status line don't follow the status: text and dot are expected to be
        // the same in all four rows, even while the text says "Disconnecting".
        EXPECT_EQ(colour("connect_status_text", "color"), pick(light(), "#686473", "#ABAAAF"));
        EXPECT_EQ(colour("connect_status_dot", "color"),
                  light() ? kConnected.color_light : kConnected.color);
    }
}

TEST_P(MainWindowLooks, AnOverlayTakesTheControlsAndClosingGivesThemBack) {
    ui->set_status_info(kConnected);
    const struct {
        const char* name;
        std::function<void()> show, close;
        const char* layer;
        bool backdrop;  // drawn at once (the message box fades in)
    } overlays[] = {
        {"push", [&] { ui->show_push("42", 30); }, [&] { ui->close_push(); }, "push_overlay", true},
        {"second factor", [&] { ui->show_second_factor(Zorv::UI::SecondFactorMode::OTP, {}, "", false); },
         [&] { ui->close_second_factor(); }, "second_factor_overlay", true},
        {"rating", [&] { ui->show_csat(); }, [&] { ui->close_csat(); }, "rating_overlay", true},
        {"message box",
         [&] { ui->show_message_box("Текст", "Закрыть", true, MessageBoxType::detailed, "", ""); },
         [&] { ui->close_captive_message(false); }, "message_box", false},
    };
    // The overlays share one window, so a round has to end with its overlay closed and the
    // controls back; that is the state the next round starts from.
    for (const auto& o : overlays) {
        SCOPED_TRACE(o.name);
        o.show();
        settle();
        EXPECT_TRUE(find(o.layer)->isVisible());
        expect_controls(false);
        // The backdrop darkens the window's background.
        if (o.backdrop) {
            // Inequality is enough here. For the push backdrop in the light appearance, red would
            // go from 249 to about 196, as 249 - (249 - 39) * 64 / 255.
            EXPECT_NE(pixel({30, 300}), pick(light(), "#F9F6FF", "#27252D"));
        }
        o.close();
        settle();
        EXPECT_FALSE(find(o.layer)->isVisible());
        expect_controls(true);
    }
}

TEST_P(MainWindowLooks, TwoOverlaysStayUntilBothClose) {
    ui->show_second_factor(Zorv::UI::SecondFactorMode::Domain, {}, "", false);
    ui->show_message_box("Текст", "Закрыть", true, MessageBoxType::plain, "", "");
    settle();
    // The message box is drawn above the overlays.
    const QList<QQuickItem*> layers = window()->contentItem()->childItems();
    // Siblings with equal z are painted in childItems() order, so the higher index ends up on top.
    // The second factor overlay lies inside window_keys and therefore below the message box with
    // it.
    EXPECT_LT(layers.indexOf(find("window_keys")), layers.indexOf(find("message_box")));
    EXPECT_TRUE(find("window_keys")->isAncestorOf(find("second_factor_overlay")));
    ui->close_captive_message(false);
    settle();
    // Closing the upper layer alone must not give the controls back: they depend on no overlay
    // being left, not on the last one closed.
    expect_controls(false);
    EXPECT_TRUE(root_flag("second_factor_shown"));
    ui->close_second_factor();
    settle();
    expect_controls(true);
}

TEST_P(MainWindowLooks, AnyOtherAppModeOffersTheTunnelGroups) {
    // Mode 0 comes last so that the way back is covered too: the profile chooser has to reappear
    // after the tunnel group chooser has replaced it.
    for (int mode : {2, 1, 0}) {
        SCOPED_TRACE(mode);
        ui->set_app_mode(AppMode::Value(mode));
        settle();
        EXPECT_EQ(find("chooser_caption")->property("text").toString(),
                  mode ? text("Туннельная группа", "Tunnel group")
                       : text("Выбранный сертификат", "Selected certificate"));
        EXPECT_EQ(bool(find("tunnel_group_chooser")), mode != 0);
        EXPECT_EQ(bool(find("profile_chooser")), mode == 0);
    }
}

TEST_P(MainWindowLooks, ExactlyOneBarAndOneChooser) {
    const auto count = [&](const QStringList& names) {
        int n = 0;
        for (const QString& name : names) {
            // The comparison adds 1 for a name that is found and 0 for one that is not, so a
            // result of 1 rules out both a missing chooser and two at once.
            n += find(name) != nullptr;
        }
        return n;
    };
    for (int mode : {0, 1}) {
        ui->set_app_mode(AppMode::Value(mode));
        settle();
        EXPECT_EQ(count({"profile_chooser", "tunnel_group_chooser"}), 1);
        // Both title bar hosts are expected to exist, and their "item" property tells which one
        // holds a bar. Adding the two bools gives 1 only when exactly one is filled.
        EXPECT_EQ(bool(find("title_bar")->property("item").value<QObject*>()) +
                      bool(find("mac_title_bar")->property("item").value<QObject*>()),
                  1);
    }
    EXPECT_FALSE(find("settings_label"));
}

TEST_P(MainWindowLooks, ACaptiveBoxShowsItsButtonDisabled) {
    // The third argument is false here and true in the overlay tests: the box still gets its
    // caption and draws the button, but in disabled colours, with a plain arrow cursor and no
    // focus mark.
    ui->show_message_box("Подключение…", "Закрыть", false, MessageBoxType::plain, "", "");
    settle();
    EXPECT_EQ(colour("message_action_button", "color"), pick(light(), "#A87BFF", "#3F2A73"));
    EXPECT_EQ(colour("message_action_caption", "color"), pick(light(), "#F6F0FF", "#AAA0C3"));
    EXPECT_EQ(find("message_action_area")->cursor().shape(), Qt::ArrowCursor);
    EXPECT_FALSE(find("message_action_focus")->isVisible());
}

TEST_P(MainWindowLooks, TheFocusRingShowsOnlyWithoutAnOverlay) {
    // The focus is given with the Tab reason, as if it had come from the keyboard.
    find("settings_keys")->forceActiveFocus(Qt::TabFocusReason);
    settle();
    EXPECT_TRUE(find("settings_focus_ring")->isVisible());
    // The border is a grouped property, reached as an object of its own before its colour and
    // width can be read.
    QObject* border = find("settings_focus_ring")->property("border").value<QObject*>();
    EXPECT_EQ(border->property("color").value<QColor>(), pick(light(), "#27252D", "#F6F0FF"));
    EXPECT_EQ(border->property("width").toReal(), 2);
    ui->show_csat();
    settle();
    EXPECT_FALSE(find("settings_focus_ring")->isVisible());
    ui->close_csat();
    settle();
    // Focus is set again by hand, so the test says nothing about where it goes when the overlay
    // closes, only that the ring can show again.
    find("settings_keys")->forceActiveFocus(Qt::TabFocusReason);
    settle();
    EXPECT_TRUE(find("settings_focus_ring")->isVisible());
}

TEST_P(MainWindowLooks, HoverLightsTheSettingsButton) {
    // This point is 12 to the right of the button's centre at (388, 68), so the pointer is over
    // the button without a click.
    QTest::mouseMove(window(), QPoint(400, 68));
    settle();
    EXPECT_EQ(colour("settings_button", "color"), pick(light(), "#EEE6FE", "#3E3948"));
    EXPECT_EQ(colour("settings_icon", "colorize"), pick(light(), "#27252D", "#F6F0FF"));
    EXPECT_TRUE(ui_test::near(pixel({392, 52}), pick(light(), "#EEE6FE", "#3E3948"), 8));
    // A position outside the window ends the hover, and the background must become fully
    // transparent again.
    QTest::mouseMove(window(), QPoint(-1, -1));
    settle();
    EXPECT_EQ(colour("settings_button", "color").alpha(), 0);
}

// Built on the plain fixture, so it runs once and not per look. The window state may change only
// after the call returns, hence the waits instead of direct checks.
TEST_F(MainWindow, IsMinimizedFollowsTheWindow) {
    EXPECT_FALSE(ui->get_is_minimized());
    window()->showMinimized();
    EXPECT_TRUE(ui_test::wait_until([&] { return ui->get_is_minimized(); }));
    window()->showNormal();
    EXPECT_TRUE(ui_test::wait_until([&] { return !ui->get_is_minimized(); }));
}

// The TEST_P cases above run once for each entry of all_looks, so expectations in them must hold
// for every appearance and language listed there.
INSTANTIATE_TEST_SUITE_P(Looks, MainWindowLooks, testing::ValuesIn(settings_test::all_looks),
                         settings_test::look_name);

}  // namespace
