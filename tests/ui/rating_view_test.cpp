// CSAT: the states as one table of what a user and a host do and what the view then shows and
// reports; a host that changes the state inside its submitted handler; the comment's lines,
// cursor and keys; geometry, colours by appearance and the texts in both languages.
#include <gtest/gtest.h>

#include <functional>
#include <optional>
#include <vector>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QSignalSpy>

#include "push_rating_support.h"
#include "views/display_scale.h"
#include "views/scaled_image.h"

using push_rating_test::Language;

namespace {

// A host's handler of `submitted`, run inside the emission.
class SubmitHandler : public QObject {
    Q_OBJECT

public:
    std::function<void(int, const QString&)> run;

public slots:
    void on_submitted(int rating, const QString& comment) { run(rating, comment); }
};

class RatingView : public push_rating_test::MountedView {
protected:
    void SetUp() override {
        mount_view(QStringLiteral("CSAT { objectName: \"csat\"; width: 320 }"), QSize(320, 326));
        submitted = std::make_unique<QSignalSpy>(el.root, SIGNAL(submitted(int, QString)));
        rejected = std::make_unique<QSignalSpy>(el.root, SIGNAL(rejected()));
    }

    void call(const char* function) {
        QMetaObject::invokeMethod(el.root, function);
        ui_test::SteppedClock::settle();
    }
    QString comment() const { return part("comment_input")->property("text").toString(); }
    void type_comment(const QString& text) {
        if (!part("comment_input")->hasActiveFocus()) {
            click("comment_input", {4, 4});
        }
        for (QChar c : text) {
            if (c == '\n') {
                key(Qt::Key_Return);
            } else {
                QTest::keyClick(el.window(), c.toLatin1());
            }
        }
        ui_test::SteppedClock::settle();
    }
    bool focus_inside() const {
        QQuickItem* focused = el.window()->activeFocusItem();
        return focused && (focused == el.root || el.root->isAncestorOf(focused));
    }
    std::vector<std::pair<int, QString>> submissions() const {
        std::vector<std::pair<int, QString>> list;
        for (const QList<QVariant>& args : *submitted) {
            list.emplace_back(args.at(0).toInt(), args.at(1).toString());
        }
        return list;
    }

