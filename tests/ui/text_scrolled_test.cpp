// TextScrolled: still with an ellipsis, or a ticker at 0.48 px per 16 ms on the stepped clock.
#include <gtest/gtest.h>

#include <cmath>

#include <QQuickItem>

#include "ui_test_support.h"

namespace {

constexpr double kStep = 0.48;  // px per 16 ms frame

const QString kLong = QStringLiteral("Очень длинное имя профиля подключения к шлюзу");

class TextScrolled : public ::testing::Test {
public:
    void SetUp() override {
        el = ui_test::mount(QStringLiteral(
            "TextScrolled { objectName: \"ticker\"; x: 10; y: 10; width: 100; height: 40 }"));
        ASSERT_TRUE(el.root);
    }

    void set(const char* name, const QVariant& value) {
        el.root->setProperty(name, value);
        ui_test::SteppedClock::settle();
    }
    // A long text, scrolling from now on.
    void start_scrolling(const QString& text = kLong) {
        set("text", text);
        set("scroll_enabled", true);
    }

    double offset() const { return el.root->property("scroll_offset").toDouble(); }
    double text_width() const { return el.root->property("text_width").toDouble(); }
    bool scrolling() const { return el.root->property("scrolling").toBool(); }
    QQuickItem* label() const { return el.find("text_scrolled_label"); }
    QQuickItem* copy() const {
        return el.find("text_scrolled_copy")->property("item").value<QQuickItem*>();
    }
    bool ticking() const {
        return el.root->findChild<QObject*>("text_scrolled_ticker")->property("running").toBool();
    }

    ui_test::SteppedClock clock;
    ui_test::Mounted el;
};

TEST_F(TextScrolled, TickerMovesAFixedStepPerFrameAndWrapsAfterOnePeriod) {
    start_scrolling();
    ASSERT_TRUE(scrolling());
    EXPECT_EQ(offset(), 0);
    for (int n = 1; n <= 10; ++n) {
        clock.step(16);
        ASSERT_NEAR(offset(), kStep * n, 1e-9) << "frame " << n;
    }
    // The label moves left; the copy follows one period (text and 24 px) behind.
    EXPECT_NEAR(label()->x(), -offset(), 1e-9);
    EXPECT_NEAR(label()->width(), text_width(), 1e-9);
    EXPECT_NEAR(el.find("text_scrolled_copy")->x(), text_width() + 24 - offset(), 1e-9);
    ASSERT_TRUE(copy());
    EXPECT_EQ(copy()->property("text").toString(), kLong);

    // Short frames add up to the same motion.
    clock.step(1, 16);
    EXPECT_NEAR(offset(), kStep * 11, 1e-9);

    const double period = text_width() + 24;
    const int frames_per_period = static_cast<int>(std::ceil(period / kStep));
    clock.step(16, frames_per_period - 11);
    EXPECT_GE(offset(), 0);
    EXPECT_LT(offset(), kStep);
}

TEST_F(TextScrolled, ScrollsOnlyWhenWiderThanTheBox) {
    set("scroll_enabled", true);
    set("text", "");
    EXPECT_EQ(text_width(), 0);
    EXPECT_FALSE(scrolling());

    // Find the box width at which the text fits exactly.
    set("text", QStringLiteral("Профиль"));
    const double width = text_width();
    ASSERT_GT(width, 10);
    el.root->setWidth(width);
    ui_test::SteppedClock::settle();
    EXPECT_FALSE(scrolling());
    EXPECT_FALSE(ticking());
    el.root->setWidth(width - 1);
    ui_test::SteppedClock::settle();
    EXPECT_TRUE(scrolling());
    EXPECT_TRUE(ticking());
}

TEST_F(TextScrolled, StillTextIsElidedAtTheLeftWithNothingRunning) {
    set("text", kLong);
    clock.step(16, 5);
    EXPECT_FALSE(scrolling());
    EXPECT_FALSE(ticking());
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(label()->x(), 0);
    EXPECT_EQ(label()->width(), 100);
    EXPECT_EQ(label()->property("elide").toInt(), Qt::ElideRight);
    EXPECT_FALSE(copy());

    // Turning scrolling off again stops the ticker, removes the copy and shows the ellipsis.
    start_scrolling();
    clock.step(16, 5);
    EXPECT_GT(offset(), 0);
    EXPECT_EQ(label()->property("elide").toInt(), Qt::ElideNone);
    set("scroll_enabled", false);
    EXPECT_FALSE(ticking());
    EXPECT_FALSE(copy());
    EXPECT_EQ(offset(), 0);
    EXPECT_EQ(label()->x(), 0);
    EXPECT_EQ(label()->property("elide").toInt(), Qt::ElideRight);
}

TEST_F(TextScrolled, ChangesRestartTheTickerFromTheStart) {
    struct Case {
        const char* what;
        std::function<void(TextScrolled&)> change;
    };
    const Case cases[] = {
        {"text", [](TextScrolled& t) { t.set("text", kLong + QStringLiteral(" 2")); }},
        {"width", [](TextScrolled& t) { t.el.root->setWidth(90); }},
        {"reset_scroll()",
         [](TextScrolled& t) { QMetaObject::invokeMethod(t.el.root, "reset_scroll"); }},
        {"scrolling off and on",
         [](TextScrolled& t) {
             t.set("scroll_enabled", false);
             t.set("scroll_enabled", true);
         }},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        el.root->setWidth(100);
        start_scrolling();
        clock.step(16, 20);
        ASSERT_NEAR(offset(), kStep * 20, 1e-9);
        c.change(*this);
        EXPECT_EQ(offset(), 0);
        EXPECT_EQ(label()->x(), 0);
        // The ticker goes on from the start (a restarted animation begins on the next frame).
        clock.step(16, 2);
        EXPECT_GT(offset(), 0);
        EXPECT_LE(offset(), 2 * kStep + 1e-9);
        set("scroll_enabled", false);
        set("text", "");
    }
}

TEST_F(TextScrolled, MarkupInTheTextIsShownLiterally) {
    set("text", QStringLiteral("<b>x</b><img src=\"file:///nonexistent.png\">"));
    EXPECT_EQ(label()->property("textFormat").toInt(), 0 /* Text.PlainText */);
    EXPECT_GT(text_width(), 100);  // every character is laid out
}

}  // namespace
