// A chooser's list: the scrollbar's arithmetic, then the live list under real pointer and wheel
// events: geometry with and without the scrollbar, pressing, dragging, the wheel, clamping when
// rows go, and the thumb's colour fading on the stepped clock.
#include <functional>
#include <limits>

#include <gtest/gtest.h>

#include <QQuickItem>
#include <QSignalSpy>
#include <QWheelEvent>

#include "ui_test_support.h"
#include "views/select_scroll.h"
#include "views/theme.h"

using ui_test::theme;

namespace {

// Checks the scrolling of a chooser's list on two levels. The SelectScroll tests feed tables of
// numbers to the pure functions for thumb geometry, grabbing, pointer and wheel. The SelectList
// tests then mount a real list in a 300 by 300 window, send it mouse and wheel events, and expect
// the same arithmetic in the positions of its items. Throughout, the position is 0 at the top and
// negative further down, to minus the scroll range.
TEST(SelectScroll, GeometryTable) {
    // Rows are 40 high. The range is the content height less the list height, at least 0; the
    // track is the height less 8. The thumb is track times height over content, at least 28 but no
    // longer than the track; the rest of the track is its travel. Seven rows in 240: content 280,
    // range 40, track 232, thumb 232 * 240 / 280 = 198.857, travel 33.143. The thumb's y is the
    // scrolled share of the range times the travel, held within the travel for positions out of
    // range.
    const struct {
        const char* name;
        int n;
        float height, position;
        float range, track, thumb, travel, thumb_y;
    } cases[] = {
        {"seven rows at the top", 7, 240, 0, 40, 232, 198.857143f, 33.142857f, 0},
        {"seven rows at the bottom", 7, 240, -40, 40, 232, 198.857143f, 33.142857f, 33.142857f},
        {"ten rows half-way", 10, 240, -80, 160, 232, 139.2f, 92.8f, 46.4f},
        {"a hundred rows: the shortest thumb", 100, 240, 0, 3760, 232, 28, 204, 0},
        {"a hundred rows at the bottom", 100, 240, -3760, 3760, 232, 28, 204, 204},
        {"six rows fit", 6, 240, 0, 0, 232, 232, 0, 0},
        {"squeezed six rows", 6, 160, -20, 80, 152, 101.333333f, 50.666667f, 12.666667f},
        // A track shorter than the shortest thumb: the thumb fills it and cannot travel.
        {"list below 36 high", 3, 30, -45, 90, 22, 22, 0, 0},
        // No rows: the thumb length is not divided by the content height.
        {"no rows", 0, 40, 0, 0, 32, 32, 0, 0},
        {"position past the bottom", 7, 240, -400, 40, 232, 198.857143f, 33.142857f, 33.142857f},
        {"position above the top", 7, 240, 25, 40, 232, 198.857143f, 33.142857f, 0},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        const auto s = Zorv::UI::select_scroll(c.n, c.height, c.position);
        EXPECT_FLOAT_EQ(s.range, c.range);
        EXPECT_FLOAT_EQ(s.track, c.track);
        // The table holds rounded decimals, so these three are compared with a tolerance.
        EXPECT_NEAR(s.thumb_length, c.thumb, 1e-4);
        EXPECT_NEAR(s.thumb_travel, c.travel, 1e-4);
        EXPECT_NEAR(s.thumb_y, c.thumb_y, 1e-4);
    }
}

TEST(SelectScroll, PressAndPointerTable) {
    const float nan = std::numeric_limits<float>::quiet_NaN();
    // Seven rows at the bottom: the thumb lies from 4 + 33.14 to 4 + 232 in the strip.
    const auto s = Zorv::UI::select_scroll(7, 240, -40);
    // The grab is the distance from the thumb's top edge to the pointer, both edges counting as
    // the thumb. A press elsewhere in the strip gives half the thumb's length, which puts the
    // thumb's centre under the pointer. The track starts 4 px down the strip, hence the 4 in each
    // y on the thumb.
    const struct {
        const char* name;
        float y;
        float grab;
    } presses[] = {
        {"on the thumb's top edge", 4 + s.thumb_y, 0},
        {"on the thumb's bottom edge", 4 + s.thumb_y + s.thumb_length, s.thumb_length},
        {"inside the thumb", 4 + s.thumb_y + 10, 10},
        {"on the track above the thumb", 20, s.thumb_length / 2},
        {"on the inset below the track", 238, s.thumb_length / 2},
    };
    for (const auto& c : presses) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(Zorv::UI::select_scroll_grab(c.y, s.thumb_y, s.thumb_length), c.grab, 1e-4);
    }

