// The standard title bar: where its buttons stand, their colours by state, frame and appearance,
// what the pointer, keys and assistive technologies can do with them, and the tooltip rules.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QKeyEvent>
#include <QSignalSpy>

#include "chrome_test_support.h"
#include "common/zorv_lng.h"
#include "tiny_translator.h"
#include "views/app_globals.h"
#include "views/tooltip_state.h"
#include "zorv_windows/window_binding.h"

using chrome_test::ChromeWindow;
using Zorv::UI::CloseRequestResponse;

namespace {

class TitleBar : public ChromeWindow {
protected:
    QQuickItem* minimize() const { return bar_button("minimize_button"); }
    QQuickItem* maximize() const { return bar_button("maximize_button"); }
    QQuickItem* close() const { return bar_button("close_button"); }

    // Whether a key press sent to the window was taken by an element.
    bool key_taken(Qt::Key key, const QString& text) {
        QKeyEvent press(QEvent::KeyPress, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(window(), &press);
        QKeyEvent release(QEvent::KeyRelease, key, Qt::NoModifier, text);
        QCoreApplication::sendEvent(window(), &release);
        return press.isAccepted();
    }

};

TEST_F(TitleBar, ButtonsStandAtTheRightEndOfA440PixelWindow) {
    ASSERT_EQ(window()->width(), 440);
    const struct {
        QQuickItem* button;
        int x;
    } cases[] = {{minimize(), 302}, {maximize(), 348}, {close(), 394}};
    for (const auto& c : cases) {
        ASSERT_TRUE(c.button);
        EXPECT_EQ(ui_test::scene_rect(c.button), QRect(c.x, 0, 46, 32)) << c.x;
        EXPECT_EQ(ui_test::scene_rect(c.button, scale()),
                  QRectF(QPointF(c.x, 0) * scale(), QSizeF(46, 32) * scale()).toAlignedRect());
    }
    EXPECT_EQ(ui_test::scene_rect(inside(find("title_bar"), "title_bar_spacer")),
              QRect(0, 0, 302, 32));
    EXPECT_EQ(ui_test::scene_rect(find("title_bar")), QRect(0, 0, 440, 32));
    // The content column starts 16 px under the bar and ends 20 px above the window's bottom.
    EXPECT_EQ(ui_test::scene_rect(find("content_keys")), QRect(0, 48, 440, 400 - 48 - 20));

    resize(600, 400);
    EXPECT_EQ(ui_test::scene_rect(close()), QRect(554, 0, 46, 32));
}

TEST_F(TitleBar, TheSpacerIgnoresPressDragAndDoubleClick) {
    Requests requests;
    count_requests(requests);
    const QPoint position = window()->position();
    const auto visibility = window()->visibility();

    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 16));
    QTest::mouseMove(window(), QPoint(160, 20));
    QTest::mouseMove(window(), QPoint(220, 24));
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, QPoint(220, 24));
    QTest::mouseDClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(150, 10));
    QCoreApplication::processEvents();

    EXPECT_EQ(window()->position(), position);
    EXPECT_EQ(window()->visibility(), visibility);
    EXPECT_EQ(requests.minimized, 0);
    EXPECT_EQ(requests.closes, 0);
    EXPECT_EQ(ui->counters().content_clicks, 0);
    for (QQuickItem* button : {minimize(), maximize(), close()}) {
        EXPECT_FALSE(button->property("hovered").toBool());
        EXPECT_FALSE(button->property("pressed").toBool());
    }
}

