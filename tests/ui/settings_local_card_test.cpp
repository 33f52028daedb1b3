// The local network settings card: its place and size, the rows' enabled rule over the window's
// four flags, a click anywhere on a row that inverts the window's value and then asks for one
// save, host writes that ask for nothing, and the colours of both appearances.
#include <cmath>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "settings_sections_support.h"

using sections_test::Sections;

namespace {

// Sets the loaded flag before each case, because a row takes no click until the local settings are
// loaded. The helpers look items up again on each call instead of keeping pointers, so a card
// removed by a mode change comes back as null.
class LocalCard : public Sections {
protected:
    void SetUp() override {
        Sections::SetUp();
        set("local_settings_loaded", true);
    }
    QQuickItem* card() const { return find("local_settings_card"); }
    // Any n other than 0 gives the second row. The part helpers below search from a row, since
    // both rows use the same part names.
    QQuickItem* row(int n) const {
        return inside(card(), n == 0 ? "flush_dns_row" : "restart_adapters_row");
    }
    static QQuickItem* box(QQuickItem* row) { return inside(row, "check_box_box"); }
    static QQuickItem* mark(QQuickItem* row) { return inside(row, "check_box_mark"); }
    static QQuickItem* label(QQuickItem* row) { return inside(row, "check_box_label"); }
};

TEST_P(LocalCard, FiftyHighItsRowsAtTheLeftTwelveApartAtAnyWidth) {
    ASSERT_TRUE(card());
    for (int width : {680, 900, 1200}) {
        window()->resize(width, 600);
        // A resize is a request to the platform window, so the new width is awaited before the
        // layout is measured.
        ui_test::wait_until([&] { return window()->width() == width; });
        settle();
        // 16 above the row, 18 of row and 16 below make the 50.
        EXPECT_EQ(card()->height(), 50) << width;
        EXPECT_EQ(card()->width(), width - 40) << width;
        EXPECT_EQ(card()->property("radius").toReal(), 12);
        const QRectF first = place(row(0), card());
        const QRectF second = place(row(1), card());
        EXPECT_EQ(first.topLeft(), QPointF(16, 16)) << width;
        EXPECT_EQ(first.height(), 18);
        // The 21 is the 16 pixel box plus a 5 pixel gap. With a label 100.3 wide the row is 121.3
        // wide and ends at 137.3, so the second row starts at ceil(137.3) + 12 = 150.
        EXPECT_EQ(first.width(), 21 + label(row(0))->implicitWidth());
        // On whole pixels: the layout rounds the rows' widths up.
        EXPECT_EQ(second.left(), std::ceil(first.right()) + 12) << width;
        EXPECT_EQ(second.top(), 16);
    }
    // The box and the label inside a row.
    EXPECT_EQ(place(box(row(0)), row(0)), QRectF(0, 0, 16, 16));
    EXPECT_EQ(box(row(0))->property("radius").toReal(), 3);
    EXPECT_EQ(place(label(row(0)), row(0)).left(), 21);
    EXPECT_EQ(label(row(0))->height(), 18);
    EXPECT_EQ(label(row(0))->property("text").toString(),
              text("Очистить кэш DNS", "Clear DNS cache"));
    EXPECT_EQ(label(row(1))->property("text").toString(),
              text("Перезапустить адаптеры", "Restart adapters"));
}

// All sixteen combinations of the four flags.
TEST_P(LocalCard, RowsAreEnabledOnlyWhenLoadedIdleUnconnectedAndEnabled) {
    for (int flags = 0; flags < 16; ++flags) {
        // One bit for each flag, so the number printed by a failure gives the combination. Only 5,
        // enabled and loaded without connected or busy, makes the rows usable.
        const bool enabled = flags & 1;
        const bool connected = flags & 2;
        const bool loaded = flags & 4;
        const bool busy = flags & 8;
        set("enabled", enabled);
        set("connection_active", connected);
        set("local_settings_loaded", loaded);
        set("local_settings_busy", busy);
        const bool usable = enabled && !connected && loaded && !busy;
        for (int n : {0, 1}) {
            EXPECT_EQ(row(n)->opacity(), usable ? 1 : 0.5) << flags;
            // The opacity is just the look. The area is what takes the click, so its enabled state
            // and cursor are checked apart.
            QQuickItem* area = inside(row(n), "check_box_area");
            EXPECT_EQ(area->isEnabled(), usable) << flags;
            EXPECT_EQ(area->property("cursorShape").toInt(),
                      usable ? Qt::PointingHandCursor : Qt::ArrowCursor) << flags;
        }
    }
}

TEST_P(LocalCard, OneClickOnBoxGapOrLabelInvertsTheValueThenAsksForOneSave) {
    std::vector<std::pair<bool, bool>> saves;  // the window's values when each save was asked
    // The values are read inside the handler, which exposes the order: a signal sent before the
    // write would record (false, false) for the first click instead of (true, false).
    QObject::connect(&ui->members(), &Zorv::UI::WndSettingsLayoutBridge::local_settings_changed, [&] {
        saves.push_back({get("flush_dns").toBool(), get("restart_adapters").toBool()});
    });
    click(row(0), QPointF(8, 8));  // the box
    ASSERT_EQ(saves.size(), 1u);
    EXPECT_EQ(saves[0], std::make_pair(true, false));
    // x = 18.5 lies between the end of the box at 16 and the start of the label at 21. This second
    // click on the row turns its value off again.
    click(row(0), QPointF(18.5, 9));  // the gap
    ASSERT_EQ(saves.size(), 2u);
    EXPECT_EQ(saves[1], std::make_pair(false, false));
    // The point is in the label's coordinates, so x = 10 is 31 in the row. The recorded pair also
    // shows that the other row's value is left alone.
    click(label(row(1)), QPointF(10, 9));  // the label text
    ASSERT_EQ(saves.size(), 3u);
    EXPECT_EQ(saves[2], std::make_pair(false, true));
    EXPECT_EQ(mark(row(1))->property("text").toString(), QStringLiteral("\ue816"));

    // A disabled row takes no click.
    set("local_settings_busy", true);
    // Busy alone disables the row here. The value stays false, as the second click left it.
    click(row(0), QPointF(8, 8));
    EXPECT_EQ(saves.size(), 3u);
    EXPECT_FALSE(get("flush_dns").toBool());
}

TEST_P(LocalCard, HostWritesMoveTheMarksAndAskForNothing) {
    QSignalSpy saves(&ui->members(), &Zorv::UI::WndSettingsLayoutBridge::local_settings_changed);
    set("flush_dns", true);
    EXPECT_TRUE(row(0)->property("checked").toBool());
    EXPECT_EQ(mark(row(0))->property("text").toString(), QStringLiteral("\ue816"));
    set("restart_adapters", true);
    set("flush_dns", false);
    EXPECT_FALSE(row(0)->property("checked").toBool());
    EXPECT_TRUE(row(1)->property("checked").toBool());
    EXPECT_EQ(saves.count(), 0);

    // After a click the link still holds both ways.
    click(row(0), QPointF(8, 8));
    EXPECT_TRUE(get("flush_dns").toBool());
    set("flush_dns", false);
    // A click that assigned the row's checked directly would drop its QML binding, and this host
    // write would then leave the row checked.
    EXPECT_FALSE(row(0)->property("checked").toBool());
    EXPECT_EQ(saves.count(), 1);
}

TEST_P(LocalCard, CheckedAndUncheckedColours) {
    set("flush_dns", true);
    const QColor accent("#8B48FF");
    EXPECT_EQ(box(row(0))->property("color").value<QColor>(), accent);
    EXPECT_EQ(box(row(0))->property("border").value<QObject*>()->property("color").value<QColor>(),
              accent);
    EXPECT_EQ(mark(row(0))->property("color").value<QColor>(), QColor("#F6F0FF"));
    EXPECT_EQ(mark(row(0))->property("font").value<QFont>().pixelSize(), 12);
    // Only the alpha counts: the unchecked box has no fill and lets the card show through.
    EXPECT_EQ(box(row(1))->property("color").value<QColor>().alpha(), 0);
    EXPECT_EQ(box(row(1))->property("border").value<QObject*>()->property("color").value<QColor>(),
              QColor(light() ? "#ACA7BB" : "#686473"));
    EXPECT_EQ(mark(row(1))->property("text").toString(), "");
    EXPECT_EQ(label(row(1))->property("color").value<QColor>(),
              QColor(light() ? "#27252D" : "#F6F0FF"));
    EXPECT_EQ(card()->property("color").value<QColor>(), QColor(light() ? "#FFFFFF" : "#2C2A32"));
    // Drawn: the checked box's fill and the card's ground.
    EXPECT_TRUE(ui_test::near(pixel(box(row(0)), QPointF(2.5, 8.5)), accent, 4));
    // x = 8 falls in the 16 pixel margin left of the rows, so neither box nor text covers the
    // sampled point.
    EXPECT_TRUE(ui_test::near(pixel(card(), QPointF(8, 25)), theme("panel_background"), 4));
}

TEST_P(LocalCard, TheCardLeavesWithTheModeAndItsPlaceWithIt) {
    set("capture_available", true);
    QQuickItem* column = find("form_column");
    EXPECT_EQ(place(find("capture_block"), column).top(), 50 + 16);
    set("app_mode", 1);
    EXPECT_FALSE(card());
    // The card's 50 and the 16 of spacing go together: the block moves from 66 to 0. A card that
    // was merely hidden would still be found above.
    EXPECT_EQ(place(find("capture_block"), column).top(), 0);
    EXPECT_EQ(column->height(), 40);
}

INSTANTIATE_TEST_SUITE_P(Looks, LocalCard, ::testing::ValuesIn(settings_test::all_looks),
                         sections_test::look_name);

}  // namespace
