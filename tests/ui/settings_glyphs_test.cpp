// The glyphs of the settings form's buttons: the icon buttons' glyphs in their button's icon
// colour (only the hovered one lights up), the theme glyphs always in the primary colour and
// placed by their caption's height, and what assistive technology hears of them.
#include <gtest/gtest.h>

#include <QPainterPath>
#include <QRawFont>

#include "settings_sections_support.h"

using sections_test::Sections;

namespace {

// The base brings the window and the pointer helpers, and its test parameter is a look, a language
// among other things. A subclass with nothing of its own gives these tests a separate suite name,
// which the instantiation at the end needs.
class Glyphs : public Sections {};

// The icon font carries the form's glyphs: export, both themes, refresh and the check mark.
TEST(SettingsFormGlyphs, TheIconFontCarriesThem) {
    // QRawFont stands for this one font file and never falls back to another font, so a glyph the
    // file lacks can't be covered by a system font.
    const QRawFont icons(QStringLiteral(":/zorv/fonts/AppIcons.otf"), 16);
    ASSERT_TRUE(icons.isValid());
    for (char16_t glyph : {0xE809, 0xE80A, 0xE80B, 0xE810, 0xE816}) {
        EXPECT_TRUE(icons.supportsCharacter(QChar(glyph))) << std::hex << int(glyph);
        // A mapped character may still be blank, so the outline is checked as well. value(0) gives
        // index 0 instead of reading out of range when the list is empty.
        const quint32 index = icons.glyphIndexesForString(QString(QChar(glyph))).value(0);
        EXPECT_FALSE(icons.pathForGlyph(index).isEmpty()) << std::hex << int(glyph);
    }
}

TEST_P(Glyphs, OnlyTheHoveredIconButtonsGlyphTakesThePrimaryColour) {
    QQuickItem* export_glyph = find("export_logs_glyph");
    QQuickItem* refresh_glyph = find("refresh_glyph");
    const auto colour = [](QQuickItem* glyph) { return glyph->property("color").value<QColor>(); };
    EXPECT_EQ(export_glyph->property("text").toString(), QStringLiteral("\ue809"));
    EXPECT_EQ(refresh_glyph->property("text").toString(), QStringLiteral("\ue810"));
    for (QQuickItem* glyph : {export_glyph, refresh_glyph}) {
        EXPECT_EQ(glyph->property("font").value<QFont>().pixelSize(), 32);
        EXPECT_EQ(glyph->property("font").value<QFont>().family(), "AppIcons");
        // The glyph item fills the whole 40 by 40 button although its font is only 32 pixels, so
        // its rectangle is not the bounds of the drawn shape.
        EXPECT_EQ(place(glyph, glyph->parentItem()), QRectF(0, 0, 40, 40));
        EXPECT_EQ(colour(glyph), QColor("#95919D"));
    }
    hover(find("export_logs_button"));
    settle();
    EXPECT_EQ(colour(export_glyph), theme("text_primary"));
    EXPECT_EQ(colour(refresh_glyph), QColor("#95919D"));
    // Drawn: some of the glyph's pixels are in the primary colour.
    const QImage shot = window()->grabWindow();
    // The bound grows with the area in device pixels: more than 20 at scale 1, more than 80 at
    // scale 2.
    EXPECT_GT(ui_test::count_near(shot, ui_test::scene_rect(export_glyph, scale()),
                                  theme("text_primary"), 16),
              20 * scale() * scale());
    // The pointer still rests on the export button. No settle() follows, so the hovered glyph must
    // take the other appearance's colour at once.
    ui_test::theme().set_light(!light());
    EXPECT_EQ(colour(export_glyph), theme("text_primary"));

    // The pointer goes straight from one button to the other without leave(), so this single move
    // has to grey the first glyph and light the second.
    hover(find("refresh_button"));
    settle();
    EXPECT_EQ(colour(export_glyph), QColor("#95919D"));
    EXPECT_EQ(colour(refresh_glyph), theme("text_primary"));
    leave();
    settle();
    EXPECT_EQ(colour(refresh_glyph), QColor("#95919D"));
}

TEST_P(Glyphs, ThemeGlyphsStayPrimaryWhateverTheButtonDoes) {
    for (int index : {0, 1}) {
        // The index does double duty: it names the button and glyph, and it is the theme_index
        // expected once that button is clicked.
        QQuickItem* button = find(QStringLiteral("theme_button_%1").arg(index));
        QQuickItem* glyph = find(QStringLiteral("theme_glyph_%1").arg(index));
        ASSERT_TRUE(glyph);
        EXPECT_EQ(glyph->property("text").toString(),
                  index ? QStringLiteral("\ue80a") : QStringLiteral("\ue80b"));
        EXPECT_EQ(glyph->property("font").value<QFont>().pixelSize(), 24);
        EXPECT_EQ(glyph->x(), 12);
        EXPECT_EQ(glyph->size(), QSizeF(24, 24));
        EXPECT_EQ(glyph->property("color").value<QColor>(), theme("text_primary"));
        hover(button);
        settle();
        EXPECT_EQ(glyph->property("color").value<QColor>(), theme("text_primary"));
        // Press and release are sent apart because a single click call would leave no moment to
        // look at the colour while the button is held down.
        QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, chrome_test::centre(button));
        settle();
        EXPECT_EQ(glyph->property("color").value<QColor>(), theme("text_primary"));
        QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, chrome_test::centre(button));
        EXPECT_EQ(get("theme_index").toInt(), index);
        EXPECT_EQ(glyph->property("color").value<QColor>(), theme("text_primary"));
        // The language changes the caption, never the glyph.
        switch_language(1 - GetParam().language);
        EXPECT_EQ(glyph->property("text").toString(),
                  index ? QStringLiteral("\ue80a") : QStringLiteral("\ue80b"));
        // Puts the look's own language back, so the second button starts from the same state as
        // the first. The switch above turns 0 into 1 and 1 into 0.
        switch_language(GetParam().language);
    }
    leave();
}

