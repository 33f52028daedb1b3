// The capture block (caption by the capture state, frame states, constraints from the hidden
// caption copy, a click reported once) and the footers (which one shows, the default footer's row
// with its elided status text, the version line, the MAC footer's fixed places, colours).
#include <gtest/gtest.h>

#include <QSignalSpy>

#include "settings_sections_support.h"

using sections_test::Sections;

namespace {

// --- Capture block --------------------------------------------------------------------------------

class Capture : public Sections {
protected:
    // Every case starts with the block on show: capture_available is what brings it into being,
    // and the first test ends by switching it off and finding no block. capture_running is left
    // alone here, so a case that needs a running capture sets it itself.
    void SetUp() override {
        Sections::SetUp();
        set("capture_available", true);
    }
    // The lookups run anew on each call. That lets a test ask for the block after it has gone and
    // get null; a pointer kept across a change of capture_available would not tell.
    QQuickItem* block() const { return find("capture_block"); }
    QQuickItem* frame() const { return inside(block(), "capture_frame"); }
    QQuickItem* caption() const { return inside(block(), "capture_caption"); }
};

// The caption depends on two inputs, the capture state and the language, and each is changed in
// turn while the same block is up. The language changes while the capture runs, so the new text
// has to keep the running state.
TEST_P(Capture, TheCaptionFollowsTheStateAndTheLanguage) {
    ASSERT_TRUE(block());
    EXPECT_EQ(caption()->property("text").toString(),
              text("Начать запись пакетов", "Start packet capture"));
    set("capture_running", true);
    EXPECT_EQ(caption()->property("text").toString(),
              text("Остановить запись пакетов", "Stop packet capture"));
    // Languages are 0 (Russian) and 1 (English), so 1 minus the current one is the other. The
    // expected texts are therefore picked the opposite way round: a case that began in English (1)
    // now expects the Russian caption.
    switch_language(1 - GetParam().language);
    EXPECT_EQ(caption()->property("text").toString(),
              QString::fromUtf8(GetParam().language ? "Остановить запись пакетов"
                                                    : "Stop packet capture"));
    set("capture_available", false);
    // The block is gone altogether when capture is unavailable; the lookup itself gives null.
    EXPECT_FALSE(block());
}

TEST_P(Capture, FullWidth40HighCaption16InConstraintsFromTheHiddenCopy) {
    EXPECT_EQ(block()->width(), window()->width() - 40);
    EXPECT_EQ(block()->height(), 40);
    EXPECT_EQ(frame()->property("radius").toReal(), 8);
    // The caption keeps 16 free on both sides, hence the width less 32, and its 20-high box is
    // centred in the 40-high frame: (40 - 20) / 2 = 10.
    EXPECT_EQ(place(caption(), frame()), QRectF(16, 10, block()->width() - 32, 20));
    // The copy is never visible but keeps the caption's natural width. The visible caption cannot
    // serve for that, as its own width shrinks with the block.
    QQuickItem* copy = inside(block(), "capture_caption_copy");
    EXPECT_FALSE(copy->isVisible());
    EXPECT_EQ(block()->property("minimum_width").toReal(), copy->implicitWidth());
    // The implicit width is a fixed 60 and is separate from minimum_width, which follows the
    // caption text.
    EXPECT_EQ(block()->implicitWidth(), 60);
    EXPECT_EQ(block()->implicitHeight(), 40);

    // Narrower than its caption: the caption elides, the least width stays the copy's.
    block()->setWidth(100);
    // At 100 wide the caption gets 100 - 32 = 68, which is too little for its text, so it must
    // report itself truncated.
    settle();
    EXPECT_EQ(caption()->width(), 68);
    EXPECT_TRUE(caption()->property("truncated").toBool());
    EXPECT_EQ(block()->property("minimum_width").toReal(), copy->implicitWidth());
}

TEST_P(Capture, PressedOverHoveredOverTransparentAndAClickReportedOnce) {
    // The spy is connected before the first press and counts over the whole case: one after the
    // release, and still one after the click on the disabled block.
    QSignalSpy clicks(&ui->members(), &Zorv::UI::WndSettingsLayoutBridge::capture_clicked);
    // At rest only the alpha is compared, because a fully transparent colour looks the same
    // whatever its red, green and blue are.
    EXPECT_EQ(frame()->property("color").value<QColor>().alpha(), 0);
    EXPECT_EQ(frame()->property("border").value<QObject*>()->property("color").value<QColor>(),
              theme("button_border"));
    hover(frame());
    settle();
    EXPECT_EQ(frame()->property("color").value<QColor>(), theme("button_hover"));
    // The pointer is still over the frame from the hover step, so both states hold at once and the
    // pressed colour has to win.
    QTest::mousePress(window(), Qt::LeftButton, Qt::NoModifier, chrome_test::centre(frame()));
    settle();
    EXPECT_EQ(frame()->property("color").value<QColor>(), theme("button_pressed"));
    // The property alone does not prove what is drawn, so a pixel is read too. The point (6, 20)
    // is at mid-height and left of the caption, which starts at 16, so neither text nor a rounded
    // corner falls on it.
    EXPECT_TRUE(ui_test::near(pixel(frame(), QPointF(6, 20)), theme("button_pressed"), 4));
    QTest::mouseRelease(window(), Qt::LeftButton, Qt::NoModifier, chrome_test::centre(frame()));
    EXPECT_EQ(clicks.count(), 1);
    // The click is only reported. The view does not flip capture_running itself; that value
    // changes when it is set from outside.
    EXPECT_FALSE(get("capture_running").toBool());
    leave();
    settle();
    // The pointer has to leave first, since the frame would otherwise show its hover colour after
    // the release.
    EXPECT_EQ(frame()->property("color").value<QColor>().alpha(), 0);

    set("enabled", false);
    // Disabled, the block stays in place at half opacity, shows the plain arrow and swallows
    // clicks, so the count below does not move.
    EXPECT_EQ(block()->opacity(), 0.5);
    QQuickItem* area = inside(block(), "capture_area");
    EXPECT_EQ(area->property("cursorShape").toInt(), Qt::ArrowCursor);
    click(frame());
    EXPECT_EQ(clicks.count(), 1);
    set("enabled", true);
    EXPECT_EQ(area->property("cursorShape").toInt(), Qt::PointingHandCursor);
}

// The TEST_P bodies above run once for each entry of all_looks, and look_name supplies the suffix
// that tells the runs apart in the test names.
INSTANTIATE_TEST_SUITE_P(Looks, Capture, ::testing::ValuesIn(settings_test::all_looks),
                         sections_test::look_name);

// --- Footers ----------------------------------------------------------------------------------------

class Footer : public Sections {
protected:
    QQuickItem* footer() const { return find("settings_footer"); }
    QQuickItem* mac_footer() const { return find("mac_footer"); }
    QQuickItem* default_footer() const { return find("default_footer"); }
    // The footer is passed in because both footers have parts called footer_copyright and
    // footer_version; the name alone would not say which one is meant.
    QQuickItem* part(QQuickItem* footer, const char* name) const { return inside(footer, name); }
    // A missing part reads as an empty string, so a comparison with an expected text fails in the
    // ordinary way instead of dereferencing null.
    QString shown_text(QQuickItem* footer, const char* name) const {
        QQuickItem* item = part(footer, name);
        return item ? item->property("text").toString() : QString();
    }
    qreal footer_width() const { return window()->width() - 40; }
};

// Which footer exists, by the four members.
TEST_P(Footer, TheMacFooterOnlyOffModeZeroUnconnectedWithoutMessageWithAnAddress) {
    // The second row is the one that meets all the conditions. The first, third, fourth and fifth
    // each break a single one of them (mode, connection, message, address), and the last two break
    // several at once.
    const struct {
        int app_mode;
        bool connected;
        const char* message;
        const char* mac;
        bool mac_footer;
    } cases[] = {
        {0, false, "", "00:11:22:33:44:55", false}, {1, false, "", "00:11:22:33:44:55", true},
        {1, true, "", "00:11:22:33:44:55", false},  {1, false, "Загрузка…", "00:11:22:33:44:55", false},
        {1, false, "", "", false},                  {0, false, "", "", false},
        {1, true, "Сохранение…", "", false},
    };
    // The rows share one window, so each sets all four members; one left out would keep its value
    // from the row before.
    for (const auto& c : cases) {
        set("app_mode", c.app_mode);
        set("connection_active", c.connected);
        set("message", QString::fromUtf8(c.message));
        set("mac_address", QString::fromUtf8(c.mac));
        const std::string where = std::to_string(c.app_mode) + " " + std::to_string(c.connected) +
                                  " '" + c.message + "' '" + c.mac + "'";
        // Both lookups are checked, so a row fails if the two footers exist together or if neither
        // does.
        EXPECT_EQ(bool(mac_footer()), c.mac_footer) << where;
        EXPECT_EQ(bool(default_footer()), !c.mac_footer) << where;
        // One footer, 12 below the separator, 16 high.
        QQuickItem* shown = c.mac_footer ? mac_footer() : default_footer();
        ASSERT_TRUE(shown) << where;
        EXPECT_EQ(place(shown, footer()), QRectF(0, 12, footer_width(), 16)) << where;
    }
}

TEST_P(Footer, StatusTextWhileConnectedOrWithAMessage) {
    EXPECT_FALSE(part(default_footer(), "footer_status"));
    set("message", QStringLiteral("Загрузка…"));
    EXPECT_EQ(shown_text(default_footer(), "footer_status"), "Загрузка…");
    set("connection_active", true);
    // The message is still set here, so this also shows that the connection text takes precedence
    // over it.
    EXPECT_EQ(shown_text(default_footer(), "footer_status"),
              text("Настройки недоступны при подключении",
                   "Settings are unavailable while connected"));
    switch_language(1 - GetParam().language);
    EXPECT_EQ(shown_text(default_footer(), "footer_status"),
              QString::fromUtf8(GetParam().language ? "Настройки недоступны при подключении"
                                                    : "Settings are unavailable while connected"));
}

TEST_P(Footer, CopyrightLeftVersionRightStatusBetweenElided) {
    set("version_text", QStringLiteral("1.2.3 (4.5)"));
    QQuickItem* copyright = part(default_footer(), "footer_copyright");
    QQuickItem* version = part(default_footer(), "footer_version");
    // text() takes the Russian wording first and the English second and gives the one for the
    // case's language.
    EXPECT_EQ(copyright->property("text").toString(),
              text("© ООО «Зорвейн», 2019–2026. Все права защищены.",
                   "© Zorvane LLC, 2019–2026. All rights reserved."));
    EXPECT_EQ(version->property("text").toString(), text("Версия 1.2.3 (4.5)", "Version 1.2.3 (4.5)"));

    // Without a status text: nothing between them, the copyright at the left edge, the version
    // ending at the right edge.
    const qreal f = footer_width();
    EXPECT_EQ(place(copyright, default_footer()).left(), 0);
    EXPECT_EQ(place(version, default_footer()).right(), f);
    EXPECT_EQ(version->property("horizontalAlignment").toInt(), Qt::AlignRight);
    EXPECT_FALSE(part(default_footer(), "footer_status"));

    // A message far wider than the room: it elides on one line, the others keep their widths.
    set("message", QString("Не удалось сохранить или загрузить настройки. ").repeated(6));
    // The status part is looked up only now because it did not exist before the message was set.
    QQuickItem* status = part(default_footer(), "footer_status");
    ASSERT_TRUE(status);
    EXPECT_TRUE(status->property("truncated").toBool());
    EXPECT_EQ(status->property("lineCount").toInt(), 1);
    // Widths no smaller than the implicit ones mean the neighbours give up nothing; the status
    // text alone absorbs the lack of room.
    EXPECT_GE(copyright->width(), copyright->implicitWidth());
    EXPECT_GE(version->width(), version->implicitWidth());
    EXPECT_FALSE(copyright->property("truncated").toBool());
    EXPECT_FALSE(version->property("truncated").toBool());
    EXPECT_EQ(place(copyright, default_footer()).left(), 0);
    // Cells stand on whole pixels.
    EXPECT_NEAR(place(status, default_footer()).left(),
                place(copyright, default_footer()).right() + 12, 1);
    EXPECT_NEAR(place(version, default_footer()).right(), f, 1);
    EXPECT_NEAR(place(status, default_footer()).right() + 12, place(version, default_footer()).left(),
                1);
    EXPECT_EQ(status->height(), 16);
    EXPECT_EQ(status->property("color").value<QColor>(), theme("text_primary"));
}

// The version line: translated first, then "{}" replaced by the text as it is.
TEST_P(Footer, TheVersionLineTakesTheServiceTextAsItIs) {
    // The empty version keeps the trailing space. The last row holds markup, a "{}" of its own and
    // "$&", which JavaScript's String.replace would expand to the matched text if given it as a
    // plain replacement string; all must come out unchanged.
    const struct {
        const char* version;
        const char* russian;
        const char* english;
    } cases[] = {{"", "Версия ", "Version "},
                 {"1.2.3 (4.5)", "Версия 1.2.3 (4.5)", "Version 1.2.3 (4.5)"},
                 {"<b>2</b> $& $1 {}", "Версия <b>2</b> $& $1 {}", "Version <b>2</b> $& $1 {}"}};
    QQuickItem* version = part(default_footer(), "footer_version");
    EXPECT_EQ(version->property("textFormat").toInt(), 0);  // plain text
    for (const auto& c : cases) {
        set("version_text", QString::fromUtf8(c.version));
        EXPECT_EQ(version->property("text").toString(), text(c.russian, c.english)) << c.version;
    }
}

TEST_P(Footer, OutsideTextsShowAsPlainText) {
    set("message", QStringLiteral("<b>x</b>"));
    QQuickItem* status = part(default_footer(), "footer_status");
    // The text property returns the markup unchanged in either format, so it is the format check
    // that proves the tags are not interpreted.
    EXPECT_EQ(status->property("textFormat").toInt(), 0);
    EXPECT_EQ(status->property("text").toString(), "<b>x</b>");
    set("message", QString());
    set("app_mode", 1);
    set("mac_address", QStringLiteral("<i>m</i>"));
    // The MAC footer exists only once the message is cleared, the mode is 1 and an address is set,
    // so this lookup has to follow all three.
    QQuickItem* mac = part(mac_footer(), "footer_mac");
    ASSERT_TRUE(mac);
    EXPECT_EQ(mac->property("textFormat").toInt(), 0);
    EXPECT_EQ(mac->property("text").toString(), "MAC: <i>m</i>");
}

// At F 640: the version box 300 wide at 170, the MAC box 150 wide at 490, right-aligned.
TEST_P(Footer, TheMacFooterPlacesAtF640) {
    set("app_mode", 1);
    set("mac_address", QStringLiteral("00:11:22:33:44:55"));
    set("version_text", QStringLiteral("1.2.3"));
    // The fixed places below hold for this width only: the version box is centred at (640 - 300) /
    // 2 = 170, and the MAC box ends at the right edge, 640 - 150 = 490.
    ASSERT_EQ(footer_width(), 640);
    QQuickItem* copyright = part(mac_footer(), "footer_copyright");
    QQuickItem* version = part(mac_footer(), "footer_version");
    QQuickItem* mac = part(mac_footer(), "footer_mac");
    ASSERT_TRUE(mac);
    EXPECT_EQ(place(copyright, mac_footer()), QRectF(0, 0, copyright->implicitWidth(), 16));
    EXPECT_EQ(place(version, mac_footer()), QRectF(170, 0, 300, 16));
    EXPECT_EQ(version->property("horizontalAlignment").toInt(), Qt::AlignHCenter);
    EXPECT_EQ(place(mac, mac_footer()), QRectF(490, 0, 150, 16));
    EXPECT_EQ(mac->property("horizontalAlignment").toInt(), Qt::AlignRight);
    EXPECT_EQ(mac->property("text").toString(), "MAC: 00:11:22:33:44:55");
    EXPECT_EQ(version->property("text").toString(), text("Версия 1.2.3", "Version 1.2.3"));

    // A message switches to the default footer, clearing it switches back.
    set("message", QStringLiteral("Загрузка…"));
    // The parts fetched above belong to the footer that is now gone; look them up again before any
    // further check on them.
    EXPECT_FALSE(mac_footer());
    EXPECT_TRUE(default_footer());
    set("message", QString());
    EXPECT_TRUE(mac_footer());
}

TEST_P(Footer, TheAppearanceRecoloursTheTextsInPlace) {
    set("message", QStringLiteral("Загрузка…"));
    QQuickItem* copyright = part(default_footer(), "footer_copyright");
    QQuickItem* status = part(default_footer(), "footer_status");
    QQuickItem* version = part(default_footer(), "footer_version");
    // Both appearances are applied whichever one the case began with, so at least one step is a
    // real change.
    for (bool to_light : {false, true}) {
        ui_test::theme().set_light(to_light);
        // The colours are written out here, so the check does not merely compare the theme with
        // itself.
        const QColor muted(to_light ? "#95919D" : "#665F73");
        EXPECT_EQ(copyright->property("color").value<QColor>(), muted);
        EXPECT_EQ(version->property("color").value<QColor>(), muted);
        EXPECT_EQ(status->property("color").value<QColor>(),
                  QColor(to_light ? "#27252D" : "#F6F0FF"));
        // The same item must still be there: a new appearance changes its colour and does not
        // rebuild it.
        EXPECT_EQ(part(default_footer(), "footer_status"), status);
    }
    // Common style: Inter 12 px in 16-px boxes.
    const QFont font = copyright->property("font").value<QFont>();
    EXPECT_EQ(font.family(), "Inter");
    EXPECT_EQ(font.pixelSize(), 12);
    EXPECT_NEAR(font.letterSpacing(), -0.24, 1.0 / 64);  // kept in 64ths of a pixel
    EXPECT_EQ(copyright->height(), 16);
}

// As with the capture cases, each footer test runs in every look of the shared list.
INSTANTIATE_TEST_SUITE_P(Looks, Footer, ::testing::ValuesIn(settings_test::all_looks),
                         sections_test::look_name);

}  // namespace
