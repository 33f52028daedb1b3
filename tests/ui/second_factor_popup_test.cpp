// The second-factor popup next to the tray: its window (width by mode, height following the view,
// frameless, transparent, title in both languages), the popup's edge cases with a GuiMain of its
// own on a UI loop the test runs by hand and the tray client's calls recorded, the login chooser's
// popup reaching past the small window, and the popup's end with GuiMain's shutdown.
#include <gtest/gtest.h>

#include <functional>
#include <string>
#include <vector>

#include <QQuickWindow>
#include <QTest>

#include "gui_common.h"
#include "popup_test_support.h"
#include "push_rating_support.h"
#include "second_factor_prompt.h"
#include "tray_show_order.h"
#include "zorv_windows/qt_window_factory.h"
#include "zorv_windows/wndSecondFactor.h"

using namespace zorv_test::appcore;
using popup_test::part;
using popup_test::ShowOrder;
using push_rating_test::Language;
using zorv_test::app_core::ConnectCalls;
using zorv_test::app_core::DisconnectCalls;
namespace tray = zorv_test::tray;

namespace {

// The toolkit's windows, keeping the second-factor popup at hand for the test.
class KeepingFactory : public Zorv::UI::QtWindowFactory {
public:
    // The factory writes through `made` on each creation, so the pointed-to variable has to
    // outlive the factory.
    KeepingFactory(GuiMain& owner, Zorv::UI::WindowSecondFactor** made) : QtWindowFactory(owner), made_(made) {}
    std::unique_ptr<Zorv::WindowSecondFactor> createSecondFactorWindow() override {
        // The base class builds the window; its address is noted before ownership moves to the
        // caller, so the kept pointer is good only while the caller holds the window. The cast
        // relies on the base making a Zorv::UI::WindowSecondFactor.
        auto window = QtWindowFactory::createSecondFactorWindow();
        *made_ = static_cast<Zorv::UI::WindowSecondFactor*>(window.get());
        return window;
    }

private:
    Zorv::UI::WindowSecondFactor** made_;
};

// Drives a popup of its own directly, not the one GuiMain would make through its window factory,
// so each step of opening and closing can be called and observed alone.
class SecondFactorPopup : public PromptTest {
protected:
    void SetUp() override {
        PromptTest::SetUp();
        ui_test::theme().set_light(false);
        popup = std::make_unique<Zorv::UI::WindowSecondFactor>(gui.get());
        window = popup->view()->window();
        // Reset comes after the popup is built, so calls recorded before this point do not count
        // in the tests.
        tray::Reset();
        // Lets the recorder note, with a tray call, whether the window was visible at that moment;
        // the order checks on windowVisible depend on it.
        tray::SetWindowProbe([this] { return window && window->isVisible(); });
    }
    // The probe goes first because it captures this fixture and reads `window`. The popup goes
    // before the base teardown because it was built on `gui`, and `window` is cleared because it
    // does not own the window it points to.
    void TearDown() override {
        tray::SetWindowProbe(nullptr);
        popup.reset();
        window = nullptr;
        PromptTest::TearDown();
    }

    // A connect of the user whose attempt asks for a prompt of `type`; the prompt goes to the popup.
    void openHere(Type type = Type::OTP, int x = 240, int y = 120) {
        // Connects only while no prompt has been granted. A second call in the same test reuses
        // the running attempt, so its `type` then affects just the popup->open below, as when an
        // OTP prompt is reopened as HWOTP.
        if (!gated || gated->grants.load() == 0)
            connectUntilPrompt(true, type);
        loop->dropAll();  // the recording windows play no part here
        popup->open(type, x, y, gated->last());
        ui_test::SteppedClock::settle();
    }
    QQuickItem* view() const { return part(window, "second_factor"); }
    QString error() const { return view()->property("error_message").toString(); }
    bool submitting() const { return view()->property("submitting").toBool(); }
    QString code() const { return part(window, "second_factor_code_input")->property("code").toString(); }
    // A failed ASSERT here leaves only this helper; the calling test carries on.
    void activate() {
        window->requestActivate();
        ASSERT_TRUE(ui_test::wait_until([&] { return window->isActive(); }));
    }
    // Sends one key click per character. toLatin1 gives 0 for a character outside Latin-1, so pass
    // only digits or Latin text, and call activate() first so that the input has the focus.
    void typeText(const QString& text) {
        for (QChar c : text)
            QTest::keyClick(window, c.toLatin1());
        ui_test::SteppedClock::settle();
    }
    // Goes through QWindow::close, so the window gets a close event as it would from the system,
    // unlike popup->close(), which the code calls itself.
    void closeRequest() {
        window->close();
        ui_test::SteppedClock::settle();
    }

