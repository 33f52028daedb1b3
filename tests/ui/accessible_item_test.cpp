// AccessibleItem: what a text input, a button and a combo box offer assistive technologies — a
// text input is read through the text interface and set through the editable-text interface, with
// no action; a button has the press action and no text; a combo box the expand action.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QSignalSpy>

#include "ui_test_support.h"
#include "views/accessible_item.h"

namespace {

using Zorv::UI::AccessibleItem;

QAccessibleInterface* accessible(AccessibleItem& item) {
    return QAccessible::queryAccessibleInterface(&item);
}

TEST(AccessibleItem, TextInputIsReadThroughTheTextInterfaceAndHasNoAction) {
    AccessibleItem item;
    item.set_role(QAccessible::EditableText);
    item.set_value(QStringLiteral("••••12"));
    QAccessibleInterface* a = accessible(item);
    ASSERT_TRUE(a);
    QAccessibleTextInterface* text = a->textInterface();
    ASSERT_TRUE(text);
    EXPECT_EQ(text->characterCount(), 6);
    EXPECT_EQ(text->text(0, -1), QStringLiteral("••••12"));
    EXPECT_EQ(text->text(4, 6), QStringLiteral("12"));
    EXPECT_EQ(text->text(5, 99), QStringLiteral("2"));
    EXPECT_EQ(text->cursorPosition(), 6);
    EXPECT_EQ(text->selectionCount(), 0);
    ASSERT_TRUE(a->actionInterface());
    EXPECT_TRUE(a->actionInterface()->actionNames().isEmpty());
    QSignalSpy activated(&item, &AccessibleItem::activated);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(activated.count(), 0);
}

TEST(AccessibleItem, EditsThroughTheEditableTextInterfaceAskForTheWholeNewText) {
    struct Case {
        const char* what;
        int start, end;
        const char* text;
        const char* asked;
    };
    const Case cases[] = {
        {"set text contents: the whole text replaced", 0, 3, "246810", "246810"},
        {"insert at the end", 3, 3, "4", "1234"},
        {"delete the middle", 1, 2, "", "13"},
        {"a range past the end is clipped", 2, 99, "9", "129"},
        {"cleared", 0, 3, "", ""},
    };
    for (const Case& c : cases) {
        AccessibleItem item;
        item.set_role(QAccessible::EditableText);
        item.set_value(QStringLiteral("123"));
        QSignalSpy asked(&item, &AccessibleItem::value_set);
        QAccessibleEditableTextInterface* edit = accessible(item)->editableTextInterface();
        ASSERT_TRUE(edit) << c.what;
        edit->replaceText(c.start, c.end, QString::fromUtf8(c.text));
        ASSERT_EQ(asked.count(), 1) << c.what;
        EXPECT_EQ(asked.at(0).at(0).toString(), QString::fromUtf8(c.asked)) << c.what;
        // The element reports what the markup sets, not what was asked.
        EXPECT_EQ(item.value(), QStringLiteral("123")) << c.what;
    }
}

TEST(AccessibleItem, ButtonHasThePressActionAndNoText) {
    AccessibleItem item;
    item.set_role(QAccessible::Button);
    item.set_name(QStringLiteral("Настройки"));
    QAccessibleInterface* a = accessible(item);
    EXPECT_FALSE(a->textInterface());
    EXPECT_FALSE(a->editableTextInterface());
    EXPECT_EQ(a->actionInterface()->actionNames(), QStringList{QAccessibleActionInterface::pressAction()});
    QSignalSpy activated(&item, &AccessibleItem::activated);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(activated.count(), 1);
    item.set_active(false);
    a->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(activated.count(), 1);
}

// A combo box's one action opens its list: expand (Qt's show-menu), not press.
TEST(AccessibleItem, ComboBoxHasTheExpandActionOnly) {
    AccessibleItem item;
    item.set_role(QAccessible::ComboBox);
    item.set_name(QString::fromUtf8("Выбранный сертификат"));
    item.set_expandable(true);
    QAccessibleInterface* a = accessible(item);
    QAccessibleActionInterface* action = a->actionInterface();
    ASSERT_TRUE(action);
    EXPECT_EQ(action->actionNames(), QStringList{QAccessibleActionInterface::showMenuAction()});
    EXPECT_FALSE(a->textInterface());
    QSignalSpy activated(&item, &AccessibleItem::activated);
    action->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(activated.count(), 0);
    action->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_EQ(activated.count(), 1);
    item.set_active(false);
    action->doAction(QAccessibleActionInterface::showMenuAction());
    EXPECT_EQ(activated.count(), 1);
    EXPECT_TRUE(a->state().expandable);
    EXPECT_TRUE(a->state().collapsed);
    item.set_expanded(true);
    EXPECT_TRUE(a->state().expanded);
    EXPECT_FALSE(a->state().collapsed);
}

// A text input's own input is hidden from assistive technologies; the element speaks for it:
// focusable, focused while the input has the focus, with the focus event when it arrives.
TEST(AccessibleItem, ReportsTheFocusOfItsFocusItem) {
    ui_test::Mounted el = ui_test::mount(QStringLiteral(
        "Item { width: 200; height: 80; "
        "TextInput { id: field; objectName: \"field\"; width: 200; height: 40; Accessible.ignored: true } "
        "Item { objectName: \"other\"; y: 40; width: 10; height: 10; activeFocusOnTab: true } "
        "AccessibleItem { objectName: \"speaker\"; width: 200; height: 40; role: Accessible.EditableText; "
        "focus_item: field; Accessible.role: Accessible.EditableText } }"));
    ASSERT_TRUE(el.root);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(el.find("speaker"));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->state().focusable);
    EXPECT_FALSE(a->state().focused);

    el.find("field")->forceActiveFocus();
    EXPECT_TRUE(ui_test::wait_until([&] { return a->state().focused; }));
    el.find("other")->forceActiveFocus();
    EXPECT_TRUE(ui_test::wait_until([&] { return !a->state().focused; }));

    AccessibleItem plain;
    plain.set_role(QAccessible::Button);
    EXPECT_FALSE(QAccessible::queryAccessibleInterface(&plain)->state().focusable);
}

// A button's zero-wide key element: the button is focusable only while that element can take the
// focus (a title-bar button under an overlay cannot).
TEST(AccessibleItem, IsFocusableOnlyWhileItsFocusItemIsEnabled) {
    ui_test::Mounted el = ui_test::mount(QStringLiteral(
        "Item { width: 200; height: 80; property bool usable: true; "
        "Item { id: keys; objectName: \"keys\"; width: 0; height: 40; enabled: parent.usable; "
        "activeFocusOnTab: true } "
        "AccessibleItem { objectName: \"button\"; width: 46; height: 32; role: Accessible.Button; "
        "name: \"Закрыть\"; focus_item: keys; Accessible.role: Accessible.Button } }"));
    ASSERT_TRUE(el.root);
    QAccessibleInterface* a = QAccessible::queryAccessibleInterface(el.find("button"));
    ASSERT_TRUE(a);
    EXPECT_TRUE(a->state().focusable);
    el.find("keys")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(ui_test::wait_until([&] { return a->state().focused; }));
    el.root->setProperty("usable", false);
    EXPECT_FALSE(a->state().focusable);
    EXPECT_FALSE(a->state().focused);
    el.root->setProperty("usable", true);
    EXPECT_TRUE(a->state().focusable);
}

}  // namespace
