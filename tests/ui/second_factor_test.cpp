// The second-factor view as a user meets it: each mode's rows, texts and size in both languages;
// starting, answering, errors and closing; the password field, the Continue button, the token
// captions, Escape and the close button; outside texts shown literally.
#include <functional>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QAccessibleInterface>
#include <QQuickItem>

#include "second_factor_support.h"
#include "views/tooltip_state.h"

using second_factor_test::ViewFixture;
using ui_test::theme;

namespace {

// Gives the suite its own name. The table cases take it by reference and reach the helpers from
// their lambdas, which works because the fixture keeps them public.
class SecondFactor : public ViewFixture {};

// One mounted view goes through all the rows, so the test also covers a live change of mode and
// language, not just a first start. Each row ends with the error cleared and the height back at
// the row's own value, ready for the next.
TEST_F(SecondFactor, EachModeByLanguage) {
    struct Case {
        int mode;
        bool english;
        const char* title;
        QStringList hint;  // empty: no hint block
        const char* placeholder;
        QStringList captions;  // empty: no captions row
        int height;
        int width;
    };
    const Case cases[] = {
        {0, false, "Введите пароль", {"Для входа в систему введите свой пароль", ""}, "Пароль", {},
         240, 360},
        {1, false, "Введите пароль Orvex", {"Для входа в систему введите свой пароль", ""},
         "Пароль Orvex", {}, 240, 360},
        {2, false, "Введите OTP-код", {"Для подключения введите OTP-код", "из приложения OTP"},
         "Пароль", {}, 208, 320},
        {3, false, "Введите пин токена и OTP-код", {}, "Пароль", {"Пин токена", "OTP-код из токена"},
         196, 380},
        {0, true, "Enter your password", {"Enter your password", ""}, "Password", {}, 240, 360},
        {1, true, "Enter your Orvex password", {"Enter your password", ""}, "Orvex password", {},
         240, 360},
        {2, true, "Enter OTP code", {"To connect, enter the OTP code", "from the OTP application"},
         "Password", {}, 208, 320},
        {3, true, "Enter token pin and OTP code", {}, "Password",
         {"Token PIN", "OTP code from the token"}, 196, 380},
    };
    mount_view();
    for (const Case& c : cases) {
        SCOPED_TRACE(::testing::Message() << "mode " << c.mode << (c.english ? " en" : " ru"));
        set_english(c.english);
        start(c.mode, {"a"});
        EXPECT_EQ(text_of("second_factor_title"), QString::fromUtf8(c.title));
        EXPECT_EQ(exists("second_factor_hint"), !c.hint.isEmpty());
        if (!c.hint.isEmpty()) {
            QStringList lines;
            // The hint is a loader, so its lines are the children of the loaded item; other
            // children are passed over by the class check.
            for (QQuickItem* line : part("second_factor_hint")->property("item").value<QQuickItem*>()->childItems()) {
                if (line->inherits("QQuickText")) {
                    lines += line->property("text").toString();
                    // An empty second line takes no height. That is why the hint is 24 px high in
                    // modes 0, 1 with one line of 16, and 40 px in mode 2 with two: 8 px more than
                    // the lines in both cases.
                    EXPECT_EQ(line->height(), line->property("text").toString().isEmpty() ? 0 : 16);
                }
            }
            EXPECT_EQ(lines, c.hint);
            EXPECT_EQ(part("second_factor_hint")->height(), c.mode == 2 ? 40 : 24);
        }
        EXPECT_EQ(text_of("password_placeholder"), QString::fromUtf8(c.placeholder));
        EXPECT_EQ(exists("second_factor_captions"), !c.captions.isEmpty());
        if (!c.captions.isEmpty()) {
            EXPECT_EQ(text_of("second_factor_pin_caption"), c.captions[0]);
            EXPECT_EQ(text_of("second_factor_code_caption"), c.captions[1]);
        }
        EXPECT_EQ(exists("second_factor_input_spacer"), c.mode != 3);
        EXPECT_EQ(exists("second_factor_continue"), c.mode < 2);
        if (c.mode < 2) {
            EXPECT_EQ(text_of("continue_label"), c.english ? "Continue" : "Продолжить");
        }
        // Both inputs exist in every mode and just one is visible, unlike the hint, captions and
        // Continue button, which are loaded when the mode needs them.
        EXPECT_EQ(part("second_factor_password_field")->isVisible(), c.mode < 2);
        EXPECT_EQ(part("second_factor_code_input")->isVisible(), c.mode >= 2);
        EXPECT_EQ(prop("preferred_width").toInt(), c.width);
        // No width was passed to mount_view, so the view follows its preferred width when the mode
        // changes, for example from 360 to 320 between modes 1 and 2.
        EXPECT_EQ(view_item->width(), c.width);
        EXPECT_EQ(view_item->height(), c.height);

        // An error adds the height of its wrapped lines, 16 px each.
        call("show_error", QString::fromUtf8("Не удалось передать данные сервису. Повторите "
                                             "попытку. Не удалось передать данные сервису."));
        QQuickItem* error = part("second_factor_error");
        ASSERT_TRUE(error);
        // Rounding to whole lines and comparing back checks that the height is a multiple of 16
        // within a pixel: 40 px would round to 3 lines, expect 48 and fail. The count itself is
        // left open, as wrapping depends on the width and language, but the text must take at
        // least two lines.
        const int lines = qRound(error->height() / 16);
        EXPECT_GE(lines, 2);
        EXPECT_NEAR(error->height(), lines * 16, 1);
        EXPECT_NEAR(view_item->height(), c.height + error->height(), 0.01);
        // An empty message removes the error line and its height.
        call("show_error", QString());
        EXPECT_FALSE(exists("second_factor_error"));
        EXPECT_EQ(view_item->height(), c.height);
    }
}

// The view's edge cases, each from a fresh mount.
TEST_F(SecondFactor, PromptsAnswersAndErrors) {
    struct Case {
        const char* name;
        std::function<void(SecondFactor&)> run;
    };
    const Case cases[] = {
        {"mode 2, no logins, choice: six characters submit an empty login",
         [](SecondFactor& t) {
             t.start(2, {}, "", true);
             // With no logins there is nothing to select, so the index is -1 and the login is sent
             // empty.
             EXPECT_EQ(t.prop("login_index").toInt(), -1);
             EXPECT_TRUE(t.has_focus("code_input_field"));
             // The code field submits by itself: five characters send nothing, the sixth sends the
             // code with no Return.
             ui_test::type(t.el.window(), "12345");
             EXPECT_TRUE(t.submitted().isEmpty());
             ui_test::type(t.el.window(), "6");
             EXPECT_EQ(t.submitted(), (QList<QStringList>{{"", "123456"}}));
         }},
        {"mode 3, logins a and b: a complete code submits a",
         [](SecondFactor& t) {
             t.start(3, {"a", "b"}, "", true);
             EXPECT_EQ(t.prop("login_index").toInt(), 0);
             EXPECT_TRUE(t.exists("second_factor_login_chooser"));
             // Mode 3 is complete at ten characters, PIN and code together, and they arrive as one
             // string. The first login is sent because start selects index 0.
             ui_test::type(t.el.window(), "1234567890");
             EXPECT_EQ(t.submitted(), (QList<QStringList>{{"a", "1234567890"}}));
         }},
        {"mode 0, preset login x without choice: Return submits x",
         [](SecondFactor& t) {
             // With the choice off, the preset login wins over the list: "saved" is neither
             // offered nor sent.
             t.start(0, {"saved"}, "x", false);
             EXPECT_FALSE(t.exists("second_factor_login_chooser"));
             EXPECT_EQ(t.text_of("second_factor_login_text"), "x");
             EXPECT_TRUE(t.has_focus("password_input"));
             ui_test::type(t.el.window(), "pw");
             QTest::keyClick(t.el.window(), Qt::Key_Return);
             EXPECT_EQ(t.submitted(), (QList<QStringList>{{"x", "pw"}}));
         }},
        {"two Returns submit once; after an error the next one submits",
         [](SecondFactor& t) {
             t.start(0, {"a"});
             ui_test::type(t.el.window(), "pw");
             // The first Return sets submitting, which holds back the second. The error clears it
             // and keeps the password, so the third Return sends the same pair again. The spy's
             // list is cumulative, hence two equal entries at the end.
             QTest::keyClick(t.el.window(), Qt::Key_Return);
             QTest::keyClick(t.el.window(), Qt::Key_Return);
             EXPECT_EQ(t.submissions->count(), 1);
             EXPECT_TRUE(t.prop("submitting").toBool());
             t.call("show_error", QString::fromUtf8("Введите пароль"));
             EXPECT_FALSE(t.prop("submitting").toBool());
             QTest::keyClick(t.el.window(), Qt::Key_Return);
             EXPECT_EQ(t.submitted(), (QList<QStringList>{{"a", "pw"}, {"a", "pw"}}));
         }},
        {"show_error in mode 2 empties the code and focuses it",
         [](SecondFactor& t) {
             t.start(2, {"a"});
             // A prompt closed on a partial code is opened again before the full code is typed.
             // Completing the code submits it, so the error arrives while an answer is pending, as
             // it does after a refusal.
             ui_test::type(t.el.window(), "123");
             t.call("stop");
             t.start(2, {"a"});
             ui_test::type(t.el.window(), "123456");
             t.call("show_error", QString::fromUtf8("Введите код полностью"));
             EXPECT_EQ(t.part("second_factor_code_input")->property("code").toString(), "");
             EXPECT_TRUE(t.has_focus("code_input_field"));
             EXPECT_EQ(t.text_of("second_factor_error_text"),
                       QString::fromUtf8("Введите код полностью"));
         }},
        {"show_error in mode 0 keeps the password and focuses it",
         [](SecondFactor& t) {
             t.start(0, {"a"});
             ui_test::type(t.el.window(), "pw");
             // Focus is taken away first, so the check below proves that show_error gives it back.
             // Unlike a code, the password stays for the user to correct.
             t.part("password_input")->setFocus(false);
             t.call("show_error", QString::fromUtf8("Введите пароль"));
             EXPECT_EQ(t.text_of("password_input"), "pw");
             EXPECT_TRUE(t.has_focus("password_input"));
         }},
        {"set_logins: empty gives -1, a list gives 0 whatever was chosen",
         [](SecondFactor& t) {
             t.start(0, {"a", "b"});
             // Moves the selection off 0, otherwise the reset to the first login could not be told
             // from an index left alone.
             t.view_item->setProperty("login_index", 1);
             t.set_logins({"c", "d"});
             EXPECT_EQ(t.prop("login_index").toInt(), 0);
             t.set_logins({});
             EXPECT_EQ(t.prop("login_index").toInt(), -1);
         }},
        {"start after an error: no error line, masked and empty inputs",
         [](SecondFactor& t) {
             t.start(0, {"a"});
             ui_test::type(t.el.window(), "pw");
             // Leaves the password revealed, typed and with an error, so the second start has each
             // of these to undo.
             t.view_item->setProperty("password_shown", true);
             t.call("show_error", QString::fromUtf8("Введите пароль"));
             t.start(0, {"a"});
             EXPECT_FALSE(t.exists("second_factor_error"));
             EXPECT_FALSE(t.prop("password_shown").toBool());
             EXPECT_EQ(t.part("password_input")->property("echoMode").toInt(), 2);  // Password
             EXPECT_EQ(t.text_of("password_input"), "");
             EXPECT_EQ(t.part("second_factor_code_input")->property("code").toString(), "");
         }},
        {"stop, then start in another mode: the height follows the mode",
         [](SecondFactor& t) {
             t.start(0, {"a"});
             // The heights are the ones in the table of EachModeByLanguage: 240 for mode 0, 196
             // for mode 3, 208 for mode 2. Each stop must also take the focus from the input that
             // was in use.
             EXPECT_EQ(t.view_item->height(), 240);
             t.call("stop");
             EXPECT_FALSE(t.has_focus("password_input"));
             t.start(3, {"a"});
             EXPECT_EQ(t.view_item->height(), 196);
             t.call("stop");
             EXPECT_FALSE(t.has_focus("code_input_field"));
             t.start(2, {"a"});
             EXPECT_EQ(t.view_item->height(), 208);
         }},
        {"an index out of range submits an empty login",
         [](SecondFactor& t) {
             t.start(0, {"a"});
             // Index 5 with a single login points past the list. The view still answers, with an
             // empty login rather than another user's name; the secret is empty because nothing
             // was typed.
             t.view_item->setProperty("login_index", 5);
             QTest::keyClick(t.el.window(), Qt::Key_Return);
             EXPECT_EQ(t.submitted(), (QList<QStringList>{{"", ""}}));
         }},
        {"a host narrower than the view: the rows shrink with it",
         [](SecondFactor& t) {
             t.start(0, {"a"});
             // Overrides the preferred width of 360. The rows keep 16 px on each side, 280 - 32 =
             // 248, and the close button stays 36 px from the right edge, 280 - 36 = 244.
             t.view_item->setWidth(280);
             EXPECT_EQ(t.part("second_factor_title")->width(), 248);
             EXPECT_EQ(t.part("password_frame")->width(), 248);
             EXPECT_EQ(t.part("continue_face")->width(), 248);
             EXPECT_EQ(t.part("login_chooser")->width(), 248);
             EXPECT_EQ(t.part("second_factor_close")->x(), 244);
         }},
    };
    // Every case runs in the four combinations of theme and language. Mounting again for each
    // gives a new view and empty spies, so the cases depend neither on their order nor on each
    // other's submissions.
    for (const bool light : {false, true}) {
        for (const bool english : {false, true}) {
            theme().set_light(light);
            set_english(english);
            for (const Case& c : cases) {
                SCOPED_TRACE(::testing::Message() << c.name << (light ? ", light" : ", dark")
                                                  << (english ? ", en" : ", ru"));
                mount_view();
                c.run(*this);
            }
        }
    }
}

// Tab moves through the view's own chain and never lands on the input hidden in the mode.
TEST_F(SecondFactor, TabSkipsTheHiddenInput) {
    mount_view();
    // Mode 0 hides the code input and mode 2 the password input, so each of the two is checked as
    // the hidden one.
    for (const int mode : {0, 2}) {
        start(mode, {"a"});
        const QString hidden = mode == 0 ? "code_input_field" : "password_input";
        for (int i = 0; i < 6; ++i) {
            QTest::keyClick(el.window(), Qt::Key_Tab);
            EXPECT_FALSE(has_focus(hidden)) << "mode " << mode << ", Tab " << i;
        }
    }
}

// Follows one password through placeholder, mask and reveal button. The steps build on each other:
// the text typed for the placeholder check is the secret that the button later shows and hides.
TEST_F(SecondFactor, PasswordFieldPlaceholderMaskAndButton) {
    mount_view();
    start(0, {"a"});
    QQuickItem* placeholder = part("password_placeholder");
    QQuickItem* input = part("password_input");
    EXPECT_FALSE(placeholder->isVisible());  // focused
    input->setFocus(false);
    // Focus moves to the view itself, leaving the input empty and unfocused, the one state in
    // which the placeholder shows. Below, with text typed, the same move must keep it hidden.
    view_item->forceActiveFocus();
    EXPECT_TRUE(placeholder->isVisible());
    call("focus_input");
    ui_test::type(el.window(), "secret");
    input->setFocus(false);
    view_item->forceActiveFocus();
    EXPECT_FALSE(placeholder->isVisible());

    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(part("password_accessible"));
    ASSERT_TRUE(accessible);
    EXPECT_EQ(accessible->role(), QAccessible::EditableText);
    // The input holds "secret" by now, yet its accessible value is empty: while masked, the
    // password must not reach a screen reader. The loop below expects the text there only while it
    // is shown in clear.
    EXPECT_EQ(accessible->text(QAccessible::Value), "");

    QQuickItem* button = part("password_button");
    // Glyphs expected after the first and second click. The second equals the starting one, so two
    // clicks bring the button back to where it began.
    const QStringList glyphs{QString(QChar(0xE80F)), QString(QChar(0xE80D))};
    EXPECT_EQ(text_of("password_glyph"), QString(QChar(0xE80D)));
    // A press on the button dismisses the window's tooltip, whoever showed it.
    Zorv::UI::TooltipState* tooltip = Zorv::UI::TooltipState::of(el.window());
    ASSERT_TRUE(tooltip);
    tooltip->show("tip", 10, 10, 20, false);
    ASSERT_TRUE(tooltip->visible());
    for (int i = 0; i < 2; ++i) {
        // Besides toggling, a click must leave the focus in the input so that typing can go on.
        // Echo mode 0 is QML's Normal and 2 is Password; the button, the property and the
        // accessible value have to change together.
        ui_test::click(el, button, QPointF(10, 10));
        EXPECT_FALSE(tooltip->visible());
        EXPECT_EQ(text_of("password_glyph"), glyphs[i]);
        EXPECT_TRUE(input->hasActiveFocus());
        EXPECT_EQ(prop("password_shown").toBool(), i == 0);
        EXPECT_EQ(input->property("echoMode").toInt(), i == 0 ? 0 : 2);
        EXPECT_EQ(accessible->text(QAccessible::Value), i == 0 ? "secret" : "");
    }
    EXPECT_EQ(text_of("password_input"), "secret");
    // Hover shows the button's background.
    ui_test::hover(el, button, QPointF(10, 10));
    EXPECT_EQ(button->property("color").value<QColor>(), theme().get_button_hover());

    // Return on an empty field submits an empty secret.
    start(0, {"a"});
    QTest::keyClick(el.window(), Qt::Key_Return);
    EXPECT_EQ(submitted(), (QList<QStringList>{{"a", ""}}));
}

TEST_F(SecondFactor, ContinueColoursClicksAndElision) {
    QQuickItem* face = nullptr;
    // Reads the face 4 px inside its left edge at half height, away from the label, scaling by the
    // pixel ratio because the grab is in device pixels. It captures the pointer by reference, as
    // each mount brings a new face; set it before calling.
    auto colour_at_face = [&] {
        const qreal s = el.window()->devicePixelRatio();
        const QImage shot = ui_test::grab(el);
        const QRect r = ui_test::scene_rect(face, s);
        return shot.pixelColor(r.left() + int(4 * s), r.center().y());
    };
    for (const bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        theme().set_light(light);
        mount_view();
        start(0, {"a"});
        face = part("continue_face");
        // Idle, hovered and pressed colours are the same in both themes; only the one for a
        // pending answer, further down, differs.
        EXPECT_TRUE(ui_test::near(colour_at_face(), QColor("#5F26E8"), 2));
        ui_test::hover(el, face, QPointF(40, 20));
        EXPECT_TRUE(ui_test::near(colour_at_face(), QColor("#7135F5"), 2));
        // Pressed and released by separate events, so the held state can be grabbed in between.
        QTest::mousePress(el.window(), Qt::LeftButton, {}, el.at(face, QPointF(40, 20)));
        EXPECT_TRUE(ui_test::near(colour_at_face(), QColor("#5020CD"), 2));
        // Released outside the face: nothing submitted.
        QTest::mouseRelease(el.window(), Qt::LeftButton, {}, el.at(face, QPointF(40, -30)));
        EXPECT_EQ(submissions->count(), 0);
        // Set directly to get the pending look without sending anything. The button then loses its
        // pointing cursor, and setting it back must restore the label's colour.
        view_item->setProperty("submitting", true);
        EXPECT_TRUE(ui_test::near(colour_at_face(), QColor(light ? "#A87BFF" : "#3F2A73"), 2));
        EXPECT_EQ(part("continue_label")->property("color").value<QColor>(),
                  QColor(light ? "#F6F0FF" : "#AAA0C3"));
        EXPECT_EQ(part("continue_area")->property("cursorShape").toInt(), int(Qt::ArrowCursor));
        view_item->setProperty("submitting", false);
        EXPECT_EQ(part("continue_label")->property("color").value<QColor>(), QColor("#F6F0FF"));
    }
    // A double click submits once.
    start(0, {"a"});
    ui_test::type(el.window(), "pw");
    QTest::mouseDClick(el.window(), Qt::LeftButton, {}, el.at(face, QPointF(40, 20)));
    EXPECT_EQ(submitted(), (QList<QStringList>{{"a", "pw"}}));
    // A narrow view elides the label inside its insets.
    call("show_error", QString("x"));
    view_item->setWidth(80);
    QQuickItem* label = part("continue_label");
    EXPECT_EQ(label->width(), 16);
    EXPECT_TRUE(label->property("truncated").toBool());
}

// The captions must stand above the cells they name. At the preferred width of 380 the row is 380
// - 32 = 348 px; the code caption starts at 144 and takes the rest, while the PIN caption is 144
// wide and so stops where the code's cells begin.
TEST_F(SecondFactor, CaptionsFollowTheCells) {
    mount_view();
    start(3, {"a"});
    QQuickItem* code_caption = part("second_factor_code_caption");
    QQuickItem* pin_caption = part("second_factor_pin_caption");
    EXPECT_EQ(code_caption->x(), 144);
    EXPECT_EQ(pin_caption->width(), 144);
    EXPECT_EQ(code_caption->width(), 348 - 144);
    EXPECT_EQ(code_caption->y(), 12);
    EXPECT_EQ(part("second_factor_captions")->height(), 36);
    view_item->setWidth(420);  // the cells stay centred: 20 px further right
    EXPECT_EQ(code_caption->x(), 164);
    EXPECT_EQ(pin_caption->width(), 164);
    for (const bool light : {true, false}) {
        // The theme changes under a mounted view, so the colours have to be bindings and not
        // values read once at creation.
        theme().set_light(light);
        for (QQuickItem* caption : {code_caption, pin_caption}) {
            EXPECT_EQ(caption->property("color").value<QColor>(),
                      QColor(light ? "#686473" : "#ABAAAF"));
        }
    }
}

TEST_F(SecondFactor, EscapeStaysInTheViewAndCloseRejects) {
    // The wrapper is a focused parent that counts the keys the view lets through. In QML an
    // unaccepted key goes on to the parent, so an Escape used up by the view never raises the
    // count.
    mount_view(QString(), QSize(440, 340), QStringLiteral(R"(
        FocusScope {
            property int escapes: 0
            property int others: 0
            width: 440
            height: 340
            focus: true
            Keys.onPressed: (event) => {
                if (event.key === Qt.Key_Escape) escapes++; else others++
            }
            %1
        })"));
    for (int mode : {0, 2}) {
        start(mode, {"a"});
        QTest::keyClick(el.window(), Qt::Key_Escape);
        // F5 is the control: it must reach the parent once per mode, 2 in all, which shows that
        // the zero for Escape comes from the view and not from a wrapper that receives no keys.
        QTest::keyClick(el.window(), Qt::Key_F5);
    }
    EXPECT_EQ(el.root->property("escapes").toInt(), 0);
    EXPECT_EQ(el.root->property("others").toInt(), 2);
    EXPECT_EQ(rejections->count(), 0);

    QQuickItem* close = part("second_factor_close");
    // The same 36 px from the right edge as in the narrow case, here relative to the current
    // width.
    EXPECT_EQ(close->position(), QPointF(view_item->width() - 36, 16));
    ui_test::click(el, close, QPointF(10, 10));
    EXPECT_EQ(rejections->count(), 1);
    QAccessibleInterface* accessible = QAccessible::queryAccessibleInterface(close);
    ASSERT_TRUE(accessible && accessible->actionInterface());
    // The press action of the accessibility interface must do what the mouse does, which brings
    // the count to 2.
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(rejections->count(), 2);
    EXPECT_EQ(submissions->count(), 0);
}

// Logins, the preset login and the messages come from outside: shown as they are, never as
// markup.
TEST_F(SecondFactor, OutsideTextsShowLiterally) {
    const QString bold = "<b>x</b>";
    const QString image = "<img src=\"file:///etc/hostname\">";
    mount_view();
    // With the choice off, the preset login is shown in the read-only box. The second start turns
    // the choice on, so the chooser shows the first login instead; it also clears the error, which
    // is why that is shown again.
    start(0, {bold, image}, bold, false);
    call("show_error", image);
    EXPECT_EQ(text_of("second_factor_login_text"), bold);
    EXPECT_EQ(text_of("second_factor_error_text"), image);
    start(0, {bold, image}, bold, true);
    call("show_error", image);
    int literal = 0;
    // The text property returns the raw string whatever the format, so the checks above cannot
    // tell whether markup is rendered. A QML Text detects markup by default, so each text holding
    // "<" must have PlainText set; this walk finds them wherever they are in the view, including
    // items without a name.
    std::function<void(QQuickItem*)> visit = [&](QQuickItem* item) {
        if (item->inherits("QQuickText")) {
            const QString text = item->property("text").toString();
            if (text.contains('<')) {
                ++literal;
                EXPECT_EQ(item->property("textFormat").toInt(), int(Qt::PlainText))
                    << item->objectName().toStdString() << " " << text.toStdString();
            }
        }
        for (QQuickItem* child : item->childItems()) {
            visit(child);
        }
    };
    visit(view_item);
    EXPECT_GE(literal, 2);  // the chooser's current login and the error line
}

}  // namespace