    // The thumb's new y is the pointer's y less 4 and less the grab, limited to 0 up to the
    // travel; the list moves by the same share of its range. For a hundred rows, 120 - 4 - 14 =
    // 102 is half of the travel of 204, so the position is half of 3760, negated: -1880. With no
    // travel there is nothing to divide by, and the position is returned as it was.
    const struct {
        const char* name;
        float y, grab, travel, range, position;
        float result;
    } pointers[] = {
        {"a press on the thumb keeps the list", 4 + s.thumb_y + 10, 10, s.thumb_travel, 40, -40,
         -40},
        {"half-way down the track", 4 + 16.571428f, 0, s.thumb_travel, 40, 0, -20},
        {"far below pins the bottom", 1000, 99.43f, s.thumb_travel, 40, 0, -40},
        {"above the strip pins the top", -50, 0, s.thumb_travel, 40, -40, 0},
        {"not a number counts as the top", nan, 0, s.thumb_travel, 40, -40, 0},
        {"no travel leaves the list", 100, 0, 0, 90, -45, -45},
        {"a hundred rows, half-way", 4 + 14 + 102, 14, 204, 3760, 0, -1880},
    };
    for (const auto& c : pointers) {
        SCOPED_TRACE(c.name);
        EXPECT_NEAR(Zorv::UI::select_scroll_to_pointer(c.y, c.grab, c.travel, c.range, c.position),
                    c.result, 1e-3);
    }
}

TEST(SelectScroll, WheelTable) {
    // The threshold itself counts as movement and half of it does not; the sign of the delta plays
    // no part.
    const float epsilon = std::numeric_limits<float>::epsilon();
    EXPECT_FALSE(Zorv::UI::select_scroll_takes_wheel(0));
    EXPECT_FALSE(Zorv::UI::select_scroll_takes_wheel(epsilon / 2));
    EXPECT_TRUE(Zorv::UI::select_scroll_takes_wheel(epsilon));
    EXPECT_TRUE(Zorv::UI::select_scroll_takes_wheel(-0.125f));
    // Positions are kept from -range to 0. With a range of 0 any position becomes 0.
    const struct {
        float position, range, result;
    } clamps[] = {{-15, 40, -15}, {10, 40, 0}, {-55, 40, -40}, {-20, 0, 0}};
    for (const auto& c : clamps) {
        EXPECT_FLOAT_EQ(Zorv::UI::select_scroll_clamp(c.position, c.range), c.result);
    }
}

// Entries are numbered from 0, so a shorter list equals a longer one with its last rows removed;
// the test of removed rows relies on that.
QStringList rows(int n, const QString& stem = QStringLiteral("row")) {
    QStringList list;
    for (int i = 0; i < n; ++i) {
        list << QStringLiteral("%1 %2").arg(stem).arg(i);
    }
    return list;
}

// A list of the main window's width in a plain window, 20 px from its corner.
class SelectList : public ::testing::Test {
protected:
    // Each test calls this first, as it needs its own row count and height; nothing is mounted
    // before. At the default height the list covers x 20 to 244 and y 20 to 260 of the window,
    // which leaves room for points outside it.
    void mount(int n, qreal height = 240) {
        el = ui_test::mount(QStringLiteral("SelectList { objectName: \"list\"; x: 20; y: 20; "
                                           "width: 224; list_height: %1 }")
                                .arg(height),
                            QSize(300, 300));
        ASSERT_TRUE(el.root);
        set_rows(n);
    }
    // The theme is shared between tests, and the fading test ends in the dark one.
    void TearDown() override { theme().set_light(true); }

