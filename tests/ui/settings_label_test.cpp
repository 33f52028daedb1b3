// The settings form's row widgets: a caption with its help button (row layout, the delayed and
// the on-click tooltip, tickets that never hide another control's tooltip, the disabled look,
// colours), the plain caption and the separator.
#include <cmath>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "settings_sections_support.h"

using sections_test::Sections;

namespace {

// --- Row layout, on a plain window --------------------------------------------------------------

TEST(SettingsLabelLayout, CaptionHelpColumnAndFillerTwoPixelsApart) {
    // One pass has the information sign and one an empty glyph. The null string becomes
    // icon_glyph: '' in the markup.
    for (const QString& glyph : {QStringLiteral("\ue812"), QString()}) {
        ui_test::Mounted mounted = ui_test::mount(QStringLiteral(
            "SettingsLabel { objectName: 'label'; width: 300; height: 40;"
            " text: 'Выбранный сертификат'; icon_glyph: '%1' }").arg(glyph));
        ASSERT_TRUE(mounted.root);
        // Qt Quick layouts place their cells later, when the window is polished, so geometry is
        // read only after settling.
        chrome_test::settle(mounted.window());
        QQuickItem* caption = mounted.find("settings_label_caption");
        QQuickItem* help = mounted.find("settings_label_help");
        QQuickItem* filler = mounted.find("settings_label_filler");
        // The layout puts cells on whole pixels: the caption's cell ends at its natural width
        // rounded up.
        const qreal w = std::ceil(caption->implicitWidth());
        EXPECT_EQ(caption->x(), 0);
        EXPECT_NEAR(caption->width(), w, 1);
        EXPECT_EQ(caption->height(), 40);
        if (glyph.isEmpty()) {
            // Two cells: caption and filler.
            EXPECT_FALSE(help->isVisible());
            // The hidden help column must give up its spacing as well as its width. With a natural
            // width of 131.4, w is 132, and the filler starts at 134 and is 166 wide.
            EXPECT_EQ(filler->x(), w + 2);
            EXPECT_EQ(filler->width(), 300 - w - 2);
            // The lookup must find nothing: without a glyph the button does not exist at all,
            // rather than being present and invisible.
            EXPECT_FALSE(mounted.find("settings_label_button"));
        } else {
            // A caption of natural width w: help column at w + 2 (24), filler at w + 28.
            EXPECT_EQ(help->x(), w + 2);
            EXPECT_EQ(help->width(), 24);
            // The offset is 2 of spacing, 24 of help column and 2 of spacing again. With w at 132
            // the filler starts at 160 and is 140 wide.
            EXPECT_EQ(filler->x(), w + 28);
            EXPECT_EQ(filler->width(), 300 - w - 28);
            QQuickItem* square = mounted.find("settings_label_button");
            // The 24-pixel square is centred in the 40-pixel row: (40 - 24) / 2 = 8.
            EXPECT_EQ(square->y(), 8);
            EXPECT_EQ(square->width(), 24);
            EXPECT_EQ(square->property("radius").toReal(), 8);
        }
    }
}

// The example of the row rule: a 120-px caption in a 300-px label.
TEST(SettingsLabelLayout, ACaptionOf120PixelsPutsTheButtonAt122AndTheFillerAt148) {
    ui_test::Mounted mounted = ui_test::mount(
        "SettingsLabel { objectName: 'label'; width: 300; height: 40; icon_glyph: '\ue812' }");
    ASSERT_TRUE(mounted.root);
    QQuickItem* caption = mounted.find("settings_label_caption");
    // A caption whose natural width is 120: the text keeps it while it does not change.
    caption->setProperty("text", QStringLiteral("Сертификат"));
    // This must come after the text is set, because a new text makes the item work out its
    // implicit width again and would overwrite the 120.
    caption->setImplicitWidth(120);
    chrome_test::settle(mounted.window());
    EXPECT_EQ(caption->x(), 0);
    // The help column starts at 120 + 2 = 122, the filler at 122 + 24 + 2 = 148, which leaves it
    // 300 - 148 = 152 pixels.
    EXPECT_EQ(mounted.find("settings_label_help")->x(), 122);
    EXPECT_EQ(mounted.find("settings_label_filler")->x(), 148);
    EXPECT_EQ(mounted.find("settings_label_filler")->width(), 152);
}

TEST(SettingsLabelLayout, TheInformationSignIsAPictureAnyOtherGlyphAText) {
    ui_test::Mounted mounted = ui_test::mount(
        "SettingsLabel { width: 300; height: 40; text: 'A'; icon_glyph: '\ue812' }");
    ASSERT_TRUE(mounted.root);
    QQuickItem* icon = mounted.find("settings_label_icon");
    QQuickItem* glyph = mounted.find("settings_label_glyph");
    EXPECT_TRUE(icon->isVisible());
    EXPECT_FALSE(glyph->isVisible());
    // The 16-pixel picture is centred in the 24-pixel square: (24 - 16) / 2 = 4 on both axes.
    EXPECT_EQ(icon->position(), QPointF(4, 4));
    EXPECT_EQ(icon->size(), QSizeF(16, 16));
    EXPECT_EQ(icon->property("source").toUrl().toString(), "qrc:/zorv/info.svg");

    // The glyph changes on a live label. The pointers taken earlier are used again below, so
    // picture and text must both stay alive and only swap their visibility.
    mounted.root->setProperty("icon_glyph", QStringLiteral("\ue811"));
    EXPECT_FALSE(icon->isVisible());
    EXPECT_TRUE(glyph->isVisible());
    EXPECT_EQ(glyph->property("text").toString(), QStringLiteral("\ue811"));
    EXPECT_EQ(glyph->property("font").value<QFont>().family(), "AppIcons");
    EXPECT_EQ(glyph->property("font").value<QFont>().pixelSize(), 16);
    EXPECT_EQ(glyph->size(), QSizeF(24, 24));

    // An empty glyph removes the button.
    mounted.root->setProperty("icon_glyph", QString());
    // Items removed from a scene may be destroyed only when events run, so the lookup waits. The
    // pointers to the picture and the text must not be used from here on.
    chrome_test::settle(mounted.window());
    EXPECT_FALSE(mounted.find("settings_label_button"));
}

// A click fires `activated`; with no help text it does nothing else.
TEST(SettingsLabelLayout, AClickFiresActivatedAndWithoutHelpTextShowsNothing) {
    ui_test::Mounted mounted = ui_test::mount(
        "SettingsLabel { width: 300; height: 40; text: 'A'; icon_glyph: '\ue812';"
        " tooltip_on_click: true }");
    ASSERT_TRUE(mounted.root);
    // The signal is declared in markup and has no C++ member to point to, so the spy takes it by
    // its string signature.
    QSignalSpy activated(mounted.root, SIGNAL(activated()));
    QQuickItem* square = mounted.find("settings_label_button");
    ui_test::click(mounted, square, QPointF(12, 12));
    ui_test::click(mounted, square, QPointF(12, 12), Qt::RightButton);
    // The left and the right click count alike, one each. The tooltip stays hidden although
    // tooltip_on_click is set, because the label has no help text.
    EXPECT_EQ(activated.count(), 2);
    EXPECT_FALSE(Zorv::UI::TooltipState::of(mounted.window())->visible());

    // Disabled: a click reaches nothing.
    mounted.root->setProperty("enabled", false);
    ui_test::click(mounted, square, QPointF(12, 12));
    // The count is still the 2 from before, so the click on the disabled label added nothing.
    EXPECT_EQ(activated.count(), 2);
}

TEST(SettingsSeparator, NoHeightItsLineInThePixelRowAbove) {
    // Two white blocks of 20 pixels with no spacing put the separator exactly at y = 20, so any
    // height of its own would show in the column's total of 40.
    ui_test::Mounted mounted = ui_test::mount(
        "import QtQuick.Layouts\n"
        "ColumnLayout { objectName: 'column'; width: 200; spacing: 0;"
        " Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 20; color: 'white' }"
        " SettingsSeparator { objectName: 'separator'; Layout.fillWidth: true }"
        " Rectangle { Layout.fillWidth: true; Layout.preferredHeight: 20; color: 'white' } }");
    ASSERT_TRUE(mounted.root);
    chrome_test::settle(mounted.window());
    QQuickItem* separator = mounted.find("separator");
    EXPECT_EQ(separator->height(), 0);
    EXPECT_EQ(mounted.root->height(), 40);
    QQuickItem* line = mounted.find("separator_line");
    // The line is drawn one pixel above its own item, over the last row of the upper block. That
    // is how it is seen without taking up space.
    EXPECT_EQ(line->y(), -1);
    EXPECT_EQ(line->height(), 1);
    EXPECT_EQ(line->width(), 200);
    const qreal scale = mounted.window()->effectiveDevicePixelRatio();
    const QImage shot = ui_test::grab(mounted);
    const QColor colour = ui_test::theme().get_separator();
    // Row 19 is sampled a quarter of the way down, because toPoint() rounds: 19.25 gives 19 at
    // scale 1, where 19.5 would already give 20. At scale 2 it is 38.5, which rounds to 39, still
    // within the line's rows 38 and 39.
    EXPECT_TRUE(ui_test::near(shot.pixelColor(QPointF(100 * scale, 19.25 * scale).toPoint()),
                              colour, 4));
    // The rows just below and just above must stay white, so the line is one row thick and not
    // smeared over its neighbours.
    EXPECT_TRUE(ui_test::near(shot.pixelColor(QPointF(100 * scale, 20 * scale).toPoint()),
                              Qt::white, 4));
    EXPECT_TRUE(ui_test::near(shot.pixelColor(QPointF(100 * scale, 18 * scale).toPoint()),
                              Qt::white, 4));
}

TEST(SettingsText, InterMedium14InThePrimaryColour) {
    // The tags are there on purpose: with the plain text format checked below they are shown as
    // typed and not turned into bold.
    ui_test::Mounted mounted = ui_test::mount("SettingsText { text: '<b>x</b>' }");
    ASSERT_TRUE(mounted.root);
    const QFont font = mounted.root->property("font").value<QFont>();
    EXPECT_EQ(font.family(), "Inter");
    EXPECT_EQ(font.pixelSize(), 14);
    EXPECT_EQ(font.weight(), QFont::Medium);
    // In 64ths, -0.28 is -17.92. Kept as -18 it reads back as -0.28125, and as -17 it reads back
    // as -0.265625. Both lie within the tolerance of one 64th.
    EXPECT_NEAR(font.letterSpacing(), -0.28, 1.0 / 64);  // kept in 64ths of a pixel
    EXPECT_EQ(mounted.root->property("textFormat").toInt(), 0);  // plain text
    for (bool light : {true, false}) {
        // The same item is kept through both appearances, so its colour has to follow the theme
        // without being mounted again.
        ui_test::theme().set_light(light);
        EXPECT_EQ(mounted.root->property("color").value<QColor>(),
                  ui_test::theme().get_text_primary());
    }
    ui_test::theme().set_light(false);
}

// --- The help button on the window, with its tooltip ---------------------------------------------

class SettingsLabel : public Sections {
protected:
    // The base has to set up first, since the tooltip text is then put into its form. The text
    // must not be empty, or hovering would show nothing, and its tags let a test see that they
    // reach the tooltip unchanged.
    void SetUp() override {
        Sections::SetUp();
        set("certificate_tooltip", QStringLiteral("Сертификат <b>Иванов</b>"));
    }
    QQuickItem* label() const { return find("certificate_label"); }
    // Every settings label uses the same object names for its parts, so the search is limited to
    // this one label. The two-factor label has a settings_label_button too.
    QQuickItem* button() const { return inside(label(), "settings_label_button"); }
    QQuickItem* area() const { return inside(label(), "settings_label_area"); }
    // The tooltip belongs to the window and not to this label, so true does not tell whose text is
    // showing. Tests where that matters compare the text as well.
    bool shown() const { return tooltip()->visible(); }
};

TEST_P(SettingsLabel, HoverShowsTheHelpTextAfter200MillisecondsAtTheSquare) {
    // The clock is set up before the first hover, so the delay is counted in exact steps and does
    // not depend on how fast the machine is.
    ui_test::SteppedClock clock;
    hover(button());
    clock.step(199);
    EXPECT_FALSE(shown());
    // Leaving before the delay withdraws it for good.
    leave();
    // Being hidden is not enough: the waiting request itself must be gone. The 300 steps that
    // follow go well past the 200 at which it would have appeared.
    EXPECT_FALSE(tooltip()->pending());
    clock.step(300);
    EXPECT_FALSE(shown());

    hover(button());
    clock.step(200);
    ASSERT_TRUE(shown());
    // The text as given (plain), at the square's centre, top and bottom in window coordinates.
    EXPECT_EQ(find("tooltip_bubble")->property("text").toString(), "Сертификат <b>Иванов</b>");
    EXPECT_EQ(tooltip()->text(), "Сертификат <b>Иванов</b>");
    // The square is 24 on each side, so its centre is 12 from the left edge and its bottom 24
    // below the top.
    const QPointF origin = button()->mapToScene(QPointF(0, 0));
    EXPECT_EQ(tooltip()->anchor_x(), origin.x() + 12);
    EXPECT_EQ(tooltip()->anchor_top(), origin.y());
    EXPECT_EQ(tooltip()->anchor_bottom(), origin.y() + 24);
    leave();
    // No time is stepped after leaving, so hiding has no delay, unlike showing.
    EXPECT_FALSE(shown());
}

TEST_P(SettingsLabel, LeavingNeverHidesAnotherControlsNewerTooltip) {
    ui_test::SteppedClock clock;
    hover(button());
    clock.step(200);
    ASSERT_TRUE(shown());
    // Another control takes over the window's tooltip while the pointer is still on this label.
    // Leaving may then withdraw only the label's own request, which is no longer the one on show.
    tooltip()->show("Другой", 300, 100, 120, false);
    leave();
    EXPECT_TRUE(shown());
    EXPECT_EQ(tooltip()->text(), "Другой");
}

TEST_P(SettingsLabel, WithoutShowOnClickAPressHidesTheTextUntilLeftAndEnteredAgain) {
    ui_test::SteppedClock clock;
    hover(button());
    clock.step(200);
    ASSERT_TRUE(shown());
    // Press and release: hidden, and the hover does not bring it back.
    click(button());
    EXPECT_FALSE(shown());
    // This is a move inside the square, not a new entry. Even 400 milliseconds, twice the delay,
    // must not bring the text back.
    hover(button(), QPointF(6, 6));
    clock.step(400);
    EXPECT_FALSE(shown());
    // Only leaving clears the effect of the press. The next entry then starts the full delay of
    // 200 again.
    leave();
    hover(button());
    clock.step(200);
    EXPECT_TRUE(shown());
}

TEST_P(SettingsLabel, WithShowOnClickAClickShowsTheThreeLineTextAtOnce) {
    ui_test::SteppedClock clock;
    set("app_mode", 1);
    // The label is looked up only after the mode is set, since the two-factor block belongs to
    // that mode.
    QQuickItem* two_factor = find("two_factor_label");
    ASSERT_TRUE(two_factor);
    QQuickItem* square = inside(two_factor, "settings_label_button");
    hover(square);
    // The clock has not moved since the hover, so the text can only come from the click. Nothing
    // may stay pending either, or the hover delay would show it a second time.
    click(square);
    ASSERT_TRUE(shown());
    EXPECT_FALSE(tooltip()->pending());
    const QStringList lines = tooltip()->text().split('\n');
    // Stops the test on a wrong count, because the lines are read by index below. The middle line
    // is checked only by being counted.
    ASSERT_EQ(lines.size(), 3);
    EXPECT_EQ(lines[0], text("OTP — разовый OTP-код", "OTP - one-time code"));
    EXPECT_EQ(lines[2], text("PUSH — подтверждение через MirtOTP",
                             "PUSH - confirmation from MirtOTP"));
    EXPECT_EQ(inside(two_factor, "settings_label_caption")->property("text").toString(),
              text("Способ двухфакторной аутентификации", "Second factor type"));
}

TEST_P(SettingsLabel, AChangedTextWhileHoveredIsWithdrawnAndShownAfterTheDelay) {
    ui_test::SteppedClock clock;
    hover(button());
    clock.step(200);
    ASSERT_TRUE(shown());
    set("certificate_tooltip", QStringLiteral("Другой сертификат"));
    // The old text goes at once although the pointer has not moved. The delay then starts from
    // zero: nothing at 199, the new text at 200.
    EXPECT_FALSE(shown());
    clock.step(199);
    EXPECT_FALSE(shown());
    clock.step(1);
    EXPECT_TRUE(shown());
    EXPECT_EQ(tooltip()->text(), "Другой сертификат");

    // An empty text withdraws it and shows nothing.
    set("certificate_tooltip", QString());
    // The pointer is still on the button and twice the delay goes by, so an empty text starts no
    // new request.
    clock.step(400);
    EXPECT_FALSE(shown());
}

TEST_P(SettingsLabel, DisabledHidesItsTooltipDimsAndTakesNoPointer) {
    ui_test::SteppedClock clock;
    hover(button());
    clock.step(200);
    ASSERT_TRUE(shown());
    set("enabled", false);
    // The pointer never left, so disabling must hide the tooltip by itself and not wait for a
    // leave event.
    EXPECT_FALSE(shown());
    EXPECT_EQ(button()->opacity(), 0.5);
    EXPECT_FALSE(area()->isEnabled());
    EXPECT_EQ(area()->property("cursorShape").toInt(), Qt::ArrowCursor);
    leave();
    hover(button());
    // A fresh entry while disabled starts no delay either: nothing has appeared after 400
    // milliseconds.
    clock.step(400);
    EXPECT_FALSE(shown());

    set("enabled", true);
    EXPECT_EQ(button()->opacity(), 1);
    EXPECT_EQ(area()->property("cursorShape").toInt(), Qt::PointingHandCursor);
}

TEST_P(SettingsLabel, TheIconIsGreyAndTakesThePrimaryColourUnderThePointer) {
    QQuickItem* icon = inside(label(), "settings_label_icon");
    // The resting grey is the same in every look, so it is written out, while the hovered colours
    // are looked up in the theme.
    EXPECT_EQ(icon->property("colorize").value<QColor>(), QColor("#95919D"));
    EXPECT_EQ(button()->property("color").value<QColor>().alpha(), 0);
    EXPECT_EQ(inside(label(), "settings_label_caption")->property("color").value<QColor>(),
              theme("text_primary"));
    hover(button());
    settle();
    EXPECT_EQ(icon->property("colorize").value<QColor>(), theme("text_primary"));
    EXPECT_EQ(button()->property("color").value<QColor>(), theme("button_hover"));
    // Drawn: the square's ground beside the ring, and the ring in the icon colour.
    EXPECT_TRUE(ui_test::near(pixel(button(), QPointF(2.5, 12.5)), theme("button_hover"), 4));
    const QImage shot = window()->grabWindow();
    // The bound grows with the scale and not with its square: more than 8 pixels at scale 1 and
    // more than 16 at scale 2.
    EXPECT_GT(ui_test::count_near(shot, ui_test::scene_rect(icon, scale()), theme("text_primary"),
                                  24),
              8 * scale());

    // The appearance switches the hovered colours at once.
    ui_test::theme().set_light(!light());
    EXPECT_EQ(icon->property("colorize").value<QColor>(), theme("text_primary"));
    EXPECT_EQ(button()->property("color").value<QColor>(), theme("button_hover"));
    leave();
    settle();
    EXPECT_EQ(icon->property("colorize").value<QColor>(), QColor("#95919D"));
}

// Only the tests on the real window run once per look. The layout, separator and text tests above
// mount their own small items and run once.
INSTANTIATE_TEST_SUITE_P(Looks, SettingsLabel, ::testing::ValuesIn(settings_test::all_looks),
                         sections_test::look_name);

}  // namespace