// The fill of a button by state, frame and appearance, read from the window's picture: in the
// middle of the minimise and close buttons, and in the close button's top-right corner.
TEST_F(TitleBar, ColoursByStateFrameAndAppearance) {
    enum State { idle, hovered, pressed, disabled };
    const char* names[] = {"idle", "hovered", "pressed", "disabled"};
    for (bool light : {true, false}) {
        ui_test::theme().set_light(light);
        const QColor background = ui_test::theme().get_window_background();
        const QColor hover = light ? QColor("#E6DBFF") : QColor("#39344B");
        const QColor press = light ? QColor("#E1D1FF") : QColor("#27252D");
        for (bool square : {false, true}) {
            ui->set_square_frame(square);
            for (State state : {idle, hovered, pressed, disabled}) {
                for (QQuickItem* button : {minimize(), close()}) {
                    SCOPED_TRACE(testing::Message()
                                 << (light ? "light " : "dark ") << (square ? "square " : "round ")
                                 << names[state] << " " << button->objectName().toStdString());
                    set_controls_enabled(state != disabled);
                    const QPoint middle = centre(button);
                    QTest::mouseMove(window(), state == idle ? QPoint(100, 200) : middle);
                    if (state == pressed) {
                        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, middle);
                    }
                    const QImage shot = window()->grabWindow();
                    // Released outside the button, so nothing fires.
                    if (state == pressed) {
                        QTest::mouseMove(window(), QPoint(100, 200));
                        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier,
                                            QPoint(100, 200));
                    }
                    const QColor expected = state == hovered ? hover
                                            : state == pressed ? press
                                                               : background;
                    EXPECT_TRUE(ui_test::near(shot.pixelColor((QPointF(middle) * scale())
                                                                  .toPoint() +
                                                              QPoint(-8, 8) * scale()),
                                              expected, 1))
                        << shot.pixelColor((QPointF(middle) * scale()).toPoint()).name()
                                .toStdString();
                    // The top-right corner pixel: the fill unless the corner is rounded.
                    const QColor corner =
                        shot.pixelColor(int(window()->width() * scale()) - 1, 0);
                    const bool rounded = button == close() && !square;
                    EXPECT_TRUE(ui_test::near(corner,
                                              button == close() && !rounded ? expected
                                                                            : background,
                                              1))
                        << corner.name().toStdString();
                }
            }
        }
    }
    set_controls_enabled(true);
}

TEST_F(TitleBar, GlyphsAreMutedWhileDisabled) {
    for (bool light : {true, false}) {
        ui_test::theme().set_light(light);
        const QColor primary = ui_test::theme().get_text_primary();
        const QColor muted = ui_test::theme().get_text_muted();
        EXPECT_EQ(minimize()->property("glyph_color").value<QColor>(), primary);
        EXPECT_EQ(close()->property("glyph_color").value<QColor>(), primary);
        EXPECT_EQ(maximize()->property("glyph_color").value<QColor>(), muted);
        set_controls_enabled(false);
        EXPECT_EQ(minimize()->property("glyph_color").value<QColor>(), muted);
        EXPECT_EQ(close()->property("glyph_color").value<QColor>(), muted);
        set_controls_enabled(true);
    }
    // Drawn: the enabled glyph is darker on the light background than the muted one.
    ui_test::theme().set_light(true);
    auto darkest = [&] {
        const QImage shot = window()->grabWindow();
        const QRect area = ui_test::scene_rect(minimize(), scale());
        int value = 255;
        for (int y = area.top(); y <= area.bottom(); ++y) {
            for (int x = area.left(); x <= area.right(); ++x) {
                value = std::min(value, shot.pixelColor(x, y).value());
            }
        }
        return value;
    };
    const int enabled = darkest();
    set_controls_enabled(false);
    const int disabled = darkest();
    set_controls_enabled(true);
    EXPECT_LT(enabled + 20, disabled);
    EXPECT_LT(disabled, ui_test::theme().get_window_background().value());
}

TEST_F(TitleBar, MinimiseFiresOnceAndTheWindowEndsMinimised) {
    Zorv::scoped_connection binding = Zorv::InitUI(ui);
    int minimized = 0;
    auto* bridge = window()->property("bridge").value<ChromeTestBridge*>();
    QObject::connect(bridge, &ChromeTestBridge::minimize_clicked, [&] { ++minimized; });
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre(minimize()));
    EXPECT_EQ(minimized, 1);
    EXPECT_TRUE(ui_test::wait_until([&] { return ui->is_minimized(); }));
}

