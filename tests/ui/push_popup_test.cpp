// The push popup next to the tray: its window (size following the view, frameless, transparent,
// title in both languages), its controller's construction and the popup's edge cases, with a
// GuiMain of its own on a UI loop the test runs by hand, and the tray client's calls recorded.
#include <gtest/gtest.h>

#include <QQuickWindow>
#include <QTest>

#include "fake_connect.h"
#include "gui_common.h"
#include "gui_main_fixture.h"
#include "popup_test_support.h"
#include "push_rating_support.h"
#include "session_state.h"
#include "tray_show_order.h"
#include "zorv_windows/qt_window_factory.h"
#include "zorv_windows/wndPush.h"

using namespace zorv_test::appcore;
using popup_test::part;
using popup_test::ShowOrder;
using push_rating_test::Language;
using zorv_test::app_core::ConnectCalls;
using zorv_test::app_core::DisconnectCalls;
namespace tray = zorv_test::tray;

namespace {

// Each test starts with a hidden popup whose controller is bound to the fixture's GuiMain, and
// with one user connect already held at the push confirmation. A test drives the popup through its
// controller or by real clicks, keys and close requests, then reads the result in three places:
// the view's properties, the recorded tray calls and GuiMain's push state with its connect and
// disconnect calls.
class PushPopup : public GuiMainTest {
protected:
    // The order matters: the popup needs the GuiMain made by the base class, and the recorded tray
    // calls are cleared last, so counts in a test start from zero.
    void SetUp() override {
        GuiMainTest::SetUp();
        ui_test::theme().set_light(false);
        popup = std::make_unique<Zorv::UI::WindowPush>(gui.get());
        // Borrowed from the view, so it must not be used once the popup is reset.
        window = popup->view()->window();
        // A connect of the user waiting for the push confirmation.
        useGatedConnect();
        // This leaves exactly one recorded connect, the baseline for the retry cases: 2 means a
        // new request was made, 1 means none was.
        gui->setConnection(true, true);
        ASSERT_EQ(ConnectCalls().size(), 1u);
        loop->dropAll();
        tray::Reset();
        // Lets each recorded tray call note whether the popup was visible at that moment, which
        // the tests read as windowVisible.
        tray::SetWindowProbe([this] { return window->isVisible(); });
    }
    // Runs in the reverse order of the set-up: the probe reads the window, so it goes before the
    // popup, and the popup was built on GuiMain, so it goes before the base class drops that.
    void TearDown() override {
        tray::SetWindowProbe(nullptr);
        popup.reset();
        // Time stepped by one test would otherwise carry over into the next, as the offset is
        // shared.
        Zorv::UI::AnimationClock::set_offset(0);
        GuiMainTest::TearDown();
    }

    // Looked up anew on each call, so a test never holds an element that was replaced in between.
    QQuickItem* view() const { return part(window, "push"); }
    bool counting() const { return view()->property("counting").toBool(); }
    QString code() const { return view()->property("code").toString(); }
    // Clicks the middle of the element in window coordinates, then settles so the effects are in
    // place for the caller's checks. A missing element fails the test but returns only from this
    // helper.
    void clickOn(const QString& name) {
        QQuickItem* item = part(window, name);
        ASSERT_TRUE(item) << name.toStdString();
        QTest::mouseClick(window, Qt::LeftButton, Qt::NoModifier,
                          item->mapToScene(QPointF(item->width() / 2, item->height() / 2)).toPoint());
        ui_test::SteppedClock::settle();
    }
    // Closes the window itself, as the window system would, while popup->close() goes through the
    // controller. With a prompt open the first counts as the user's rejection and the second does
    // not.
    void closeRequest() {
        window->close();
        ui_test::SteppedClock::settle();
    }
    bool part_has_focus(const QString& name) const { return part(window, name)->hasActiveFocus(); }
    // The push state after the user's rejection reached GuiMain.
    bool rejectedInGuiMain() const { return gui->pushStateNow() == GuiMain::PushCancelled; }

