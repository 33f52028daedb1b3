// The chooser: its popup geometry, the rules of choosing, the box's keys, pointer, focus ring and
// dimming, the popup window (placement, keys, closing, focus, colours, tooltip) and what
// assistive technologies read.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QScreen>
#include <QSignalSpy>

#include "common/zorv_lng.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/key_text.h"
#include "views/select_geometry.h"
#include "select_fixture.h"
#include "views/theme.h"
#include "views/tooltip_state.h"
#include "views/ui_runtime.h"

using ui_test::theme;
using select_test::kThree;
using select_test::scale;

namespace {

// Checks the chooser from its arithmetic up to its windows. Two table tests call the geometry and
// key rules as plain functions; the rest run a host window with the main chooser and feed it keys,
// clicks, model changes and status changes. A choice passes the host's permission callback and the
// status before it changes the index and lands in the selections list. The popup is a separate
// window, looked up anew after each opening, and window activation must be awaited before keys are
// sent to it.
TEST(SelectGeometry, Table) {
    // In the expected numbers the room below is height less box_y less 60: 484 - 100 - 60 = 324.
    // The room above is box_y less 20, so a box at 100 in a height of 200 has 40 below and 80
    // above, and the popup opens upward, shortened to 80.
    const struct {
        const char* name;
        // height is that of the area the popup is measured against, window or screen, and box_y is
        // the box's top within it. A height of 0 stands for one not known yet and must still give
        // a usable popup, here 240 high.
        float height, box_y;
        int n;
        // Whether an empty list shows a line of text. That line takes 40 of the content but
        // doesn't count as list height, hence content 40 and list 0.
        bool empty_text;
        // Height used under the list by the login chooser's add row. It is kept when space runs
        // out, so the list shrinks first: 80 - 8 - 76 is negative and the list height becomes 0.
        float extra;
        // content is what the popup would like to show, with at most six rows of 40. popup adds 8
        // of padding and is then cut to the room on the chosen side; list is what remains for the
        // rows.
        float space_below, content, popup, list;
        // Equal room on both sides opens downward; up needs strictly more room above.
        bool up;
    } cases[] = {
        {"three entries below", 484, 100, 3, true, 0, 324, 120, 128, 120, false},
        // Six rows at most: no empty band under a full list.
        {"ten entries, six rows", 484, 100, 10, true, 0, 324, 240, 248, 240, false},
        {"ten entries near the bottom", 484, 300, 10, true, 0, 124, 240, 248, 240, true},
        {"empty list with its text", 484, 100, 0, true, 0, 324, 40, 48, 0, false},
        {"empty list, no text", 484, 100, 0, false, 0, 324, 0, 8, 0, false},
        {"height not known yet", 0, 100, 10, true, 0, 0, 240, 240, 232, true},
        {"login chooser, no logins", 484, 100, 0, true, 76, 324, 116, 124, 0, false},
        {"login chooser, three logins", 484, 100, 3, true, 76, 324, 196, 204, 120, false},
        // Too little room on both sides: the side with more room, shortened to it.
        {"cramped, more room above", 200, 100, 6, true, 0, 40, 240, 80, 72, true},
        {"cramped, equal room", 200, 80, 6, true, 0, 60, 240, 60, 52, false},
        // A login chooser measured against its 240 px tray window: almost no list.
        {"login in the tray window", 240, 100, 3, true, 76, 80, 196, 80, 0, false},
        // The same box measured against a 1040 px available screen area.
        {"login on the screen", 1040, 880, 3, true, 76, 100, 196, 204, 120, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto g = Zorv::UI::select_geometry(c.height, c.box_y, c.n, c.empty_text, c.extra);
        EXPECT_FLOAT_EQ(g.space_below, c.space_below);
        EXPECT_FLOAT_EQ(g.content_height, c.content);
        EXPECT_FLOAT_EQ(g.popup_height, c.popup);
        EXPECT_FLOAT_EQ(g.list_height, c.list);
        EXPECT_EQ(g.opens_upward, c.up);
    }
}

TEST(SelectKeys, KeyShowsFocusTable) {
    // Control and Meta hold the ring back, while Shift and Alt don't. Text alone can't decide it:
    // Down and Caps Lock both come without text, yet Down shows the focus and Caps Lock doesn't.
    const struct {
        const char* name;
        int key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        bool shows;
    } cases[] = {
        {"Control+Down", Qt::Key_Down, Qt::ControlModifier, "", false},
        {"Meta+x", Qt::Key_X, Qt::MetaModifier, "x", false},
        {"Shift alone", Qt::Key_Shift, Qt::ShiftModifier, "", false},
        {"Control alone", Qt::Key_Control, Qt::ControlModifier, "", false},
        {"Caps Lock", Qt::Key_CapsLock, Qt::NoModifier, "", false},
        {"Tab", Qt::Key_Tab, Qt::NoModifier, "\t", false},
        {"Backtab", Qt::Key_Backtab, Qt::ShiftModifier, "", false},
        {"Shift+A", Qt::Key_A, Qt::ShiftModifier, "A", true},
        {"Alt+x", Qt::Key_X, Qt::AltModifier, "x", true},
        {"Down", Qt::Key_Down, Qt::NoModifier, "", true},
        {"Escape", Qt::Key_Escape, Qt::NoModifier, "\x1b", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        EXPECT_EQ(Zorv::UI::key_shows_focus(c.key, c.modifiers, c.text), c.shows);
    }
}

// Adds nothing to the shared fixture and only gives these tests their suite name.
class Select : public select_test::SelectHostFixture {};


TEST_F(Select, ChooseAndMoveSelectionTable) {
    // choose takes an index and reports even an unchanged one, but ignores an index outside the
    // list. move_selection takes a step and reports only a real change: from 5 in a list of three,
    // a step of 1 lands on the last entry, 2, and is reported, while the same step from 2 does
    // nothing. From -1 both directions lead to 0.
    const struct {
        const char* name;
        QStringList model;
        int start;
        const char* function;
        int arg;
        bool allowed;
        int status;
        int index;
        std::vector<int> fired;
    } cases[] = {
        {"choose another", kThree, 0, "choose", 2, true, 0, 2, {2}},
        {"choose the same fires again", kThree, 1, "choose", 1, true, 0, 1, {1}},
        {"choose below the list", kThree, 1, "choose", -1, true, 0, 1, {}},
        {"choose past the list", kThree, 1, "choose", 3, true, 0, 1, {}},
        {"choose not allowed", kThree, 1, "choose", 2, false, 0, 1, {}},
        {"choose while connected", kThree, 1, "choose", 2, true, 4, 1, {}},
        {"down from nothing", kThree, -1, "move_selection", 1, true, 0, 0, {0}},
        {"up from nothing", kThree, -1, "move_selection", -1, true, 0, 0, {0}},
        {"up at the top", kThree, 0, "move_selection", -1, true, 0, 0, {}},
        {"down at the bottom", kThree, 2, "move_selection", 1, true, 0, 2, {}},
        {"down from outside the list", kThree, 5, "move_selection", 1, true, 0, 2, {2}},
        {"empty model", {}, -1, "move_selection", 1, true, 0, -1, {}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One host serves all the cases, so each sets the model, index, status and permission
        // anew. The model goes first, as the index refers to it.
        host->set_profiles(c.model);
        host->set_profile_index(c.start);
        host->set_status(c.status);
        host->on_chooser_action_allowed([&] { return c.allowed; });
        // Cleared after the setup, so that only the call under test is counted.
        selections.clear();
        call(c.function, c.arg);
        // The chooser and the host each expose the index, and the two must agree whether the
        // choice was taken or refused.
        EXPECT_EQ(select->property("current_index").toInt(), c.index);
        EXPECT_EQ(host->get_profile_index(), c.index);
        EXPECT_EQ(selections, c.fired);
    }
}

TEST_F(Select, SubmitAddValueTable) {
    QSignalSpy added(select, SIGNAL(value_added(QString)));
    const struct {
        const char* name;
        QString value;
        int status;
        // Text left in add_value afterwards. A successful submit empties it, while a refused one
        // keeps what was typed, so "eve" remains.
        QString left;
        int fired;
    } cases[] = {
        {"a value", "bob", 0, "", 1},
        {"nothing typed", "", 0, "", 0},
        {"not enabled", "eve", 4, "eve", 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Status 4 disables the chooser, which blocks submitting just as it blocks choosing.
        host->set_status(c.status);
        added.clear();
        select->setProperty("add_value", c.value);
        call("submit_add_value");
        EXPECT_EQ(select->property("add_value").toString(), c.left);
        // Fatal on a mismatch, because at(0) below needs a recorded signal.
        ASSERT_EQ(added.count(), c.fired);
        if (c.fired) {
            EXPECT_EQ(added.at(0).at(0).toString(), c.value);
        }
    }
}

TEST_F(Select, ArrowsOnTheBox) {
    host->set_profiles(kThree);
    focus_box();
    key(Qt::Key_Down);
    EXPECT_EQ(selections, std::vector<int>{0});
    // Already at the first entry, so the index stays at 0 and nothing more is reported.
    key(Qt::Key_Up);
    EXPECT_EQ(selections, std::vector<int>{0});
    // An index set by the host isn't reported back as a choice, and Down on the last entry changes
    // nothing, so selections still holds the single 0.
    host->set_profile_index(2);
    key(Qt::Key_Down);
    EXPECT_EQ(selections, std::vector<int>{0});

    // An index past the list shows an empty box, not the placeholder, with the usual border.
    host->set_profile_index(5);
    EXPECT_EQ(value_text(), QString());
    EXPECT_EQ(border_colour(part("select_box")), QColor(theme().get_border()));
    // From 5 the step is limited to the last entry, so gamma is chosen and reported as 2.
    key(Qt::Key_Down);
    EXPECT_EQ(selections, (std::vector<int>{0, 2}));
    EXPECT_EQ(value_text(), "gamma");

    // -1 means that nothing is chosen, and only this brings the placeholder back, unlike an index
    // past the list.
    host->set_profile_index(-1);
    EXPECT_EQ(value_text(), select->property("placeholder").toString());
}

TEST_F(Select, ReturnOnAnEmptyListOpensNothingAClickShowsTheEmptyText) {
    // No profiles were set. Return is refused on an empty list, whereas a click opens the popup to
    // show why there is nothing to choose.
    focus_box();
    key(Qt::Key_Return);
    EXPECT_FALSE(popup_open());
    EXPECT_FALSE(popup());
    click_box();
    ASSERT_TRUE(popup());
    EXPECT_TRUE(popup_open());
    QQuickItem* empty = popup_part("select_popup_empty_text");
    ASSERT_TRUE(empty);
    EXPECT_TRUE(empty->isVisible());
    EXPECT_EQ(empty->property("text").toString(), select->property("empty_text").toString());
    // One line of 40 for the text and 8 of padding.
    EXPECT_DOUBLE_EQ(popup_part("select_popup_frame")->height(), 48);
}

TEST_F(Select, NothingHappensWithoutTheHostsLeave) {
    host->set_profiles(kThree);
    host->on_chooser_action_allowed([] { return false; });
    focus_box();
    // Rejected keys travel on to the host.
    QKeyEvent down(QEvent::KeyPress, Qt::Key_Down, Qt::NoModifier);
    // Sent as an event object of the test's own, because QTest::keyClick wouldn't give back
    // whether the key was accepted.
    QCoreApplication::sendEvent(host->window(), &down);
    EXPECT_FALSE(down.isAccepted());
    key(Qt::Key_Return);
    click_box();
    EXPECT_FALSE(popup());
    EXPECT_TRUE(selections.empty());
    EXPECT_EQ(host->get_profile_index(), -1);
}

TEST_F(Select, TabShowsTheRingAClickHidesIt) {
    host->set_profiles(kThree);
    EXPECT_FALSE(ring_visible());
    key(Qt::Key_Tab);
    ASSERT_TRUE(part("select_key_area")->hasActiveFocus())
        << qPrintable(host->window()->activeFocusItem() ? host->window()->activeFocusItem()->metaObject()->className() : "none");
    EXPECT_TRUE(focus_by_keyboard());
    EXPECT_TRUE(ring_visible());
    // Clipping is lifted while the ring shows, since a clipping item cuts off whatever its
    // children draw outside its bounds. It returns once the ring is hidden.
    EXPECT_FALSE(part("select_focus_ring_clip")->clip());
    click_box();
    EXPECT_FALSE(focus_by_keyboard());
    EXPECT_TRUE(part("select_focus_ring_clip")->clip());

    // A key that shows focus brings the ring back, Control+Down does not.
    QMetaObject::invokeMethod(select, "close_popup");
    // The flag is cleared after focusing the box, so that the keys sent next are alone in deciding
    // its value.
    focus_box();
    select->setProperty("focus_by_keyboard", false);
    key(Qt::Key_Down, Qt::ControlModifier);
    EXPECT_FALSE(focus_by_keyboard());
    key(Qt::Key_A);
    EXPECT_TRUE(focus_by_keyboard());
}

TEST_F(Select, ConnectedIsOpaqueAnOverlayDims) {
    host->set_profiles(kThree);
    click_box();
    ASSERT_TRUE(popup_open());
    // The status changes while the popup is open, which must close it as well as block later
    // openings.
    host->set_status(4);
    ui_test::SteppedClock::settle();
    EXPECT_FALSE(popup_open());
    EXPECT_FALSE(popup());
    // Being disabled by the status doesn't fade the box; dimming is tied to the overlay alone, as
    // the next part shows.
    EXPECT_DOUBLE_EQ(select->opacity(), 1.0);

    // The box's top border, drawn at full strength, then half-way to the background under an
    // overlay: the darkest pixel of a short column across the border line.
    const QPoint top = (select->mapToScene(QPointF(116, 0)) * scale()).toPoint();
    // Looks for the darkest pixel, so it relies on a light background with a darker line. Six
    // pixel rows are read because a fractional scale can move the line by a pixel or so.
    const auto border_pixel = [&] {
        const QImage shot = host->window()->grabWindow();
        QColor darkest = Qt::white;
        for (int y = top.y() - 2; y <= top.y() + 3; ++y) {
            const QColor c = shot.pixelColor(top.x(), y);
            if (c.lightness() < darkest.lightness()) {
                darkest = c;
            }
        }
        return darkest;
    };
    const QColor background(theme().get_window_background());
    // Grabbed before the overlay is turned on, to have the undimmed line to compare with.
    const QColor full = border_pixel();
    host->set_overlay_shown(true);
    EXPECT_DOUBLE_EQ(select->opacity(), 0.5);
    const QColor dimmed = border_pixel();
    EXPECT_TRUE(ui_test::near(full, QColor(theme().get_border()), 24)) << full.name().toStdString();
    // At opacity 0.5 each channel lies midway between line and background: a line value of 200
    // over 250 would give 225.
    const QColor half((full.red() + background.red()) / 2, (full.green() + background.green()) / 2,
                      (full.blue() + background.blue()) / 2);
    EXPECT_TRUE(ui_test::near(dimmed, half, 12)) << dimmed.name().toStdString();
}

TEST_F(Select, PopupSitsFourPixelsBelowOrAboveTheBox) {
    host->set_profiles(kThree);
    for (qreal y : {100.0, 400.0}) {
        SCOPED_TRACE(y);
        host->set_select_y(y);
        click_box();
        QQuickWindow* p = popup();
        ASSERT_TRUE(p);
        ASSERT_TRUE(popup_open());
        const bool up = select->property("opens_upward").toBool();
        // At y 100 three rows fit under the box, at 400 they don't.
        EXPECT_EQ(up, y == 400.0);
        const QQuickItem* frame = popup_part("select_popup_frame");
        EXPECT_DOUBLE_EQ(frame->height(), 128);
        // The window is larger than the frame by 16 on each side for the shadow: 232 + 32 across
        // and 128 + 32 down.
        EXPECT_EQ(p->width(), 264);
        EXPECT_EQ(p->height(), 160);
        // Frame corner on the desktop, against the box's corner.
        const QPoint box = select->mapToGlobal(QPointF(0, 0)).toPoint();
        const QPoint top_left = p->mapToGlobal(frame->mapToScene(QPointF(0, 0)).toPoint());
        EXPECT_EQ(top_left.x(), box.x());
        // Downward, the box's height of 40 and the gap of 4 give 44. Upward, the frame's own
        // height and the gap are subtracted from the box's top.
        EXPECT_EQ(top_left.y(), up ? box.y() - 4 - 128 : box.y() + 44);
        // The same in physical pixels of the screen.
        const qreal dpr = p->devicePixelRatio();
        EXPECT_DOUBLE_EQ(dpr, scale());
        // The window starts 16 before the frame, so its offset is 44 - 16 = 28 below, or -(4 + 128
        // + 16) = -148 above. Comparing in physical pixels tolerates a difference that rounding on
        // a scaled screen would remove anyway.
        EXPECT_EQ(qRound(p->position().y() * dpr),
                  qRound((box.y() + (up ? -(128 + 20) : 28)) * dpr));
        QMetaObject::invokeMethod(select, "close_popup");
        // Closing the popup can leave the host inactive, so it is activated again before the next
        // click.
        activate_host();
    }
}

TEST_F(Select, PopupKeys) {
    host->set_profiles(kThree);
    host->set_profile_index(0);
    focus_box();
    key(Qt::Key_Return);
    QQuickWindow* p = popup();
    ASSERT_TRUE(p);
    // The popup opened from the keyboard takes activation, but only after a while.
    ASSERT_TRUE(ui_test::wait_until([&] { return p->isActive(); }));
    QTest::keyClick(p, Qt::Key_Down);
    QTest::keyClick(p, Qt::Key_Down);
    QTest::keyClick(p, Qt::Key_Up);
    EXPECT_EQ(selections, (std::vector<int>{1, 2, 1}));
    EXPECT_TRUE(popup_open());

    // Other keys are passed on.
    QKeyEvent tab(QEvent::KeyPress, Qt::Key_Home, Qt::NoModifier);
    // The key is Home, despite the variable's name. An event that isn't accepted is left for
    // others to handle.
    QCoreApplication::sendEvent(p, &tab);
    EXPECT_FALSE(tab.isAccepted());

    // Escape while not allowed does nothing.
    host->on_chooser_action_allowed([] { return false; });
    // Closing asks for permission too, so a refused Escape leaves the popup as it was.
    QTest::keyClick(p, Qt::Key_Escape);
    ui_test::SteppedClock::settle();
    EXPECT_TRUE(popup_open());
    host->on_chooser_action_allowed([] { return true; });

    for (Qt::Key close : {Qt::Key_Escape, Qt::Key_Return}) {
        SCOPED_TRACE(close);
        // popup() is asked again here, because the window in p is gone after the first pass.
        QTest::keyClick(popup(), close);
        ui_test::SteppedClock::settle();
        EXPECT_FALSE(popup_open());
        EXPECT_FALSE(popup());
        // Closing must hand the focus back to the box, since Space below can reopen the popup only
        // from there.
        ASSERT_TRUE(ui_test::wait_until([&] { return part("select_key_area")->hasActiveFocus(); }));
        key(Qt::Key_Space);
        ASSERT_TRUE(popup());
        ASSERT_TRUE(ui_test::wait_until([&] { return popup()->isActive(); }));
    }
    // Unchanged since the arrows: Return in the popup just closes it and doesn't report the
    // current entry a second time.
    EXPECT_EQ(selections, (std::vector<int>{1, 2, 1}));
}

TEST_F(Select, APressOnTheHostClosesThePopup) {
    host->set_profiles(kThree);
    click_box();
    QQuickWindow* p = popup();
    ASSERT_TRUE(p);
    // A press inside the popup keeps it (here on the frame's padding, off the rows).
    QTest::mousePress(p, Qt::LeftButton, Qt::NoModifier, QPoint(40, 18));
    QTest::mouseRelease(p, Qt::LeftButton, Qt::NoModifier, QPoint(40, 18));
    EXPECT_TRUE(popup_open());
    // The popup is a different window from the host, so the press has to be noticed on the host's
    // side.
    QTest::mouseClick(host->window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ui_test::SteppedClock::settle();
    EXPECT_FALSE(popup_open());
    EXPECT_FALSE(popup());
}

TEST_F(Select, LoginPopupLeavesTheFocusAlone) {
    host->set_profiles(kThree);
    focus_box();
    // Remembered before the login popup opens, to compare with afterwards. This chooser mustn't
    // take the keyboard from the window in use.
    QWindow* const focused = QGuiApplication::focusWindow();
    QQuickItem* login = ui_test::item(host->window(), "login_select");
    ASSERT_TRUE(login);
    QTest::mouseClick(host->window(), Qt::LeftButton, Qt::NoModifier,
                      login->mapToScene(QPointF(100, 20)).toPoint());
    ui_test::SteppedClock::settle();
    QQuickWindow* p = popup(login);
    ASSERT_TRUE(p);
    EXPECT_TRUE(login->property("popup_open").toBool());
    EXPECT_TRUE(ui_test::wait_until([&] { return QGuiApplication::focusWindow() == focused; }));
    EXPECT_TRUE(part("select_key_area")->hasActiveFocus());
    ASSERT_TRUE(popup_part("select_popup_key_area", login));
    // The popup's key area is disabled, so it can't catch keys meant for the box that still has
    // the focus.
    EXPECT_FALSE(popup_part("select_popup_key_area", login)->isEnabled());
    EXPECT_EQ(p->width(), 288 + 32);
    // Measured against the screen's available area, not the window.
    const QRect screen = host->window()->screen()->availableGeometry();
    // The available area may start below the top of the screen, under a panel for instance, so
    // that offset is subtracted: with a top of 30, a box at global y 500 is measured as 470.
    const auto expected = Zorv::UI::select_geometry(
        screen.height(), login->mapToGlobal(QPointF(0, 0)).y() - screen.top(), 3, true, 76);
    EXPECT_DOUBLE_EQ(login->property("popup_height").toDouble(), expected.popup_height);
    EXPECT_DOUBLE_EQ(login->property("list_height").toDouble(), expected.list_height);
    EXPECT_EQ(login->property("opens_upward").toBool(), expected.opens_upward);
    // Nonzero while the popup is open and back to 0 as soon as close_popup returns; no settling is
    // needed in between.
    EXPECT_NE(login->property("popup_id").toInt(), 0);
    ASSERT_TRUE(QMetaObject::invokeMethod(login, "close_popup"));
    EXPECT_EQ(login->property("popup_id").toInt(), 0);
    EXPECT_FALSE(login->property("popup_open").toBool());
}

TEST_F(Select, ThemeSwitchRecoloursThePopupAndItSharesTheHostsTooltip) {
    // Clicked without any profiles, so the popup holds the empty text whose colour is checked
    // below.
    click_box();
    QQuickWindow* p = popup();
    ASSERT_TRUE(p);
    const QQuickItem* frame = popup_part("select_popup_frame");
    const QQuickItem* text = popup_part("select_popup_empty_text");
    for (bool light : {true, false}) {
        SCOPED_TRACE(light);
        theme().set_light(light);
        EXPECT_EQ(frame->property("color").value<QColor>(), QColor(theme().get_popup_background()));
        EXPECT_EQ(border_colour(frame),
                  QColor(theme().get_border_subtle()));
        EXPECT_EQ(text->property("color").value<QColor>(), QColor(theme().get_text_secondary()));
        const QImage shot = p->grabWindow();
        // 200 across and 24 down inside the frame, halfway down its height of 48 and away from the
        // border, so the pixel shows the plain fill.
        const QPoint inside = (QPointF(16 + 200, 16 + 24) * scale()).toPoint();
        EXPECT_TRUE(ui_test::near(shot.pixelColor(inside), QColor(theme().get_popup_background()), 4));
    }
    theme().set_light(true);
    EXPECT_EQ(Zorv::UI::TooltipState::of(p), Zorv::UI::TooltipState::of(host->window()));
    // Without this, two null results would also pass as equal.
    EXPECT_TRUE(Zorv::UI::TooltipState::of(p));
}

TEST_F(Select, TextsFollowTheLanguageAndAssistiveTechnologiesReadTheBox) {
    TinyTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // Kept for the whole test, so the later checks also show that names, values and states are
    // read live from the chooser.
    QAccessibleInterface* box =
        QAccessible::queryAccessibleInterface(part("select_box_accessible"));
    ASSERT_TRUE(box);
    EXPECT_EQ(box->role(), QAccessible::ComboBox);
    SetLanguageID(1);
    Zorv::UI::RetranslateUI();
    EXPECT_EQ(value_text(), "Select a profile");
    EXPECT_EQ(select->property("empty_text").toString(), "No profiles");
    EXPECT_EQ(box->text(QAccessible::Name), "Selected certificate");
    SetLanguageID(0);
    // Language 0 comes second, so the test ends in the language the other tests expect.
    Zorv::UI::RetranslateUI();
    EXPECT_EQ(value_text(), QString::fromUtf8("Выберите профиль"));
    EXPECT_EQ(box->text(QAccessible::Name), QString::fromUtf8("Выбранный сертификат"));
    QCoreApplication::removeTranslator(&translator);

    host->set_profiles(kThree);
    host->set_profile_index(1);
    // With an entry chosen, the value read out is that entry's text, while the name keeps
    // describing the box.
    EXPECT_EQ(box->text(QAccessible::Value), "beta");
    EXPECT_FALSE(box->state().disabled);
    EXPECT_TRUE(box->state().expandable);
    EXPECT_TRUE(box->state().collapsed);
    EXPECT_FALSE(box->state().expanded);
    QAccessibleActionInterface* actions = box->actionInterface();
    ASSERT_TRUE(actions);
    // Its one action is expand.
    EXPECT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::showMenuAction()});
    // Goes through the accessible action instead of a click, so it shows that the popup can be
    // opened without pointer or keyboard.
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    ui_test::SteppedClock::settle();
    EXPECT_TRUE(popup_open());
    EXPECT_TRUE(box->state().expanded);
    EXPECT_FALSE(box->state().collapsed);
    QMetaObject::invokeMethod(select, "close_popup");
    EXPECT_FALSE(box->state().expanded);

    // Disabled while connected: reported so, and expanding it opens nothing.
    host->set_status(4);
    EXPECT_TRUE(box->state().disabled);
    // The action can still be invoked on a disabled box, so the refusal has to come from the
    // chooser itself.
    actions->doAction(QAccessibleActionInterface::showMenuAction());
    ui_test::SteppedClock::settle();
    EXPECT_FALSE(popup_open());
    host->set_status(0);
}

}  // namespace
