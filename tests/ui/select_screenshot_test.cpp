// A picture of the chooser in each appearance: boxes with the placeholder, a value, an invalid
// value, the focus ring, dimmed and open, then popups opening below and above. Checked by sizes,
// border, ring and shadow pixels and that the texts fit, never as a whole.
#include <gtest/gtest.h>

#include "common/zorv_lng.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/select_host_window.h"

using ui_test::theme;

namespace {

// Renders choosers in several states and two popups under the light and the dark theme, samples a
// few pixels of the grabs and saves one sheet per theme. The boxes come from a small QML scene in
// their own window, while the popups belong to a separate host window, so the two compete for
// activation. Positions are written in logical units and multiplied by the device pixel ratio
// before a pixel is read. A second test opens both choosers with empty lists in two languages and
// checks that the texts aren't cut off.
TEST(SelectScreenshot, BoxesAndPopupsInBothAppearances) {
    // Boxes stand 56 apart, from y 16 to y 296. The invalid one needs both lists: item_valid marks
    // entry 1 as false, and current_index 1 makes it the shown entry.
    ui_test::Mounted el = ui_test::mount(QStringLiteral(R"(
        Item {
            objectName: "boxes"
            width: 264; height: 344
            Select { objectName: "placeholder"; x: 16; y: 16
                     placeholder: "Select a profile"; model: ["alpha"] }
            Select { objectName: "value"; x: 16; y: 72; model: ["alpha"]; current_index: 0 }
            Select { objectName: "invalid"; x: 16; y: 128; model: ["alpha", "beta"]
                     item_valid: [true, false]; current_index: 1 }
            Select { objectName: "ring"; x: 16; y: 184; model: ["alpha"]; current_index: 0 }
            Select { objectName: "dimmed"; x: 16; y: 240; model: ["alpha"]; current_index: 0
                     enabled: false; overlay_shown: true }
            Select { objectName: "open"; x: 16; y: 296; model: ["alpha"]; current_index: 0
                     popup_open: true }
        })"),
                                         QSize(264, 344));
    ASSERT_TRUE(el.root);
    const qreal scale = el.window()->effectiveDevicePixelRatio();
    // The Tab reason matters: it makes the focus count as coming from the keyboard, without which
    // the ring wouldn't show.
    el.find("ring")->findChild<QQuickItem*>("select_key_area")->forceActiveFocus(
        Qt::TabFocusReason);
    ASSERT_TRUE(el.find("ring")->property("focus_ring_visible").toBool());
    // The pixel most unlike the background across a box's top border line, in the middle of the box.
    const auto border_pixel = [&](const QImage& shot, const char* box) {
        // For the box at x 16, y 72 this is the scene point (132, 72). At scale 1 rows 71 to 74
        // are searched, at scale 2 rows 143 to 146, so rounding can't miss the line.
        const QPoint top = (el.find(box)->mapToScene(QPointF(116, 0)) * scale).toPoint();
        const int background = QColor(theme().get_window_background()).lightness();
        // Starts as the background itself, which is returned when no line is found. Comparing the
        // distance in lightness works in both themes, as the line may be darker or lighter than
        // what surrounds it.
        QColor strongest = theme().get_window_background();
        for (int y = top.y() - 1; y <= top.y() + 2; ++y) {
            const QColor c = shot.pixelColor(top.x(), y);
            if (std::abs(c.lightness() - background) >
                std::abs(strongest.lightness() - background)) {
                strongest = c;
            }
        }
        return strongest;
    };

    auto host = SelectHostWindow::create();
    host->set_profiles({"alpha", "beta", "gamma"});
    host->show();
    ASSERT_TRUE(ui_test::wait_until([&] { return host->window()->isExposed(); }));
    QQuickItem* select = ui_test::item(host->window(), "profile_select");

    for (bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        theme().set_light(light);
        // The window has to be given its background for each theme, because border_pixel measures
        // against exactly this colour.
        el.window()->setColor(theme().get_window_background());
        // The host window and its popups may have taken activation. An item has active focus only
        // in the active window, so the ring is set up again before the grab.
        el.window()->requestActivate();
        ASSERT_TRUE(ui_test::wait_until([&] { return el.window()->isActive(); }));
        el.find("ring")->findChild<QQuickItem*>("select_key_area")->forceActiveFocus(
            Qt::TabFocusReason);
        ASSERT_TRUE(el.find("ring")->property("focus_ring_visible").toBool());
        ui_test::SteppedClock::settle();
        QList<QImage> tiles{ui_test::grab(el)};
        // Refers into tiles and is valid only until something is appended, so the box checks come
        // before the popups are added.
        const QImage& boxes = tiles.first();
        EXPECT_EQ(boxes.size(), (QSizeF(264, 344) * scale).toSize());
        EXPECT_TRUE(ui_test::near(border_pixel(boxes, "value"), theme().get_border(), 24));
        EXPECT_TRUE(ui_test::near(border_pixel(boxes, "invalid"), theme().get_border_error(), 24));
        EXPECT_TRUE(ui_test::near(border_pixel(boxes, "open"), theme().get_focus(), 24));
        EXPECT_TRUE(ui_test::near(border_pixel(boxes, "ring"), theme().get_text_primary(), 40));

        // At 100 the popup opens below the box, at 400 above it.
        for (qreal y : {100.0, 400.0}) {
            host->set_select_y(y);
            QMetaObject::invokeMethod(select, "open_popup");
            ui_test::SteppedClock::settle();
            auto* popup = qobject_cast<QQuickWindow*>(select->property("popup").value<QObject*>());
            ASSERT_TRUE(popup);
            const QImage shot = popup->grabWindow();
            tiles += shot;
            // Three rows of 40 and 8 of padding make a frame 128 high; 16 of shadow space on each
            // side gives 160, and 232 across gives 264.
            EXPECT_EQ(shot.size(), (QSizeF(264, 160) * scale).toSize());
            // The frame's border at its top middle; the shadow right under the frame, fading
            // towards the window's edge (the dark one is black: a grab of a transparent window
            // may lie on black, so only the light one is told apart).
            const auto at = [&](qreal x, qreal yy) {
                return shot.pixelColor((QPointF(x, yy) * scale).toPoint());
            };
            // 16.4 rounds to pixel row 16 at scale 1 and to row 33 at scale 2, both inside the
            // first logical pixel of the frame.
            EXPECT_TRUE(ui_test::near(at(132, 16.4), theme().get_border_subtle(), 24));
            if (light) {
                EXPECT_NE(at(132, 16 + 128 + 3), at(132, 159.5));
            }
            // Closed so that the next position is measured by a fresh opening.
            QMetaObject::invokeMethod(select, "close_popup");
        }

        ASSERT_TRUE(ui_test::save_sheet(tiles, theme().get_window_background(),
                                        light ? "w3-light" : "w3-dark", scale));
    }
    theme().set_light(true);
}

TEST(SelectScreenshot, TextsFitInBothLanguages) {
    // No profiles are set, so the popups show their empty text.
    auto host = SelectHostWindow::create();
    host->show();
    ASSERT_TRUE(ui_test::wait_until([&] { return host->window()->isExposed(); }));
    QQuickItem* select = ui_test::item(host->window(), "profile_select");
    QQuickItem* login = ui_test::item(host->window(), "login_select");
    TinyTranslator translator;
    QCoreApplication::installTranslator(&translator);
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        // Changing the language must come before RetranslateUI, which makes the shown texts follow
        // it.
        SetLanguageID(language);
        Zorv::UI::RetranslateUI();
        for (QQuickItem* chooser : {select, login}) {
            QQuickItem* value = chooser->findChild<QQuickItem*>("select_value");
            EXPECT_LE(value->property("contentWidth").toReal(), value->width());
            QMetaObject::invokeMethod(chooser, "open_popup");
            ui_test::SteppedClock::settle();
            auto* popup =
                qobject_cast<QQuickWindow*>(chooser->property("popup").value<QObject*>());
            ASSERT_TRUE(popup);
            QQuickItem* empty = ui_test::item(popup, "select_popup_empty_text");
            // Qt sets truncated when a text was cut or elided to fit its item.
            EXPECT_FALSE(empty->property("truncated").toBool());
            QMetaObject::invokeMethod(chooser, "close_popup");
        }
    }
    // Language and translator are process-wide, so both are put back for the tests that follow.
    SetLanguageID(0);
    Zorv::UI::RetranslateUI();
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
