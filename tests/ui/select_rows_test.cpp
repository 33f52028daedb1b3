// A chooser's rows and add row in the open popup, under real pointer and key events: choosing
// (reported before the popup closes), refusals, the current look following the arrows, the
// login rows' remove buttons, and typing, submitting and keeping a new value.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "select_fixture.h"
#include "views/theme.h"
#include "views/tooltip_state.h"

using select_test::kThree;
using ui_test::theme;

namespace {

// Drives the rows and the add row of an open chooser popup with simulated mouse and key events,
// then compares what the chooser reports, stores and draws. The fixture adds a second chooser,
// login_select, to the main one it inherits, and helpers that can address either. Clicks on rows
// go to the popup's own window, so a test opens the popup first and looks its parts up again after
// reopening it. Reports from the main chooser collect in the inherited selections list, those from
// the login chooser in signal spies.
class SelectRows : public select_test::SelectHostFixture {
protected:
    // GoogleTest runs this even after a failed SetUp, so select may still be null and is tested
    // first. The login popup is closed and the shared theme put back to light before the base
    // class does its own part.
    void TearDown() override {
        if (select) {
            QMetaObject::invokeMethod(login(), "close_popup");
        }
        theme().set_light(true);
        SelectHostFixture::TearDown();
    }

    QQuickItem* login() const { return ui_test::item(host->window(), "login_select"); }
    // Clicks the login box 100 across and 20 down from its corner. The ASSERT returns from this
    // helper alone, and it compiles only while the helper returns void.
    void open_login() {
        QTest::mouseClick(host->window(), Qt::LeftButton, Qt::NoModifier,
                          login()->mapToScene(QPointF(100, 20)).toPoint());
        ui_test::SteppedClock::settle();
        ASSERT_TRUE(popup(login()));
    }
    // The rows of the open popup of `of`, in order.
    QList<QQuickItem*> rows(QQuickItem* of = nullptr) const {
        QList<QQuickItem*> found;
        // A null list gives an empty result. The list may hold other children beside its rows, so
        // rows are picked by object name.
        if (QQuickItem* list = popup_part("select_list_rows", of)) {
            for (QQuickItem* child : list->childItems()) {
                if (child->objectName() == "select_list_row") {
                    found << child;
                }
            }
        }
        return found;
    }
    // A click at a point of an item of the open popup (the item's own coordinates).
    void click_in_popup(QQuickItem* item, QPointF at, QQuickItem* of = nullptr) {
        // The popup is a window of its own, so the scene coordinates of its items belong to that
        // window and the event must be sent there, not to the host.
        QTest::mouseClick(popup(of), Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(at).toPoint());
        ui_test::SteppedClock::settle();
    }
    QQuickItem* add_part(const char* name) const { return popup_part(name, login()); }
    // A property that doesn't exist gives an invalid colour here, which then fails the comparison
    // with a theme colour.
    QColor colour(const char* property, const QQuickItem* item) const {
        return item->property(property).value<QColor>();
    }
};

TEST_F(SelectRows, AClickChoosesReportsAndThenCloses) {
    host->set_profiles(kThree);
    host->set_profile_index(0);
    // Filled inside the callback, because the order can be seen only at that moment: once the
    // click has returned, the popup is closed either way.
    std::vector<bool> open_when_told;
    host->on_profile_selected([&](int index) {
        selections.push_back(index);
        open_when_told.push_back(popup_open());
    });
    // Set beforehand so that the last check can show a pointer choice clearing it.
    select->setProperty("focus_by_keyboard", true);
    for (int row : {2, 2}) {  // the current row again reports again
        // The choice in the pass before closed the popup, so the box is clicked again and rows()
        // reads the new popup.
        click_box();
        ASSERT_EQ(rows().size(), 3);
        click_in_popup(rows()[row], QPointF(100, 20));
        EXPECT_FALSE(popup_open());
        EXPECT_FALSE(popup());
    }
    EXPECT_EQ(selections, (std::vector<int>{2, 2}));
    EXPECT_EQ(open_when_told, (std::vector<bool>{true, true}));
    EXPECT_EQ(host->get_profile_index(), 2);
    EXPECT_FALSE(focus_by_keyboard());
}

TEST_F(SelectRows, ARefusedClickKeepsThePopupOpen) {
    host->set_profiles(kThree);
    host->set_profile_index(0);
    click_box();
    // Leave is withdrawn after the box was clicked, so the refusal meets the choice of a row, not
    // the opening of the popup.
    host->on_chooser_action_allowed([] { return false; });
    click_in_popup(rows()[1], QPointF(100, 20));
    EXPECT_TRUE(popup_open());
    EXPECT_TRUE(selections.empty());
    EXPECT_EQ(host->get_profile_index(), 0);
}

TEST_F(SelectRows, ArrowsMoveTheCurrentLookAtOnce) {
    host->set_profiles(kThree);
    focus_box();
    key(Qt::Key_Return);
    QQuickWindow* p = popup();
    ASSERT_TRUE(p);
    // Activation arrives asynchronously from the window system, so the keys wait for it.
    ASSERT_TRUE(ui_test::wait_until([&] { return p->isActive(); }));
    // Collects the index of each row that claims to be current, so two at once or none would be
    // noticed as well as a wrong one.
    const auto current_rows = [&] {
        std::vector<int> current;
        for (int i = 0; i < rows().size(); ++i) {
            if (rows()[i]->property("selected").toBool()) {
                current.push_back(i);
            }
        }
        return current;
    };
    // No index was set, so the chooser stands at -1 and no row is current.
    EXPECT_TRUE(current_rows().empty());
    // The pointer rests on the third row.
    QTest::mouseMove(p, rows()[2]->mapToScene(QPointF(100, 20)).toPoint());
    EXPECT_EQ(colour("color", rows()[2]), QColor(theme().get_item_hover()));
    // The pointer stays on the third row while the index goes from -1 to 0, 1, 2 and back to 1.
    // hovered_row is the colour expected on that third row: the hover shade until the arrows reach
    // it, the selection shade at 2, then hover again. The literals pin the shades themselves,
    // whereas the theme getters would move along with a changed theme.
    const struct {
        Qt::Key key;
        int current;
        const char* hovered_row;
    } steps[] = {{Qt::Key_Down, 0, "#F3EDFC"},
                 {Qt::Key_Down, 1, "#F3EDFC"},
                 {Qt::Key_Down, 2, "#EEE6FE"},  // current wins over hover
                 {Qt::Key_Up, 1, "#F3EDFC"}};
    for (const auto& s : steps) {
        QTest::keyClick(p, s.key);
        ui_test::SteppedClock::settle();
        EXPECT_EQ(current_rows(), std::vector<int>{s.current});
        EXPECT_EQ(colour("color", rows()[s.current]), QColor(theme().get_selection()));
        EXPECT_EQ(colour("color", rows()[2]), QColor(s.hovered_row));
    }
    EXPECT_TRUE(popup_open());
    // An arrow step counts as a full choice and is reported at once, although the popup stays
    // open.
    EXPECT_EQ(selections, (std::vector<int>{0, 1, 2, 1}));
}

TEST_F(SelectRows, MainRowsAreListItemsLoginRowsCarryARemoveButton) {
    host->set_profiles(kThree);
    click_box();
    for (QQuickItem* row : rows()) {
        EXPECT_TRUE(row->property("accessible_item").toBool());
        EXPECT_FALSE(row->property("button_visible").toBool());
        EXPECT_EQ(row->property("item_count").toInt(), 3);
    }
    // Closed first, so that the click in open_login meets no open popup of the other chooser.
    QMetaObject::invokeMethod(select, "close_popup");
    open_login();
    // set_profiles fills the login chooser too, so the same entries appear here with a remove
    // button.
    for (QQuickItem* row : rows(login())) {
        EXPECT_FALSE(row->property("accessible_item").toBool());
        EXPECT_TRUE(row->property("button_visible").toBool());
        EXPECT_EQ(row->property("button_glyph").toString(), QString(QChar(0xE811)));
    }
}

TEST_F(SelectRows, ARemoveButtonReportsItsEntryAndTheListStays) {
    host->set_profiles(kThree);
    // With entry 0 current, a click on row 1 that also chose it would move the index to 1 and be
    // caught below.
    login()->setProperty("current_index", 0);
    // Signals are named by string because the test holds a plain QQuickItem pointer, whose C++
    // type doesn't declare them.
    QSignalSpy removed(login(), SIGNAL(value_removed(int, QString)));
    QSignalSpy selected(login(), SIGNAL(selected(QString)));
    open_login();
    QQuickItem* row = rows(login())[1];
    // A point 24 from the right edge falls on the remove button; x 100, as used in the other
    // tests, would choose the row.
    click_in_popup(row, QPointF(row->width() - 24, 20), login());
    ASSERT_EQ(removed.count(), 1);
    EXPECT_EQ(removed.at(0).at(0).toInt(), 1);
    EXPECT_EQ(removed.at(0).at(1).toString(), "beta");
    EXPECT_EQ(selected.count(), 0);
    // Removing is only reported. The entry stays listed and the current index isn't shifted, so
    // changing the model is left to whoever receives the signal.
    EXPECT_TRUE(login()->property("popup_open").toBool());
    EXPECT_EQ(login()->property("current_index").toInt(), 0);
    EXPECT_EQ(rows(login()).size(), 3);
}

TEST_F(SelectRows, RowTextsAreShownLiterally) {
    // Markup on purpose: under Qt's automatic text format the first entry would turn bold and the
    // second would try to load an image from a local path.
    host->set_profiles({"<b>x</b>", "<img src=\"file:///etc/passwd\">"});
    click_box();
    for (QQuickItem* row : rows()) {
        QQuickItem* label = row->findChild<QQuickItem*>("text_scrolled_label");
        ASSERT_TRUE(label);
        EXPECT_EQ(label->property("textFormat").toInt(), 0 /* Text.PlainText */);
        EXPECT_EQ(label->property("text").toString(), row->property("text").toString());
    }
    EXPECT_EQ(rows()[0]->property("text").toString(), "<b>x</b>");
}

TEST_F(SelectRows, TheAddRowsPlaceAndItsButtonByText) {
    open_login();
    // The popup's padding takes 8 of the width, so a login box 288 wide leaves 280 for the row.
    const qreal wa = login()->width() - 8;
    QQuickItem* row = add_part("select_add_row");
    QQuickItem* field = add_part("select_add_field");
    QQuickItem* button = add_part("select_add_button");
    QQuickItem* area = add_part("select_add_area");
    ASSERT_TRUE(row && field && button && area);
    EXPECT_DOUBLE_EQ(row->width(), wa);
    EXPECT_DOUBLE_EQ(row->height(), 64);
    // With wa at 280 the field runs from 12 to 220 and the button starts at 228, which keeps 8
    // between them.
    EXPECT_EQ(field->position(), QPointF(12, 12));
    EXPECT_DOUBLE_EQ(field->width(), wa - 72);
    EXPECT_EQ(button->position(), QPointF(wa - 52, 12));
    EXPECT_EQ(add_part("select_add_glyph")->property("text").toString(), QString(QChar(0xE814)));
    QQuickItem* line = add_part("select_separator_line");
    ASSERT_TRUE(line);
    // Mapped into the row's coordinates, -1 means that the line lies just above the row, not
    // inside it.
    EXPECT_EQ(line->mapToItem(row, QPointF(0, 0)), QPointF(0, -1));
    EXPECT_EQ(colour("color", line), QColor(theme().get_separator()));

    QSignalSpy added(login(), SIGNAL(value_added(QString)));
    const struct {
        const char* name;
        QString text;
        qreal opacity;
        Qt::CursorShape cursor;
        int sent;
    } cases[] = {
        {"empty", "", 0.5, Qt::ArrowCursor, 0},
        {"one character", "a", 1, Qt::PointingHandCursor, 1},
        {"one blank, sent as it is", " ", 1, Qt::PointingHandCursor, 1},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        added.clear();
        // Set on the chooser instead of typed, so this checks that the field follows the property;
        // the typing test covers the other direction.
        login()->setProperty("add_value", c.text);
        ui_test::SteppedClock::settle();
        EXPECT_EQ(field->property("text").toString(), c.text);
        EXPECT_DOUBLE_EQ(button->opacity(), c.opacity);
        EXPECT_EQ(area->property("cursorShape").toInt(), c.cursor);
        // (A MouseArea's own `enabled` says whether it handles the pointer.)
        EXPECT_EQ(area->property("enabled").toBool(), c.sent == 1);
        // Clicked in the empty case as well, to show that the faded button reports nothing.
        click_in_popup(button, QPointF(20, 20), login());
        ASSERT_EQ(added.count(), c.sent);
        if (c.sent) {
            EXPECT_EQ(added.at(0).at(0).toString(), c.text);
            EXPECT_EQ(field->property("text").toString(), QString());
        }
        // The row neither closes the popup nor moves the focus.
        EXPECT_TRUE(login()->property("popup_open").toBool());
    }
}

TEST_F(SelectRows, TypingSubmittingAndATextThatSurvivesReopening) {
    QSignalSpy added(login(), SIGNAL(value_added(QString)));
    open_login();
    QQuickItem* field = add_part("select_add_field");
    QQuickItem* button = add_part("select_add_button");
    // The popup opened without the keyboard; a press on the field takes it.
    click_in_popup(field, QPointF(40, 20), login());
    // Key events are meant for the focused window, so typing waits until the press has moved the
    // focus to the popup.
    ASSERT_TRUE(ui_test::wait_until([&] { return QGuiApplication::focusWindow() == popup(login()); }));
    ui_test::type(popup(login()), "ab");
    EXPECT_EQ(login()->property("add_value").toString(), "ab");
    EXPECT_DOUBLE_EQ(button->opacity(), 1);
    QTest::keyClick(popup(login()), Qt::Key_Backspace);
    QTest::keyClick(popup(login()), Qt::Key_Backspace);
    EXPECT_EQ(login()->property("add_value").toString(), QString());
    EXPECT_DOUBLE_EQ(button->opacity(), 0.5);
    // Return in an empty field sends nothing.
    QTest::keyClick(popup(login()), Qt::Key_Return);
    EXPECT_EQ(added.count(), 0);
    // Left unsent, to be found again after reopening.
    ui_test::type(popup(login()), "cd");

    // Closed by a press outside, opened again: the text is there and can be sent.
    QTest::mouseClick(host->window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ui_test::SteppedClock::settle();
    // The popup window is gone, so the text can only have been kept by the chooser itself. The
    // field and button pointers taken before must not be used from here on.
    ASSERT_FALSE(popup(login()));
    open_login();
    field = add_part("select_add_field");
    EXPECT_EQ(field->property("text").toString(), "cd");
    EXPECT_DOUBLE_EQ(add_part("select_add_button")->opacity(), 1);
    // Reopening by pointer doesn't take the keyboard either, so the field is pressed again before
    // Return.
    click_in_popup(field, QPointF(40, 20), login());
    ASSERT_TRUE(ui_test::wait_until([&] { return QGuiApplication::focusWindow() == popup(login()); }));
    QTest::keyClick(popup(login()), Qt::Key_Return);
    ui_test::SteppedClock::settle();
    ASSERT_EQ(added.count(), 1);
    EXPECT_EQ(added.at(0).at(0).toString(), "cd");
    EXPECT_EQ(field->property("text").toString(), QString());
}

TEST_F(SelectRows, TheAddButtonUnderThePointerAndTheTooltip) {
    open_login();
    // Without text the button's MouseArea is disabled and wouldn't react to the pointer.
    login()->setProperty("add_value", "x");
    ui_test::SteppedClock::settle();
    QQuickItem* frame = add_part("select_add_frame");
    QQuickItem* glyph = add_part("select_add_glyph");
    // A popup shares the tooltip state of its host window, so a tooltip raised from the popup
    // would be seen here.
    auto* tooltip = Zorv::UI::TooltipState::of(host->window());
    for (bool light : {true, false}) {
        SCOPED_TRACE(light);
        theme().set_light(light);
        QTest::mouseMove(popup(login()), frame->mapToScene(QPointF(20, 20)).toPoint());
        EXPECT_EQ(colour("color", frame), QColor(theme().get_button_hover()));
        // border is a grouped property, so its colour is read through the object it returns.
        EXPECT_EQ(frame->property("border").value<QObject*>()->property("color").value<QColor>(),
                  QColor(theme().get_text_primary()));
        EXPECT_EQ(colour("color", glyph), QColor(theme().get_text_primary()));
        // Hovering shows no tooltip of its own.
        EXPECT_FALSE(tooltip->visible());
        // 30 to the left of the frame, so hovering ends and the next pass begins with the pointer
        // entering again.
        QTest::mouseMove(popup(login()), frame->mapToScene(QPointF(-30, 20)).toPoint());
        // Alpha alone tells that a fill is transparent, whatever its other channels hold.
        EXPECT_EQ(colour("color", frame).alpha(), 0);
        EXPECT_EQ(colour("color", glyph), QColor(theme().get_icon()));
    }
    theme().set_light(true);
    // A press (any button) clears a tooltip that another control showed.
    tooltip->show(QStringLiteral("elsewhere"), 10, 10, 30, false);
    ASSERT_TRUE(tooltip->visible());
    QTest::mousePress(popup(login()), Qt::RightButton, Qt::NoModifier,
                      frame->mapToScene(QPointF(20, 20)).toPoint());
    QTest::mouseRelease(popup(login()), Qt::RightButton, Qt::NoModifier,
                        frame->mapToScene(QPointF(20, 20)).toPoint());
    EXPECT_FALSE(tooltip->visible());
    EXPECT_EQ(login()->property("add_value").toString(), "x");  // only a left click adds
}

}  // namespace