TEST_F(TitleBar, CloseSendsTheCloseRequestWhoseHandlerDecides) {
    int requests = 0;
    ui->on_close_requested([&] {
        ++requests;
        return CloseRequestResponse::KeepWindowShown;
    });
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre(close()));
    EXPECT_EQ(requests, 1);
    EXPECT_TRUE(ui->is_visible());

    ui->on_close_requested([&] {
        ++requests;
        return CloseRequestResponse::HideWindow;
    });
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre(close()));
    EXPECT_EQ(requests, 2);
    EXPECT_TRUE(ui_test::wait_until([&] { return !ui->is_visible(); }));
}

TEST_F(TitleBar, MaximiseNeverReacts) {
    const auto visibility = window()->visibility();
    QTest::mouseMove(window(), centre(maximize()));
    EXPECT_FALSE(maximize()->property("hovered").toBool());
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre(maximize()));
    QTest::mouseDClick(window(), Qt::LeftButton, Qt::NoModifier, centre(maximize()));
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(inside(maximize(), "title_button_accessible"));
    ASSERT_TRUE(accessible);
    EXPECT_TRUE(accessible->state().disabled);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QMetaObject::invokeMethod(maximize(), "activate");
    QCoreApplication::processEvents();
    EXPECT_EQ(window()->visibility(), visibility);
    EXPECT_FALSE(inside(maximize(), "title_button_keys")->isEnabled());
    EXPECT_EQ(window()->cursor().shape(), Qt::ArrowCursor);
}

// Where Tab takes the focus from the content, in order.
TEST_F(TitleBar, TabReachesMinimiseAndCloseOnlyWhileEnabled) {
    QQuickItem* minimize_keys = inside(minimize(), "title_button_keys");
    QQuickItem* close_keys = inside(close(), "title_button_keys");
    find("content_keys")->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_Tab);
    EXPECT_EQ(window()->activeFocusItem(), minimize_keys);
    EXPECT_TRUE(minimize()->property("focus_visible").toBool());
    QTest::keyClick(window(), Qt::Key_Tab);
    EXPECT_EQ(window()->activeFocusItem(), close_keys);
    QTest::keyClick(window(), Qt::Key_Tab);
    EXPECT_EQ(window()->activeFocusItem(), minimize_keys);

    set_controls_enabled(false);
    EXPECT_FALSE(minimize()->property("focus_visible").toBool());
    find("content_keys")->forceActiveFocus();
    for (int i = 0; i < 4; ++i) {
        QTest::keyClick(window(), Qt::Key_Tab);
        EXPECT_NE(window()->activeFocusItem(), minimize_keys);
        EXPECT_NE(window()->activeFocusItem(), close_keys);
    }
}

TEST_F(TitleBar, SpaceAndReturnFireOtherKeysPassOn) {
    Requests requests;
    count_requests(requests);
    inside(minimize(), "title_button_keys")->forceActiveFocus(Qt::TabFocusReason);
    EXPECT_TRUE(key_taken(Qt::Key_Space, " "));
    EXPECT_TRUE(key_taken(Qt::Key_Return, "\r"));
    EXPECT_TRUE(key_taken(Qt::Key_Enter, "\r"));
    EXPECT_EQ(requests.minimized, 3);
    EXPECT_FALSE(key_taken(Qt::Key_A, "a"));
    EXPECT_FALSE(key_taken(Qt::Key_Escape, "\x1b"));
    EXPECT_EQ(requests.minimized, 3);
}

TEST_F(TitleBar, APressClearsAPendingTooltipAndHoveringShowsNone) {
    auto* state = Zorv::UI::TooltipState::of(window());
    ASSERT_TRUE(state);
    QTest::mouseMove(window(), centre(find("tooltip_control")));
    ASSERT_TRUE(state->pending());
    QTest::mouseMove(window(), centre(minimize()));
    const int shows = state->show_count();
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, centre(minimize()));
    EXPECT_FALSE(state->pending());
    EXPECT_FALSE(state->visible());
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 200));
    EXPECT_EQ(state->show_count(), shows);  // the bar asks for no tooltip

    // Shown at once: a press still hides it.
    state->show("Now", 10, 10, 20, false);
    ASSERT_TRUE(state->visible());
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, centre(close()));
    EXPECT_FALSE(state->visible());
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, QPoint(100, 200));
}

