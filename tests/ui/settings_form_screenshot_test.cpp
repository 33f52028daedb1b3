// Pictures of the settings form in its window, one sheet per appearance with both languages: the
// whole form, a form scrolled on a short screen with its bar, and the export button's tooltip.
// Checks sizes, the window and panel colours and that the texts fit.
#include <gtest/gtest.h>

#include "settings_test_support.h"
#include "views/tooltip_state.h"

namespace {

class SettingsFormScreenshot : public settings_test::SettingsWindow {
protected:
    static QColor theme(const char* name) { return ui_test::theme().property(name).value<QColor>(); }
    QColor at(const QImage& shot, QPointF point) const {
        return shot.pixelColor((point * scale()).toPoint());
    }
    void expect_fits(const char* name) const {
        QQuickItem* text = find(name);
        ASSERT_TRUE(text) << name;
        EXPECT_LE(text->implicitWidth(), text->width() + 0.5) << name;
    }
    void expect_panels(const QImage& shot, qreal height) const {
        EXPECT_EQ(shot.size(), (QSizeF(680, height) * scale()).toSize());
        // The window ground beside the cards, the panel inside a card.
        EXPECT_TRUE(ui_test::near(at(shot, QPointF(10, 200)), theme("window_background"), 8));
        EXPECT_TRUE(ui_test::near(at(shot, QPointF(200, 170)), theme("panel_background"), 8));
    }
};

TEST_P(SettingsFormScreenshot, TheFormInBothLanguages) {
    ui_test::SteppedClock clock;
    ui->set_version_text(QStringLiteral("1.2.3 (4.5)"));
    QList<QImage> tiles;
    for (int language : {0, 1}) {
        settings_test::apply_look({GetParam().light, language});
        ui->set_available_height(0);
        window()->resize(680, 618);
        settle();

        // The whole form with the export tooltip.
        QTest::mouseMove(window(), centre(find("export_logs_button")));
        clock.step(200);
        settle();
        ASSERT_TRUE(Zorv::UI::TooltipState::of(window())->visible());
        const QImage whole = window()->grabWindow();
        expect_panels(whole, 618);
        for (const char* name : {"server_address_label", "tunnel_group_label", "language_label",
                                 "theme_label"}) {
            expect_fits(name);
        }
        tiles << whole;
        QTest::mouseMove(window(), QPoint(300, 300));
        Zorv::UI::TooltipState::of(window())->dismiss();

        // A short screen: scrolled half-way, the pointer on the bar.
        ui->set_available_height(500);
        window()->resize(680, 500);
        settle();
        QMetaObject::invokeMethod(window(), "set_scroll_y", Q_ARG(double, -59));
        QTest::mouseMove(window(), chrome_test::centre(find("scroll_handle")));
        clock.step(200);
        settle();
        const QImage scrolled = window()->grabWindow();
        expect_panels(scrolled, 500);
        EXPECT_TRUE(find("scrollbar_column")->isVisible());
        const QRectF handle = find("scroll_handle")->mapRectToScene(QRectF(0, 0, 6, 10));
        EXPECT_TRUE(ui_test::near(at(scrolled, handle.center()), theme("text_secondary"), 16));
        tiles << scrolled;
        QTest::mouseMove(window(), QPoint(300, 300));
    }
    EXPECT_TRUE(ui_test::save_sheet(tiles, theme("window_background"),
                                    GetParam().light ? "e2-light" : "e2-dark", scale()));
}

INSTANTIATE_TEST_SUITE_P(Appearances, SettingsFormScreenshot,
                         ::testing::Values(settings_test::Look{true, 0},
                                           settings_test::Look{false, 0}),
                         settings_test::look_name);

}  // namespace