    std::unique_ptr<QSignalSpy> submitted;
    std::unique_ptr<QSignalSpy> rejected;
};

TEST_F(RatingView, StatesAsOneTable) {
    using Steps = std::function<void()>;
    struct Case {
        const char* name;
        Steps steps;
        int height;
        int preferred_width;
        std::optional<qreal> button_y;  // none: the button is gone
        const char* label;
        bool button_enabled;
        bool placeholder;
        bool error_line;
        bool thanks;
        int rating;
        const char* comment;
        std::vector<std::pair<int, QString>> submitted;
        int rejected;
    };
    const Case cases[] = {
        {"fresh start", [] {}, 302, 320, 246, "Оценить", true, true, false, false, 5,
         "", {}, 0},
        {"submit at once", [this] { click("submit_touch"); }, 302, 320, 246,
         "Оценить", true, true, false, false, 5, "", {{5, ""}}, 0},
        {"star 2 and two lines",
         [this] {
             click("star_touch_1");
             type_comment("first line\nsecond");
             click("submit_touch");
         },
         302, 320, 246, "Оценить", true, false, false, false, 2, "first line\nsecond",
         {{2, "first line\nsecond"}}, 0},
        {"busy ignores every way in",
         [this] {
             set("busy", true);
             click("submit_touch");
             click("star_touch_3");
             key(Qt::Key_Escape);
             click("close_button");
             QAccessible::queryAccessibleInterface(part("close_button"))
                 ->actionInterface()
                 ->doAction(QAccessibleActionInterface::pressAction());
             type_comment("x");
         },
         302, 320, 246, "Отправка…", false, true, false, false, 5, "", {}, 0},
        {"an error", [this] { set("error", "Сбой"); }, 326, 320, 270, "Оценить",
         true, true, true, false, 5, "", {}, 0},
        {"an error cleared",
         [this] {
             set("error", "Сбой");
             set("error", "");
         },
         302, 320, 246, "Оценить", true, true, false, false, 5, "", {}, 0},
        {"busy with an error",
         [this] {
             set("error", "Сбой");
             set("busy", true);
         },
         326, 320, 270, "Отправка…", false, true, true, false, 5, "", {}, 0},
        {"accepted: Return, Space and Escape dismiss",
         [this] {
             set("accepted", true);
             key(Qt::Key_Return);
             key(Qt::Key_Space);
             key(Qt::Key_Escape);
             key(Qt::Key_A);
         },
         220, 280, std::nullopt, "", false, true, false, true, 5, "", {}, 3},
        {"accepted and busy: no Escape",
         [this] {
             set("accepted", true);
             set("busy", true);
             key(Qt::Key_Escape);
             click("close_button");
             key(Qt::Key_Enter);
         },
         220, 280, std::nullopt, "", false, true, false, true, 5, "", {}, 1},
        {"Return and Space do nothing while rating",
         [this] {
             key(Qt::Key_Return);
             key(Qt::Key_Space);
         },
         302, 320, 246, "Оценить", true, true, false, false, 5, "", {}, 0},
        {"Escape in the comment",
         [this] {
             type_comment("x");
             key(Qt::Key_Escape);
         },
         302, 320, 246, "Оценить", true, false, false, false, 5, "x", {}, 1},
        {"Return in the comment",
         [this] { type_comment("x\n"); }, 302, 320, 246, "Оценить", true, false,
         false, false, 5, "x\n", {}, 0},
        {"placeholder back once emptied",
         [this] {
             type_comment("ab");
             key(Qt::Key_Backspace);
             key(Qt::Key_Backspace);
         },
         302, 320, 246, "Оценить", true, true, false, false, 5, "", {}, 0},
        {"start after thank-you and error",
         [this] {
             click("star_touch_0");
             type_comment("kept");
             set("error", "Сбой");
             set("busy", true);
             set("accepted", true);
             call("start");
         },
         302, 320, 246, "Оценить", true, true, false, false, 5, "", {}, 0},
        {"close button", [this] { click("close_button"); }, 302, 320, 246,
         "Оценить", true, true, false, false, 5, "", {}, 1},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        call("start");
        submitted->clear();
        rejected->clear();
        c.steps();
        EXPECT_EQ(el.root->height(), c.height);
        EXPECT_EQ(el.root->implicitWidth(), c.preferred_width);
        EXPECT_EQ(present("submit_button"), c.button_y.has_value());
        if (c.button_y && present("submit_button")) {
            EXPECT_EQ(rect_of("submit_button"), QRectF(16, *c.button_y, 288, 40));
            EXPECT_EQ(text_of("submit_label"), QString::fromUtf8(c.label));
            EXPECT_EQ(part("submit_button")->isEnabled(), c.button_enabled);
        }
        EXPECT_EQ(present("comment_placeholder"), c.placeholder);
        EXPECT_EQ(present("error_line"), c.error_line);
        if (c.error_line) {
            EXPECT_EQ(rect_of("error_line"), QRectF(16, 234, 288, 16));
        }
        EXPECT_EQ(present("thanks_image"), c.thanks);
        EXPECT_EQ(present("thanks_text"), c.thanks);
        for (const char* rating_part : {"title_text", "subtitle_text", "star_row"}) {
            EXPECT_EQ(present(rating_part), !c.thanks) << rating_part;
        }
        EXPECT_EQ(part("comment_box")->isVisible(), !c.thanks);
        EXPECT_EQ(get("rating").toInt(), c.rating);
        EXPECT_EQ(comment(), QString::fromUtf8(c.comment));
        EXPECT_FALSE(comment().contains(QChar(0x2029)));
        EXPECT_EQ(submissions(), c.submitted);
        EXPECT_EQ(rejected->count(), c.rejected);
    }
}

TEST_F(RatingView, StartResetsEveryInputAndFocusesTheKeyHandler) {
    call("start");
    click("star_touch_1");
    set("hovered_stars", 3);
    type_comment("abc");
    set("error", "x");
    set("accepted", true);
    call("start");
    EXPECT_EQ(get("rating").toInt(), 5);
    EXPECT_EQ(get("hovered_stars").toInt(), 0);
    EXPECT_FALSE(get("accepted").toBool());
    EXPECT_FALSE(get("busy").toBool());
    EXPECT_EQ(get("error").toString(), "");
    EXPECT_EQ(comment(), "");
    EXPECT_TRUE(part("key_handler")->hasActiveFocus());
}

TEST_F(RatingView, StopAndFocusInput) {
    for (bool in_comment : {false, true}) {
        SCOPED_TRACE(in_comment);
        call("start");
        if (in_comment) {
            type_comment("a");
            ASSERT_TRUE(part("comment_input")->hasActiveFocus());
        }
        ASSERT_TRUE(focus_inside());
        call("stop");
        EXPECT_FALSE(focus_inside());
        EXPECT_FALSE(part("key_handler")->hasActiveFocus());
        EXPECT_FALSE(part("comment_input")->hasActiveFocus());
        call("focus_input");
        EXPECT_TRUE(part("key_handler")->hasActiveFocus());
    }
    // A click on the card outside the comment, the stars and the buttons takes the focus back.
    type_comment("b");
    click("card", {8, 140});
    EXPECT_TRUE(part("key_handler")->hasActiveFocus());
}

TEST_F(RatingView, AcceptingDoesNotMoveTheFocus) {
    call("start");
    type_comment("a");
    set("accepted", true);
    // The comment keeps the focus although hidden; Return and Space do not dismiss from there.
    key(Qt::Key_Space);
    EXPECT_EQ(rejected->count(), 0);
    call("focus_input");
    key(Qt::Key_Space);
    EXPECT_EQ(rejected->count(), 1);
}

// A host that answers `submitted` at once, inside its handler, as hosts usually do: the change
// neither crashes nor gets lost, and shows once the click has returned.
TEST_F(RatingView, AHostMayChangeTheStateInsideItsSubmittedHandler) {
    struct Case {
        const char* property;
        QVariant value;
        bool button_after;
        const char* label_after;
        int height_after;
    };
    const Case cases[] = {
        {"accepted", true, false, "", 220},
        {"busy", true, true, "Отправка…", 302},
        {"error", QStringLiteral("Сбой"), true, "Оценить", 326},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.property);
        call("start");
        SubmitHandler host;
        bool button_during_handler = false;
        host.run = [&](int rating, const QString&) {
            EXPECT_EQ(rating, 5);
            el.root->setProperty(c.property, c.value);
            button_during_handler = present("submit_button");
        };
        QObject::connect(el.root, SIGNAL(submitted(int, QString)), &host,
                         SLOT(on_submitted(int, QString)));
        QTest::mouseClick(el.window(), Qt::LeftButton, Qt::NoModifier,
                          el.at(part("submit_touch"), {100, 20}));
        EXPECT_TRUE(button_during_handler);
        EXPECT_EQ(get(c.property), c.value);
        ui_test::SteppedClock::settle();
        EXPECT_EQ(get(c.property), c.value);
        EXPECT_EQ(present("submit_button"), c.button_after);
        EXPECT_EQ(present("thanks_text"), !c.button_after);
        EXPECT_EQ(el.root->height(), c.height_after);
        if (c.button_after) {
            EXPECT_EQ(text_of("submit_label"), QString::fromUtf8(c.label_after));
        }
        // A second click: refused while busy, a second submission otherwise.
        if (c.button_after) {
            host.run = [](int, const QString&) {};
            click("submit_touch");
            EXPECT_EQ(submitted->count(), c.value == QVariant(true) ? 1 : 2);
        }
        submitted->clear();
    }
}

