// The main window's geometry: the column's rows at the least size, taller and wider windows and
// with the macOS-style bar; the overlay views centred by their widths; the message card; the
// tunnel-group chooser and its popup; the tooltip rows of the window's rule.
#include <gtest/gtest.h>

#include <QStringList>

#include "main_window_test_support.h"
#include "views/tooltip_placement.h"
#include "views/tooltip_state.h"

using main_window_test::MainWindow;
using main_window_test::MainWindowBase;
using Zorv::UI::AppMode;
using Zorv::UI::MessageBoxType;
using Zorv::UI::TooltipPlacement;
using Zorv::UI::TooltipState;

namespace {

// Later tests lay out against 440 x 484 without resizing first, so a change of the least size
// shifts their expected rectangles too.
TEST_F(MainWindow, HoldsItsLeastSizeAndItsTitle) {
    EXPECT_EQ(window()->minimumWidth(), 440);
    EXPECT_EQ(window()->minimumHeight(), 484);
    EXPECT_EQ(window()->title(), QString::fromUtf8("Зорвлинк"));
    EXPECT_TRUE(window()->flags() & Qt::FramelessWindowHint);
    EXPECT_FALSE(window()->icon().isNull());
}

// Window rectangles (logical) of the named elements at each size.
TEST_F(MainWindow, RowsFollowTheWindowSize) {
    struct Place {
        const char* name;
        QRectF where;
    };
    // The first case lists the full stack: header to 88, a gap of 12, chooser block 100 to 164, a
    // gap of 36, connect row 200 to 392, spacer 48, bottom row 440 to 464, then 20 left under it.
    // The other cases name only what a larger size moves or must leave alone. At height 600 the
    // extra 116 goes to the spacer alone (48 + 116 = 164). At width 1000 centred items are
    // recomputed, such as (1000 - 192) / 2 = 404 for the button, while connection_time_box stays
    // at 192 and status_box keeps to the right: 1000 - 20 - 172 = 808.
    const struct {
        int width;
        int height;
        QList<Place> places;
    } cases[] = {
        {440,
         484,
         {{"main_column", {20, 48, 400, 416}},
          {"header", {20, 48, 400, 40}},
          {"chooser_block", {20, 100, 400, 64}},
          {"chooser_caption", {20, 100, 400, 16}},
          {"profile_chooser", {104, 124, 232, 40}},
          {"connect_row", {20, 200, 400, 192}},
          {"connect_button", {124, 200, 192, 192}},
          {"flexible_spacer", {20, 392, 400, 48}},
          {"bottom_row", {20, 440, 400, 24}},
          {"logo", {148, 54, 144, 28}},
          {"settings_host", {380, 48, 40, 40}},
          {"settings_icon", {388, 56, 24, 24}},
          {"feedback_box", {20, 440, 116, 24}},
          {"connection_time_box", {192, 440, 56, 24}},
          {"status_box", {248, 440, 172, 24}}}},
        {440,
         600,
         {{"flexible_spacer", {20, 392, 400, 164}},
          {"bottom_row", {20, 556, 400, 24}},
          {"connect_row", {20, 200, 400, 192}}}},
        {1000,
         484,
         {{"logo", {428, 54, 144, 28}},
          {"settings_host", {940, 48, 40, 40}},
          {"connect_button", {404, 200, 192, 192}},
          {"profile_chooser", {384, 124, 232, 40}},
          {"status_box", {808, 440, 172, 24}},
          {"connection_time_box", {192, 440, 56, 24}}}},
    };
    // One window goes through the sizes in turn, so the last case also checks that the height
    // shrinks back from 600 to 484.
    for (const auto& c : cases) {
        SCOPED_TRACE(testing::Message() << c.width << " x " << c.height);
        resize(c.width, c.height);
        for (const Place& place : c.places) {
            EXPECT_EQ(rect(place.name), place.where) << place.name;
        }
    }
}

TEST_F(MainWindow, TheBottomRowsTextsKeepTheirPaddings) {
    ui->set_status(Zorv::UI::ConnectionStatus::Connected);
    ui->set_status_info({"Подключено", "Connected", QColor("#2FBF71"), QColor("#2FBF71")});
    for (int width : {440, 1000}) {
        resize(width, 484);
        const QRectF link = rect("feedback_link");
        const QRectF status = rect("status_line");
        // The 16 high text sits in the 24 high bottom row with 4 above and 4 below: 440 + 4 = 444.
        EXPECT_DOUBLE_EQ(link.y(), 444);
        EXPECT_DOUBLE_EQ(link.height(), 16);
        // Centred between 12 and 104 of the feedback box.
        EXPECT_NEAR(link.center().x(), 20 + 58, 0.5);
        // The status text is held by its right end, 12 inside the box that ends 20 before the
        // window edge: 408 at width 440, 968 at width 1000. Its left end depends on the text and
        // is not checked.
        EXPECT_DOUBLE_EQ(status.right(), width - 20 - 12);
        EXPECT_DOUBLE_EQ(status.y(), 444);
    }
}

TEST_F(MainWindow, SquareFrameSquaresTheFrameAndTheBackdropsButNotTheCard) {
    const char* rounded[] = {"window_frame", "push_backdrop", "second_factor_backdrop",
                             "rating_backdrop", "message_overlay"};
    // The rounded state is checked before the square one, so the rectangles after the loop are
    // measured with the square frame on.
    for (bool square : {false, true}) {
        ui->set_square_frame(square);
        settle();
        for (const char* name : rounded) {
            EXPECT_EQ(find(name)->property("radius").toReal(), square ? 0 : 12) << name;
        }
        // The card keeps its radius of 12 in both passes, which is why it is left out of the list
        // above.
        EXPECT_EQ(find("message_panel")->property("radius").toReal(), 12);
    }
    // The backdrops cover the whole window, the title bar included.
    for (const char* name : {"push_backdrop", "second_factor_backdrop", "rating_backdrop"}) {
        EXPECT_EQ(rect(name), QRectF(0, 0, 440, 484)) << name;
    }
    // Unlike the backdrops, the message area starts below the 32 high title bar: 32 + 452 = 484.
    EXPECT_EQ(rect("message_overlay_area"), QRectF(0, 32, 440, 452));
}

TEST_F(MainWindow, OverlayViewsAreCentred) {
    ui->show_push("42", 30);
    settle();
    EXPECT_EQ(rect("push"), QRectF(70, 134, 300, 216));
    // Expiry makes the view 264 high instead of 216, and it must be centred anew: (484 - 264) / 2
    // = 110, up from 134.
    ui->expire_push(false);
    settle();
    EXPECT_EQ(rect("push"), QRectF(70, 110, 300, 264));
    ui->close_push();

    const struct {
        int type;
        qreal width;
    } factors[] = {{0, 360}, {1, 360}, {2, 320}, {3, 380}};
    // Each mode replaces the previous one without a close in between, so the width must follow the
    // switch. Heights differ by content, so y is derived from the measured height.
    for (const auto& f : factors) {
        ui->show_second_factor(Zorv::UI::SecondFactorMode::Value(f.type), {}, "", false);
        settle();
        const QRectF view = rect("second_factor");
        EXPECT_EQ(view.width(), f.width) << f.type;
        EXPECT_EQ(view.x(), (440 - f.width) / 2) << f.type;
        EXPECT_EQ(view.y(), (484 - view.height()) / 2) << f.type;
    }
    ui->close_second_factor();

    ui->show_csat();
    settle();
    QRectF rating = rect("rating");
    EXPECT_EQ(rating.width(), 320);
    EXPECT_EQ(rating.x(), 60);
    EXPECT_EQ(rating.y(), (484 - rating.height()) / 2);
    ui->set_csat_accepted(true);
    settle();
    // rect() returned a copy, so the rectangle has to be read again after the view narrows to 280.
    rating = rect("rating");
    EXPECT_EQ(rating.width(), 280);
    EXPECT_EQ(rating.x(), 80);
    EXPECT_EQ(rating.y(), (484 - rating.height()) / 2);

    // Narrower than the least width, the views keep 12 from each side.
    window()->setMinimumWidth(200);
    // The lowered minimum lets the window go below 440. At 300 the limit is 300 - 2 * 12 = 276,
    // which cuts both the accepted rating's 280 and the push view's 300.
    resize(300, 484);
    EXPECT_EQ(rect("rating").width(), 276);
    EXPECT_EQ(rect("push").width(), 276);
}

TEST_F(MainWindow, TheMessageCardIsCentred) {
    ui->show_message_box("Нет соединения с сервисом.", "Закрыть", true, MessageBoxType::plain, "",
                         "Ошибка");
    settle();
    // The card is centred in the whole window, (484 - 144) / 2 = 170, not in the area below the
    // title bar, which would give 186.
    EXPECT_EQ(rect("message_panel"), QRectF(20, 170, 400, 144));
}

TEST_F(MainWindow, TheTunnelGroupChooserIsCentredAndItsPopupFollowsIt) {
    ui->set_tunnel_groups({"Офис", "Склад"});
    ui->set_app_mode(AppMode::TunnelGroup);
    settle();
    // The mode swaps one chooser for the other: the profile chooser can no longer be found, and
    // the new one takes exactly its place.
    EXPECT_EQ(find("profile_chooser"), nullptr);
    QQuickItem* chooser = find("tunnel_group_chooser");
    ASSERT_TRUE(chooser);
    EXPECT_EQ(rect("tunnel_group_chooser"), QRectF(104, 124, 232, 40));
    resize(1000, 484);
    EXPECT_EQ(rect("tunnel_group_chooser"), QRectF(384, 124, 232, 40));
    QMetaObject::invokeMethod(chooser, "open_popup");
    settle();
    auto* popup = qobject_cast<QQuickWindow*>(chooser->property("popup").value<QObject*>());
    ASSERT_TRUE(popup);
    // The popup is a window of its own, positioned in screen coordinates, so the chooser's corner
    // is mapped to the screen before comparing. The popup starts 16 to the left of that corner and
    // 28 below it, which is 12 above the chooser's lower edge.
    const QPoint box = chooser->mapToGlobal(QPointF(0, 0)).toPoint();
    EXPECT_EQ(popup->position(), box + QPoint(-16, 28));
    QMetaObject::invokeMethod(chooser, "close_popup");
}

TEST(MainWindowMac, TheMacBarTakesFourPixelsOfPadding) {
    // Deriving from the base inside a plain TEST lets the case call open() with its own arguments,
    // and so it also has to call close() itself.
    struct Case : MainWindowBase {
        void run() {
            open({false, 0}, true);
            EXPECT_EQ(window()->minimumHeight(), 480);
            // Just one of the two title bars holds an item; the other's is null.
            EXPECT_TRUE(find("mac_title_bar")->property("item").value<QObject*>());
            EXPECT_FALSE(find("title_bar")->property("item").value<QObject*>());
            // The column starts 4 higher and the least height is 4 smaller, so the column keeps
            // its 416, the spacer its 48 and the bottom margin its 20.
            EXPECT_EQ(rect("main_column"), QRectF(20, 44, 400, 416));
            EXPECT_EQ(rect("flexible_spacer").height(), 48);
            EXPECT_EQ(window()->property("content_origin").toPointF(), QPointF(20, 44));
            ui->show_push("42", 30);
            settle();
            EXPECT_EQ(rect("push_backdrop"), QRectF(0, 0, 440, 480));
            close();
        }
    } c;
    c.run();
}

// The window's tooltip rule for the rows the main window meets, by a bubble of a given size.
TEST(MainWindowTooltipRule, PlacesTheBubbleAsTheRowsSay) {
    // In these rows the bubble ends 20 right of the anchor and hangs 4 below it: 400 + 20 - 100 =
    // 320 and 88 + 4 = 92. Near the right edge 430 + 20 would pass the window, so the bubble stops
    // 8 short of it, 440 - 8 - 200 = 232, and the arrow stops 16 before the bubble's end. For the
    // bottom row 464 + 4 + 40 exceeds 484, so the bubble goes above: 440 - 4 - 40 = 396.
    const struct {
        const char* what;
        double anchor_x, top, bottom, w, h;
        double x, y, arrow;
        bool above;
    } rows[] = {
        {"right edge", 430, 200, 240, 200, 40, 232, 244, 184, false},
        {"settings button", 400, 48, 88, 100, 40, 320, 92, 79, false},
        {"bottom row", 200, 440, 464, 100, 40, 120, 396, 79, true},
    };
    for (const auto& r : rows) {
        const auto g = TooltipPlacement::compute(440, 484, r.anchor_x, r.top, r.bottom, r.w, r.h);
        EXPECT_EQ(g.x, r.x) << r.what;
        EXPECT_EQ(g.y, r.y) << r.what;
        EXPECT_EQ(g.arrow_x, r.arrow) << r.what;
        EXPECT_EQ(g.above, r.above) << r.what;
        EXPECT_EQ(g.max_text_width, 320) << r.what;
    }
}

TEST_F(MainWindow, TheSettingsTooltipHangsUnderTheButton) {
    const QPointF anchor = window()->property("settings_anchor").toPointF();
    EXPECT_EQ(anchor, QPointF(380, 48));
    EXPECT_EQ(anchor, rect("settings_area").topLeft());
    // The anchor is the button's top left corner, while the tooltip takes the middle x and the top
    // and bottom edges: 400, 48 and 88 for the 40 x 40 button.
    TooltipState::of(window())->show("Настройки", anchor.x() + 20, anchor.y(), anchor.y() + 40,
                                     false);
    settle();
    QQuickItem* bubble = find("tooltip_bubble");
    // The real bubble's size comes from its text, so the expected place is computed from the
    // measured size; only y and the right end, 400 + 20, are fixed numbers.
    const auto g = TooltipPlacement::compute(440, 484, 400, 48, 88, bubble->width(),
                                             bubble->height());
    EXPECT_FALSE(g.above);
    EXPECT_EQ(bubble->x(), g.x);
    EXPECT_EQ(bubble->y(), 92);
    EXPECT_EQ(bubble->x() + bubble->width(), 420);
    TooltipState::of(window())->dismiss();
}

}  // namespace
