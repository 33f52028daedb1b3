// The macOS-style title bar (while Theme.mac_platform): where it and its buttons stand, the group
// hover, disc colours and faces by state and scale, clicks, keys and accessibility.
#include <gtest/gtest.h>

#include <QAccessible>
#include <QAccessibleActionInterface>

#include "chrome_test_support.h"
#include "views/display_scale.h"
#include "views/scaled_image.h"

using chrome_test::ChromeWindow;
using Zorv::UI::CloseRequestResponse;

namespace {

class MacTitleBar : public ChromeWindow {
protected:
    void SetUp() override {
        ChromeWindow::SetUp();
        ui_test::theme().set_mac_platform(true);
        settle();
    }

    QQuickItem* button(const char* name) const { return inside(find("mac_title_bar"), name); }
    QQuickItem* close() const { return button("mac_close_button"); }
    QQuickItem* minimize() const { return button("mac_minimize_button"); }
    QQuickItem* maximize() const { return button("mac_maximize_button"); }
    bool icon_shown(QQuickItem* b) const {
        return inside(b, "mac_button_icon")->isVisible();
    }
    bool raster(QQuickItem* b) const {
        return inside(b, "mac_button_raster")->property("active").toBool();
    }
    QColor disc_colour(QQuickItem* b) const {
        return inside(b, "mac_button_disc")->property("color").value<QColor>();
    }
};

TEST_F(MacTitleBar, ReplacesTheStandardBarAndMovesTheContentUp) {
    EXPECT_FALSE(find("title_bar")->isVisible());
    EXPECT_FALSE(bar_button("minimize_button"));
    ASSERT_TRUE(find("mac_title_bar")->isVisible());
    EXPECT_EQ(ui_test::scene_rect(find("mac_title_bar")), QRect(0, 0, 440, 32));
    EXPECT_EQ(ui_test::scene_rect(close()), QRect(20, 20, 12, 12));
    EXPECT_EQ(ui_test::scene_rect(minimize()), QRect(40, 20, 12, 12));
    EXPECT_EQ(ui_test::scene_rect(maximize()), QRect(60, 20, 12, 12));
    EXPECT_EQ(ui_test::scene_rect(inside(find("mac_title_bar"), "mac_button_group")),
              QRect(20, 20, 52, 12));
    EXPECT_EQ(ui_test::scene_rect(find("content_keys")), QRect(0, 44, 440, 400 - 44 - 20));

    ui_test::theme().set_mac_platform(false);
    settle();
    EXPECT_FALSE(button("mac_close_button"));
    ASSERT_TRUE(bar_button("close_button"));
    EXPECT_EQ(ui_test::scene_rect(find("content_keys")), QRect(0, 48, 440, 400 - 48 - 20));
}

TEST_F(MacTitleBar, TheGroupsHoverShowsTheIconsOfTheEnabledButtons) {
    const QQuickItem* group = inside(find("mac_title_bar"), "mac_button_group");
    const QPointF places[] = {{6, 6}, {16, 6}, {26, 2}, {36, 10}, {50, 6}};  // gaps too
    for (QPointF place : places) {
        QTest::mouseMove(window(), at(group, place));
        EXPECT_TRUE(icon_shown(close())) << place.x();
        EXPECT_TRUE(icon_shown(minimize())) << place.x();
        EXPECT_FALSE(icon_shown(maximize())) << place.x();
    }
    QTest::mouseMove(window(), QPoint(200, 26));
    EXPECT_FALSE(icon_shown(close()));
    EXPECT_FALSE(icon_shown(minimize()));

    set_controls_enabled(false);
    QTest::mouseMove(window(), centre(close()));
    EXPECT_FALSE(icon_shown(close()));
    EXPECT_FALSE(icon_shown(minimize()));
}

// Idle discs: the bitmap at exactly scale 1 or 2, else the vector disc; the disabled maximise
// button is grey; a pressed disc is its colour darkened by 0.1 (HSV value / 1.1, the values
// Python's colorsys gives: #E8564F and #E6AB2A), drawn as a vector.
TEST_F(MacTitleBar, DiscFacesAndColoursByStateAndScale) {
    const bool exact = Zorv::UI::is_exact_scale(scale());
    const struct {
        QQuickItem* button;
        QColor idle;
        QColor pressed;
    } cases[] = {
        {close(), QColor("#FF5F57"), QColor("#E8564F")},
        {minimize(), QColor("#FDBC2E"), QColor("#E6AB2A")},
    };
    // A point of the disc away from the icons.
    auto disc = [&](QQuickItem* b) { return pixel(at(b, QPointF(6, 2))); };
    QTest::mouseMove(window(), QPoint(200, 200));
    for (const auto& c : cases) {
        SCOPED_TRACE(c.button->objectName().toStdString());
        EXPECT_EQ(raster(c.button), exact);
        EXPECT_EQ(disc_colour(c.button), exact ? QColor(Qt::transparent) : c.idle);
        if (exact) {
            auto* image = qobject_cast<Zorv::UI::ScaledImage*>(
                inside(c.button, "mac_button_raster")->property("item").value<QQuickItem*>());
            ASSERT_TRUE(image);
            EXPECT_EQ(image->current_source(),
                      scale() < 1.5 ? image->source_1x() : image->source_2x());
        }
        EXPECT_TRUE(ui_test::near(disc(c.button), c.idle, 2))
            << disc(c.button).name().toStdString();

        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, centre(c.button));
        EXPECT_FALSE(raster(c.button));
        EXPECT_TRUE(ui_test::near(disc_colour(c.button), c.pressed, 1))
            << disc_colour(c.button).name().toStdString();
        EXPECT_TRUE(ui_test::near(disc(c.button), c.pressed, 1))
            << disc(c.button).name().toStdString();
        QTest::mouseMove(window(), QPoint(200, 200));
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 200));
        QTest::mouseMove(window(), QPoint(200, 210));
        EXPECT_EQ(raster(c.button), exact);
    }
    EXPECT_FALSE(raster(maximize()));
    EXPECT_EQ(disc_colour(maximize()), QColor("#BFBFBF"));
    EXPECT_TRUE(ui_test::near(disc(maximize()), QColor("#BFBFBF"), 1));
}

