// LineEdit: the cursor stays in view, the border shows focus and errors, and `edited` reports
// every change made through the field (the accessibility set-value action included) but never
// one made by the host.
#include <gtest/gtest.h>

#include <functional>

#include <QAccessible>
#include <QQuickItem>
#include <QSignalSpy>

#include "ui_test_support.h"
#include "views/app_globals.h"
#include "views/theme.h"

using ui_test::theme;

namespace {

class LineEdit : public ::testing::Test {
protected:
    void SetUp() override {
        el = ui_test::mount(
            QStringLiteral("LineEdit { objectName: \"field\"; x: 20; y: 20; width: 150 }"));
        ASSERT_TRUE(el.root);
        input = el.find("line_edit_input");
        ASSERT_TRUE(input);
    }
    void TearDown() override { theme().set_light(false); }

    void focus() {
        ui_test::click(el, el.root, QPointF(20, 20));
        ASSERT_TRUE(input->hasActiveFocus());
    }
    // The cursor's left edge inside the clip (0 at the clip's left edge).
    double cursor_in_view() const {
        return input->x() + input->property("cursorRectangle").toRectF().x();
    }
    double inner_width() const { return el.root->property("inner_width").toDouble(); }
    QAccessibleInterface* field_accessible() const {
        return QAccessible::queryAccessibleInterface(el.find("line_edit_accessible"));
    }

    ui_test::Mounted el;
    QQuickItem* input = nullptr;
};

TEST_F(LineEdit, TypingPastTheEdgeKeepsTheCursorOnePixelInside) {
    focus();
    EXPECT_EQ(inner_width(), 150 - 24);
    EXPECT_EQ(input->property("cursorRectangle").toRectF().width(), 1);
    ui_test::type(el.window(), QStringLiteral("abc"));
    EXPECT_EQ(input->x(), 0);  // a short text never moves

    ui_test::type(el.window(), QStringLiteral("vpn-gateway-12.office.example"));
    ASSERT_GT(el.root->property("text_width").toDouble(), inner_width());
    EXPECT_LT(input->x(), 0);
    EXPECT_DOUBLE_EQ(cursor_in_view(), inner_width() - 1);

    QTest::keyClick(el.window(), Qt::Key_Home);
    EXPECT_EQ(input->x(), 0);
    EXPECT_DOUBLE_EQ(cursor_in_view(), 0);

    // Deleting until the text fits brings it back to x 0 whatever the kept shift.
    QTest::keyClick(el.window(), Qt::Key_End);
    EXPECT_LT(input->x(), 0);
    for (int i = 0; i < 29; ++i) {
        QTest::keyClick(el.window(), Qt::Key_Backspace);
    }
    EXPECT_EQ(el.root->property("text").toString(), QStringLiteral("abc"));
    EXPECT_EQ(input->x(), 0);
}

TEST_F(LineEdit, EditedFiresForUserEditsOnly) {
    QSignalSpy edited(el.root, SIGNAL(edited(QString)));
    QSignalSpy accepted(el.root, SIGNAL(accepted()));

    el.root->setProperty("text", QStringLiteral("host"));
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("host"));
    EXPECT_EQ(edited.count(), 0);

    focus();
    QTest::keyClick(el.window(), Qt::Key_End);
    ui_test::type(el.window(), QStringLiteral("s"));
    ASSERT_EQ(edited.count(), 1);
    EXPECT_EQ(edited.at(0).at(0).toString(), QStringLiteral("hosts"));
    EXPECT_EQ(el.root->property("text").toString(), QStringLiteral("hosts"));

    QTest::keyClick(el.window(), Qt::Key_Return);
    EXPECT_EQ(accepted.count(), 1);
    EXPECT_EQ(edited.count(), 1);
}