    // Built with the fixture, before SetUp runs, so the popup is created when the stepped clock is
    // already in place.
    ui_test::SteppedClock clock;
    std::unique_ptr<Zorv::UI::WindowSecondFactor> popup;
    QQuickWindow* window = nullptr;
};

// Calls the view directly, without a controller or a prompt, so only the layout and the window
// that follows it are under test.
TEST_F(SecondFactorPopup, TheWindowTakesTheModesWidthAndTheViewsHeight) {
    EXPECT_FALSE(window->isVisible());
    EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_EQ(window->color().alpha(), 0);
    EXPECT_FALSE(window->icon().isNull());
    EXPECT_TRUE(popup->view()->get_tray_position_ready());

    const struct {
        Type type;
        int width;
    } modes[] = {{Type::HWOTP, 380}, {Type::OTP, 320}, {Type::Domain, 360}, {Type::Orvex, 360}};
    for (const auto& mode : modes) {
        SCOPED_TRACE(int(mode.type));
        // The mode is converted by number, so Type and SecondFactorMode must keep equal values for
        // the same prompt.
        popup->view()->show_second_factor(Zorv::UI::SecondFactorMode::Value(int(mode.type)), {"petrov"}, "petrov", true);
        ui_test::SteppedClock::settle();
        const int height = int(view()->height());
        // Guards the equalities below: a view and a window that both stayed at zero height would
        // otherwise agree with each other.
        EXPECT_GT(height, 150);
        EXPECT_EQ(popup->view()->get_tray_popup_width(), mode.width);
        EXPECT_EQ(popup->view()->get_tray_popup_height(), height);
        EXPECT_EQ(window->width(), mode.width);
        EXPECT_EQ(view()->width(), mode.width);
        EXPECT_EQ(window->height(), height);
        // Equal minimum and maximum sizes pin the window to the view, so the user cannot resize
        // it.
        EXPECT_EQ(window->minimumSize(), QSize(mode.width, height));
        EXPECT_EQ(window->maximumSize(), QSize(mode.width, height));
        EXPECT_EQ(view()->position(), QPointF(0, 0));

        // An error line makes the view and the window taller.
        popup->view()->second_factor_error("Неверный код");
        ui_test::SteppedClock::settle();
        EXPECT_GT(view()->height(), height);
        EXPECT_EQ(window->height(), int(view()->height()));
        // The maximum has to grow with the view, or the window would be held at its old height and
        // cut the error line off.
        EXPECT_EQ(window->maximumHeight(), int(view()->height()));
        EXPECT_EQ(popup->view()->get_tray_popup_height(), view()->height());
    }
}

TEST_F(SecondFactorPopup, TheTitleIsTranslated) {
    EXPECT_EQ(window->title(), "Подтверждение входа");
    {
        // The language holds for this object's lifetime; the check after the block shows that the
        // title also follows the change back.
        Language english(1);
        EXPECT_EQ(window->title(), "Sign-in confirmation");
    }
    EXPECT_EQ(window->title(), "Подтверждение входа");
}

TEST_F(SecondFactorPopup, NotPlacedYetShowsNothing) {
    // Must be cleared before opening, since a new popup's view starts with the position marked
    // ready.
    popup->view()->set_tray_position_ready(false);
    openHere(Type::Domain);
    EXPECT_TRUE(window->isVisible());
    // The window itself is shown, but its content layer stays fully transparent until the position
    // is ready.
    EXPECT_EQ(part(window, "second_factor_layer")->opacity(), 0);
    // The probed point is the middle of the top edge: a Domain prompt is 360 wide, so x is 180,
    // and y is 5 pixels down, inside the card.
    popup_test::expect_card_only_once_placed(window, {180, 5}, ui_test::theme().get_window_background(),
                                             [&] { popup->view()->set_tray_position_ready(true); });
}

TEST_F(SecondFactorPopup, OpenAsksForTheTrayThenLeavesThenShows) {
    ShowOrder order;
    // Each recorded event carries the number of prepare calls made so far, which puts window
    // events and tray calls into one sequence.
    window->installEventFilter(&order);
    openHere(Type::OTP, 240, 120);
    window->removeEventFilter(&order);
    // Hidden first, then placed, told the pointer left, and shown.
    EXPECT_EQ(order.events, (std::vector<std::string>{"hide after 0 prepare", "leave after 1 prepare",
                                                      "show after 1 prepare"}));
    ASSERT_EQ(tray::CallsOf(tray::Call::PrepareWindowAtTray).size(), 1u);
    EXPECT_FALSE(tray::CallsOf(tray::Call::PrepareWindowAtTray)[0].flag);
    // The tray is asked while the window is still hidden, so the user does not see it move.
    EXPECT_FALSE(tray::CallsOf(tray::Call::PrepareWindowAtTray)[0].windowVisible);
    EXPECT_EQ(tray::Count(tray::Call::ActivateApplication), 0);
    EXPECT_TRUE(popup->isOpen());
    EXPECT_TRUE(popup->controller().isOpen());
    EXPECT_EQ(view()->property("mode").toInt(), int(Type::OTP));
    EXPECT_EQ(view()->property("logins").toStringList(), (QStringList{"petrov", "ivanov@corp.example"}));
    // In physical pixels.
    EXPECT_EQ(popup->view()->position(), QPoint(240, 120));
    const qreal scale = window->devicePixelRatio();
    // The frame position is in logical pixels: at a scale of 1.5, the physical point 240, 120
    // becomes 160, 80.
    EXPECT_EQ(window->framePosition(), QPoint(qRound(240 / scale), qRound(120 / scale)));
    // The code input has the keys once the window is active.
    activate();
    EXPECT_TRUE(part(window, "code_input_field")->hasActiveFocus());
}

// Runs a table of situations in one test. Each row acts on a fresh fixture, then the shared checks
// at the end compare the window, the prompt and the disconnects with the row's expectations.
TEST_F(SecondFactorPopup, EdgeCases) {
    const struct Row {
        const char* name;
        // Captures the fixture and not its members, so an action uses the popup, window and loop
        // that exist when it runs, after the row's own SetUp.
        std::function<void()> act;
        bool visible;
        bool promptOpen;
        bool disconnected;  // with the reason of the user's closing
    } rows[] = {
        {"open over an open prompt: cleared, hidden, moved, shown again",
         [this] {
             this->openHere(Type::OTP, 10, 20);
             // An error and two typed digits give the second open something to clear; a reopened
             // prompt must show neither.
             this->popup->controller().showError("Неверный код");
             this->activate();
             this->typeText("12");
             ASSERT_EQ(this->code(), "12");
             ShowOrder order;
             this->window->installEventFilter(&order);
             this->openHere(Type::HWOTP, 300, 420);
             this->window->removeEventFilter(&order);
             // The counts start at 1 because the first open already made a prepare call; the
             // second open hides before it makes its own.
             EXPECT_EQ(order.events, (std::vector<std::string>{"hide after 1 prepare", "leave after 2 prepare",
                                                               "show after 2 prepare"}));
             EXPECT_EQ(this->popup->view()->position(), QPoint(300, 420));
             EXPECT_EQ(this->view()->property("mode").toInt(), int(Type::HWOTP));
             EXPECT_EQ(this->error(), "");
             EXPECT_EQ(this->code(), "");
             EXPECT_EQ(this->window->width(), 380);
         },
         true, true, false},
        {"open for a stale attempt: never shown, nothing started",
         [this] {
             this->openHere(Type::OTP, 10, 20);
             this->popup->controller().showError("Неверный код");
             // Makes the grant held by `gated` stale while its prompt is still open, so the open
             // below arrives for an attempt that is over.
             this->gui->invalidateSecondFactorAttempt();
             this->loop->dropAll();
             ShowOrder order;
             this->window->installEventFilter(&order);
             this->popup->open(Type::Domain, 300, 420, this->gated->last());
             ui_test::SteppedClock::settle();
             this->window->removeEventFilter(&order);
             // The earlier prompt closed and hid; nothing shows again.
             EXPECT_EQ(order.events, std::vector<std::string>{"hide after 1 prepare"});
             EXPECT_EQ(tray::Count(tray::Call::PrepareWindowAtTray), 1);  // the first prompt's only
             // The new position is taken even though the prompt is refused; only the showing is
             // skipped.
             EXPECT_EQ(this->popup->view()->position(), QPoint(300, 420));
             // The view was not started: what the last prompt left is never shown.
             EXPECT_EQ(this->view()->property("mode").toInt(), int(Type::OTP));
         },
         false, false, false},
        {"close request with a prompt disconnects and hides",
         [this] {
             this->openHere();
             this->closeRequest();
         },
         false, false, true},
        {"close request without a prompt only hides",
         [this] {
             this->openHere();
             // Ends the prompt first, then shows the bare window again, so the close request
             // reaches a visible window with nothing left to reject.
             this->popup->close();
             this->window->show();
             this->closeRequest();
         },
         false, false, false},
        {"the view's close button does the same as a close request",
         [this] {
             this->openHere(Type::Domain);
             QQuickItem* close = part(this->window, "second_factor_close");
             QTest::mouseClick(this->window, Qt::LeftButton, {}, close->mapToScene(QPointF(10, 10)).toPoint());
             ui_test::SteppedClock::settle();
         },
         false, false, true},
        {"close hides also without a prompt",
         [this] {
             // Shown without going through open(), so there is a window to hide but no prompt
             // behind it.
             this->window->show();
             this->popup->close();
         },
         false, false, false},
        {"raise on a hidden window does nothing",
         [this] {
             this->popup->raise();
             EXPECT_EQ(tray::Count(tray::Call::ActivateApplication), 0);
             EXPECT_EQ(tray::Count(tray::Call::PrepareWindowAtTray), 0);
             EXPECT_FALSE(this->window->isVisible());
         },
         false, false, false},
        {"raise on a shown window activates the application first",
         [this] {
             this->openHere();
             // Installed after the opening, so only what raise() itself causes is recorded.
             ShowOrder order;
             this->window->installEventFilter(&order);
             this->popup->raise();
             this->window->removeEventFilter(&order);
             EXPECT_EQ(order.events, std::vector<std::string>{});  // no second Leave, no hide
             ASSERT_EQ(tray::CallsOf(tray::Call::ActivateApplication).size(), 1u);
             EXPECT_FALSE(tray::CallsOf(tray::Call::ActivateApplication)[0].flag);
             // Here the window is already visible when the application is activated, the reverse
             // of the prepare call made on opening.
             EXPECT_TRUE(tray::CallsOf(tray::Call::ActivateApplication)[0].windowVisible);
             EXPECT_EQ(tray::Count(tray::Call::PrepareWindowAtTray), 1);
             for (const auto& call : tray::CallsOf(tray::Call::PrepareWindowAtTray)) {
                 EXPECT_FALSE(call.windowVisible);
                 EXPECT_FALSE(call.flag);
             }
         },
         true, true, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        // The framework has already run SetUp once for this test, so each row first tears that
        // state down and then builds its own.
        TearDown();
        SetUp();
        row.act();
        EXPECT_EQ(popup->isOpen(), row.visible);
        EXPECT_EQ(window->isVisible(), row.visible);
        EXPECT_EQ(popup->controller().isOpen(), row.promptOpen);
        // Runs what the action left queued on the UI loop, so a disconnect posted there is counted
        // by the checks below.
        loop->drain();
        if (row.disconnected) {
            // A failure here ends the whole test, so the later rows do not run.
            ASSERT_EQ(DisconnectCalls().size(), 1u);
            EXPECT_EQ(DisconnectCalls()[0].reason, "Second factor dialog closed by user");
        } else {
            // Hiding the popup for any other reason must not drop the user's connection.
            EXPECT_TRUE(DisconnectCalls().empty());
        }
    }
}

// Sends two answers through one open prompt: the service refuses the first and accepts the second,
// and the popup must stay usable in between.
TEST_F(SecondFactorPopup, AnAcceptedAnswerHidesARefusedOneStaysWithItsError) {
    Link link;
    ASSERT_TRUE(link.registered);
    ASSERT_TRUE(link.service.command("set radius_ret1 1"));
    openHere(Type::OTP);
    activate();
    // The sixth digit submits the code by itself; no Return is sent.
    typeText("111111");
    ASSERT_TRUE(awaitOutcome());
    ui_test::SteppedClock::settle();
    EXPECT_TRUE(window->isVisible());
    EXPECT_NE(error(), "");
    EXPECT_FALSE(submitting());
    // The refused code is emptied and `submitting` is off, so the next six digits can be typed
    // straight away without opening or activating again.
    EXPECT_EQ(code(), "");

    ASSERT_TRUE(link.service.command("set radius_ret1 0"));
    typeText("222222");
    ASSERT_TRUE(awaitOutcome());
    ui_test::SteppedClock::settle();
    EXPECT_FALSE(window->isVisible());
    EXPECT_FALSE(popup->controller().isOpen());
    // One request per typed code, so neither answer was sent twice.
    EXPECT_EQ(link.radius().size(), 2u);
    EXPECT_TRUE(DisconnectCalls().empty());
}

TEST_F(SecondFactorPopup, TheLoginChoosersPopupReachesPastTheWindow) {
    // The logins are set before opening because the prompt takes its list from the active profile.
    Profile profile = CurrentProfileCopy();
    profile.userNames = {"anna", "boris", "vera"};
    SetActiveProfile(profile);
    openHere(Type::Domain);
    activate();
    EXPECT_EQ(window->height(), 240);
    QQuickItem* chooser = part(window, "login_chooser");
    ASSERT_TRUE(chooser);
    QQuickWindow* list = popup_test::open_chooser(window, chooser);
    ASSERT_TRUE(list);
    ASSERT_TRUE(list->isVisible());
    // The list is a window of its own, so it can extend below the 240 pixel prompt instead of
    // being clipped by it.
    EXPECT_GT(list->geometry().bottom(), window->geometry().bottom());
    QList<QQuickItem*> rows;
    // The row container may hold other children too, so rows are picked by object name before they
    // are counted and indexed.
    for (QQuickItem* child : ui_test::item(list, "select_list_rows")->childItems())
        if (child->objectName() == "select_list_row")
            rows << child;
    ASSERT_EQ(rows.size(), 3);
    // The third row is "vera", so a correct reordering gives vera, anna, boris and keeps the other
    // two in their old order.
    QTest::mouseClick(list, Qt::LeftButton, Qt::NoModifier, rows[2]->mapToScene(QPointF(50, 20)).toPoint());
    ui_test::SteppedClock::settle();
    // The controller moves the chosen login to the front and sends the list back.
    EXPECT_EQ(logins(), (std::vector<std::string>{"vera", "anna", "boris"}));
    EXPECT_EQ(view()->property("logins").toStringList(), (QStringList{"vera", "anna", "boris"}));
    // The chosen login is now first, so the selection moves to index 0 and not to its old index 2.
    EXPECT_EQ(view()->property("login_index").toInt(), 0);
    EXPECT_EQ(storedLogins(), nlohmann::json({"vera", "anna", "boris"}));
    QMetaObject::invokeMethod(chooser, "close_popup");
    ui_test::SteppedClock::settle();
}

TEST_F(SecondFactorPopup, FollowsTheAppearance) {
    // The stored setting and the notification are changed together, and the test puts both back to
    // dark at the end because g_GuiContext is shared with other tests.
    g_GuiContext.lightTheme = 1;
    Zorv::uiThemeChanged(1);
    EXPECT_TRUE(popup->view()->global<Zorv::UI::Theme>().get_light());
    Zorv::uiThemeChanged(0);
    EXPECT_FALSE(popup->view()->global<Zorv::UI::Theme>().get_light());
    g_GuiContext.lightTheme = 0;
}

// GuiMain makes the popup with the first prompt that goes to the tray, places it at the last tray
// click, raises it on a click while it is open, and ends it at shutdown.
class SecondFactorPopupInGuiMain : public PromptTest {
protected:
    void SetUp() override {
        PromptTest::SetUp();
        // Must be installed before the first prompt, because that is when GuiMain asks the factory
        // for the popup.
        gui->setWindowFactory(std::make_unique<KeepingFactory>(*gui, &made));
        tray::Reset();
    }
    void TearDown() override {
        // GuiMain owns the popup, so the borrowed pointer is dropped before the base teardown can
        // end it.
        made = nullptr;
        PromptTest::TearDown();
    }
    // Dereferences `made` without a check, so a test asserts that it is set before calling this.
    QQuickWindow* window() const { return made->view()->window(); }

    ui_test::SteppedClock clock;
    Zorv::UI::WindowSecondFactor* made = nullptr;
};

TEST_F(SecondFactorPopupInGuiMain, AtTheOriginBeforeAnyClickAndRaisedByAClick) {
    connectUntilPrompt(true);
    loop->drain();
    ASSERT_TRUE(made);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_EQ(made->view()->position(), QPoint(0, 0));
    ASSERT_EQ(tray::Count(tray::Call::PrepareWindowAtTray), 1);

    // A click on the tray while it is open raises it and opens no menu.
    gui->showTrayMenu(600, 480);
    loop->drain();
    EXPECT_EQ(tray::Count(tray::Call::ActivateApplication), 1);
    EXPECT_EQ(tray::Count(tray::Call::PrepareWindowAtTray), 1);
    EXPECT_FALSE(gui->isOpenTrayMenu());
    EXPECT_TRUE(window()->isVisible());
    // The click at 600, 480 raises the popup but does not move it; it stays where it was opened.
    EXPECT_EQ(made->view()->position(), QPoint(0, 0));
}

TEST_F(SecondFactorPopupInGuiMain, AtTheLastTrayClick) {
    // This click comes before any prompt, so all it leaves for the popup is the position that the
    // later prompt opens at.
    gui->showTrayMenu(600, 480);
    loop->drain();
    connectUntilPrompt(true);
    loop->drain();
    ASSERT_TRUE(made);
    EXPECT_TRUE(window()->isVisible());
    EXPECT_FALSE(gui->isOpenTrayMenu());
    EXPECT_EQ(made->view()->position(), QPoint(600, 480));
    const qreal scale = window()->devicePixelRatio();
    // At a scale of 2, the click at 600, 480 gives a frame position of 300, 240.
    EXPECT_EQ(window()->framePosition(), QPoint(qRound(600 / scale), qRound(480 / scale)));
}

TEST_F(SecondFactorPopupInGuiMain, ShutdownEndsThePopupAndItsThemeBinding) {
    connectUntilPrompt(true);
    loop->drain();
    ASSERT_TRUE(made);
    // A weak pointer and a QPointer watch the view and the window without keeping them alive, so
    // they can show that shutdown really destroyed both.
    std::weak_ptr<Zorv::UI::WndSecondFactorLayout> view = made->view();
    QPointer<QQuickWindow> shown = window();
    gui->shutdown();
    // The popup is gone after shutdown, so the plain pointer must not be used again.
    made = nullptr;
    EXPECT_TRUE(view.expired());
    EXPECT_FALSE(shown);
    EXPECT_TRUE(DisconnectCalls().empty());  // going away is not the user's rejection
    // A later change of the appearance reaches nothing.
    g_GuiContext.lightTheme = 1;
    // There is nothing to compare here: the step passes if the notification runs without reaching
    // the destroyed view.
    Zorv::uiThemeChanged(1);
    g_GuiContext.lightTheme = 0;
    Zorv::uiThemeChanged(0);
}

// Checks the factory alone, without a prompt: a new popup is hidden, and raise() does not show it.
// The popup is declared last, so it is destroyed before the factory and the GuiMain it was made
// for.
TEST(QtWindowFactorySecondFactor, MakesTheSecondFactorPopupHidden) {
    GuiMain gui;
    Zorv::UI::QtWindowFactory factory(gui);
    auto popup = factory.createSecondFactorWindow();
    ASSERT_TRUE(popup);
    EXPECT_FALSE(popup->isOpen());
    popup->raise();
    EXPECT_FALSE(popup->isOpen());
}

}  // namespace