TEST_F(MacTitleBar, ClicksSendTheirRequestsOnlyWhileEnabled) {
    Requests requests;
    count_requests(requests);
    const auto visibility = window()->visibility();
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre(close()));
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre(minimize()));
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre(maximize()));
    // A gap of the group and the filler do nothing.
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(36, 26));
    QTest::mouseDClick(window(), Qt::LeftButton, Qt::NoModifier, QPoint(200, 26));
    EXPECT_EQ(requests.closes, 1);
    EXPECT_EQ(requests.minimized, 1);
    EXPECT_EQ(window()->visibility(), visibility);
    EXPECT_TRUE(ui->is_visible());

    set_controls_enabled(false);
    EXPECT_EQ(disc_colour(close()), QColor("#BFBFBF"));
    EXPECT_EQ(disc_colour(minimize()), QColor("#BFBFBF"));
    EXPECT_FALSE(raster(close()));
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre(close()));
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre(minimize()));
    EXPECT_EQ(requests.closes, 1);
    EXPECT_EQ(requests.minimized, 1);
    EXPECT_TRUE(ui_test::near(pixel(at(close(), QPointF(6, 2))), QColor("#BFBFBF"), 1));
}

TEST_F(MacTitleBar, TabReachesCloseAndMinimiseAndSpaceFires) {
    Requests requests;
    count_requests(requests);
    QQuickItem* close_keys = inside(close(), "mac_button_keys");
    QQuickItem* minimize_keys = inside(minimize(), "mac_button_keys");
    find("content_keys")->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_Tab);
    EXPECT_EQ(window()->activeFocusItem(), close_keys);
    EXPECT_TRUE(close()->property("focus_visible").toBool());
    QTest::keyClick(window(), Qt::Key_Tab);
    EXPECT_EQ(window()->activeFocusItem(), minimize_keys);
    QTest::keyClick(window(), Qt::Key_Space);
    QTest::keyClick(window(), Qt::Key_Return);
    EXPECT_EQ(requests.minimized, 2);
    QTest::keyClick(window(), Qt::Key_Tab);
    EXPECT_EQ(window()->activeFocusItem(), close_keys);  // never the maximise button

    set_controls_enabled(false);
    find("content_keys")->forceActiveFocus();
    QTest::keyClick(window(), Qt::Key_Tab);
    EXPECT_NE(window()->activeFocusItem(), close_keys);
    EXPECT_NE(window()->activeFocusItem(), minimize_keys);
}

TEST_F(MacTitleBar, AccessibleButtonsAndTheirActions) {
    Requests requests;
    count_requests(requests);
    const auto visibility = window()->visibility();
    const struct {
        QQuickItem* button;
        const char* name;
        bool enabled;
    } cases[] = {
        {close(), "Закрыть", true}, {minimize(), "Свернуть", true}, {maximize(), "Развернуть", false}};
    for (const auto& c : cases) {
        QAccessibleInterface* accessible =
            QAccessible::queryAccessibleInterface(inside(c.button, "mac_button_accessible"));
        ASSERT_TRUE(accessible);
        EXPECT_EQ(accessible->role(), QAccessible::Button);
        EXPECT_EQ(accessible->text(QAccessible::Name), QString::fromUtf8(c.name));
        EXPECT_EQ(accessible->state().disabled, !c.enabled);
    }
    QAccessibleInterface* maximize_accessible =
        QAccessible::queryAccessibleInterface(inside(maximize(), "mac_button_accessible"));
    maximize_accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    QAccessibleInterface* minimize_accessible =
        QAccessible::queryAccessibleInterface(inside(minimize(), "mac_button_accessible"));
    minimize_accessible->actionInterface()->doAction(QAccessibleActionInterface::pressAction());
    EXPECT_EQ(requests.minimized, 1);
    EXPECT_EQ(window()->visibility(), visibility);
}

}  // namespace