    void set_rows(int n) {
        el.root->setProperty("model", rows(n));
        ui_test::SteppedClock::settle();
    }
    QQuickItem* part(const char* name) const { return el.find(QString::fromLatin1(name)); }
    // Collects only the children named as rows; the container may hold other items.
    QList<QQuickItem*> row_items() const {
        QList<QQuickItem*> items;
        for (QQuickItem* child : part("select_list_rows")->childItems()) {
            if (child->objectName() == "select_list_row") {
                items << child;
            }
        }
        return items;
    }
    qreal position() const { return el.root->property("position").toReal(); }
    // Goes through the list's own function, not the property. The argument type has to match the
    // function's, hence the explicit double.
    void set_position(qreal p) {
        QMetaObject::invokeMethod(el.root, "set_position", Q_ARG(double, p));
    }
    qreal thumb_y() const { return part("select_list_thumb")->y(); }
    qreal thumb_length() const { return part("select_list_thumb")->height(); }
    // A point of the scrollbar strip (its own coordinates) in the window.
    QPoint strip(qreal x, qreal y) const {
        return el.at(part("select_list_scrollbar"), QPointF(x, y));
    }
    // Builds the event itself so that its accepted flag can be returned. `pixel` is the delta in
    // pixels, `angle` in eighths of a degree, 120 for a usual notch; negative y scrolls down.
    bool wheel(QPoint at, QPoint pixel, QPoint angle) {
        QWheelEvent event(at, el.window()->mapToGlobal(at), pixel, angle, Qt::NoButton,
                          Qt::NoModifier, Qt::NoScrollPhase, false);
        QCoreApplication::sendEvent(el.window(), &event);
        ui_test::SteppedClock::settle();
        return event.isAccepted();
    }

    ui_test::Mounted el;
};

// The same list is given each row count in turn, so the layout must also follow a change of model.
// Seven rows need 280 px of 240: they narrow from 224 to 208 and start at x 8.
TEST_F(SelectList, SixRowsFitSevenMakeRoomForTheScrollbar) {
    const struct {
        int n;
        qreal row_width, area_x;
        bool strip;
    } cases[] = {{1, 224, 0, false}, {6, 224, 0, false}, {7, 208, 8, true}, {100, 208, 8, true}};
    mount(1);
    for (const auto& c : cases) {
        SCOPED_TRACE(c.n);
        set_rows(c.n);
        const auto items = row_items();
        ASSERT_EQ(items.size(), c.n);  // every row is built
        EXPECT_DOUBLE_EQ(part("select_list_scroll_area")->x(), c.area_x);
        EXPECT_DOUBLE_EQ(part("select_list_scroll_area")->width(), c.row_width);
        EXPECT_DOUBLE_EQ(part("select_list_scroll_area")->height(), 240);
        EXPECT_DOUBLE_EQ(el.root->height(), 240);
        // First and last row only; with a single row both are the same one.
        for (int i : {0, c.n - 1}) {
            EXPECT_DOUBLE_EQ(items[i]->width(), c.row_width);
            EXPECT_DOUBLE_EQ(items[i]->height(), 40);
            EXPECT_DOUBLE_EQ(items[i]->y(), 40 * i);
            EXPECT_EQ(items[i]->property("text").toString(), QStringLiteral("row %1").arg(i));
            EXPECT_EQ(items[i]->property("item_count").toInt(), c.n);
        }
        EXPECT_EQ(part("select_list_scrollbar")->isVisible(), c.strip);
        if (c.strip) {
            EXPECT_DOUBLE_EQ(part("select_list_scrollbar")->x(), 210);
            EXPECT_DOUBLE_EQ(part("select_list_track")->height(), 232);
        }
    }
    // The list still has its hundred rows here: a proportional thumb would be 13.92 px long, so
    // the minimum of 28 applies.
    EXPECT_DOUBLE_EQ(thumb_length(), 28);
}

