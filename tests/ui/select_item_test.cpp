// SelectItem: colours by state in both appearances, the row and button geometry, pointer clicks
// and what assistive technologies see of the row.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QQuickItem>
#include <QSignalSpy>

#include "ui_test_support.h"
#include "views/accessible_item.h"
#include "views/app_globals.h"
#include "views/theme.h"
#include "views/tooltip_state.h"

namespace {

// Mounts a single 300 px wide SelectItem from a QML snippet, changes its properties, and checks
// colours, geometry, signals and its accessible counterpart. Tests set state with `set`, move or
// click the pointer through the ui_test helpers, and read child items found by object name. The
// theme belongs to the application's runtime and is shared by the tests, so TearDown puts it back
// to dark.
Zorv::UI::Theme& theme() {
    return Zorv::UI::Runtime::instance().globals().theme();
}

class SelectItem : public ::testing::Test {
protected:
    void SetUp() override {
        // The doubled backslash passes the escape on to QML, whose parser turns it into the
        // glyph's character.
        el = ui_test::mount(QStringLiteral(
            "SelectItem { objectName: \"row\"; y: 20; width: 300; text: \"Офис — Москва\"; "
            "button_glyph: \"\\ue811\" }"));
        ASSERT_TRUE(el.root);
    }
    void TearDown() override { theme().set_light(false); }

    // Setting a name the item does not declare fails no test by itself: Qt just adds a dynamic
    // property. Spell names as in the QML.
    void set(const char* name, const QVariant& value) {
        el.root->setProperty(name, value);
        ui_test::SteppedClock::settle();
    }
    QQuickItem* text_cell() const { return el.find("select_item_text"); }
    QQuickItem* row_area() const { return el.find("select_item_area"); }
    // The named element exists all the time, but its `item` is null until `button_visible` is set,
    // so tests switch the button on first.
    QQuickItem* button() const {
        return el.find("select_item_button")->property("item").value<QQuickItem*>();
    }
    QQuickItem* button_area() const { return el.find("select_item_button_area"); }
    // The glyph is recognised by its icon font. A child without a font yields the default font and
    // is passed over. The button must be present.
    QQuickItem* glyph() const {
        for (QQuickItem* child : button()->childItems()) {
            if (child->property("font").value<QFont>().family() == "AppIcons") {
                return child;
            }
        }
        return nullptr;
    }
    QColor background() const { return el.root->property("color").value<QColor>(); }
    QColor text_colour() const { return text_cell()->property("text_color").value<QColor>(); }

