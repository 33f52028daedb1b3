// The main window's fonts come from the client's one application-wide registration of the
// embedded faces: creating windows registers nothing more, and the window's texts get the
// registered "Inter" and "AppIcons" families.
#include <memory>

#include <gtest/gtest.h>

#include <QFont>
#include <QFontDatabase>
#include <QFontInfo>
#include <QQuickItem>

#include "ui_test_support.h"
#include "views/ui_runtime.h"
#include "views/wnd_main_layout.h"

namespace {

// How many application fonts are registered: the ids that still name a font.
int registered_fonts() {
    int count = 0;
    for (int id = 0; id < 512; ++id) {
        count += QFontDatabase::applicationFontFamilies(id).isEmpty() ? 0 : 1;
    }
    return count;
}

QString resolved_family(const QQuickItem* item) {
    return QFontInfo(item->property("font").value<QFont>()).family();
}

TEST(MainWindowFonts, ComeFromTheOneApplicationWideRegistration) {
    // Each face names its family; the Inter faces their style's family too.
    const QStringList families = Zorv::UI::Runtime::instance().embedded_font_families();
    EXPECT_EQ(families.count("AppIcons"), 1);
    EXPECT_EQ(families.count("Inter"), 3);
    const int before = registered_fonts();
    EXPECT_GE(before, 4);
    for (const char* style : {"Medium", "Regular", "Semi Bold"}) {
        EXPECT_TRUE(QFontDatabase::styles("Inter").contains(style)) << style;
    }

    auto first = Zorv::UI::WndMainLayout::create();
    auto second = Zorv::UI::WndMainLayout::create();
    EXPECT_EQ(registered_fonts(), before);

    // The texts and the title bar's glyphs draw with the registered families.
    for (const auto& ui : {first, second}) {
        EXPECT_EQ(resolved_family(ui_test::item(ui->window(), "chooser_caption")), "Inter");
        QQuickItem* minimise = ui_test::item(ui->window(), "minimize_button");
        ASSERT_TRUE(minimise);
        auto* glyph = minimise->findChild<QQuickItem*>("title_button_glyph");
        ASSERT_TRUE(glyph);
        EXPECT_EQ(resolved_family(glyph), "AppIcons");
    }
}

}  // namespace