// A host that starts a new rating or closes the view from its handler.
TEST_F(RatingView, AHostMayRestartOrStopInsideItsSubmittedHandler) {
    for (const char* function : {"start", "stop"}) {
        SCOPED_TRACE(function);
        call("start");
        set("accepted", false);
        SubmitHandler host;
        host.run = [&](int, const QString&) {
            el.root->setProperty("accepted", true);
            QMetaObject::invokeMethod(el.root, function);
        };
        QObject::connect(el.root, SIGNAL(submitted(int, QString)), &host,
                         SLOT(on_submitted(int, QString)));
        click("submit_touch");
        EXPECT_EQ(get("accepted").toBool(), std::string(function) == "stop");
        EXPECT_EQ(present("submit_button"), std::string(function) == "start");
    }
}

TEST_F(RatingView, CommentLinesAreTwentyPixelsApartWithAOnePixelCursor) {
    call("start");
    type_comment("one\ntwo\nthree");
    QQuickItem* input = part("comment_input");
    EXPECT_EQ(comment(), "one\ntwo\nthree");
    qreal tops[3];
    const int starts[3] = {0, 4, 8};
    for (int line = 0; line < 3; ++line) {
        QRectF at;
        QMetaObject::invokeMethod(input, "positionToRectangle", Q_RETURN_ARG(QRectF, at),
                                  Q_ARG(int, starts[line]));
        tops[line] = at.y();
    }
    EXPECT_EQ(tops[1] - tops[0], 20);
    EXPECT_EQ(tops[2] - tops[1], 20);
    EXPECT_EQ(input->property("cursorRectangle").toRectF().width(), 1);
    QQuickItem* cursor = part("comment_cursor");
    ASSERT_TRUE(cursor);
    EXPECT_EQ(cursor->width(), 1);
    // Replacing the text keeps the spacing; the replacement itself is not an undo step.
    input->setProperty("text", QStringLiteral("a\nb"));
    QRectF first, second;
    QMetaObject::invokeMethod(input, "positionToRectangle", Q_RETURN_ARG(QRectF, first),
                              Q_ARG(int, 0));
    QMetaObject::invokeMethod(input, "positionToRectangle", Q_RETURN_ARG(QRectF, second),
                              Q_ARG(int, 2));
    EXPECT_EQ(second.y() - first.y(), 20);
    EXPECT_FALSE(input->property("canUndo").toBool());
    // A long line wraps inside the input.
    input->setProperty("text", QString(80, QLatin1Char('w')));
    EXPECT_GT(input->property("lineCount").toInt(), 1);
    EXPECT_LE(input->property("contentWidth").toReal(), input->width());
    EXPECT_EQ(input->property("textFormat").toInt(), 0);  // plain text
}

