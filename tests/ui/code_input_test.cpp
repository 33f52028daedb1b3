// CodeInput's editing as a user meets it: keys and clicks on the cells, pastes, the completion
// callback, the value entry of assistive technologies, the input method's view of the hidden
// field, and the PIN kept off the clipboard.
#include <functional>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleInterface>
#include <QClipboard>
#include <QGuiApplication>
#include <QInputMethod>

#include "code_input_support.h"

using code_input_test::CodeInputFixture;

namespace {

const QString kGrin = QString::fromUcs4(U"\U0001F600");

class CodeInput : public CodeInputFixture {};

// The edge cases, in both appearances, each from an emptied, focused input: what the user does, then the code, the
// active cell and the completions.
TEST_F(CodeInput, EditsLandInTheCellTheUserSees) {
    struct Case {
        const char* name;
        bool token;
        std::function<void(CodeInput&)> act;
        QString code;
        int active;
        QStringList completions;
    };
    const Case cases[] = {
        {"typing into an empty input", false, [](CodeInput& t) { t.type("123"); }, "123", 3, {}},
        {"typing the sixth character", false, [](CodeInput& t) { t.type("123456"); }, "123456",
         5, {"123456"}},
        {"a character on a full code replaces the last one and fires again", false,
         [](CodeInput& t) {
             t.set_code("123456");
             t.type("9");
         },
         "123459", 5, {"123459"}},
        {"a press on cell 2 of a full code, then a character", false,
         [](CodeInput& t) {
             t.set_code("123456");
             t.press_cell(2);
             t.type("x");
         },
         "12x456", 3, {"12x456"}},
        {"a paste of eight characters keeps six and fires once", false,
         [](CodeInput& t) {
             QGuiApplication::clipboard()->setText("87654321");
             t.key(Qt::Key_V, Qt::ControlModifier);
         },
         "876543", 5, {"876543"}},
        {"select-all on a full code, then one character", false,
         [](CodeInput& t) {
             t.set_code("123456");
             t.key(Qt::Key_A, Qt::ControlModifier);
             t.type("7");
         },
         "7", 1, {}},
        {"a press on cell 4 of a two-character code", false,
         [](CodeInput& t) {
             t.set_code("12");
             t.press_cell(4);
         },
         "12", 2, {}},
        {"Backspace in the empty cell 3", false,
         [](CodeInput& t) {
             t.set_code("123");
             t.key(Qt::Key_Backspace);
         },
         "12", 2, {}},
        {"Shift and a character on a full code: cut, fired with the same code", false,
         [](CodeInput& t) {
             t.set_code("123456");
             t.key(Qt::Key_Q, Qt::ShiftModifier, "Q");
         },
         "123456", 5, {"123456"}},
        {"Cyrillic letters and U+1F600 take one cell each", false,
         [](CodeInput& t) { t.type(QString::fromUtf8("жЯ") + kGrin + "ё1ю"); },
         QString::fromUtf8("жЯ") + kGrin + QString::fromUtf8("ё1ю"), 5,
         {QString::fromUtf8("жЯ") + kGrin + QString::fromUtf8("ё1ю")}},
        {"a press on the cell after U+1F600 selects the next character", false,
         [](CodeInput& t) {
             t.set_code(kGrin + kGrin + "34");
             t.press_cell(1);
             t.type("b");
         },
         kGrin + "b34", 2, {}},
        {"token mode: ten characters fire once", true,
         [](CodeInput& t) { t.type("1234567890"); }, "1234567890", 9, {"1234567890"}},
        {"clear() on a full code fires nothing", false,
         [](CodeInput& t) {
             t.set_code("123456");
             t.call("clear");
         },
         "", 0, {}},
    };
    mount_input();
    for (const bool light : {false, true}) {
        for (const Case& c : cases) {
            SCOPED_TRACE(::testing::Message() << c.name << (light ? " (light)" : " (dark)"));
            ui_test::theme().set_light(light);
            el.root->setProperty("token_mode", c.token);
            call("clear");
            focus();
            completions->clear();
            c.act(*this);
            EXPECT_EQ(code(), c.code);
            EXPECT_EQ(active(), c.active);
            EXPECT_EQ(completed(), c.completions);
            EXPECT_TRUE(focused());
        }
    }
}

TEST_F(CodeInput, APressBeyondTheCodeSelectsNothingAndPutsTheCursorAtTheEnd) {
    mount_input();
    set_code("12");
    press_cell(4);
    EXPECT_TRUE(focused());
    EXPECT_EQ(el.root->property("cursor").toInt(), 2);
    EXPECT_EQ(el.root->property("selection_start").toInt(), 2);
    // A multi-byte character counts its bytes: the cursor is at byte 6 after "ж" and U+1F600.
    set_code(QString::fromUtf8("ж") + kGrin);
    press_cell(5);
    EXPECT_EQ(el.root->property("cursor").toInt(), 6);
    EXPECT_EQ(active(), 2);
    press_cell(1);
    EXPECT_EQ(el.root->property("selection_start").toInt(), 2);
    EXPECT_EQ(el.root->property("cursor").toInt(), 6);
    EXPECT_EQ(field->property("selectedText").toString(), kGrin);
}

TEST_F(CodeInput, StopEmptiesTheCodeAndTakesTheFocus) {
    mount_input();
    focus();
    type("123456");
    completions->clear();
    call("stop");
    EXPECT_EQ(code(), "");
    EXPECT_FALSE(focused());
    EXPECT_FALSE(el.root->property("input_focused").toBool());
    EXPECT_EQ(completed(), QStringList());
    // Typing now reaches nothing.
    type("1");
    EXPECT_EQ(code(), "");
}

// Rule 1 on the keys as the window system delivers them, from "abc" with the cursor after "a":
// special keys edit as in any text field, printable keys overwrite the active cell, and with
// Control, Alt or Shift held the field handles the key as usual.
TEST_F(CodeInput, SpecialKeysEditAsUsualAndPrintableKeysOverwrite) {
    struct Case {
        const char* name;
        Qt::Key key;
        Qt::KeyboardModifiers modifiers;
        QString text;
        QString code;
        int cursor;  // UTF-8 bytes
    };
    const Case cases[] = {
        {"Backspace", Qt::Key_Backspace, {}, "\b", "bc", 0},
        {"Delete", Qt::Key_Delete, {}, QString(QChar(0x7F)), "ac", 1},
        {"Tab", Qt::Key_Tab, {}, "\t", "abc", 1},
        {"Return", Qt::Key_Return, {}, "\r", "abc", 1},
        {"Escape", Qt::Key_Escape, {}, QString(QChar(0x1B)), "abc", 1},
        {"Left", Qt::Key_Left, {}, {}, "abc", 0},
        {"Right", Qt::Key_Right, {}, {}, "abc", 2},
        {"Up (a single line has no line above)", Qt::Key_Up, {}, {}, "abc", 1},
        {"Down", Qt::Key_Down, {}, {}, "abc", 1},
        {"Home", Qt::Key_Home, {}, {}, "abc", 0},
        {"End", Qt::Key_End, {}, {}, "abc", 3},
        {"F5", Qt::Key_F5, {}, {}, "abc", 1},
        {"space overwrites", Qt::Key_Space, {}, " ", "a c", 2},
        {"a letter overwrites", Qt::Key_X, {}, "x", "axc", 2},
        {"a Cyrillic letter overwrites", Qt::Key_unknown, {}, QString::fromUtf8("ж"),
         QString::fromUtf8("aжc"), 3},
        {"Shift inserts", Qt::Key_X, Qt::ShiftModifier, "X", "aXbc", 2},
        {"Alt inserts", Qt::Key_X, Qt::AltModifier, "x", "axbc", 2},
        {"Control is a shortcut (Ctrl+Z undoes nothing here)", Qt::Key_Z, Qt::ControlModifier,
         {}, "abc", 1},
    };
    mount_input();
    focus();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        set_code("abc", 1);
        key(c.key, c.modifiers, c.text);
        EXPECT_EQ(code(), c.code);
        EXPECT_EQ(el.root->property("cursor").toInt(), c.cursor);
        EXPECT_TRUE(focused());
    }
}

