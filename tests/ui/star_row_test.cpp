// The rating view's star row: the colours of the five stars under the pointer and after clicks,
// as a table; leave and enter of neighbouring stars in both orders; no clicks while busy; the
// inactive colour by appearance; the cells and the drawn stars.
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "push_rating_support.h"

namespace {

class StarRow : public push_rating_test::MountedView {
protected:
    void SetUp() override {
        mount_view(QStringLiteral("CSAT { objectName: \"csat\"; width: 320 }"), QSize(320, 326));
        QMetaObject::invokeMethod(el.root, "start");
        ui_test::SteppedClock::settle();
    }

    static QString star(const char* what, int i) {
        return QStringLiteral("star_%1_%2").arg(QLatin1String(what)).arg(i);
    }
    // The stars drawn active, as a string such as "11000".
    QString lit() const {
        QString stars;
        const QColor active = ui_test::theme().get_rating_active();
        for (int i = 0; i < 5; ++i) {
            const QColor fill = part(star("cell", i))->property("fill_color").value<QColor>();
            stars += fill == active ? '1' : '0';
        }
        return stars;
    }
    void away() {
        QTest::mouseMove(el.window(), QPoint(2, 300));
        ui_test::SteppedClock::settle();
    }
    void signal(int i, const char* name) {
        QMetaObject::invokeMethod(part(star("touch", i)), name);
        ui_test::SteppedClock::settle();
    }
};

TEST_F(StarRow, HoverPreviewsAndClicksSet) {
    struct Case {
        int rating;        // set first by a click on that star (1 to 5)
        int hover;         // then the pointer on that star, 0 off the row
        const char* lit;   // what shows
        bool click;        // then a click where the pointer is
        int rating_after;
    };
    const Case cases[] = {
        {5, 0, "11111", false, 5},
        {5, 2, "11000", false, 5},
        {2, 0, "11000", false, 2},
        {2, 4, "11110", true, 4},
        {3, 1, "10000", true, 1},
        {1, 5, "11111", true, 5},
        {4, 4, "11110", false, 4},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(testing::Message() << c.rating << " " << c.hover);
        click(star("touch", c.rating - 1));
        away();
        EXPECT_EQ(get("hovered_stars").toInt(), 0);
        if (c.hover > 0) {
            hover(star("touch", c.hover - 1));
            EXPECT_EQ(get("hovered_stars").toInt(), c.hover);
        }
        EXPECT_EQ(lit(), c.lit);
        if (c.click) {
            click(star("touch", c.hover - 1));
        }
        EXPECT_EQ(get("rating").toInt(), c.rating_after);
        away();
        EXPECT_EQ(get("hovered_stars").toInt(), 0);
        EXPECT_EQ(lit().count('1'), c.rating_after);
    }
    // The pointer moved directly from star to star.
    hover(star("touch", 1));
    hover(star("touch", 2));
    EXPECT_EQ(get("hovered_stars").toInt(), 3);
    hover(star("touch", 1));
    EXPECT_EQ(get("hovered_stars").toInt(), 2);
}

TEST_F(StarRow, LeaveAndEnterOfNeighboursInEitherOrder) {
    // Star 2 to star 3: the leave first, or the enter first.
    signal(1, "entered");
    signal(1, "exited");
    signal(2, "entered");
    EXPECT_EQ(get("hovered_stars").toInt(), 3);
    set("hovered_stars", 0);
    signal(1, "entered");
    signal(2, "entered");
    signal(1, "exited");
    EXPECT_EQ(get("hovered_stars").toInt(), 3);
    // And back from 3 to 2 both ways.
    signal(1, "entered");
    signal(2, "exited");
    EXPECT_EQ(get("hovered_stars").toInt(), 2);
    signal(2, "entered");
    signal(1, "exited");
    EXPECT_EQ(get("hovered_stars").toInt(), 3);
    signal(2, "exited");
    EXPECT_EQ(get("hovered_stars").toInt(), 0);
    // Clicks do nothing but set the rating.
    QSignalSpy submitted(el.root, SIGNAL(submitted(int, QString)));
    click(star("touch", 3));
    EXPECT_EQ(get("rating").toInt(), 4);
    EXPECT_EQ(submitted.count(), 0);
}

TEST_F(StarRow, NoClicksWhileBusy) {
    click(star("touch", 1));
    set("busy", true);
    for (int i = 0; i < 5; ++i) {
        EXPECT_FALSE(part(star("touch", i))->property("enabled").toBool());
        click(star("touch", i));
    }
    EXPECT_EQ(get("rating").toInt(), 2);
    set("busy", false);
    click(star("touch", 3));
    EXPECT_EQ(get("rating").toInt(), 4);
}

TEST_F(StarRow, CellsAndColoursAsDrawn) {
    for (int i = 0; i < 5; ++i) {
        EXPECT_EQ(rect_of(star("cell", i)), QRectF(55 + i * 42, 96, 42, 30));
        EXPECT_EQ(rect_of(star("shape", i)), QRectF(55 + i * 42 + 6, 96, 30, 30));
        EXPECT_EQ(rect_of(star("touch", i)), QRectF(55 + i * 42, 96, 42, 30));
        EXPECT_EQ(part(star("touch", i))->cursor().shape(), Qt::PointingHandCursor);
    }
    click(star("touch", 2));
    away();
    for (bool light : {true, false}) {
        SCOPED_TRACE(light);
        ui_test::theme().set_light(light);
        const QColor inactive(light ? "#CACACA" : "#665F73");
        EXPECT_EQ(ui_test::theme().get_rating_inactive(), inactive);
        const QImage shot = ui_test::grab(el);
        for (int i = 0; i < 5; ++i) {
            QQuickItem* shape = part(star("shape", i));
            const QColor expected = i < 3 ? QColor("#6D37F2") : inactive;
            // The star's centre and the tip of its top point are filled; the cell's corner not.
            EXPECT_TRUE(ui_test::near(pixel(shot, shape, {15, 16}), expected, 2)) << i;
            EXPECT_TRUE(ui_test::near(pixel(shot, shape, {15, 4}), expected, 24)) << i;
            EXPECT_TRUE(ui_test::near(pixel(shot, shape, {2, 2}),
                                      ui_test::theme().get_window_background(), 2))
                << i;
        }
    }
    // Once accepted the row is gone and the rating stays.
    set("accepted", true);
    EXPECT_FALSE(present("star_row"));
    EXPECT_EQ(get("rating").toInt(), 3);
}

}  // namespace
