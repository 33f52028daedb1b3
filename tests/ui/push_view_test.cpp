// Push: the countdown arithmetic as a table, then the view on the stepped clock (also with the
// animation clock 2^40 ms along, where single precision would be off by whole minutes): ticks,
// expiry, restarts, stop, expire, the retry button, the close button, the code disc by scale,
// colours by appearance and the texts in both languages.
#include <gtest/gtest.h>

#include <limits>

#include <QAccessible>
#include <QAccessibleActionInterface>
#include <QSignalSpy>

#include "push_rating_support.h"
#include "views/countdown.h"
#include "views/display_scale.h"
#include "views/scaled_image.h"

using push_rating_test::Language;
using Zorv::UI::Countdown;

namespace {

// The ends of the range, where a plain addition or subtraction of times would overflow.
constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();
// About 35 years in milliseconds. A float has 24 significant bits, so its neighbouring values here
// are 2^17 = 131 072 ms apart.
constexpr qint64 kFarAlong = qint64{1} << 40;

// The limit is the largest whole number of seconds whose milliseconds fit a 32-bit int: 2 147 483
// 000 is below 2 147 483 647, while 2 147 484 000 is above it. Negative requests become 0.
TEST(Countdown, StartSecondsAreClampedToWhatTheDeadlineHolds) {
    const std::pair<qint64, int> cases[] = {
        {60, 60},           {1, 1},
        {0, 0},             {-5, 0},
        {kMin, 0},          {2'147'483, 2'147'483},
        {2'147'484, 2'147'483}, {3'000'000, 2'147'483},
        {kMax, 2'147'483},
    };
    for (const auto& [requested, seconds] : cases) {
        EXPECT_EQ(Countdown::start_seconds(requested), seconds) << requested;
    }
}

// Rounding up keeps the last second at 1 until the deadline itself: with 999 ms or 1 ms left the
// answer is 1, and only at 0 ms or later is it 0.
TEST(Countdown, SecondsLeftAreTheCeilingOfTheExactRest) {
    struct Case {
        qint64 deadline, now;
        int left;
    };
    // The last rows go to the ends of the range: `kMax` minus `kMin` does not fit a qint64, so the
    // result must be bounded without relying on that difference.
    const Case cases[] = {
        {60'000, 0, 60},
        {60'000, 1, 60},
        {60'000, 1000, 59},
        {60'000, 59'001, 1},
        {60'000, 59'999, 1},
        {60'000, 60'000, 0},
        {60'000, 75'000, 0},
        // Far along the clock every millisecond still counts (in single precision the two
        // times would be 131 072 ms apart steps).
        {kFarAlong + 60'000, kFarAlong + 1000, 59},
        {kFarAlong + 60'000, kFarAlong + 59'999, 1},
        {kFarAlong + 60'000, kFarAlong + 60'000, 0},
        {kFarAlong + 2'147'483'000, kFarAlong, 2'147'483},
        // Beyond the longest request (a clock that went back) the seconds stay in range.
        {kMax, 0, 2'147'483},
        {kMax, kMin, 2'147'483},
        {kMin, kMax, 0},
    };
    for (const Case& c : cases) {
        EXPECT_EQ(Countdown::seconds_left(c.deadline, c.now), c.left) << c.deadline << " " << c.now;
    }
    EXPECT_EQ(Countdown::deadline_ms(kFarAlong, 60), kFarAlong + 60'000);
    // The seconds are clamped before they are turned into milliseconds, as in `start_seconds`: 3
    // 000 000 counts as 2 147 483.
    EXPECT_EQ(Countdown::deadline_ms(kFarAlong, 3'000'000), kFarAlong + 2'147'483'000);
    // Only 10 ms are left before the end of the range, so adding 60 000 has to stop at `kMax`
    // instead of wrapping to a negative time.
    EXPECT_EQ(Countdown::deadline_ms(kMax - 10, 60), kMax);
    // A negative request counts as 0 seconds, which puts the deadline at the present moment.
    EXPECT_EQ(Countdown::deadline_ms(5, -5), 5);
}

// The offset adds to the reading at once, without a step: after 1000 ms and an offset of 2^40 the
// clock stands 2^40 + 1000 past `before`.
TEST(AnimationClock, FollowsTheSteppedClockAndItsOffset) {
    ui_test::SteppedClock clock;
    const qint64 before = Zorv::UI::AnimationClock::now_ms();
    clock.step(1000);
    EXPECT_EQ(Zorv::UI::AnimationClock::now_ms() - before, 1000);
    Zorv::UI::AnimationClock::set_offset(kFarAlong);
    EXPECT_EQ(Zorv::UI::AnimationClock::now_ms() - before, kFarAlong + 1000);
    // This test has no `MountedView` whose `TearDown` would reset the shared offset, so it does so
    // itself. The checks above are EXPECTs, which do not return early and skip this line.
    Zorv::UI::AnimationClock::set_offset(0);
}

// A host's handler of `retry_requested`, run inside the emission.
class RetryHandler : public QObject {
    Q_OBJECT

public:
    // Must be set before the signal can arrive: calling an empty `std::function` throws.
    std::function<void()> run;

public slots:
    // A real slot, because the signal is connected by name; that is why the class has `Q_OBJECT`
    // and the moc output is included at the end.
    void on_retry() { run(); }
};

// The view 300 wide, with the animation clock at the parameter's offset.
class PushView : public push_rating_test::MountedView,
                 public ::testing::WithParamInterface<qint64> {
protected:
    // The offset is in place before the view exists, so no countdown sees the clock jump.
    // `TearDown` puts it back to 0.
    void SetUp() override {
        Zorv::UI::AnimationClock::set_offset(GetParam());
        // 264 is the height of the expired look, the taller of the two, so the retry button lies
        // inside the window and can be clicked.
        mount_view(QStringLiteral("Push { objectName: \"push\"; width: 300 }"), QSize(300, 264));
    }

    // Tests count their milliseconds from this call; the settling after it lets them read the new
    // texts and elements right away.
    void start(const QString& code, int seconds) {
        QMetaObject::invokeMethod(el.root, "start", Q_ARG(QString, code), Q_ARG(int, seconds));
        ui_test::SteppedClock::settle();
    }
    void call(const char* function) {
        QMetaObject::invokeMethod(el.root, function);
        ui_test::SteppedClock::settle();
    }
    void expire(bool can_retry) {
        QMetaObject::invokeMethod(el.root, "expire", Q_ARG(bool, can_retry));
        ui_test::SteppedClock::settle();
    }
    int remaining() const { return get("remaining_seconds").toInt(); }
    bool counting() const { return get("counting").toBool(); }
    QString countdown() const { return text_of("countdown_text"); }
    // Written out in Russian, the language in force without a `Language` scope, so that the view's
    // own formatting is checked against a fixed text.
    static QString counting_text(int seconds) {
        return QStringLiteral("Истекает через %1 сек.").arg(seconds);
    }
};

// The spies need the mounted view; made after SetUp.
#define PUSH_SPIES                                                    \
    QSignalSpy timed_out_spy(el.root, SIGNAL(timed_out()));           \
    QSignalSpy retry_spy(el.root, SIGNAL(retry_requested()));         \
    QSignalSpy rejected_spy(el.root, SIGNAL(rejected()))

TEST_P(PushView, CountsDownOnceASecondAndExpiresOnce) {
    // The spies count from here on; what the view emitted while it was mounted is not included.
    PUSH_SPIES;
    // Before the first start: the expired look with a disabled retry button.
    EXPECT_TRUE(get("expired").toBool());
    // 48 more than while counting: the button spans y 208 to 248 and 16 are left below it.
    EXPECT_EQ(el.root->height(), 264);

    start("42", 60);
    EXPECT_EQ(text_of("code_text"), "42");
    EXPECT_EQ(countdown(), counting_text(60));
    EXPECT_EQ(colour_of("countdown_text"), ui_test::theme().get_text_secondary());
    EXPECT_EQ(el.root->height(), 216);
    EXPECT_FALSE(present("retry_button"));
    EXPECT_TRUE(counting());

    // The first tick is due a full 1000 ms after `start`; at 999 ms the number has not moved.
    clock.step(999);
    EXPECT_EQ(remaining(), 60);
    clock.step(1);
    EXPECT_EQ(remaining(), 59);
    EXPECT_EQ(countdown(), counting_text(59));
    // Together with the first tick this makes 59 000 ms, which leaves exactly one second.
    clock.step(1000, 58);
    EXPECT_EQ(remaining(), 1);
    EXPECT_EQ(timed_out_spy.count(), 0);
    clock.step(999);
    EXPECT_EQ(remaining(), 1);
    clock.step(1);  // 60 000 ms after the start
    EXPECT_EQ(remaining(), 0);
    EXPECT_FALSE(counting());
    EXPECT_EQ(timed_out_spy.count(), 1);
    EXPECT_EQ(countdown(), "Срок действия запроса истёк");
    EXPECT_EQ(colour_of("countdown_text"), ui_test::theme().get_text_error());
    EXPECT_EQ(el.root->height(), 264);
    ASSERT_TRUE(present("retry_button"));
    // A countdown that runs out by itself shows the button but does not enable it; in this fixture
    // `expire(true)` does that.
    EXPECT_FALSE(part("retry_button")->isEnabled());
    EXPECT_EQ(rect_of("retry_button"), QRectF(16, 208, 268, 40));
    EXPECT_EQ(text_of("retry_label"), "Отправить новый запрос");

    // Ticks after the end would show up here as further `timed_out` signals.
    clock.step(1000, 5);
    EXPECT_EQ(timed_out_spy.count(), 1);
    // The click lands on the disabled button and must not reach the host.
    click("retry_touch");
    EXPECT_EQ(retry_spy.count(), 0);
}

// With nothing to count the view looks expired at once, yet `counting` stays true until the tick
// 1000 ms later. The host thus gets `timed_out` after `start` has returned, never from inside it.
// A negative number behaves as 0.
TEST_P(PushView, NoSecondsShowTheExpiredLookAndTimeOutOnTheFirstTick) {
    for (int seconds : {0, -5}) {
        SCOPED_TRACE(seconds);
        // Made inside the loop, so both passes count their signals from zero.
        PUSH_SPIES;
        start("7", seconds);
        EXPECT_EQ(remaining(), 0);
        EXPECT_TRUE(counting());
        EXPECT_EQ(countdown(), "Срок действия запроса истёк");
        EXPECT_EQ(el.root->height(), 264);
        EXPECT_TRUE(present("retry_button"));
        EXPECT_EQ(timed_out_spy.count(), 0);
        clock.step(999);
        EXPECT_EQ(timed_out_spy.count(), 0);
        clock.step(1);
        EXPECT_EQ(timed_out_spy.count(), 1);
        EXPECT_FALSE(counting());
        clock.step(1000, 3);
        EXPECT_EQ(timed_out_spy.count(), 1);
    }
}

// A `start` during a countdown sets a new deadline but leaves the ticks where they were. With the
// first start at 0 and the second at 400, the deadline is 30 400. The tick at 1000 finds 29 400 ms
// left, shown as 30; the one at 2000 finds 28 400, shown as 29.
TEST_P(PushView, ASecondStartKeepsTheTickPhase) {
    PUSH_SPIES;
    start("1", 60);
    clock.step(400);
    start("2", 30);
    EXPECT_EQ(text_of("code_text"), "2");
    EXPECT_EQ(remaining(), 30);
    clock.step(599);
    EXPECT_EQ(remaining(), 30);
    // The tick comes 1000 ms after the first start, 600 ms into the new deadline (rounded up).
    clock.step(1);
    EXPECT_EQ(remaining(), 30);
    clock.step(999);
    EXPECT_EQ(remaining(), 30);
    clock.step(1);
    EXPECT_EQ(remaining(), 29);
    EXPECT_EQ(timed_out_spy.count(), 0);
}

TEST_P(PushView, StopFreezesTheTexts) {
    PUSH_SPIES;
    start("42", 60);
    clock.step(1000, 3);
    EXPECT_EQ(remaining(), 57);
    call("stop");
    EXPECT_FALSE(counting());
    // 70 seconds go well past the old deadline, 57 seconds away, so a countdown still running
    // would have reached 0 and signalled.
    clock.step(1000, 70);
    EXPECT_EQ(remaining(), 57);
    EXPECT_EQ(countdown(), counting_text(57));
    EXPECT_EQ(text_of("code_text"), "42");
    EXPECT_EQ(timed_out_spy.count(), 0);
}

// Ending a request through `expire` is the host's own doing, so unlike a countdown that runs out
// it emits no `timed_out`. Its argument decides whether the retry button can be used.
TEST_P(PushView, ExpireSetsTheRetryButtonAndAStartTakesItAway) {
    PUSH_SPIES;
    start("42", 60);
    clock.step(1000, 2);
    expire(true);
    EXPECT_FALSE(counting());
    EXPECT_EQ(remaining(), 0);
    EXPECT_EQ(el.root->height(), 264);
    ASSERT_TRUE(present("retry_button"));
    EXPECT_TRUE(part("retry_button")->isEnabled());
    EXPECT_EQ(part("retry_touch")->cursor().shape(), Qt::PointingHandCursor);
    click("retry_touch");
    EXPECT_EQ(retry_spy.count(), 1);
    clock.step(1000, 3);
    EXPECT_EQ(timed_out_spy.count(), 0);

    // A second `expire` on an already expired view still changes the button, here from enabled to
    // disabled.
    expire(false);
    EXPECT_FALSE(part("retry_button")->isEnabled());
    click("retry_touch");
    EXPECT_EQ(retry_spy.count(), 1);

    // Enabled again first, so that the checks below show `start` resetting `can_retry` and not
    // just finding it false.
    expire(true);
    start("43", 10);
    EXPECT_FALSE(present("retry_button"));
    EXPECT_FALSE(get("can_retry").toBool());
    EXPECT_EQ(remaining(), 10);
    EXPECT_EQ(el.root->height(), 216);
    clock.step(1000);
    EXPECT_EQ(remaining(), 9);
}

// A host that answers `retry_requested` at once with a new request, inside its handler.
TEST_P(PushView, AHostMayStartANewCountdownInsideItsRetryHandler) {
    PUSH_SPIES;
    expire(true);
    RetryHandler host;
    // The lambda calls `start` directly and does not settle, since it runs while the click is
    // still being handled.
    host.run = [&] {
        QMetaObject::invokeMethod(el.root, "start", Q_ARG(QString, "43"), Q_ARG(int, 30));
    };
    // Connected by name because the signal is declared in QML and has no C++ member to point to.
    // Both objects live in one thread, so the slot runs directly within the emission.
    QObject::connect(el.root, SIGNAL(retry_requested()), &host, SLOT(on_retry()));
    click("retry_touch");
    EXPECT_EQ(retry_spy.count(), 1);
    EXPECT_EQ(text_of("code_text"), "43");
    EXPECT_EQ(remaining(), 30);
    // The new `start` removes the button whose click is still in progress; the view has to survive
    // that and end up in the counting look.
    EXPECT_FALSE(present("retry_button"));
    EXPECT_EQ(el.root->height(), 216);
    clock.step(1000);
    EXPECT_EQ(remaining(), 29);
}

TEST_P(PushView, LongRequestsAreClamped) {
    start("42", 3'000'000);
    EXPECT_EQ(remaining(), 2'147'483);
    EXPECT_EQ(countdown(), counting_text(2'147'483));
    // One tick below the limit shows that a clamped request still counts down normally.
    clock.step(1000);
    EXPECT_EQ(remaining(), 2'147'482);
    // Even the largest int gives the same limit, and it replaces the countdown in progress.
    start("42", std::numeric_limits<int>::max());
    EXPECT_EQ(remaining(), 2'147'483);
}

TEST_P(PushView, CloseButtonRejectsInEveryState) {
    PUSH_SPIES;
    // Fetched once and used in all the states below, so the close button must remain the same
    // element throughout.
    QAccessibleInterface* close = QAccessible::queryAccessibleInterface(part("close_button"));
    ASSERT_TRUE(close && close->actionInterface());
    int expected = 0;
    // The first entry does nothing: it stands for the view as mounted, before any `start`. The
    // others build on the state left by the one before.
    const std::function<void()> states[] = {
        [] {},
        [&] { start("42", 60); },
        [&] { expire(false); },
        [&] { expire(true); },
        [&] { call("stop"); },
    };
    for (const auto& enter : states) {
        enter();
        click("close_button");
        close->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
        // One `rejected` from the mouse click and one from the accessible press action.
        expected += 2;
        EXPECT_EQ(rejected_spy.count(), expected);
    }
}

TEST_P(PushView, TheCodeDiscIsTheBitmapAtOneAndTwoAndARectangleElsewhere) {
    // An empty code leaves the disc bare, so no digit covers the sampled points.
    start("", 60);
    QQuickItem* circle = part("code_circle");
    auto* image = qobject_cast<Zorv::UI::ScaledImage*>(part("code_circle_image"));
    ASSERT_TRUE(circle && image);
    // Centred in the view: (300 - 60) / 2 = 120.
    EXPECT_EQ(rect_of("code_circle"), QRectF(120, 100, 60, 60));
    // At an exact scale the bitmap draws the disc and the rectangle under it is fully transparent;
    // at other scales the rectangle has the colour and the image has no source. The two must not
    // both draw.
    if (Zorv::UI::is_exact_scale(scale())) {
        EXPECT_EQ(circle->property("color").value<QColor>().alpha(), 0);
        EXPECT_EQ(image->current_source(), scale() == 1 ? image->source_1x() : image->source_2x());
    } else {
        EXPECT_EQ(circle->property("color").value<QColor>(), QColor("#7744F3"));
        EXPECT_TRUE(image->current_source().isEmpty());
    }
    // Either way the disc is #7744F3 inside and the card outside its corners.
    const QImage shot = ui_test::grab(el);
    // All lie within the radius of 30 around (30, 30): the last one, for example, is 20 across and
    // 15 down from the centre, a distance of 25.
    for (QPointF inside : {QPointF(30, 30), QPointF(30, 3), QPointF(6, 30), QPointF(50, 45)}) {
        EXPECT_TRUE(ui_test::near(pixel(shot, circle, inside), QColor("#7744F3"), 3)) << inside.x();
    }
    for (bool light : {false, true}) {
        ui_test::theme().set_light(light);
        const QImage themed = ui_test::grab(el);
        // The point (1, 1) is about 41 from the centre, outside the circle, so the card has to
        // show through there in both appearances.
        EXPECT_TRUE(ui_test::near(pixel(themed, circle, {1, 1}),
                                  ui_test::theme().get_window_background(), 3));
        EXPECT_TRUE(ui_test::near(pixel(themed, circle, {30, 30}), QColor("#7744F3"), 3));
    }
}

TEST_P(PushView, ALongCodeIsNeitherWrappedNorElided) {
    start("1234567", 60);
    QQuickItem* code = part("code_text");
    EXPECT_EQ(code->property("text").toString(), "1234567");
    EXPECT_FALSE(code->property("truncated").toBool());
    EXPECT_EQ(code->property("lineCount").toInt(), 1);
    // Wider than the disc, which is 60: the code runs over its edges rather than being cut or
    // broken.
    EXPECT_GT(code->property("contentWidth").toReal(), 60);
}

TEST_P(PushView, ColoursFollowTheAppearance) {
    start("42", 60);
    struct Colours {
        const char* card;
        const char* text;
        const char* countdown;
    };
    for (bool light : {true, false}) {
        ui_test::theme().set_light(light);
        const Colours c = light ? Colours{"#F9F6FF", "#27252D", "#686473"}
                                : Colours{"#27252D", "#F6F0FF", "#ABAAAF"};
        EXPECT_EQ(colour_of("card"), QColor(c.card));
        EXPECT_EQ(colour_of("title_text"), QColor(c.text));
        EXPECT_EQ(colour_of("hint_text"), QColor(c.text));
        EXPECT_EQ(colour_of("countdown_text"), QColor(c.countdown));
        // The code stands on the disc, whose colour does not change, so its own colour is the same
        // in both appearances.
        EXPECT_EQ(colour_of("code_text"), QColor("#F6F0FF"));
    }
    // The expired text is red in both appearances, unlike the counting one above.
    expire(false);
    for (bool light : {true, false}) {
        ui_test::theme().set_light(light);
        EXPECT_EQ(colour_of("countdown_text"), QColor("#F03333"));
    }
}

// The margins at the sides are 16: texts are 300 - 2 * 16 = 268 wide and the close button ends at
// 264 + 20 = 284.
TEST_P(PushView, GeometryOfTheElements) {
    start("42", 60);
    EXPECT_EQ(el.root->implicitWidth(), 300);
    EXPECT_EQ(rect_of("card"), QRectF(0, 0, 300, 216));
    EXPECT_EQ(rect_of("title_text"), QRectF(16, 24, 268, 24));
    EXPECT_EQ(rect_of("close_button"), QRectF(264, 16, 20, 20));
    EXPECT_EQ(rect_of("hint_text"), QRectF(16, 60, 268, 16));
    EXPECT_EQ(rect_of("countdown_text"), QRectF(16, 184, 268, 16));
    EXPECT_EQ(part("countdown_text")->property("horizontalAlignment").toInt(), Qt::AlignLeft);
    EXPECT_EQ(part("title_text")->property("horizontalAlignment").toInt(), Qt::AlignHCenter);
    // The card grows with the view, from 216 to 264, to make room for the retry button.
    expire(false);
    EXPECT_EQ(rect_of("card"), QRectF(0, 0, 300, 264));
}

TEST_P(PushView, TextsInBothLanguages) {
    start("42", 60);
    // One tick, so that the first pass finds 59 in the countdown; the `start` at the end of the
    // loop gives the next pass the same number.
    clock.step(1000);
    struct Texts {
        const char* title;
        const char* hint;
        const char* countdown;
        const char* expired;
        const char* retry;
    };
    const Texts russian{"Подтвердите вход", "Выберите код в приложении OTP",
                        "Истекает через 59 сек.", "Срок действия запроса истёк",
                        "Отправить новый запрос"};
    const Texts english{"Confirm login", "Choose number in the OTP application",
                        "Expires in: 59 sec", "The request has expired", "Send a new request"};
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        // The language changes while the view is mounted and counting, so the texts have to follow
        // `RetranslateUI()` without a new `start`.
        Language scope(language);
        const Texts& t = language == 1 ? english : russian;
        EXPECT_EQ(text_of("title_text"), QString::fromUtf8(t.title));
        EXPECT_EQ(text_of("hint_text"), QString::fromUtf8(t.hint));
        EXPECT_EQ(countdown(), QString::fromUtf8(t.countdown));
        // The expired text and the retry label can be read only in this state, hence after the
        // countdown text.
        expire(false);
        EXPECT_EQ(countdown(), QString::fromUtf8(t.expired));
        EXPECT_EQ(text_of("retry_label"), QString::fromUtf8(t.retry));
        // Has to carry the same text as the label, in either language.
        EXPECT_EQ(text_of("retry_measure"), QString::fromUtf8(t.retry));
        start("42", 59);
    }
}

// Every `PushView` test runs twice, once at each offset, with the same expected numbers.
INSTANTIATE_TEST_SUITE_P(Offsets, PushView, ::testing::Values(qint64{0}, kFarAlong),
                         [](const auto& info) {
                             // The name becomes part of the test's name, where GoogleTest accepts
                             // only letters, digits and underscores, and it must differ between
                             // the parameters.
                             return info.param == 0 ? std::string("ClockNearItsStart")
                                                    : std::string("ClockFarAlong");
                         });

}  // namespace

#include "push_view_test.moc"