TEST_F(CodeInput, ValueEntryCutsToTheRowAndFiresOnce) {
    mount_input();
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(el.find("code_input_accessible"));
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    EXPECT_EQ(accessible->text(QAccessible::Name), QString());
    EXPECT_FALSE(accessible->state().readOnly);
    EXPECT_FALSE(accessible->state().disabled);

    accessible->setText(QAccessible::Value, "123456789012");
    EXPECT_EQ(code(), "123456");
    EXPECT_EQ(completed(), QStringList{"123456"});
    EXPECT_EQ(accessible->text(QAccessible::Value), "123456");

    // The same value again: nothing written, the rule runs and fires again as after an edit.
    accessible->setText(QAccessible::Value, "123456");
    EXPECT_EQ(completed(), (QStringList{"123456", "123456"}));
    accessible->setText(QAccessible::Value, "12");
    EXPECT_EQ(code(), "12");
    EXPECT_EQ(completions->count(), 2);
}

TEST_F(CodeInput, TokenModeReadsThePinAsDots) {
    mount_input("token_mode: true; spacing: 4; width: 348");
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(el.find("code_input_accessible"));
    ASSERT_TRUE(accessible);
    for (const auto& [typed, read] :
         {std::pair<QString, QString>{"12", "••"}, {"1234567", "••••567"}, {"", ""}}) {
        set_code(typed);
        EXPECT_EQ(accessible->text(QAccessible::Value), read) << typed.toStdString();
    }
}