    // Declared before the popup, so it is destroyed after it, and it stays the same object when
    // EdgeCases rebuilds the rest.
    ui_test::SteppedClock clock;
    std::unique_ptr<Zorv::UI::WindowPush> popup;
    QQuickWindow* window = nullptr;
};

TEST_F(PushPopup, TheWindowFollowsTheViewAndShowsNoFrame) {
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(window->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->color().alpha(), 0);
    EXPECT_FALSE(window->icon().isNull());
    EXPECT_TRUE(popup->view()->get_tray_position_ready());

    // Puts the popup in the counting state, so the first row below needs no action of its own.
    popup->open("42", 60);
    const struct {
        const char* state;
        int height;
    } sizes[] = {{"counting", 216}, {"expired", 264}};
    for (const auto& size : sizes) {
        SCOPED_TRACE(size.state);
        if (std::string(size.state) == "expired")
            popup->expirePush(true);
        ui_test::SteppedClock::settle();
        EXPECT_EQ(window->width(), 300);
        EXPECT_EQ(window->height(), size.height);
        // Equal minimum and maximum pin the window's size, so both limits have to move along when
        // the view grows from 216 to 264.
        EXPECT_EQ(window->minimumSize(), QSize(300, size.height));
        EXPECT_EQ(window->maximumSize(), QSize(300, size.height));
        EXPECT_EQ(view()->y(), 0);
    }
    // The countdown running out turns the window tall as well.
    popup->open("43", 2);
    ui_test::SteppedClock::settle();
    EXPECT_EQ(window->height(), 216);
    // Three one-second steps carry the two-second countdown past its end.
    clock.step(1000, 3);
    EXPECT_FALSE(counting());
    EXPECT_EQ(window->height(), 264);
}

TEST_F(PushPopup, TheTitleIsTranslated) {
    EXPECT_EQ(window->title(), "Подтвердите вход");
    {
        Language english(1);
        EXPECT_EQ(window->title(), "Confirm login");
    }
    EXPECT_EQ(window->title(), "Подтвердите вход");
}

TEST_F(PushPopup, OpenAsksForTheTrayThenLeavesThenShows) {
    ShowOrder order;
    // The filter notes the window's events together with how many placement requests had been made
    // by then. It is taken off right after open, so nothing later gets into the list.
    window->installEventFilter(&order);
    popup->open("42", 60);
    window->removeEventFilter(&order);
    EXPECT_EQ(order.events, (std::vector<std::string>{"leave after 1 prepare", "show after 1 prepare"}));
    ASSERT_EQ(tray::CallsOf(tray::Call::PrepareWindowAtTray).size(), 1u);
    EXPECT_FALSE(tray::CallsOf(tray::Call::PrepareWindowAtTray)[0].flag);
    // The placement was requested while the window was still hidden; otherwise the popup could be
    // seen at its old place first.
    EXPECT_FALSE(tray::CallsOf(tray::Call::PrepareWindowAtTray)[0].windowVisible);
    // Opening alone does not activate the application; raise does that, as the edge cases show.
    EXPECT_EQ(tray::Count(tray::Call::ActivateApplication), 0);
    EXPECT_TRUE(popup->isWindowOpen());
    EXPECT_TRUE(popup->isPushPromptOpen());
    EXPECT_TRUE(counting());
    EXPECT_EQ(code(), "42");
    EXPECT_TRUE(part(window, "key_handler")->hasActiveFocus());
}

// Each row acts on a fresh fixture and then states three outcomes: window visible, prompt open,
// rejection passed to GuiMain. The lambdas capture this and read popup and window when they run,
// because both are replaced before every row.
TEST_F(PushPopup, EdgeCases) {
    const struct Row {
        const char* name;
        std::function<void()> act;
        bool visible;
        bool promptOpen;
        bool rejected;  // reached GuiMain as the user's rejection
    } rows[] = {
        {"close with no prompt hides only",
         [this] {
             // Showing the window directly bypasses the controller, which gives a visible popup
             // without a prompt.
             this->window->show();
             this->popup->close();
             EXPECT_EQ(this->code(), "");
             EXPECT_FALSE(this->counting());
         },
         false, false, false},
        {"close with a prompt stops the view and hides",
         [this] {
             this->popup->open("42", 60);
             this->popup->close();
             EXPECT_FALSE(this->counting());
             EXPECT_FALSE(this->part_has_focus("key_handler"));
         },
         false, false, false},
        {"close request with no prompt hides only",
         [this] {
             // Opening and closing first ends the prompt, so the window shown again has nothing
             // left to reject.
             this->popup->open("42", 60);
             this->popup->close();
             this->window->show();
             this->closeRequest();
         },
         false, false, false},
        {"close request with a prompt abandons the connection",
         [this] {
             this->popup->open("42", 60);
             this->closeRequest();
             EXPECT_FALSE(this->counting());
         },
         false, false, true},
        {"the close button does the same",
         [this] {
             this->popup->open("42", 60);
             this->clickOn("close_button");
         },
         false, false, true},
        {"open on a visible popup asks for no new placement",
         [this] {
             this->popup->open("42", 60);
             this->clock.step(1000, 5);
             this->popup->open("17", 30);
             // Still the single request of the first open: a popup already on the screen stays
             // where it is.
             EXPECT_EQ(tray::Count(tray::Call::PrepareWindowAtTray), 1);
             EXPECT_EQ(this->code(), "17");
             // The new countdown starts whole at 30, untouched by the five seconds the first one
             // had used.
             EXPECT_EQ(this->view()->property("remaining_seconds").toInt(), 30);
         },
         true, true, false},
        {"raise on a hidden popup does nothing",
         [this] {
             this->popup->raise();
             EXPECT_EQ(tray::Count(tray::Call::ActivateApplication), 0);
             EXPECT_EQ(tray::Count(tray::Call::PrepareWindowAtTray), 0);
         },
         false, false, false},
        {"raise on a visible popup activates the application",
         [this] {
             this->popup->open("42", 60);
             this->popup->raise();
             ASSERT_EQ(tray::CallsOf(tray::Call::ActivateApplication).size(), 1u);
             EXPECT_FALSE(tray::CallsOf(tray::Call::ActivateApplication)[0].flag);
             EXPECT_TRUE(tray::CallsOf(tray::Call::ActivateApplication)[0].windowVisible);
             // The one request comes from open; raise adds none.
             EXPECT_EQ(tray::Count(tray::Call::PrepareWindowAtTray), 1);
         },
         true, true, false},
        {"keys change nothing",
         [this] {
             this->popup->open("42", 60);
             this->window->requestActivate();
             // Return and Space would press a focused button and Tab would move the focus, so the
             // list covers the keys most likely to change something.
             for (Qt::Key key : {Qt::Key_Escape, Qt::Key_Tab, Qt::Key_Backtab, Qt::Key_Return, Qt::Key_Space,
                                 Qt::Key_A, Qt::Key_4}) {
                 QTest::keyClick(this->window, key);
                 ui_test::SteppedClock::settle();
             }
             EXPECT_TRUE(this->counting());
             EXPECT_EQ(this->code(), "42");
             EXPECT_TRUE(this->part_has_focus("key_handler"));
         },
         true, true, false},
        {"expired with retry: a click asks GuiMain for a new request",
         [this] {
             this->popup->open("42", 60);
             // GuiMain's own attempt has to be expired and finished before the click, or the retry
             // would meet a connect still in progress.
             this->gui->expirePushAttempt();
             zorv_test::SetAttemptState(0);
             zorv_test::SetThreadRunning(false);
             this->gui->finishPushAttempt(this->gui->pushAttemptNow());
             // GuiMain's finish step would look for the prompt in its own popup: the test plays it.
             this->loop->dropAll();
             this->popup->expirePush(true);
             this->clickOn("retry_button");
             EXPECT_EQ(ConnectCalls().size(), 2u);
         },
         true, true, false},
        {"expired without retry: the button does nothing",
         [this] {
             this->popup->open("42", 60);
             // An expired prompt still counts as open, with or without a retry, so the row expects
             // true for it.
             this->popup->expirePush(false);
             this->clickOn("retry_button");
             EXPECT_EQ(ConnectCalls().size(), 1u);
         },
         true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The first round discards the set-up the framework made, and the framework's own
        // tear-down ends the last row.
        TearDown();
        SetUp();
        row.act();
        EXPECT_EQ(popup->isWindowOpen(), row.visible);
        EXPECT_EQ(popup->isPushPromptOpen(), row.promptOpen);
        EXPECT_EQ(rejectedInGuiMain(), row.rejected);
        // A rejection must disconnect exactly once; every other row must leave the connection
        // alone.
        if (row.rejected) {
            ASSERT_EQ(DisconnectCalls().size(), 1u);
            EXPECT_EQ(DisconnectCalls()[0].reason, "GUI requested disconnect");
        } else {
            EXPECT_TRUE(DisconnectCalls().empty());
        }
    }
}

TEST_F(PushPopup, NotPlacedYetShowsNothing) {
    // A new view counts as placed, so the unplaced state has to be set by hand before open.
    popup->view()->set_tray_position_ready(false);
    popup->open("42", 60);
    EXPECT_TRUE(window->isVisible());
    // The window is up but its content layer is fully transparent, so visibility alone does not
    // show that the user sees a card.
    EXPECT_EQ(part(window, "push_layer")->opacity(), 0);
    popup_test::expect_card_only_once_placed(window, {150, 5}, ui_test::theme().get_window_background(),
                                             [&] { popup->view()->set_tray_position_ready(true); });
}

TEST_F(PushPopup, PositionIsInPhysicalPixels) {
    popup->setPosition(240, 120);
    popup->open("42", 60);
    EXPECT_EQ(popup->view()->position(), QPoint(240, 120));
    const qreal scale = window->devicePixelRatio();
    // The view keeps the physical position while the window is placed in logical units: at a scale
    // of 1.25, 240,120 becomes 192,96.
    EXPECT_EQ(window->framePosition(), QPoint(qRound(240 / scale), qRound(120 / scale)));
}

TEST_F(PushPopup, DestroyingWithAPromptOpenHidesWithoutTellingGuiMain) {
    popup->open("42", 60);
    popup.reset();
    EXPECT_FALSE(rejectedInGuiMain());
    // GuiMain goes on waiting for the confirmation: destroying the popup is not an answer from the
    // user.
    EXPECT_EQ(gui->pushStateNow(), GuiMain::PushWaiting);
    EXPECT_TRUE(DisconnectCalls().empty());
}

TEST_F(PushPopup, FollowsTheAppearance) {
    g_GuiContext.lightTheme = 1;
    Zorv::uiThemeChanged(1);
    EXPECT_TRUE(popup->view()->global<Zorv::UI::Theme>().get_light());
    Zorv::uiThemeChanged(0);
    EXPECT_FALSE(popup->view()->global<Zorv::UI::Theme>().get_light());
    // Gone with the popup: a later change reaches nothing.
    popup.reset();
    // Nothing is left to check here beyond the call returning normally with its receiver
    // destroyed.
    Zorv::uiThemeChanged(1);
    // Both the context's flag and the theme are shared beyond this test, so they are put back to
    // dark.
    g_GuiContext.lightTheme = 0;
    ui_test::theme().set_light(false);
}

// Its tray menu is proven by the tray road test.
TEST(QtWindowFactory, MakesThePushPopupTheMainAndTheSettingsWindow) {
    // Declared first and so destroyed last, after the factory and the windows made from it.
    GuiMain gui;
    Zorv::UI::QtWindowFactory factory(gui);
    auto push = factory.createPushWindow();
    ASSERT_TRUE(push);
    // The factory hands the windows over closed and without a prompt; showing them is up to the
    // caller.
    EXPECT_FALSE(push->isWindowOpen());
    EXPECT_FALSE(push->isPushPromptOpen());
    auto main = factory.createMainWindow();
    ASSERT_TRUE(main);
    EXPECT_FALSE(main->isOpen());
    EXPECT_FALSE(main->isPushPromptOpen());
    EXPECT_NE(factory.createSettingsWindow(), nullptr);
}

}  // namespace