TEST_F(RatingView, Geometry) {
    call("start");
    EXPECT_EQ(rect_of("card"), QRectF(0, 0, 320, 302));
    EXPECT_EQ(rect_of("key_handler"), QRectF(0, 0, 320, 302));
    EXPECT_EQ(rect_of("title_text"), QRectF(16, 24, 268, 24));
    EXPECT_EQ(rect_of("subtitle_text"), QRectF(16, 60, 288, 16));
    EXPECT_EQ(rect_of("star_row"), QRectF(55, 96, 210, 30));
    EXPECT_EQ(rect_of("comment_box"), QRectF(16, 146, 288, 80));
    EXPECT_EQ(rect_of("comment_input"), QRectF(28, 156, 264, 60));
    EXPECT_EQ(rect_of("comment_placeholder").topLeft(), QPointF(28, 156));
    EXPECT_EQ(rect_of("comment_placeholder").height(), 20);
    EXPECT_EQ(rect_of("close_button"), QRectF(284, 16, 20, 20));
    EXPECT_EQ(rect_of("submit_label"), QRectF(32, 256, 256, 20));
    set("accepted", true);
    el.root->setWidth(280);
    EXPECT_EQ(rect_of("thanks_image"), QRectF(68, 10, 144, 156));
    EXPECT_EQ(rect_of("thanks_text"), QRectF(16, 152, 248, 24));
    EXPECT_EQ(rect_of("close_button"), QRectF(244, 16, 20, 20));
    // Narrow views: the title stays 20 px narrower than the subtitle; below 64 the label has no
    // room.
    set("accepted", false);
    for (int width : {200, 64, 63, 40}) {
        el.root->setWidth(width);
        EXPECT_EQ(part("subtitle_text")->width() - part("title_text")->width(), 20) << width;
        EXPECT_EQ(part("submit_label")->width(), std::max(width - 64, 0)) << width;
    }
}