// The hidden field tells input methods that the text is secret and not to be learned, and its
// invisible cursor stands at the centre of the active cell.
TEST_F(CodeInput, InputMethodSeesASecretWithItsCursorOnTheActiveCell) {
    mount_input();
    focus();
    const auto hints = Qt::InputMethodHints(field->inputMethodQuery(Qt::ImHints).toInt());
    EXPECT_TRUE(hints.testFlag(Qt::ImhSensitiveData));
    EXPECT_TRUE(hints.testFlag(Qt::ImhNoPredictiveText));
    EXPECT_EQ(QGuiApplication::inputMethod()->queryFocusObject(Qt::ImHints, {}).toInt(),
              int(hints));

    for (const QString& typed : {QString(), QString("1"), QString("12W") + kGrin, QString("12345")}) {
        SCOPED_TRACE(typed.toStdString());
        call("clear");
        type(typed);
        ASSERT_TRUE(ui_test::wait_until([&] {
            ui_test::grab(el);  // a frame moves the input item's transform along
            const QRectF rect = QGuiApplication::inputMethod()->cursorRectangle();
            const QRect cell_rect = ui_test::scene_rect(cell(active()));
            return std::abs(rect.center().x() - (cell_rect.x() + cell_rect.width() / 2.0)) <= 1;
        })) << QGuiApplication::inputMethod()->cursorRectangle().center().x();
    }
}

TEST_F(CodeInput, TokenModeKeepsThePinOffTheClipboard) {
    mount_input("token_mode: true; spacing: 4; width: 348");
    focus();
    type("1234567");
    QClipboard* clipboard = QGuiApplication::clipboard();
    clipboard->setText("before");
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "before");
    key(Qt::Key_X, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "before");
    EXPECT_EQ(code(), "1234567");
    // Paste stays.
    call("clear");
    clipboard->setText("9876543210");
    key(Qt::Key_V, Qt::ControlModifier);
    EXPECT_EQ(code(), "9876543210");
    EXPECT_EQ(completed(), QStringList{"9876543210"});

    // A one-time code alone may be copied.
    el.root->setProperty("token_mode", false);
    set_code("123456");
    key(Qt::Key_A, Qt::ControlModifier);
    key(Qt::Key_C, Qt::ControlModifier);
    EXPECT_EQ(clipboard->text(), "123456");
}

// What the markup calls reaches the controller's functions through wiped copies, with the answers
// those functions give on the UTF-8 text: characters of one to four bytes, a Cyrillic code.
TEST_F(CodeInput, TheUtilitiesAnswerAsTheControllersFunctions) {
    code_input_test::install_handlers();
    Zorv::UI::CodeInputUtils& utils = Zorv::UI::Runtime::instance().globals().code_input();
    const struct Row {
        QString text;
        int index, byteOffset, characterOffset;
        int from, to;
        QString slice;
    } rows[] = {
        {"123456", 2, 2, 2, 1, 3, "23"},
        {"123456", 9, 6, 6, 4, -1, "56"},
        {QString::fromUtf8("аб"), 1, 2, 1, 0, 1, QString::fromUtf8("а")},
        {QString::fromUtf8("A\u00e9\u20ac\U0001F600"), 3, 6, 2, 1, 3, QString::fromUtf8("\u00e9\u20ac")},
        {"", 0, 0, 0, 0, 1, ""},
        {"1234567890", -1, 0, 0, 3, 1, ""},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.text.toStdString());
        EXPECT_EQ(utils.byte_offset(row.text, row.index), row.byteOffset);
        EXPECT_EQ(utils.character_offset(row.text, row.index), row.characterOffset);
        EXPECT_EQ(utils.slice(row.text, row.from, row.to), row.slice);
    }
}

// Without handlers every offset reads 0 and every slice as empty: the input stays usable and
// never reports a code.
TEST_F(CodeInput, WithoutHandlersNothingBreaksAndNothingFires) {
    mount_input();
    code_input_test::install_handlers(false);
    Zorv::UI::CodeInputUtils& utils = Zorv::UI::Runtime::instance().globals().code_input();
    EXPECT_EQ(utils.byte_offset("abc", 2), 0);
    EXPECT_EQ(utils.character_offset("abc", 2), 0);
    EXPECT_EQ(utils.slice("abc", 0, 2), "");
    focus();
    type("12345678");
    press_cell(3);
    type("9");
    el.root->setProperty("token_mode", true);
    QMetaObject::invokeMethod(el.root, "enter_value", Q_ARG(QString, "123456789012"));
    EXPECT_EQ(completions->count(), 0);
    EXPECT_EQ(active(), 0);
    EXPECT_EQ(el.root->property("character_count").toInt(), 0);
    for (int i = 0; i < 10; ++i) {
        QQuickItem* text = cell_part(i, "code_cell_text");
        ASSERT_TRUE(text);
        EXPECT_EQ(text->property("text").toString(), "");
    }
}

}  // namespace
