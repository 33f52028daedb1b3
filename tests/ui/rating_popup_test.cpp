// The rating popup: its size following the view, its two-way states, its callbacks and functions,
// the placement switch and its title in both languages.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "popup_test_support.h"
#include "push_rating_support.h"
#include "views/wnd_csat_layout.h"

using popup_test::part;
using push_rating_test::Language;
using Zorv::UI::WndCSATLayout;

namespace {

class RatingPopup : public ::testing::Test {
protected:
    void SetUp() override {
        ui = WndCSATLayout::create();
        window = ui->window();
        ui->show();
        ASSERT_TRUE(ui_test::wait_until([&] { return window->isExposed(); }));
    }
    void TearDown() override { ui_test::theme().set_light(false); }

    QQuickItem* view() const { return part(window, "csat"); }

    ui_test::SteppedClock clock;
    std::shared_ptr<WndCSATLayout> ui;
    QQuickWindow* window = nullptr;
};

TEST_F(RatingPopup, StartsWithTheDefaultsAndAFrameOfItsOwn) {
    EXPECT_FALSE(ui->get_csat_accepted());
    EXPECT_FALSE(ui->get_csat_busy());
    EXPECT_EQ(ui->get_csat_error(), "");
    EXPECT_TRUE(ui->get_tray_position_ready());
    EXPECT_TRUE(window->flags().testFlag(Qt::FramelessWindowHint));
    EXPECT_FALSE(window->flags().testFlag(Qt::WindowStaysOnTopHint));
    EXPECT_EQ(window->color().alpha(), 0);
    EXPECT_FALSE(window->icon().isNull());
    EXPECT_EQ(window->title(), "Оцените приложение");
    {
        Language english(1);
        EXPECT_EQ(window->title(), "Rate the application");
    }
    EXPECT_EQ(window->title(), "Оцените приложение");
}

TEST_F(RatingPopup, TheSizeFollowsTheView) {
    const struct Row {
        const char* state;
        std::function<void(WndCSATLayout&)> set;
        int width, height;
    } rows[] = {
        {"fresh", [](WndCSATLayout&) {}, 320, 302},
        {"error", [](WndCSATLayout& w) { w.set_csat_error("Не удалось отправить оценку"); }, 320, 326},
        {"busy", [](WndCSATLayout& w) { w.set_csat_busy(true); }, 320, 302},
        {"accepted", [](WndCSATLayout& w) { w.set_csat_accepted(true); }, 280, 220},
        {"accepted again false", [](WndCSATLayout& w) { w.set_csat_accepted(false); }, 320, 302},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.state);
        ui->show_csat();
        row.set(*ui);
        ui_test::SteppedClock::settle();
        EXPECT_EQ(ui->get_tray_popup_width(), row.width);
        EXPECT_EQ(ui->get_tray_popup_height(), row.height);
        EXPECT_EQ(window->width(), row.width);
        EXPECT_EQ(window->height(), row.height);
        EXPECT_EQ(window->minimumSize(), QSize(row.width, row.height));
        EXPECT_EQ(window->maximumSize(), QSize(row.width, row.height));
        EXPECT_EQ(view()->width(), row.width);
        EXPECT_EQ(view()->y(), 0);
    }
}

TEST_F(RatingPopup, StatesGoBothWays) {
    // The window's setters reach the view.
    ui->set_csat_busy(true);
    ui->set_csat_error("нет связи");
    EXPECT_TRUE(view()->property("busy").toBool());
    EXPECT_EQ(view()->property("error").toString(), "нет связи");
    ui->set_csat_accepted(true);
    EXPECT_TRUE(view()->property("accepted").toBool());

    // The view's own changes reach the window's getters, and the window's later ones the view.
    ui->show_csat();
    EXPECT_FALSE(ui->get_csat_accepted());
    EXPECT_FALSE(ui->get_csat_busy());
    EXPECT_EQ(ui->get_csat_error(), "");
    view()->setProperty("busy", true);
    EXPECT_TRUE(ui->get_csat_busy());
    ui->set_csat_busy(false);
    EXPECT_FALSE(view()->property("busy").toBool());
    ui->set_csat_accepted(true);
    EXPECT_TRUE(view()->property("accepted").toBool());
}

TEST_F(RatingPopup, ShowResetsACompletedRating) {
    ui->show_csat();
    view()->setProperty("rating", 2);
    part(window, "comment_input")->setProperty("text", "медленно");
    ui->set_csat_error("ошибка");
    ui->set_csat_busy(true);
    ui->set_csat_accepted(true);

    ui->show_csat();
    ui_test::SteppedClock::settle();
    EXPECT_EQ(view()->property("rating").toInt(), 5);
    EXPECT_FALSE(ui->get_csat_accepted());
    EXPECT_FALSE(ui->get_csat_busy());
    EXPECT_EQ(ui->get_csat_error(), "");
    EXPECT_EQ(part(window, "comment_input")->property("text").toString(), "");
    EXPECT_EQ(window->width(), 320);
    EXPECT_TRUE(part(window, "key_handler")->hasActiveFocus());

    ui->close_csat();
    EXPECT_FALSE(part(window, "key_handler")->hasActiveFocus());
}

TEST_F(RatingPopup, TheViewsCallbacksAreForwarded) {
    std::vector<std::pair<int, QString>> submitted;
    int rejected = 0;
    ui->on_csat_submitted([&](int rating, const QString& comment) {
        submitted.emplace_back(rating, comment);
        ui->set_csat_accepted(true);  // as a host does, inside the click
    });
    ui->on_csat_rejected([&] { ++rejected; });
    ui->show_csat();
    window->requestActivate();
    ASSERT_TRUE(ui_test::wait_until([&] { return window->isActive(); }));
    part(window, "comment_input")->setProperty("text", "хорошо");
    QMetaObject::invokeMethod(view(), "submit");
    ui_test::SteppedClock::settle();
    ASSERT_EQ(submitted.size(), 1u);
    EXPECT_EQ(submitted[0], std::make_pair(5, QString("хорошо")));
    EXPECT_EQ(window->width(), 280);

    ui->show_csat();
    QTest::keyClick(window, Qt::Key_Escape);
    ui_test::SteppedClock::settle();
    EXPECT_EQ(rejected, 1);
}

TEST_F(RatingPopup, NotPlacedYetShowsNothingButKeepsItsSize) {
    ui->show_csat();
    ui->set_tray_position_ready(false);
    EXPECT_EQ(part(window, "csat_layer")->opacity(), 0);
    EXPECT_EQ(window->width(), 320);
    EXPECT_EQ(window->height(), 302);
    // The card's place looks like the window's transparent corner.
    const QColor card = ui_test::theme().get_window_background();
    const QImage hidden = popup_test::shot(window);
    EXPECT_EQ(popup_test::at(hidden, window, {160, 5}), popup_test::at(hidden, window, {0, 0}));
    EXPECT_FALSE(ui_test::near(popup_test::at(hidden, window, {160, 5}), card, 8));
    ui->set_tray_position_ready(true);
    EXPECT_EQ(part(window, "csat_layer")->opacity(), 1);
    const QImage shown = popup_test::shot(window);
    EXPECT_TRUE(ui_test::near(popup_test::at(shown, window, {160, 5}), card, 1));
}

}  // namespace
