// The tray popup menu's pictures: one sheet per appearance (y3-light.png, y3-dark.png) with the
// card in Russian and then in English for the statuses 0, 1, 2 and 4 (with its time) and a
// hovered row, each status in its shipped texts and colours. Checked on the way: the card's size
// and corners, the button's colour and the texts that must fit.
#include <gtest/gtest.h>

#include <memory>

#include <QQuickItem>
#include <QTest>

#include "common/zorv_lng.h"
#include "gui_settings.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/theme.h"
#include "views/ui_runtime.h"
#include "views/wnd_tray_layout.h"

namespace {

using Zorv::UI::ConnectionStatusData;
using Zorv::UI::WndTrayLayout;

// The shipped presentation of a status (group 0), as the controller hands it to the view.
ConnectionStatusData Presentation(int status) {
    static const Zorv::AppSettings settings = Zorv::AppSettings::load(ZORV_SHIPPED_SETTINGS);
    const Zorv::GUI::ConnectStatus& entry =
        settings.connectionStatus(static_cast<Zorv::GUIStatus>(status), false);
    return {QString::fromStdString(entry.ru), QString::fromStdString(entry.en),
            QColor::fromRgba(entry.color_value), QColor::fromRgba(entry.color_light_value)};
}

class TrayLayoutPictures : public ::testing::Test {
protected:
    void SetUp() override { QCoreApplication::installTranslator(&translator_); }
    void TearDown() override {
        apply(false, 0);
        QCoreApplication::removeTranslator(&translator_);
    }
    static void apply(bool light, int language) {
        ui_test::theme().set_light(light);
        SetLanguageID(language);
        ui_test::theme().set_language_index(language);
        Zorv::UI::RetranslateUI();
    }
    static QColor colour(const char* name) {
        return ui_test::theme().property(name).value<QColor>();
    }

    // The card in one state; `hover` puts the pointer over the Exit row.
    QImage card(int status, bool hover) {
        std::shared_ptr<WndTrayLayout> ui = WndTrayLayout::create();
        ui->on_request_connection_time([&] { ui->invoke_set_connection_time(0, 3'725'400); });
        ui->set_profile_name(QStringLiteral("Рабочий профиль"));
        ui->set_status_info(Presentation(status));
        ui->set_status(Zorv::UI::ConnectionStatus::Value(status));
        ui->show();
        EXPECT_TRUE(ui_test::wait_until([&] { return ui->window()->isExposed(); }));
        QQuickWindow* window = ui->window();
        QTest::mouseMove(window, QPoint(-1, -1));
        if (hover) {
            QQuickItem* row = ui_test::item(window, "tray_exit_row");
            QTest::mouseMove(window, row->mapToScene(QPointF(40, 16)).toPoint());
        }
        ui_test::wait_until([] { return false; }, std::chrono::milliseconds(100));
        const QImage image = window->grabWindow();
        const qreal scale = window->effectiveDevicePixelRatio();

        // Size, rounded corners, the button's colour and the texts that must fit.
        EXPECT_EQ(image.size(), (QSizeF(260, 294) * scale).toSize());
        EXPECT_FALSE(ui_test::near(image.pixelColor(0, 0), colour("window_background"), 6))
            << "rounded corner";
        EXPECT_TRUE(ui_test::near(image.pixelColor(12, 12), colour("window_background"), 6));
        QQuickItem* button = ui_test::item(window, "tray_button");
        const QRect inside = ui_test::scene_rect(button, scale).adjusted(4, 4, -4, -4);
        const QColor fill = colour(status == 1 ? "primary_disabled" : "primary");
        EXPECT_GT(ui_test::count_near(image, inside, fill, 6), inside.width() * inside.height() / 3)
            << status;
        for (const char* name : {"tray_button_caption", "tray_profile_value"})
            EXPECT_FALSE(ui_test::item(window, name)->property("truncated").toBool()) << name;
        if (hover) {
            QQuickItem* row = ui_test::item(window, "tray_exit_row");
            const QRect area = ui_test::scene_rect(row, scale).adjusted(2, 2, -2, -2);
            EXPECT_GT(ui_test::count_near(image, area, colour("item_hover"), 4), 100);
        }
        if (status == 4) {
            EXPECT_EQ(ui_test::item(window, "tray_time")->property("text").toString(), "01:02:05");
        }
        return image;
    }

private:
    TinyTranslator translator_;
};

TEST_F(TrayLayoutPictures, BothAppearancesAndLanguages) {
    for (bool light : {true, false}) {
        QList<QImage> tiles;
        for (int language : {0, 1}) {
            apply(light, language);
            for (int status : {0, 1, 2, 4})
                tiles << card(status, false);
            tiles << card(0, true);
        }
        const QColor backdrop = light ? QColor(0xD8, 0xD4, 0xE0) : QColor(0x10, 0x10, 0x14);
        EXPECT_TRUE(ui_test::save_sheet(tiles, backdrop, light ? "y3-light" : "y3-dark", 1));
    }
}

}  // namespace
