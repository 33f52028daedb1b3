// A picture of the chooser lists and the login popup in each appearance: a list with the current,
// a hovered and a long row and its scrollbar idle, hovered and pressed; the login popup empty and
// filled, its add button usable and hovered. Checked by sizes, a few pixels and that the texts
// fit, never as a whole.
#include <gtest/gtest.h>

#include "common/zorv_lng.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/second_factor_host_window.h"

using ui_test::theme;

namespace {

// Grabs real windows in chosen hover and press states and compares single pixels with the current
// Theme. The first test mounts a bare SelectList from inline QML, then opens the login popup of a
// SecondFactorHostWindow; its grabs collect in `tiles` and are saved as one sheet per appearance.
// The second test saves nothing and only measures texts in several modes and both languages. Each
// test reuses its windows in loops, so every pass has to close the popup, and the first also
// resets the scroll position and pointer. Theme or language is restored at the end.
TEST(ChooserListScreenshot, ListsAndLoginPopupsInBothAppearances) {
    // Lives for the whole test. The grabs follow a step of 200, so that hover and press colours
    // are sampled after their change and not in the middle of it.
    ui_test::SteppedClock clock;
    ui_test::Mounted el = ui_test::mount(QStringLiteral(R"(
        Rectangle {
            objectName: "panel"
            width: 232; height: 248
            color: Theme.popup_background
            SelectList {
                objectName: "list"; x: 4; y: 4; width: 224; list_height: 240
                current_index: 1
                model: ["Офис — Москва", "Филиал", "Дом", "Резерв",
                        "Очень длинное имя профиля, которое не помещается в строку",
                        "Тест", "Лаборатория", "Склад"]
            }
        })"),
                                         QSize(232, 248));
    ASSERT_TRUE(el.root);
    const qreal scale = el.window()->effectiveDevicePixelRatio();
    QQuickItem* list = el.find("list");
    QQuickItem* strip = el.find("select_list_scrollbar");
    QList<QQuickItem*> rows;
    // The container may hold other child items, so only those named as rows are taken. The checks
    // below use the model's order: rows[1] is the current one and rows[4] the long name.
    for (QQuickItem* child : el.find("select_list_rows")->childItems()) {
        if (child->objectName() == "select_list_row") {
            rows << child;
        }
    }
    ASSERT_EQ(rows.size(), 8);

    auto host = SecondFactorHostWindow::create();
    host->show();
    ASSERT_TRUE(ui_test::wait_until([&] { return host->window()->isExposed(); }));

    // Item positions are logical while a grab is measured in device pixels, so the scene point is
    // multiplied by the scale: (154, 47) becomes pixel (308, 94) at scale 2.
    const auto pixel = [&](const QImage& shot, const QQuickItem* item, QPointF at) {
        return shot.pixelColor((item->mapToScene(at) * scale).toPoint());
    };

    for (bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        theme().set_light(light);
        // The window colour was not bound to the Theme in the mounted QML, so it is set again for
        // each appearance.
        el.window()->setColor(theme().get_window_background());
        QList<QImage> tiles;

        // Current, hovered and long rows; the scrollbar idle.
        QTest::mouseMove(el.window(), el.at(rows[3], QPointF(60, 20)));
        clock.step(200);
        QImage shot = ui_test::grab(el);
        EXPECT_EQ(shot.size(), (QSizeF(232, 248) * scale).toSize());
        // The point 3 below the row's top edge lies above the line of text, so it meets the row's
        // fill and not a letter.
        EXPECT_TRUE(ui_test::near(pixel(shot, rows[1], {150, 3}), theme().get_selection(), 3));
        EXPECT_TRUE(ui_test::near(pixel(shot, rows[3], {150, 3}), theme().get_item_hover(), 3));
        // The third row is neither current nor hovered, so the popup background must show through.
        EXPECT_TRUE(ui_test::near(pixel(shot, rows[2], {150, 3}), theme().get_popup_background(), 3));
        EXPECT_TRUE(ui_test::near(pixel(shot, strip, {7, 20}), theme().get_border(), 3));
        // Row 4 is left out because its name is meant to be too long for the row.
        for (int i : {0, 1, 2, 3, 5, 6, 7}) {
            QQuickItem* label = rows[i]->findChild<QQuickItem*>("text_scrolled_label");
            // The full width of the text must leave 24 of the row free.
            EXPECT_LE(label->property("contentWidth").toReal(), rows[i]->width() - 24) << i;
        }
        tiles << shot;

        // The scrollbar hovered, then pressed on its track (the list goes to the bottom).
        QTest::mouseMove(el.window(), el.at(strip, QPointF(7, 120)));
        clock.step(200);
        shot = ui_test::grab(el);
        EXPECT_TRUE(ui_test::near(pixel(shot, strip, {7, 20}), theme().get_text_secondary(), 3));
        tiles << shot;
        // A press near the end of the track jumps to the bottom: eight rows of 40 make 320, less
        // the visible 240, which gives the position -80.
        QTest::mousePress(el.window(), Qt::LeftButton, Qt::NoModifier, el.at(strip, QPointF(7, 230)));
        clock.step(200);
        shot = ui_test::grab(el);
        EXPECT_DOUBLE_EQ(list->property("position").toReal(), -80);
        // Sampled at 230 and no longer at 20, since the thumb has moved down with the list.
        EXPECT_TRUE(ui_test::near(pixel(shot, strip, {7, 230}), theme().get_focus(), 3));
        tiles << shot;
        QTest::mouseRelease(el.window(), Qt::LeftButton, Qt::NoModifier,
                            el.at(strip, QPointF(7, 230)));
        // The dark pass samples rows and thumb at their unscrolled places again, so the list goes
        // back to the top and the pointer leaves the window.
        QMetaObject::invokeMethod(list, "set_position", Q_ARG(double, 0));
        QTest::mouseMove(el.window(), QPoint(-1, -1));

        // The login popup empty, then filled with its add button usable and hovered.
        for (bool filled : {false, true}) {
            host->show_second_factor(0, filled ? QStringList{"anna", "boris.petrov@example.org"}
                                               : QStringList{},
                                     QString(), true);
            QQuickItem* chooser = ui_test::item(host->window(), "login_chooser");
            ASSERT_TRUE(chooser);
            // Text in `add_value` is what makes the add button usable. The empty case sets it too,
            // because the chooser is reused and could still hold "vera" from the pass before.
            chooser->setProperty("add_value", filled ? "vera" : "");
            QMetaObject::invokeMethod(chooser, "open_popup");
            ui_test::SteppedClock::settle();
            // The popup is a separate window, so it is taken from the chooser's property and
            // grabbed on its own.
            auto* popup = qobject_cast<QQuickWindow*>(chooser->property("popup").value<QObject*>());
            ASSERT_TRUE(popup);
            QQuickItem* frame = ui_test::item(popup, "select_add_frame");
            if (filled) {
                QTest::mouseMove(popup, frame->mapToScene(QPointF(20, 20)).toPoint());
            }
            clock.step(200);
            shot = popup->grabWindow();
            // Filled: 4 above, two rows of 40, 76 for the separator and add row, 4 below, 164 in
            // all. The window adds 32, so the grab is 196 high at scale 1; the empty popup gives
            // 124 + 32 = 156.
            const qreal height = filled ? 4 + 80 + 76 + 4 : 124;
            EXPECT_EQ(shot.size(), (QSizeF(360, height + 32) * scale).toSize());
            const QColor fill = filled ? theme().get_button_hover() : theme().get_popup_background();
            EXPECT_TRUE(ui_test::near(pixel(shot, frame, {4, 20}), fill, 3));
            EXPECT_TRUE(ui_test::near(pixel(shot, ui_test::item(popup, "select_separator_line"),
                                            {100, 0.25}),
                                      theme().get_separator(), 3));
            tiles << shot;
            // The pointer leaves before the popup closes, so no hover is carried into the next
            // one.
            QTest::mouseMove(popup, QPoint(-1, -1));
            QMetaObject::invokeMethod(chooser, "close_popup");
            ui_test::SteppedClock::settle();
        }

        ASSERT_TRUE(ui_test::save_sheet(tiles, theme().get_window_background(),
                                        light ? "w4-light" : "w4-dark", scale));
    }
    // The loop ends with the dark appearance, so the shared Theme is put back to light.
    theme().set_light(true);
    // Delivers outstanding deferred deletions while the windows of this test still exist.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

TEST(ChooserListScreenshot, LoginTextsFitInBothLanguages) {
    auto host = SecondFactorHostWindow::create();
    host->show();
    ASSERT_TRUE(ui_test::wait_until([&] { return host->window()->isExposed(); }));
    TinyTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // These modes give the chooser three different widths, so each text is measured against each
    // width in both languages.
    for (int mode : {0, 2, 3}) {
        for (int language : {0, 1}) {
            SCOPED_TRACE(::testing::Message() << "mode " << mode << " language " << language);
            SetLanguageID(language);
            Zorv::UI::RetranslateUI();
            // Called after the language change. With no logins and no current one, the box holds
            // its placeholder and the popup its empty text, the two texts measured here.
            host->show_second_factor(mode, {}, QString(), true);
            QQuickItem* chooser = ui_test::item(host->window(), "login_chooser");
            QQuickItem* value = chooser->findChild<QQuickItem*>("select_value");
            EXPECT_LE(value->property("contentWidth").toReal(), value->width());
            QMetaObject::invokeMethod(chooser, "open_popup");
            ui_test::SteppedClock::settle();
            auto* popup = qobject_cast<QQuickWindow*>(chooser->property("popup").value<QObject*>());
            ASSERT_TRUE(popup);
            // A Text item reports `truncated` when it had to cut its content, which a comparison
            // of widths could miss.
            EXPECT_FALSE(
                ui_test::item(popup, "select_popup_empty_text")->property("truncated").toBool());
            QMetaObject::invokeMethod(chooser, "close_popup");
        }
    }
    // Language 0 comes back, with refreshed texts, before the translator is removed.
    SetLanguageID(0);
    Zorv::UI::RetranslateUI();
    QCoreApplication::removeTranslator(&translator);
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
}

}  // namespace
