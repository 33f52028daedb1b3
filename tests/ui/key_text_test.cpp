// The key adapter from Qt key events to the markup's key texts, and DialogKeyboard on top of it.
#include <gtest/gtest.h>

#include <QQuickItem>
#include <QTest>

#include "ui_test_support.h"
#include "views/gallery_window.h"
#include "views/key_text.h"

using Zorv::UI::key_text;

namespace {

struct KeyCase {
    int key;
    Qt::KeyboardModifiers modifiers;
    QString text;       // what Qt puts into the event
    char16_t expected;  // 0: an empty key text
};

TEST(KeyText, SpecialKeysAsTheMarkupSpellsThem) {
    const KeyCase cases[] = {
        {Qt::Key_Tab, Qt::NoModifier, "\t", 0x0009},
        {Qt::Key_Backtab, Qt::ShiftModifier, "", 0x0019},
        {Qt::Key_Tab, Qt::ShiftModifier, "\t", 0x0019},
        {Qt::Key_Return, Qt::NoModifier, "\r", 0x000A},
        {Qt::Key_Enter, Qt::KeypadModifier, "\r", 0x000A},
        {Qt::Key_Return, Qt::ControlModifier | Qt::ShiftModifier, "", 0x000A},
        {Qt::Key_Escape, Qt::NoModifier, "\x1b", 0x001B},
        {Qt::Key_Backspace, Qt::NoModifier, "\b", 0x0008},
        {Qt::Key_Delete, Qt::NoModifier, "\x7f", 0x007F},
        {Qt::Key_Space, Qt::NoModifier, " ", 0x0020},
        {Qt::Key_Space, Qt::ControlModifier, "", 0x0020},
        {Qt::Key_Up, Qt::NoModifier, "", 0xF700},
        {Qt::Key_Down, Qt::NoModifier, "", 0xF701},
        {Qt::Key_Left, Qt::NoModifier, "", 0xF702},
        {Qt::Key_Right, Qt::ShiftModifier, "", 0xF703},
        {Qt::Key_F1, Qt::NoModifier, "", 0xF704},
        {Qt::Key_F12, Qt::NoModifier, "", 0xF70F},
        {Qt::Key_Insert, Qt::NoModifier, "", 0xF727},
        {Qt::Key_Home, Qt::NoModifier, "", 0xF729},
        {Qt::Key_End, Qt::NoModifier, "", 0xF72B},
        {Qt::Key_PageUp, Qt::NoModifier, "", 0xF72C},
        {Qt::Key_PageDown, Qt::NoModifier, "", 0xF72D},
        {Qt::Key_Menu, Qt::NoModifier, "", 0xF735},
        {Qt::Key_Shift, Qt::ShiftModifier, "", 0x0010},
        {Qt::Key_Control, Qt::ControlModifier, "", 0x0011},
        {Qt::Key_Alt, Qt::AltModifier, "", 0x0012},
        {Qt::Key_AltGr, Qt::GroupSwitchModifier, "", 0x0013},
        {Qt::Key_CapsLock, Qt::NoModifier, "", 0x0014},
        {Qt::Key_Meta, Qt::MetaModifier, "", 0x0017},
        {Qt::Key_Super_L, Qt::MetaModifier, "", 0x0017},
        {Qt::Key_Super_R, Qt::MetaModifier, "", 0x0018},
        {Qt::Key_unknown, Qt::NoModifier, "", 0},
    };
    for (const KeyCase& c : cases) {
        const QString expected = c.expected ? QString(QChar(c.expected)) : QString();
        EXPECT_EQ(key_text(c.key, c.modifiers, c.text), expected)
            << "key 0x" << std::hex << c.key << " modifiers 0x" << int(c.modifiers);
    }
}

TEST(KeyText, PrintableKeysAreTheirCharacter) {
    EXPECT_EQ(key_text(Qt::Key_A, Qt::NoModifier, "a"), "a");
    EXPECT_EQ(key_text(Qt::Key_A, Qt::ShiftModifier, "A"), "A");
    EXPECT_EQ(key_text(0x0416, Qt::NoModifier, "ж"), "ж");
    EXPECT_EQ(key_text(Qt::Key_5, Qt::KeypadModifier, "5"), "5");
    // Control turns the text into a control code; the key's own character stands in.
    EXPECT_EQ(key_text(Qt::Key_C, Qt::ControlModifier, "\x03"), "c");
    EXPECT_EQ(key_text(Qt::Key_C, Qt::ControlModifier | Qt::ShiftModifier, ""), "C");
}

class DialogKeys : public ::testing::Test {
protected:
    void SetUp() override {
        ui->on_dialog_activated([this] { fired += "activate "; });
        ui->on_dialog_escaped([this] { fired += "escape "; });
        ui->on_dialog_tabbed([this] { fired += "tab "; });
        ui->on_unhandled_key([this](const QString& key) {
            // The modifier keys of a chord reach the enclosing elements on their own.
            const bool modifier_key =
                key.size() == 1 && key[0] >= QChar(0x10) && key[0] <= QChar(0x18);
            if (!modifier_key) {
                fired += "passed:" + key.toStdString() + " ";
            }
        });
        ui->show();
        ASSERT_TRUE(QTest::qWaitForWindowActive(ui->window()));
        keys = ui_test::item(ui->window(), "dialog_keys");
        ASSERT_TRUE(keys && keys->hasActiveFocus());
    }

    std::string press(Qt::Key key, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        fired.clear();
        QTest::keyClick(ui->window(), key, modifiers);
        return fired;
    }

    std::shared_ptr<GalleryWindow> ui = GalleryWindow::create();
    QQuickItem* keys = nullptr;
    std::string fired;
};

TEST_F(DialogKeys, DialogKeysBecomeCallbacks) {
    EXPECT_EQ(press(Qt::Key_Return), "activate ");
    EXPECT_EQ(press(Qt::Key_Enter, Qt::KeypadModifier), "activate ");
    EXPECT_EQ(press(Qt::Key_Space), "activate ");
    EXPECT_EQ(press(Qt::Key_Escape), "escape ");
    EXPECT_EQ(press(Qt::Key_Tab), "tab ");
    EXPECT_EQ(press(Qt::Key_Backtab, Qt::ShiftModifier), "tab ");
    // Handled keys keep the focus where it is: Tab does not move it on.
    EXPECT_TRUE(keys->hasActiveFocus());
}

TEST_F(DialogKeys, ModifiersAreNotLookedAt) {
    EXPECT_EQ(press(Qt::Key_Return, Qt::ControlModifier), "activate ");
    EXPECT_EQ(press(Qt::Key_Escape, Qt::ShiftModifier), "escape ");
}

TEST_F(DialogKeys, OtherKeysGoOnToTheEnclosingElements) {
    EXPECT_EQ(press(Qt::Key_A), "passed:a ");
    EXPECT_EQ(press(Qt::Key_Down), "passed:" + QString(QChar(0xF701)).toStdString() + " ");
}

TEST_F(DialogKeys, DisabledScopeTakesNoFocus) {
    keys->setEnabled(false);
    EXPECT_FALSE(keys->hasActiveFocus());
    EXPECT_EQ(press(Qt::Key_Return), "passed:\n ");
}

}  // namespace
