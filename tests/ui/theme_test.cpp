// Theme and WindowGlyphs: colours of both appearances, logos by language and appearance, the
// line-height factor, and setters that notify only on change.
#include <gtest/gtest.h>

#include <QFontDatabase>
#include <QMetaMethod>
#include <QQmlEngine>
#include <QRawFont>
#include <QSignalSpy>

#include "views/app_globals.h"
#include "views/theme.h"
#include "views/ui_runtime.h"
#include "views/window_glyphs.h"

using Zorv::UI::Theme;
using Zorv::UI::WindowGlyphs;

namespace {

struct ColourCase {
    const char* name;
    const char* light;  // #AARRGGBB
    const char* dark;
};

// A sample of the colour table: two-valued colours, constant ones and those with an alpha byte.
const ColourCase kColours[] = {
    {"window_background", "#fff9f6ff", "#ff27252d"},
    {"text_primary", "#ff27252d", "#fff6f0ff"},
    {"text_secondary", "#ff686473", "#ffabaaaf"},
    {"border", "#ffaca7bb", "#ff686473"},
    {"error_text", "#ffd52630", "#ffff5454"},
    {"primary", "#ff5f26e8", "#ff5f26e8"},
    {"border_error", "#fff03333", "#fff03333"},
    {"button_background", "#00000000", "#00000000"},
    {"overlay", "#4027252d", "#70000000"},
    {"shadow", "#2027252d", "#60000000"},
    {"connect_glow", "#707752d2", "#407966b0"},
    {"connect_ring", "#ffded0f5", "#40916ee9"},
    {"connect_ring_active", "#ffded0f5", "#668258ed"},
    {"tray_divider", "#ffeae7f1", "#ff3d3b42"},
};

QString colour_of(const Theme& theme, const char* name) {
    return theme.property(name).value<QColor>().name(QColor::HexArgb);
}

// Markup binds to the colours: each one must be a readable property that
// notifies with the appearance, so that switching it repaints every window.
TEST(Theme, EveryColourRepaintsWithTheAppearance) {
    Theme theme(nullptr);
    const QMetaObject* meta = theme.metaObject();
    const QMetaMethod light_changed = QMetaMethod::fromSignal(&Theme::light_changed);
    int colours = 0;
    for (int i = meta->propertyOffset(); i < meta->propertyCount(); ++i) {
        const QMetaProperty property = meta->property(i);
        if (property.metaType() != QMetaType::fromType<QColor>()) {
            continue;
        }
        ++colours;
        EXPECT_TRUE(property.isReadable()) << property.name();
        EXPECT_EQ(property.notifySignal(), light_changed) << property.name();
    }
    EXPECT_GT(colours, 0);
}

TEST(Theme, ColoursFollowTheAppearance) {
    Theme theme(nullptr);
    for (const ColourCase& c : kColours) {
        EXPECT_EQ(colour_of(theme, c.name), c.dark) << c.name << " starts dark";
    }
    theme.set_light(true);
    for (const ColourCase& c : kColours) {
        EXPECT_EQ(colour_of(theme, c.name), c.light) << c.name;
    }
    theme.set_light(false);
    for (const ColourCase& c : kColours) {
        EXPECT_EQ(colour_of(theme, c.name), c.dark) << c.name;
    }
}

TEST(Theme, StartsDarkAndRussian) {
    Theme theme(nullptr);
    EXPECT_FALSE(theme.get_light());
    EXPECT_EQ(theme.get_language_index(), 0);
    EXPECT_FALSE(theme.get_mac_platform());
    EXPECT_FALSE(theme.get_software_renderer());
    EXPECT_EQ(theme.get_font_family(), "Inter");
    EXPECT_EQ(theme.get_logo_centered().toString(), "qrc:/zorv/logos/logo-ru-dark-centered.svg");
}

TEST(Theme, LogosFollowLanguageAndAppearance) {
    struct Case {
        int language;
        bool light;
        const char* logo;
        const char* centered_2x;
    };
    const Case cases[] = {
        {0, false, "logo-ru-dark.svg", "logo-ru-dark-centered-2x.png"},
        {1, false, "logo-en-dark.svg", "logo-en-dark-centered-2x.png"},
        {1, true, "logo-en-light.svg", "logo-en-light-centered-2x.png"},
        {0, true, "logo-ru-light.svg", "logo-ru-light-centered-2x.png"},
        {2, true, "logo-ru-light.svg", "logo-ru-light-centered-2x.png"},
        {-1, false, "logo-ru-dark.svg", "logo-ru-dark-centered-2x.png"},
    };
    Theme theme(nullptr);
    for (const Case& c : cases) {
        theme.set_language_index(c.language);
        theme.set_light(c.light);
        EXPECT_EQ(theme.get_logo().fileName(), c.logo) << c.language << c.light;
        EXPECT_EQ(theme.get_logo_centered_2x().fileName(), c.centered_2x);
    }
}

TEST(Theme, EveryLogoIsEmbedded) {
    Zorv::UI::Runtime::instance();  // links in the module's resources
    Theme theme(nullptr);
    for (int language : {0, 1}) {
        for (bool light : {false, true}) {
            theme.set_language_index(language);
            theme.set_light(light);
            for (const QUrl& url : {theme.get_logo(), theme.get_logo_1x(), theme.get_logo_2x(),
                                    theme.get_logo_centered(), theme.get_logo_centered_1x(),
                                    theme.get_logo_centered_2x()}) {
                EXPECT_TRUE(QFile::exists(":" + url.path())) << url.toString().toStdString();
            }
        }
    }
    EXPECT_EQ(QImage(":/zorv/logos/logo-en-light-1x.png").size(), QSize(144, 28));
    EXPECT_EQ(QImage(":/zorv/logos/logo-en-light-2x.png").size(), QSize(288, 56));
}

TEST(Theme, SettersNotifyOnlyOnChange) {
    Theme theme(nullptr);
    QSignalSpy light(&theme, &Theme::light_changed);
    QSignalSpy language(&theme, &Theme::language_index_changed);
    QSignalSpy logos(&theme, &Theme::logos_changed);

    theme.set_light(false);
    theme.set_language_index(0);
    EXPECT_EQ(light.count(), 0);
    EXPECT_EQ(language.count(), 0);
    EXPECT_EQ(logos.count(), 0);

    theme.set_light(true);
    EXPECT_EQ(light.count(), 1);
    EXPECT_EQ(logos.count(), 1);
    // 0 -> 2 changes the language id but not the (Russian) logos.
    theme.set_language_index(2);
    EXPECT_EQ(language.count(), 1);
    EXPECT_EQ(logos.count(), 1);
    theme.set_language_index(1);
    EXPECT_EQ(logos.count(), 2);
}

TEST(Theme, LineHeightFactor) {
    Theme theme(nullptr);
    EXPECT_NEAR(theme.invoke_line_height_factor(14, 20), 1.1804, 1e-4);
    EXPECT_NEAR(theme.invoke_line_height_factor(12, 20), 1.3771518, 1e-6);
    EXPECT_NEAR(theme.invoke_line_height_factor(12, 16), 1.1017214, 1e-6);
}

TEST(WindowGlyphs, TitleBarGlyphsOfTheIconFont) {
    WindowGlyphs glyphs(nullptr);
    EXPECT_EQ(glyphs.get_close(), QString(QChar(0xE800)));
    EXPECT_EQ(glyphs.get_maximize(), QString(QChar(0xE801)));
    EXPECT_EQ(glyphs.get_minimize(), QString(QChar(0xE802)));
    EXPECT_EQ(glyphs.get_font_family(), "AppIcons");
    EXPECT_EQ(glyphs.get_size(), 16.0f);
}

TEST(EmbeddedFonts, RegisteredInOrderAndCarryTheirGlyphs) {
    // Each face registers its typographic family, and Inter's Medium and Semi Bold faces their
    // legacy family names besides.
    const QStringList families = Zorv::UI::Runtime::instance().embedded_font_families();
    ASSERT_FALSE(families.isEmpty());
    EXPECT_EQ(families.first(), "AppIcons");
    EXPECT_EQ(families.count("Inter"), 3);

    const QRawFont icons(QStringLiteral(":/zorv/fonts/AppIcons.otf"), 16);
    ASSERT_TRUE(icons.isValid());
    for (char16_t glyph : {0xE800, 0xE801, 0xE802}) {
        EXPECT_TRUE(icons.supportsCharacter(QChar(glyph))) << std::hex << int(glyph);
    }
    EXPECT_EQ(icons.unitsPerEm(), 1024);

    for (auto [file, style] : {std::pair{"Inter-Regular.otf", "Regular"},
                               {"Inter-Medium.otf", "Medium"},
                               {"Inter-SemiBold.otf", "Semi Bold"}}) {
        const QRawFont face(QStringLiteral(":/zorv/fonts/") + file, 14);
        ASSERT_TRUE(face.isValid()) << file;
        EXPECT_EQ(face.familyName(), "Inter") << file;
        EXPECT_EQ(face.styleName(), style) << file;
    }
}

TEST(AppGlobals, OneSetPerEngineSharedWithTheMarkup) {
    QQmlEngine engine;
    Zorv::UI::AppGlobals& globals = Zorv::UI::AppGlobals::of(engine);
    EXPECT_EQ(&Zorv::UI::AppGlobals::of(engine), &globals);
    EXPECT_EQ(Theme::create(&engine, &engine), &globals.theme());
    EXPECT_EQ(WindowGlyphs::create(&engine, &engine), &globals.glyphs());

    QQmlEngine other;
    EXPECT_NE(&Zorv::UI::AppGlobals::of(other).theme(), &globals.theme());
}

}  // namespace
