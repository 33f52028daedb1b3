// Pictures of the settings window's message box in each appearance, both languages side by side
// in rows: the connection notice, an error with its copy row and detail, and the export progress
// notice with its button disabled. Checked by sizes, a few pixels and that the texts fit, never
// as a whole.
#include <gtest/gtest.h>

#include <functional>

#include <QPainter>

#include "settings_test_support.h"

using settings_test::Look;
using settings_test::SettingsWindow;
using Zorv::UI::MessageBoxType;

namespace {

// Each box goes through shot(), which shows it, measures it while it is open and closes it again,
// so the window is reused for all six pictures of a case. The test gathers the results as
// rows[language][box], saves them as one sheet and only then checks them, so the sheet is there to
// look at when a check fails.
class SettingsScreenshot : public SettingsWindow {
protected:
    // The controller's texts go through the translator with an empty context.
    static QString tr(const char* text) { return QCoreApplication::translate("", text); }

    // Everything is copied out while the box is open, because the checks run after it has closed.
    // The image is in device pixels, so a logical point must be multiplied by scale() before it is
    // looked up there.
    struct Shot {
        QImage image;
        bool texts_fit;
        QRect panel;   // logical pixels
        QRect action;  // logical pixels
        QColor caption;
    };

    // The pointer is parked near the top edge before measuring, so that hovering does not tint the
    // button whose fill is compared later.
    Shot shot(const std::function<void()>& show) {
        show();
        settle();
        QTest::mouseMove(window(), QPoint(340, 10));
        settle();
        const auto fits = [&](const char* name) {
            QQuickItem* text = part(name);
            return text->property("implicitWidth").toReal() <= text->width() + 0.5;
        };
        QQuickItem* panel = part("message_panel");
        QQuickItem* copy = part("message_copy_button");
        // A hidden copy row counts as fitting. A visible one must end at least 16 pixels before
        // the panel's right edge, at 384 or less in a panel 400 wide.
        const bool copy_fits =
            !copy->isVisible() ||
            copy->mapToItem(panel, QPointF(copy->width(), 0)).x() <= panel->width() - 16;
        QQuickItem* title = part("message_title");
        QQuickItem* message = part("message_text");
        // Title and message are judged by height, with one pixel of slack for rounding.
        const bool title_fits = title->property("contentHeight").toReal() <= title->height() + 1;
        // The panel must also leave 32 pixels of the window's height free: at most 586 of 618.
        const bool message_fits =
            message->property("contentHeight").toReal() <= message->height() + 1 &&
            panel->height() <= window()->height() - 32;
        Shot result{window()->grabWindow(),
                    fits("message_action_caption") && copy_fits && title_fits && message_fits,
                    ui_test::scene_rect(panel), ui_test::scene_rect(part("message_action_button")),
                    part("message_action_caption")->property("color").value<QColor>()};
        ui->invoke_close_message_box();
        settle();
        return result;
    }
};

TEST_P(SettingsScreenshot, NoticeErrorAndProgressInBothLanguages) {
    const bool light = GetParam().light;
    QList<QList<Shot>> rows;
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        // The language is switched before the texts are looked up, since tr() runs inside the
        // lambdas below.
        apply({light, language});
        settle();
        rows.append({
            shot([&] {
                ui->invoke_show_message_box(
                    tr("Изменение настроек подключения возможно только при отключённом "
                       "соединении. Отключитесь от VPN и повторите попытку."),
                    tr("Закрыть"), true, MessageBoxType::plain, "", tr("Настройки недоступны"));
            }),
            shot([&] {
                ui->invoke_show_message_box(tr("Не удалось обновить сертификаты."), tr("Закрыть"),
                                            true, MessageBoxType::detailed, "01-0042-0",
                                            tr("Зорвлинк"));
            }),
            shot([&] {
                ui->invoke_show_message_box(tr("Идёт сбор диагностической информации..."),
                                            tr("Открыть"), false, MessageBoxType::plain, "",
                                            tr("Зорвлинк"));
            }),
        });
    }

    // The first picture sets the tile size for all; at scale 1 the sheet is 2040 x 1236.
    const QSize tile = rows[0][0].image.size();
    QImage sheet(tile.width() * 3, tile.height() * 2, QImage::Format_ARGB32);
    sheet.fill(Qt::black);
    QPainter painter(&sheet);
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < rows[row].size(); ++column) {
            painter.drawImage(column * tile.width(), row * tile.height(), rows[row][column].image);
        }
    }
    painter.end();
    ASSERT_TRUE(ui_test::save_sheet({sheet}, Qt::black, light ? "e1-light" : "e1-dark", scale()));

    const QColor enabled("#5F26E8");
    const QColor disabled = light ? QColor("#A87BFF") : QColor("#3F2A73");
    const QColor disabled_caption = light ? QColor("#F6F0FF") : QColor("#AAA0C3");
    for (int row = 0; row < rows.size(); ++row) {
        for (int column = 0; column < rows[row].size(); ++column) {
            SCOPED_TRACE(QStringLiteral("row %1, box %2").arg(row).arg(column).toStdString());
            const Shot& s = rows[row][column];
            EXPECT_EQ(s.image.size(), (QSizeF(680, 618) * scale()).toSize());
            EXPECT_TRUE(s.texts_fit);
            EXPECT_EQ(s.panel.width(), 400);
            // Centred: (680 - 400) / 2 = 140.
            EXPECT_EQ(s.panel.left(), 140);
            // The button's fill left of its caption, and the caption's colour.
            const QPointF fill(s.action.left() + 8, s.action.center().y());
            // Column 2 is the progress notice, the one box shown with its button disabled.
            EXPECT_TRUE(ui_test::near(s.image.pixelColor((fill * scale()).toPoint()),
                                      column == 2 ? disabled : enabled, 2));
            // Compared exactly, as the colour comes from the item's property and not from smoothed
            // pixels. In the light appearance both states expect the same colour.
            EXPECT_EQ(s.caption, column == 2 ? disabled_caption : QColor("#F6F0FF"));
        }
    }
}

// The language in these cases stays 0 because the test goes through both itself.
INSTANTIATE_TEST_SUITE_P(Appearances, SettingsScreenshot,
                         ::testing::Values(Look{true, 0}, Look{false, 0}),
                         [](const ::testing::TestParamInfo<Look>& info) {
                             return std::string(info.param.light ? "Light" : "Dark");
                         });

}  // namespace