TEST_F(LineEdit, AccessibleSetValueReplacesTheTextAndFiresEditedOnce) {
    QSignalSpy edited(el.root, SIGNAL(edited(QString)));
    QAccessibleInterface* accessible = field_accessible();
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    for (const QString& value : {QStringLiteral("10.0.0.1"), QString()}) {
        edited.clear();
        accessible->setText(QAccessible::Value, value);
        EXPECT_EQ(el.root->property("text").toString(), value);
        EXPECT_EQ(input->property("text").toString(), value);
        ASSERT_EQ(edited.count(), 1) << value.toStdString();
        EXPECT_EQ(edited.at(0).at(0).toString(), value);
        EXPECT_EQ(accessible->text(QAccessible::Value), value);
    }
    // The host's later writes still reach the text input.
    el.root->setProperty("text", QStringLiteral("host"));
    EXPECT_EQ(input->property("text").toString(), QStringLiteral("host"));
    EXPECT_EQ(accessible->text(QAccessible::Value), QStringLiteral("host"));
    EXPECT_EQ(edited.count(), 1);
}

// One editable text element with no name, not read-only, enabled as the field is; a disabled
// field refuses the set-value action. The text input itself is not reported a second time.
TEST_F(LineEdit, AccessibleStateFollowsEnabled) {
    QAccessibleInterface* accessible = field_accessible();
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString());
    EXPECT_TRUE(accessible->state().editable);
    EXPECT_FALSE(accessible->state().readOnly);
    EXPECT_FALSE(accessible->state().disabled);

    QSignalSpy edited(el.root, SIGNAL(edited(QString)));
    el.root->setProperty("text", QStringLiteral("fixed"));
    el.root->setEnabled(false);
    EXPECT_TRUE(accessible->state().disabled);
    accessible->setText(QAccessible::Value, QStringLiteral("other"));
    EXPECT_EQ(el.root->property("text").toString(), QStringLiteral("fixed"));
    EXPECT_EQ(edited.count(), 0);
    el.root->setEnabled(true);
    EXPECT_FALSE(accessible->state().disabled);

    int editable_texts = 0;
    std::function<void(QAccessibleInterface*)> walk = [&](QAccessibleInterface* node) {
        editable_texts += node->role() == QAccessible::EditableText;
        for (int i = 0; i < node->childCount(); ++i) {
            if (QAccessibleInterface* child = node->child(i)) {
                walk(child);
            }
        }
    };
    walk(QAccessible::queryAccessibleInterface(el.window()));
    EXPECT_EQ(editable_texts, 1);
}

TEST_F(LineEdit, BorderShowsErrorOverFocusInBothAppearances) {
    struct Case {
        bool light, valid, focused;
        const char* border;
    };
    const Case cases[] = {
        {true, true, false, "#ACA7BB"},  {true, true, true, "#8B48FF"},
        {true, false, true, "#D52630"},  {true, false, false, "#D52630"},
        {false, true, false, "#686473"}, {false, true, true, "#8B48FF"},
        {false, false, true, "#FF5454"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message()
                     << "light " << c.light << " valid " << c.valid << " focus " << c.focused);
        theme().set_light(c.light);
        el.root->setProperty("valid", c.valid);
        if (c.focused) {
            input->forceActiveFocus();
        } else {
            input->setFocus(false);
        }
        EXPECT_EQ(el.root->property("border").value<QObject*>()->property("color").value<QColor>(),
                  QColor(c.border));
        EXPECT_EQ(input->property("color").value<QColor>(), theme().get_text_primary());
    }
}

TEST_F(LineEdit, DisabledFieldTakesNoInputButKeepsItsText) {
    el.root->setProperty("text", QStringLiteral("fixed"));
    el.root->setEnabled(false);
    ui_test::click(el, el.root, QPointF(20, 20));
    ui_test::type(el.window(), QStringLiteral("x"));
    EXPECT_FALSE(input->hasActiveFocus());
    EXPECT_EQ(el.root->property("text").toString(), QStringLiteral("fixed"));
    EXPECT_EQ(field_accessible()->text(QAccessible::Value), QStringLiteral("fixed"));
}

TEST_F(LineEdit, NarrowFieldKeepsOnePixelInside) {
    el.root->setWidth(10);
    EXPECT_EQ(inner_width(), 1);
    EXPECT_EQ(input->parentItem()->width(), 1);
    EXPECT_TRUE(input->parentItem()->clip());
}

}  // namespace
