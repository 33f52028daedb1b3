// The status colours the client ships (zorv.settings.conf, as the client loads it) against the
// windows' background in both appearances: every status dot stands out from either background by
// at least 3:1, the contrast a graphical object needs (WCAG 2.1, 1.4.11), measured by relative
// luminance.
#include <gtest/gtest.h>

#include <algorithm>
#include <cmath>
#include <cstdint>
#include <string>

#include <QColor>

#include "gui_settings.h"
#include "views/theme.h"

namespace {

// WCAG 2.1 relative luminance of an sRGB colour.
double Luminance(const QColor& colour) {
    auto linear = [](int channel) {
        const double c = channel / 255.0;
        return c <= 0.04045 ? c / 12.92 : std::pow((c + 0.055) / 1.055, 2.4);
    };
    return 0.2126 * linear(colour.red()) + 0.7152 * linear(colour.green()) +
           0.0722 * linear(colour.blue());
}

double Contrast(const QColor& a, const QColor& b) {
    const double la = Luminance(a);
    const double lb = Luminance(b);
    return (std::max(la, lb) + 0.05) / (std::min(la, lb) + 0.05);
}

QColor Background(bool light) {
    Zorv::UI::Theme theme(nullptr);
    theme.set_light(light);
    return theme.get_window_background();
}

TEST(StatusColours, TheFormulaGivesTheKnownRatios) {
    EXPECT_NEAR(Contrast(Qt::black, Qt::white), 21.0, 1e-9);
    EXPECT_NEAR(Contrast(QColor(0x76, 0x76, 0x76), Qt::white), 4.54, 0.01);
    EXPECT_NEAR(Contrast(Qt::white, Qt::white), 1.0, 1e-9);
}

// Either colour of an entry (the dark appearance's and the light one's) on either background, so
// that a dot keeps its contrast whichever appearance paints it; opaque, as a transparent dot
// shows nothing.
TEST(StatusColours, EveryShippedDotStandsOutFromBothBackgrounds) {
    const Zorv::AppSettings settings = Zorv::AppSettings::load(ZORV_SHIPPED_SETTINGS);
    const QColor backgrounds[] = {Background(true), Background(false)};
    ASSERT_NE(backgrounds[0], backgrounds[1]);
    ASSERT_EQ(settings.groups.size(), 2u);
    for (size_t group = 0; group < settings.groups.size(); ++group) {
        for (const Zorv::GUI::ConnectStatus& entry : settings.groups[group]) {
            for (const uint32_t argb : {entry.color_value, entry.color_light_value}) {
                const QColor dot = QColor::fromRgba(argb);
                for (const QColor& background : backgrounds) {
                    SCOPED_TRACE(testing::Message() << "group " << group << " " << entry.en << " "
                                                    << dot.name(QColor::HexArgb).toStdString()
                                                    << " on " << background.name().toStdString());
                    EXPECT_EQ(dot.alpha(), 255);
                    EXPECT_GE(Contrast(dot, background), 3.0);
                }
            }
        }
    }
}

}  // namespace
