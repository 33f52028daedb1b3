// A picture of the settings window's select popups in each appearance: the certificate popup with
// its add row, seven addresses with the scrollbar and remove buttons, a refused tunnel-group text,
// the language popup and the three empty-list texts in Russian and English. Checked by sizes, a
// few pixels and that the texts fit, never as a whole.
#include <gtest/gtest.h>

#include "common/zorv_lng.h"
#include "select_fixture.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/settings_select_host_window.h"
#include "views/theme.h"
#include "views/ui_runtime.h"

using select_test::names;
using ui_test::theme;

namespace {

// The picture's whole-text check: a text with a blank is refused.
bool refuse_blanks(const std::string& text, const std::string&) {
    // The second argument is ignored, so the verdict depends on the text alone: "a b" is refused,
    // "OFFICE" passes.
    return text.find(' ') == std::string::npos;
}

// Goes through the select's dynamic `popup` property. The result is null when the property holds
// no window, which `shoot` asserts against after opening.
QQuickWindow* popup_of(QQuickItem* select) {
    return qobject_cast<QQuickWindow*>(select->property("popup").value<QObject*>());
}

TEST(SettingsSelectScreenshot, PopupsInBothAppearancesAndLanguages) {
    ui_test::SteppedClock clock;
    // The validator belongs to the process-wide runtime, not to the host, so the test has to take
    // it out again at its end.
    Zorv::UI::Runtime::instance().globals().input_validator().on_matches(&refuse_blanks);
    auto host = SettingsSelectHostWindow::create();
    // High enough for the tallest frame expected below, 240 + 76 + 8 = 324, to keep its full
    // height.
    host->set_window_height(700);
    host->set_profiles({"Офис — Москва", "Филиал", "Дом"});
    host->set_profile_index(0);
    host->set_server_addresses(names("203.0.113.", 7));
    host->set_server_address_index(2);
    host->show();
    ASSERT_TRUE(ui_test::wait_until([&] { return host->window()->isExposed(); }));
    const auto select = [&](const char* name) { return ui_test::item(host->window(), name); };
    // Installing does not hand over ownership: the translator has to live until it is removed at
    // the end of the test.
    TinyTranslator translator;
    QCoreApplication::installTranslator(&translator);

    // Opens `name`, checks the grab's size and the frame's background, runs `check` and adds the
    // picture to `tiles`.
    const auto shoot = [&](const char* name, qreal frame_height, QList<QImage>& tiles,
                           const std::function<void(QQuickWindow*, const QImage&, qreal)>& check) {
        // The steps run in a fixed order: open, let the stepped time pass, grab, check, close,
        // settle. The next select is opened after this popup has been closed, so two popups do not
        // share the screen.
        QQuickItem* s = select(name);
        QMetaObject::invokeMethod(s, "open_popup");
        clock.step(200);
        QQuickWindow* popup = popup_of(s);
        // An assertion inside a lambda leaves the lambda alone: the picture is then missing from
        // `tiles` and the test goes on with the next popup.
        ASSERT_TRUE(popup) << name;
        // A point outside the popup, so that no row or button is drawn as hovered in the picture.
        QTest::mouseMove(popup, QPoint(-1, -1));
        clock.step(200);
        const QImage shot = popup->grabWindow();
        const qreal scale = popup->effectiveDevicePixelRatio();
        // The popup window is 16 wider than its frame on each side. For the 212 wide certificate
        // select with a frame of 204 that is 244 by 236, and 488 by 472 pixels at a scale of 2,
        // since the grab is in device pixels.
        EXPECT_EQ(shot.size(), (QSizeF(s->width() + 32, frame_height + 32) * scale).toSize())
            << name;
        QQuickItem* frame = ui_test::item(popup, "select_popup_frame");
        EXPECT_TRUE(ui_test::near(
            shot.pixelColor((frame->mapToScene(QPointF(frame->width() / 2, 2)) * scale).toPoint()),
            theme().get_popup_background(), 3))
            << name;
        check(popup, shot, scale);
        tiles << shot;
        QMetaObject::invokeMethod(s, "close_popup");
        ui_test::SteppedClock::settle();
    };
    // `at` is in the item's own coordinates. It is mapped to the scene first and scaled
    // afterwards, because the grab counts device pixels.
    const auto pixel = [](const QImage& shot, const QQuickItem* item, QPointF at, qreal scale) {
        return shot.pixelColor((item->mapToScene(at) * scale).toPoint());
    };
    // The container may have children that are not rows, hence the filter by object name.
    const auto rows_of = [](QQuickWindow* popup) {
        QList<QQuickItem*> rows;
        for (QQuickItem* child : ui_test::item(popup, "select_list_rows")->childItems()) {
            if (child->objectName() == "select_list_row") {
                rows << child;
            }
        }
        return rows;
    };
    // An overflow of 0 means that the row shows its text whole. The check for an empty list comes
    // first, as the loop would otherwise pass without looking at anything.
    const auto rows_fit = [&](QQuickWindow* popup) {
        const QList<QQuickItem*> rows = rows_of(popup);
        EXPECT_FALSE(rows.isEmpty());
        for (QQuickItem* row : rows) {
            QQuickItem* text = row->findChild<QQuickItem*>("select_item_text");
            EXPECT_DOUBLE_EQ(text->property("overflow_width").toReal(), 0)
                << row->property("text").toString().toStdString();
        }
    };

    for (bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        theme().set_light(light);
        // The colour is copied into the window here, so it has to be set again after each change
        // of appearance.
        host->window()->setColor(theme().get_window_background());
        QList<QImage> tiles;
        // Known once a popup has been grabbed: the first check below fills it in, and the sheet is
        // saved with it.
        qreal scale = 1;

        // The certificate popup: three rows, the separator and the add row with a name typed.
        select("certificate_select")->setProperty("add_value", "Офис 2");
        // Three rows of 40, 76 for the separator with the add row, and 8 around them: 204.
        shoot("certificate_select", 3 * 40 + 76 + 8, tiles,
              [&](QQuickWindow* popup, const QImage& shot, qreal s) {
                  scale = s;
                  rows_fit(popup);
                  QQuickItem* glyph = ui_test::item(popup, "select_add_glyph");
                  EXPECT_EQ(glyph->property("text").toString(), QString(QChar(0xE810)));
                  // Counting pixels close to the icon colour shows that the glyph was really
                  // painted, which its text property cannot tell.
                  EXPECT_GT(ui_test::count_near(shot, ui_test::scene_rect(glyph, s),
                                                theme().get_icon(), 24),
                            10);
                  EXPECT_TRUE(ui_test::near(
                      pixel(shot, ui_test::item(popup, "select_separator_line"), {100, 0.25}, s),
                      theme().get_separator(), 3));
              });

        // Seven addresses: six shown, the scrollbar, a remove button on every row.
        shoot("server_address_select", 240 + 76 + 8, tiles,
              [&](QQuickWindow* popup, const QImage& shot, qreal s) {
                  rows_fit(popup);
                  QQuickItem* thumb = ui_test::item(popup, "select_list_thumb");
                  EXPECT_TRUE(ui_test::near(pixel(shot, thumb, {3, 20}, s), theme().get_border(), 3));
                  // Each active button adds 1. Seven are expected although six rows fit, because
                  // the row scrolled out of view exists as well.
                  int buttons = 0;
                  for (QQuickItem* row : rows_of(popup)) {
                      buttons += row->findChild<QQuickItem*>("select_item_button")
                                     ->property("active")
                                     .toBool();
                  }
                  EXPECT_EQ(buttons, 7);
                  QQuickItem* first =
                      rows_of(popup)[0]->findChild<QQuickItem*>("select_item_button");
                  EXPECT_GT(ui_test::count_near(shot, ui_test::scene_rect(first, s),
                                                theme().get_icon(), 24),
                            10);
              });

        // A tunnel-group text with a blank: the error border and a dimmed button.
        host->set_tunnel_groups({"OFFICE", "LAB"});
        // `refuse_blanks` turns this text down, which is what brings up the error border.
        select("tunnel_group_select")->setProperty("add_value", "a b");
        shoot("tunnel_group_select", 80 + 76 + 8, tiles,
              [&](QQuickWindow* popup, const QImage& shot, qreal s) {
                  QQuickItem* field = ui_test::item(popup, "select_add_field");
                  EXPECT_TRUE(ui_test::near(pixel(shot, field, {field->width() / 2, 0.25}, s),
                                            theme().get_error_text(), 3));
                  EXPECT_DOUBLE_EQ(ui_test::item(popup, "select_add_button")->opacity(), 0.5);
              });
        // An unsent text stays in the select after its popup closes. Left in place, it would show
        // up again in the empty-list pictures of the same select.
        select("tunnel_group_select")->setProperty("add_value", "");

        // The language popup: two rows, nothing below.
        shoot("language_select", 80 + 8, tiles, [&](QQuickWindow* popup, const QImage&, qreal) {
            rows_fit(popup);
            EXPECT_FALSE(ui_test::item(popup, "select_separator"));
        });

        // The empty-list texts in both languages.
        host->set_profile_index(-1);
        // With the profile index at -1 the certificate popup loses its add row too, not just its
        // rows.
        host->set_profiles({});
        host->set_server_addresses({});
        host->set_tunnel_groups({});
        for (int language : {0, 1}) {
            SetLanguageID(language);
            Zorv::UI::RetranslateUI();
            for (const char* name :
                 {"certificate_select", "server_address_select", "tunnel_group_select"}) {
                // One text row of 40 and the 8 around it make 48 for the certificates. The other
                // two keep their add row, so 48 + 76 = 124.
                const qreal height = 40 + (std::string(name) == "certificate_select" ? 0 : 76) + 8;
                shoot(name, height, tiles, [&](QQuickWindow* popup, const QImage& shot, qreal s) {
                    QQuickItem* text = ui_test::item(popup, "select_popup_empty_text");
                    // The certificate box is 212 wide beside its refresh button: the Russian
                    // text is elided there, as the design has it.
                    const bool elided =
                        language == 0 && std::string(name) == "certificate_select";
                    EXPECT_EQ(text->property("truncated").toBool(), elided) << name << language;
                    EXPECT_GT(ui_test::count_near(shot, ui_test::scene_rect(text, s),
                                                  theme().get_text_secondary(), 24),
                              10);
                });
            }
        }
        // Russian, the current profile and the lists come back, so that the dark pass starts from
        // the same contents as the light one.
        SetLanguageID(0);
        Zorv::UI::RetranslateUI();
        host->set_profile_index(0);
        host->set_profiles({"Офис — Москва", "Филиал", "Дом"});
        host->set_server_addresses(names("203.0.113.", 7));

        ASSERT_TRUE(ui_test::save_sheet(tiles, theme().get_window_background(),
                                        light ? "v1-light" : "v1-dark", scale));
    }
    QCoreApplication::removeTranslator(&translator);
    Zorv::UI::Runtime::instance().globals().input_validator().on_matches(nullptr);
    theme().set_light(true);
    // Objects waiting for deferred deletion are normally freed by the event loop. None runs after
    // this point, so the posted deletions are delivered by hand once the host is released.
    host.reset();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