TEST_F(SelectList, RowsTakeTheCurrentEntryAndTheirValidity) {
    mount(3);
    el.root->setProperty("current_index", 2);
    // Two flags for three rows, on purpose: the third row has no entry of its own.
    el.root->setProperty("item_valid", QVariantList{true, false});
    ui_test::SteppedClock::settle();
    const auto items = row_items();
    const bool selected[] = {false, false, true};
    const bool valid[] = {true, false, true};  // past the list's end: valid
    for (int i = 0; i < 3; ++i) {
        SCOPED_TRACE(i);
        EXPECT_EQ(items[i]->property("selected").toBool(), selected[i]);
        EXPECT_EQ(items[i]->property("valid").toBool(), valid[i]);
        EXPECT_EQ(items[i]->property("index").toInt(), i);
    }
    // An index of -1 means no current entry, so the row selected before must lose its mark.
    el.root->setProperty("current_index", -1);
    for (QQuickItem* item : row_items()) {
        EXPECT_FALSE(item->property("selected").toBool());
    }
}

TEST_F(SelectList, ASqueezedShortListShowsTheScrollbarOverFullRows) {
    // Six rows are 240 px high, so 80 px do not fit into 160 and the scrollbar appears. The rows
    // keep their full width and x 0 all the same: narrowing depends on the number of rows, not on
    // the height.
    mount(6, 160);
    EXPECT_TRUE(part("select_list_scrollbar")->isVisible());
    EXPECT_DOUBLE_EQ(row_items().first()->width(), 224);
    EXPECT_DOUBLE_EQ(part("select_list_scroll_area")->x(), 0);
    EXPECT_DOUBLE_EQ(el.root->property("scroll_range").toReal(), 80);
    // The strip lies over the rows' right 14 px: a press there scrolls, it does not choose.
    QSignalSpy clicked(el.root, SIGNAL(row_clicked(int)));
    // The thumb is 101.33 long, so a press on the track grabs it at 50.67. 150 - 4 - 50.67 = 95.33
    // exceeds the travel of 50.67, and the list goes to its bottom, -80.
    QTest::mouseClick(el.window(), Qt::LeftButton, Qt::NoModifier, strip(7, 150));
    EXPECT_EQ(clicked.count(), 0);
    EXPECT_DOUBLE_EQ(position(), -80);
}

TEST_F(SelectList, PressesOnTheThumbKeepTheListOnTheTrackCentreTheThumb) {
    // A hundred rows half-way: the 28 px thumb lies from 4 + 102 to 4 + 130 in the strip.
    mount(100);
    set_position(-1880);
    ASSERT_DOUBLE_EQ(thumb_y(), 102);
    // The position is read while the button is still down, so it shows what the press alone did.
    const auto press = [&](qreal y) {
        QTest::mousePress(el.window(), Qt::LeftButton, Qt::NoModifier, strip(7, y));
        const qreal p = position();
        QTest::mouseRelease(el.window(), Qt::LeftButton, Qt::NoModifier, strip(7, y));
        return p;
    };
    // On the thumb, both edges included: nothing moves.
    for (qreal y : {106.0, 120.0, 134.0}) {
        SCOPED_TRACE(y);
        EXPECT_DOUBLE_EQ(press(y), -1880);
    }
    // On the track below or above it: the thumb's centre jumps under the pointer.
    for (qreal y : {200.0, 40.0}) {
        SCOPED_TRACE(y);
        press(y);
        EXPECT_NEAR(4 + thumb_y() + thumb_length() / 2, y, 1e-3);
    }
    // Too far down for the centre to follow: pinned at the bottom.
    EXPECT_DOUBLE_EQ(press(236), -3760);
    EXPECT_DOUBLE_EQ(thumb_y(), 204);
}