TEST_F(TitleBar, LabelsAndAccessibilityInBothLanguages) {
    TinyTranslator translator;
    SetLanguageID(0);
    QCoreApplication::installTranslator(&translator);
    const struct {
        QQuickItem* button;
        const char* ru;
        const char* en;
        bool enabled;
    } cases[] = {
        {minimize(), "Свернуть", "Minimize", true},
        {maximize(), "Развернуть", "Maximize", false},
        {close(), "Закрыть", "Close", true},
    };
    auto check = [&](bool english) {
        for (const auto& c : cases) {
            QAccessibleInterface* accessible =
                QAccessible::queryAccessibleInterface(inside(c.button, "title_button_accessible"));
            ASSERT_TRUE(accessible);
            EXPECT_EQ(accessible->role(), QAccessible::Button);
            const QString name = QString::fromUtf8(english ? c.en : c.ru);
            EXPECT_EQ(accessible->text(QAccessible::Name), name);
            EXPECT_EQ(c.button->property("label").toString(), name);
            EXPECT_EQ(accessible->state().disabled, !c.enabled) << c.en;
        }
        // The faces are no accessible elements: the tree holds each button once, no glyph.
        int buttons = 0;
        for (const auto& element : chrome_test::accessible_elements(window())) {
            buttons += element.role == QAccessible::Button && !element.invisible;
            for (QChar glyph : {QChar(0xE800), QChar(0xE801), QChar(0xE802)}) {
                EXPECT_FALSE(element.name.contains(glyph));
            }
        }
        EXPECT_EQ(buttons, 3);
    };
    check(false);
    SetLanguageID(1);
    Zorv::UI::RetranslateUI();
    check(true);
    SetLanguageID(0);
    Zorv::UI::RetranslateUI();
    check(false);
    QCoreApplication::removeTranslator(&translator);
}

TEST_F(TitleBar, AccessibilityActionFollowsTheEnabledState) {
    Requests requests;
    count_requests(requests);
    QAccessibleInterface* accessible =
        QAccessible::queryAccessibleInterface(inside(minimize(), "title_button_accessible"));
    ASSERT_TRUE(accessible && accessible->actionInterface());
    EXPECT_EQ(accessible->actionInterface()->actionNames(),
              QStringList{QAccessibleActionInterface::pressAction()});
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(requests.minimized, 1);
    set_controls_enabled(false);
    EXPECT_TRUE(accessible->state().disabled);
    accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre(minimize()));
    inside(minimize(), "title_button_keys")->forceActiveFocus();
    EXPECT_FALSE(key_taken(Qt::Key_Space, " "));
    EXPECT_EQ(requests.minimized, 1);
}

TEST_F(TitleBar, HoverAndPressRevertOnLeaveAndADragOutFiresNothing) {
    Requests requests;
    count_requests(requests);
    QTest::mouseMove(window(), centre(close()));
    EXPECT_TRUE(close()->property("hovered").toBool());
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, centre(close()));
    EXPECT_TRUE(close()->property("pressed").toBool());
    QTest::mouseMove(window(), QPoint(200, 200));
    EXPECT_FALSE(close()->property("hovered").toBool());
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
    EXPECT_FALSE(close()->property("pressed").toBool());
    EXPECT_EQ(close()->property("fill").value<QColor>(), QColor(Qt::transparent));
    EXPECT_EQ(requests.closes, 0);
    QTest::mouseMove(window(), QPoint(210, 200));
    QTest::mouseMove(window(), centre(close()));
    EXPECT_TRUE(close()->property("hovered").toBool());
}

TEST_F(TitleBar, CursorIsTheHandOnlyOverEnabledButtons) {
    QTest::mouseMove(window(), centre(minimize()));
    EXPECT_EQ(window()->cursor().shape(), Qt::PointingHandCursor);
    set_controls_enabled(false);
    QTest::mouseMove(window(), centre(close()));
    EXPECT_EQ(window()->cursor().shape(), Qt::ArrowCursor);
}

}  // namespace