// The bound is inclusive: a caption 20 high puts the glyph at 12, 21 at 26.
TEST(ThemeGlyph, StandsAt12WhileTheCaptionFitsIn20ElseAt26) {
    // The glyph is mounted alone with its caption height given as a number, so the position rule
    // is tested without depending on fonts or translated captions.
    ui_test::Mounted mounted = ui_test::mount(
        "SettingsThemeGlyph { glyph: '\ue80a'; caption_height: 20 }");
    ASSERT_TRUE(mounted.root);
    EXPECT_EQ(mounted.root->y(), 12);
    mounted.root->setProperty("caption_height", 21);
    EXPECT_EQ(mounted.root->y(), 26);
    // After 26 the position must come back to 12, so it follows the current height and is not kept
    // from an earlier one. Zero counts as a caption that fits.
    mounted.root->setProperty("caption_height", 0);
    EXPECT_EQ(mounted.root->y(), 12);
}

TEST_P(Glyphs, AssistiveTechnologyHearsTheThemeGlyphsOnly) {
    int light_glyphs = 0;
    int dark_glyphs = 0;
    for (const chrome_test::AccessibleElement& element :
         chrome_test::accessible_elements(window())) {
        // These icon characters have no spoken meaning, so no element may carry one as its name,
        // whatever its role.
        EXPECT_NE(element.name, QStringLiteral("\ue809"));
        EXPECT_NE(element.name, QStringLiteral("\ue810"));
        EXPECT_NE(element.name, QStringLiteral("\ue812"));
        // Each comparison adds 0 or 1. The totals must be exactly one, so both a glyph missing
        // from the tree and one reported twice fail.
        light_glyphs += element.role == QAccessible::StaticText &&
                        element.name == QStringLiteral("\ue80a");
        dark_glyphs += element.role == QAccessible::StaticText &&
                       element.name == QStringLiteral("\ue80b");
    }
    EXPECT_EQ(light_glyphs, 1);
    EXPECT_EQ(dark_glyphs, 1);
}

// Runs each TEST_P above once for every look in all_looks. TheIconFontCarriesThem and the
// ThemeGlyph test are plain tests and run only once.
INSTANTIATE_TEST_SUITE_P(Looks, Glyphs, ::testing::ValuesIn(settings_test::all_looks),
                         sections_test::look_name);

}  // namespace