TEST_F(SelectList, ADragKeepsGoingSidewaysAndPinsAtTheEnds) {
    mount(10);
    const qreal grab = 20;
    // The thumb is at the top and 139.2 long, so this press takes it 20 px below its top edge and
    // moves nothing.
    QTest::mousePress(el.window(), Qt::LeftButton, Qt::NoModifier, strip(7, 4 + grab));
    EXPECT_DOUBLE_EQ(position(), 0);
    // Half-way down the travel, with the pointer far to the left over the rows and beyond.
    for (qreal x : {7.0, -150.0, -220.0}) {
        SCOPED_TRACE(x);
        // 46.4 is half of the travel of 92.8, so half of the range of 160 is due. Mouse points are
        // whole pixels, and a fraction of a pixel here is worth up to about one unit of position;
        // hence the tolerance of 1.
        QTest::mouseMove(el.window(), strip(x, 4 + grab + 46.4));
        EXPECT_NEAR(position(), -80, 1);
    }
    // Both moves go past the ends of the travel: 270 - 24 = 246 is over 92.8, and -15 - 24 is
    // below 0.
    QTest::mouseMove(el.window(), strip(-100, 270));
    EXPECT_DOUBLE_EQ(position(), -160);
    QTest::mouseMove(el.window(), strip(7, -15));
    EXPECT_DOUBLE_EQ(position(), 0);
    QTest::mouseRelease(el.window(), Qt::LeftButton, Qt::NoModifier, strip(7, -15));
    // Released: moving no longer scrolls.
    QTest::mouseMove(el.window(), strip(7, 150));
    EXPECT_DOUBLE_EQ(position(), 0);
}

TEST_F(SelectList, AListTooShortForItsThumbDoesNotScrollByPointer) {
    // The track is 22 px, less than the shortest thumb, so the thumb fills it and has no travel,
    // although 90 px of rows are out of sight.
    mount(3, 30);
    EXPECT_DOUBLE_EQ(thumb_length(), 22);
    QTest::mousePress(el.window(), Qt::LeftButton, Qt::NoModifier, strip(7, 25));
    EXPECT_DOUBLE_EQ(position(), 0);
    QTest::mouseMove(el.window(), strip(7, 28));
    EXPECT_DOUBLE_EQ(position(), 0);
    // The press is held by the drag area all the same; it does not fall through to a row.
    EXPECT_TRUE(part("select_list_drag")->property("pressed").toBool());
    QTest::mouseRelease(el.window(), Qt::LeftButton, Qt::NoModifier, strip(7, 28));
    // The wheel still scrolls it.
    EXPECT_TRUE(wheel(strip(7, 15), QPoint(0, -20), QPoint(0, -160)));
    EXPECT_DOUBLE_EQ(position(), -20);
}