    ui_test::Mounted el;
};

TEST_F(SelectItem, ColoursByStateInBothAppearances) {
    struct Case {
        bool light, selected, hovered, valid;
        const char* background;
        const char* text;
    };
    const char* none = "transparent";
    // An invalid entry changes the text colour alone: it is the same red in both appearances,
    // while the background still follows selection and hover.
    const Case cases[] = {
        {true, false, false, true, none, "#27252D"},
        {true, false, true, true, "#F3EDFC", "#27252D"},
        {true, true, false, true, "#EEE6FE", "#27252D"},
        {true, true, true, true, "#EEE6FE", "#27252D"},  // selection wins over hover
        {true, true, false, false, "#EEE6FE", "#F03333"},
        {false, false, false, true, none, "#F6F0FF"},
        {false, false, true, true, "#393440", "#F6F0FF"},
        {false, true, true, true, "#4E4957", "#F6F0FF"},
        {false, false, true, false, "#393440", "#F03333"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "light " << c.light << " selected " << c.selected
                                          << " hovered " << c.hovered << " valid " << c.valid);
        theme().set_light(c.light);
        set("selected", c.selected);
        set("valid", c.valid);
        // The row is 40 px high, so y 20 is its middle and y 100 lies 60 px below its bottom edge.
        ui_test::hover(el, el.root, c.hovered ? QPointF(150, 20) : QPointF(150, 100));
        // Confirms that the pointer took effect before the colours are judged.
        EXPECT_EQ(row_area()->property("containsMouse").toBool(), c.hovered);
        EXPECT_EQ(background(), QColor(c.background));
        EXPECT_EQ(text_colour(), QColor(c.text));
    }
}

TEST_F(SelectItem, RemoveButtonIsColouredByItsOwnHoverOnly) {
    set("button_visible", true);
    ASSERT_TRUE(button());
    for (bool light : {true, false}) {
        theme().set_light(light);
        ui_test::hover(el, el.root, QPointF(100, 20));  // the row, not the button
        EXPECT_EQ(button()->property("color").value<QColor>(), QColor(Qt::transparent));
        EXPECT_EQ(glyph()->property("color").value<QColor>(), QColor("#95919D"));

        // Moving onto the button has to end the row's hover as well as start the button's; the row
        // is not selected, so its background must turn transparent.
        ui_test::hover(el, button(), QPointF(20, 20));
        EXPECT_EQ(button()->property("color").value<QColor>(),
                  QColor(light ? "#EEE6FE" : "#3E3948"));
        EXPECT_EQ(glyph()->property("color").value<QColor>(),
                  QColor(light ? "#27252D" : "#F6F0FF"));
        // Over the button the row is not hovered and its text does not scroll.
        EXPECT_FALSE(row_area()->property("containsMouse").toBool());
        EXPECT_EQ(background(), QColor(Qt::transparent));
    }
}

TEST_F(SelectItem, ButtonNarrowsTheTextCellAndTheTouchArea) {
    // Without the button the text is 276 px wide, with 12 px on either side. With it the text is
    // 236 px and ends at 248, while the touch area ends at 256, just where the button starts. The
    // last case repeats the first to show that hiding the button undoes the change.
    struct Case {
        bool button_visible;
        double text_width, touch_width;
    };
    for (const Case& c :
         {Case{false, 300 - 24, 300}, Case{true, 300 - 64, 300 - 44}, Case{false, 300 - 24, 300}}) {
        set("button_visible", c.button_visible);
        EXPECT_EQ(text_cell()->x(), 12);
        EXPECT_EQ(text_cell()->width(), c.text_width);
        EXPECT_EQ(text_cell()->height(), 40);
        EXPECT_EQ(row_area()->width(), c.touch_width);
        EXPECT_EQ(button() != nullptr, c.button_visible);
        if (button()) {
            // The button runs from 256 to 296, leaving 4 px to the row's right edge.
            EXPECT_EQ(button()->mapToItem(el.root, QPointF()), QPointF(300 - 44, 0));
            EXPECT_EQ(button()->size(), QSizeF(40, 40));
        }
    }
    EXPECT_EQ(el.root->height(), 40);
}

TEST_F(SelectItem, ClicksReachTheRightCallback) {
    set("button_visible", true);
    // The signals are declared in QML, so there is no C++ member to point to and they are named by
    // string.
    QSignalSpy clicked(el.root, SIGNAL(clicked()));
    QSignalSpy button_clicked(el.root, SIGNAL(button_clicked()));

    ui_test::click(el, el.root, QPointF(2, 20));  // the row's left padding is part of it
    EXPECT_EQ(clicked.count(), 1);
    ui_test::click(el, button(), QPointF(20, 20));
    // Still one: a click on the button must not count as a click on the row too.
    EXPECT_EQ(clicked.count(), 1);
    EXPECT_EQ(button_clicked.count(), 1);

    // A disabled row still reports pointer clicks; the host decides.
    set("enabled", false);
    ui_test::click(el, el.root, QPointF(150, 20));
    EXPECT_EQ(clicked.count(), 2);
}

TEST_F(SelectItem, PressingTheButtonDismissesTheWindowTooltip) {
    set("button_visible", true);
    Zorv::UI::TooltipState* tooltip = Zorv::UI::TooltipState::of(el.window());
    ASSERT_TRUE(tooltip);
    tooltip->show(QStringLiteral("Подсказка"), 10, 10, 20, false);
    ASSERT_TRUE(tooltip->visible());
    // The tooltip has to go on the press already, and with the right button too, so the checks
    // stand between press and release.
    QTest::mousePress(el.window(), Qt::RightButton, Qt::NoModifier,
                      el.at(button(), QPointF(20, 20)));
    EXPECT_FALSE(tooltip->visible());
    // Hidden is not enough: no tooltip may be waiting to appear either.
    EXPECT_FALSE(tooltip->pending());
    QTest::mouseRelease(el.window(), Qt::RightButton, Qt::NoModifier,
                        el.at(button(), QPointF(20, 20)));
}

TEST_F(SelectItem, AccessibleListItemReportsPositionStateAndGatedAction) {
    // The accessible overlay is created on request only; by default there is none.
    EXPECT_FALSE(el.find("select_item_accessible")->property("item").value<QObject*>());
    set("accessible_item", true);
    set("index", 2);
    set("item_count", 5);
    set("selected", true);
    auto* overlay = el.find("select_item_accessible")->property("item").value<QObject*>();
    ASSERT_TRUE(overlay);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(overlay);
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::ListItem);
    EXPECT_EQ(accessible->text(QAccessible::Name), QStringLiteral("Офис — Москва"));
    // Position and count are not part of Qt's basic interface, so they are read through the
    // application's own one.
    auto* item = dynamic_cast<Zorv::UI::AccessibleItemInterface*>(accessible);
    ASSERT_TRUE(item);
    EXPECT_EQ(item->item_index(), 2);
    EXPECT_EQ(item->item_count(), 5);
    EXPECT_TRUE(accessible->state().selectable);
    EXPECT_TRUE(accessible->state().selected);
    EXPECT_FALSE(accessible->state().disabled);
    // It sits in the window's accessibility tree.
    QAccessibleInterface* parent = accessible->parent();
    ASSERT_TRUE(parent);
    // The index would be -1 if the parent did not list this item among its children.
    EXPECT_GE(parent->indexOfChild(accessible), 0);

    QSignalSpy clicked(el.root, SIGNAL(clicked()));
    QAccessibleActionInterface* actions = accessible->actionInterface();
    ASSERT_TRUE(actions);
    EXPECT_EQ(actions->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 1);

    set("enabled", false);
    EXPECT_TRUE(accessible->state().disabled);
    // Unlike a pointer click, the press action is blocked while the row is disabled, so the count
    // stays at one.
    actions->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(clicked.count(), 1);

    set("accessible_item", false);
    // Turning the property off drops the overlay, so the interface pointers obtained above must
    // not be used past this point.
    EXPECT_FALSE(el.find("select_item_accessible")->property("item").value<QObject*>());
}

TEST_F(SelectItem, EntryTextIsShownLiterally) {
    set("text", QStringLiteral("<b>x</b>"));
    QQuickItem* label = text_cell()->findChild<QQuickItem*>("text_scrolled_label");
    ASSERT_TRUE(label);
    // The format is checked besides the text, because the `text` property would read the same if
    // the markup were rendered.
    EXPECT_EQ(label->property("textFormat").toInt(), 0 /* Text.PlainText */);
    EXPECT_EQ(label->property("text").toString(), QStringLiteral("<b>x</b>"));
}

}  // namespace
