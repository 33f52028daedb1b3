// Pictures of the settings form's sections in both appearances, each sheet with both languages:
// the certificate label with its tooltip, separators, the two-factor rows, the card in its states,
// the capture block, both footers and the glyphs. Checks sizes, a few pixels and fitting texts.
#include <gtest/gtest.h>

#include "settings_sections_support.h"

using sections_test::Sections;

namespace {

class SectionsScreenshot : public Sections {
protected:
    // A text that fits its box entirely.
    static void expect_fits(QQuickItem* text) {
        ASSERT_TRUE(text);
        EXPECT_FALSE(text->property("truncated").toBool()) << text->objectName().toStdString();
        EXPECT_LE(text->implicitWidth(), text->width() + 0.5) << text->objectName().toStdString();
    }
};

TEST_P(SectionsScreenshot, SheetsOfBothFormsInBothLanguages) {
    ui_test::SteppedClock clock;
    QList<QImage> tiles;
    for (int language : {0, 1}) {
        switch_language(language);
        // The form as the controller keeps it: the card (one row checked, loaded), the capture
        // block shown for the picture, the default footer with a status text, the tooltip.
        set("app_mode", 0);
        set("local_settings_loaded", true);
        set("flush_dns", true);
        set("capture_available", true);
        set("message", QStringLiteral("Сохранение…"));
        set("version_text", QStringLiteral("1.2.3 (4.5)"));
        set("certificate_tooltip", QStringLiteral("Сертификат <b>Иванов И. И.</b>"));
        hover(inside(find("certificate_label"), "settings_label_button"));
        clock.step(200);
        settle();
        ASSERT_TRUE(tooltip()->visible());
        const QImage first = window()->grabWindow();
        EXPECT_EQ(first.size(), (QSizeF(680, 600) * scale()).toSize());
        // The checked box and the card's ground.
        QQuickItem* box = inside(find("flush_dns_row"), "check_box_box");
        EXPECT_GT(ui_test::count_near(first, ui_test::scene_rect(box, scale()), QColor("#8B48FF"), 8),
                  16 * 16 * scale() * scale() / 3);
        expect_fits(inside(find("flush_dns_row"), "check_box_label"));
        expect_fits(inside(find("restart_adapters_row"), "check_box_label"));
        expect_fits(find("capture_caption"));
        expect_fits(inside(find("default_footer"), "footer_copyright"));
        expect_fits(inside(find("default_footer"), "footer_version"));
        expect_fits(inside(find("default_footer"), "footer_status"));
        tiles << first;
        leave();
        tooltip()->dismiss();

        // The other form: two-factor rows (token chosen, the help text shown), the card gone,
        // the capture block running and the MAC footer; the disabled card in a third picture.
        set("app_mode", 1);
        set("auth_method", 2);
        set("message", QString());
        set("mac_address", QStringLiteral("00:11:22:33:44:55"));
        set("capture_running", true);
        QQuickItem* help = inside(find("two_factor_label"), "settings_label_button");
        hover(help);
        click(help);
        settle();
        ASSERT_TRUE(tooltip()->visible());
        const QImage second = window()->grabWindow();
        QQuickItem* token = find("two_factor_token");
        EXPECT_TRUE(ui_test::near(second.pixelColor((token->mapToScene(QPointF(0.5, 20)) * scale())
                                                        .toPoint()),
                                  theme("button_selected_border"), 24));
        for (const char* name : {"two_factor_otp", "two_factor_token", "two_factor_push"}) {
            expect_fits(inside(find(name), "two_factor_caption"));
        }
        expect_fits(find("capture_caption"));
        expect_fits(inside(find("mac_footer"), "footer_mac"));
        expect_fits(inside(find("mac_footer"), "footer_version"));
        tiles << second;
        leave();
        tooltip()->dismiss();

        set("app_mode", 0);
        set("mac_address", QString());
        set("capture_available", false);
        set("connection_active", true);
        settle();
        tiles << window()->grabWindow();
        set("connection_active", false);
        set("capture_running", false);
        set("flush_dns", false);
    }
    EXPECT_TRUE(ui_test::save_sheet(tiles, theme("window_background"),
                                    light() ? "v2-light" : "v2-dark", scale()));
}

// One sheet per appearance, each with both languages.
INSTANTIATE_TEST_SUITE_P(Looks, SectionsScreenshot,
                         ::testing::Values(settings_test::Look{true, 0},
                                           settings_test::Look{false, 0}),
                         sections_test::look_name);

}  // namespace