TEST_F(SelectList, WheelOverTheScrollbar) {
    mount(7);
    // The range is 40. A pixel delta is used as it is; without one, the angle is divided by 8, so
    // 120 gives 15 px. A step of 600 would give 75, and from -10 the list stops at -40. A vertical
    // turn is taken even when the list is already at its end.
    const struct {
        const char* name;
        QPoint pixel, angle;
        qreal start, end;
        bool accepted;
    } cases[] = {
        // One notch down: 15 px, no step factor.
        {"angle delta over 8", {0, 0}, {0, -120}, 0, -15, true},
        {"pixel delta first", {0, -7}, {0, -120}, 0, -7, true},
        {"an eighth of a degree", {0, 0}, {0, -1}, -10, -10.125, true},
        {"up", {0, 0}, {0, 120}, -20, -5, true},
        {"at the bottom: taken, nothing moves", {0, 0}, {0, -120}, -40, -40, true},
        {"at the top", {0, 8}, {0, 0}, 0, 0, true},
        {"past the bottom", {0, 0}, {0, -600}, -10, -40, true},
        // Sideways only: not the scrollbar's, and the list below has nothing to do with it.
        {"horizontal only", {0, 0}, {120, 0}, -10, -10, false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case starts from its own position and does not depend on the one before.
        set_position(c.start);
        EXPECT_EQ(wheel(strip(7, 100), c.pixel, c.angle), c.accepted);
        EXPECT_NEAR(position(), c.end, 1e-4);
        // The thumb follows by the same share: at -15 of 40 it is at 0.375 * 33.143 = 12.43.
        EXPECT_NEAR(thumb_y(), -c.end / 40 * 33.142857, 1e-3);
    }
}

TEST_F(SelectList, TheRowsScrollWithinTheRangeAndTheThumbFollows) {
    mount(10);
    for (int i = 0; i < 10; ++i) {
        // These events go to the rows themselves, not to the strip. How far one notch moves them
        // is not fixed here; only the bounds and the thumb's agreement with the position are.
        wheel(el.at(part("select_list_scroll_area"), QPointF(100, 100)), QPoint(0, 0),
              QPoint(0, -120));
        // Waits for the movement to end before the next notch, so that the final position is at
        // rest when it is checked.
        ui_test::wait_until([&] {
            return !part("select_list_scroll_area")->property("moving").toBool();
        });
    }
    EXPECT_LT(position(), 0);
    EXPECT_GE(position(), -160);
    EXPECT_NEAR(thumb_y(), -position() / 160 * 92.8, 1e-3);
}

TEST_F(SelectList, RemovingRowsAtTheBottomClampsThePosition) {
    mount(10);
    set_position(-160);
    // Eight rows are 320 px high, so the range shrinks from 160 to 80 and the old position of -160
    // is past the end.
    set_rows(8);
    EXPECT_DOUBLE_EQ(position(), -80);
    // The last row ends at the list's bottom edge.
    const QQuickItem* last = row_items().last();
    // The point is the lower left corner of the 40 px row, taken to the list's coordinates: 280 -
    // 80 + 40 = 240.
    EXPECT_DOUBLE_EQ(last->mapToItem(el.root, QPointF(0, 40)).y(), 240);
    EXPECT_NEAR(thumb_y(), thumb_length() > 0 ? 232 - thumb_length() : 0, 1e-3);
    // Five rows need 200 px and fit, so the range is 0, the list returns to the top and the strip
    // is hidden.
    set_rows(5);
    EXPECT_DOUBLE_EQ(position(), 0);
    EXPECT_FALSE(part("select_list_scrollbar")->isVisible());
}

TEST_F(SelectList, ThumbColourFadesOverTheStatesAndThemes) {
    // Created before the list is mounted, so the fades advance only by the steps taken here.
    ui_test::SteppedClock clock;
    theme().set_light(true);
    mount(10);
    const QQuickItem* thumb = part("select_list_thumb");
    const auto colour = [&] { return thumb->property("color").value<QColor>(); };
    // The colour half-way between two, channel by channel, as expected in the middle of a fade.
    const auto mix = [](QColor a, QColor b) {
        return QColor((a.red() + b.red()) / 2, (a.green() + b.green()) / 2,
                      (a.blue() + b.blue()) / 2);
    };
    EXPECT_EQ(colour(), QColor(theme().get_border()));
    // The steps build on each other: each starts from the pointer, button and theme left by the
    // one before. The targets are functions because they are read after the action; for the theme
    // change an earlier read would give the light colour.
    const struct {
        const char* name;
        std::function<void()> act;
        std::function<QColor()> target;
    } steps[] = {
        {"hovered anywhere on the strip", [&] { QTest::mouseMove(el.window(), strip(2, 3)); },
         [] { return QColor(theme().get_text_secondary()); }},
        {"pressed",
         [&] { QTest::mousePress(el.window(), Qt::LeftButton, Qt::NoModifier, strip(2, 3)); },
         [] { return QColor(theme().get_focus()); }},
        {"released outside",
         [&] {
             // The pointer leaves the list, which starts at 20, with the button still down, so
             // after the release neither press nor hover is left.
             QTest::mouseMove(el.window(), QPoint(5, 5));
             QTest::mouseRelease(el.window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
         },
         [] { return QColor(theme().get_border()); }},
        {"dark theme", [] { theme().set_light(false); },
         [] { return QColor(theme().get_border()); }},
    };
    for (const auto& s : steps) {
        SCOPED_TRACE(s.name);
        // Lets an earlier fade run out, so that `from` is a colour at rest.
        clock.step(200);
        const QColor from = colour();
        s.act();
        ui_test::SteppedClock::settle();
        // Half of the fade: the colour must be midway between both, within 3 to allow for
        // rounding.
        clock.step(60);
        EXPECT_TRUE(ui_test::near(colour(), mix(from, s.target()), 3))
            << colour().name().toStdString() << " from " << from.name().toStdString();
        clock.step(60);
        // A little past the end of the fade, after which the target must be met exactly.
        clock.step(16);
        EXPECT_EQ(colour(), s.target());
    }
    // The track changes at once.
    EXPECT_EQ(part("select_list_track")->property("color").value<QColor>(),
              QColor(theme().get_border_subtle()));
}

}  // namespace