TEST_F(RatingView, ColoursFollowTheAppearance) {
    call("start");
    set("error", "Сбой");
    struct Colours {
        const char *card, *text, *secondary, *placeholder, *border, *error, *disabled,
            *disabled_text, *selection;
    };
    for (bool light : {true, false}) {
        SCOPED_TRACE(light);
        ui_test::theme().set_light(light);
        const Colours c = light ? Colours{"#F9F6FF", "#27252D", "#686473", "#95919D", "#ACA7BB",
                                          "#D52630", "#A87BFF", "#F6F0FF", "#EEE6FE"}
                                : Colours{"#27252D", "#F6F0FF", "#ABAAAF", "#686473", "#686473",
                                          "#FF5454", "#3F2A73", "#AAA0C3", "#4E4957"};
        EXPECT_EQ(colour_of("card"), QColor(c.card));
        EXPECT_EQ(colour_of("title_text"), QColor(c.text));
        EXPECT_EQ(colour_of("subtitle_text"), QColor(c.secondary));
        EXPECT_EQ(colour_of("comment_placeholder"), QColor(c.placeholder));
        EXPECT_EQ(part("comment_box")->property("border").value<QObject*>()->property("color"),
                  QColor(c.border));
        EXPECT_EQ(colour_of("comment_input"), QColor(c.text));
        EXPECT_EQ(colour_of("comment_input", "selectionColor"), QColor(c.selection));
        EXPECT_EQ(colour_of("comment_input", "selectedTextColor"), QColor(c.text));
        EXPECT_EQ(colour_of("error_line"), QColor(c.error));
        EXPECT_EQ(colour_of("submit_button"), QColor("#5F26E8"));
        set("busy", true);
        EXPECT_EQ(colour_of("submit_button"), QColor(c.disabled));
        EXPECT_EQ(colour_of("submit_label"), QColor(c.disabled_text));
        set("busy", false);
        set("accepted", true);
        EXPECT_EQ(colour_of("thanks_text"), QColor(c.text));
        auto* image = qobject_cast<Zorv::UI::ScaledImage*>(part("thanks_image"));
        ASSERT_TRUE(image);
        const QString look = light ? "light" : "dark";
        EXPECT_EQ(image->source_1x(), QUrl("qrc:/zorv/thanks-" + look + "-1x.png"));
        EXPECT_EQ(image->source_2x(), QUrl("qrc:/zorv/thanks-" + look + "-2x.png"));
        EXPECT_EQ(image->source(), QUrl("qrc:/zorv/thanks-" + look + ".svg"));
        const QUrl expected = Zorv::UI::is_scale(scale(), 1)   ? image->source_1x()
                              : Zorv::UI::is_scale(scale(), 2) ? image->source_2x()
                                                                : image->source();
        EXPECT_EQ(image->current_source(), expected);
        // The picture is drawn: its accent colour shows in the badge.
        const QImage shot = ui_test::grab(el);
        EXPECT_GT(ui_test::count_near(shot, ui_test::scene_rect(image, scale()),
                                      QColor(light ? "#7744F3" : "#A87BFF"), 6),
                  50);
        set("accepted", false);
    }
}

TEST_F(RatingView, TextsInBothLanguages) {
    call("start");
    struct Texts {
        const char *title, *subtitle, *placeholder, *rate, *sending, *thanks;
    };
    const Texts russian{"Оцените приложение", "Будем признательны за ваш отзыв",
                        "Поделитесь впечатлениями", "Оценить", "Отправка\u2026",
                        "Спасибо за оценку!"};
    const Texts english{"Rate the application", "We would appreciate your feedback",
                        "Share your experience", "Rate", "Sending\u2026",
                        "Thank you for the rate!"};
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        Language scope(language);
        const Texts& t = language == 1 ? english : russian;
        EXPECT_EQ(text_of("title_text"), QString::fromUtf8(t.title));
        EXPECT_EQ(text_of("subtitle_text"), QString::fromUtf8(t.subtitle));
        EXPECT_EQ(text_of("comment_placeholder"), QString::fromUtf8(t.placeholder));
        EXPECT_EQ(text_of("submit_label"), QString::fromUtf8(t.rate));
        set("busy", true);
        EXPECT_EQ(text_of("submit_label"), QString::fromUtf8(t.sending));
        EXPECT_TRUE(text_of("submit_label").endsWith(QChar(0x2026)));
        set("busy", false);
        set("accepted", true);
        EXPECT_EQ(text_of("thanks_text"), QString::fromUtf8(t.thanks));
        // The error is shown as the host gave it, never translated.
        set("accepted", false);
        set("error", "Оценить");
        EXPECT_EQ(text_of("error_line"), "Оценить");
        call("start");
    }
}

TEST_F(RatingView, Accessibility) {
    call("start");
    QAccessibleInterface* close = QAccessible::queryAccessibleInterface(part("close_button"));
    ASSERT_TRUE(close);
    EXPECT_EQ(close->role(), QAccessible::Button);
    QAccessibleInterface* input = QAccessible::queryAccessibleInterface(part("comment_input"));
    ASSERT_TRUE(input);
    EXPECT_EQ(input->role(), QAccessible::EditableText);
    type_comment("hi");
    EXPECT_EQ(input->text(QAccessible::Value), "hi");
    set("busy", true);
    EXPECT_FALSE(part("comment_input")->isEnabled());
    QAccessibleInterface* image = nullptr;
    set("busy", false);
    set("accepted", true);
    image = QAccessible::queryAccessibleInterface(part("thanks_image"));
    ASSERT_TRUE(image);
    EXPECT_EQ(image->role(), QAccessible::Graphic);
}

}  // namespace

#include "rating_view_test.moc"
