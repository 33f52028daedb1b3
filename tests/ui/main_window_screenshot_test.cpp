// Pictures of the main window in each appearance, both languages side by side in rows:
// disconnected, connected with its timer, the push prompt over it and a message box. Checked by
// colours and that the texts fit, never as a whole.
#include <gtest/gtest.h>

#include <functional>

#include "main_window_test_support.h"

using main_window_test::MainWindowBase;
using settings_test::Look;
using Zorv::UI::ConnectionStatusData;
using Zorv::UI::MessageBoxType;

namespace {

class MainWindowScreenshot : public ::testing::TestWithParam<bool>, public MainWindowBase {
protected:
    void TearDown() override { close(); }

    // Whether the named text shows whole.
    bool fits(const char* name) const {
        QQuickItem* item = find(name);
        return item && item->property("implicitWidth").toReal() <= item->width() + 0.5;
    }
};

TEST_P(MainWindowScreenshot, DisconnectedConnectedPushAndBox) {
    const bool light = GetParam();
    QList<QImage> tiles;
    for (int language : {0, 1}) {
        SCOPED_TRACE(language);
        open({light, language});
        ui->set_profiles({"Главный офис", "Склад"});
        ui->set_profile_index(0);
        const ConnectionStatusData disconnected{"Отключено", "Disconnected", QColor("#95919D"),
                                                QColor("#95919D")};
        const ConnectionStatusData connected{"Подключено", "Connected", QColor("#30C070"),
                                             QColor("#208050")};
        ui->set_status_info(disconnected);
        settle();
        const QColor background(light ? "#F9F6FF" : "#27252D");
        EXPECT_EQ(pixel({30, 300}), background);
        EXPECT_TRUE(fits("chooser_caption"));
        EXPECT_TRUE(fits("feedback_link"));
        tiles.append(window()->grabWindow());

        ui->set_status(4);
        ui->set_status_info(connected);
        ui->set_connection_time(1000, 3'723'000);
        settle();
        EXPECT_EQ(find("connection_time")->property("text").toString(), "01:02:02");
        EXPECT_TRUE(fits("connection_time"));
        EXPECT_LE(find("status_line")->width(), 148);
        tiles.append(window()->grabWindow());

        ui->show_push("42", 30);
        settle();
        EXPECT_NE(pixel({30, 300}), background);
        tiles.append(window()->grabWindow());
        ui->close_push();

        ui->show_message_box(text("Не удалось подключиться к шлюзу.", "Could not reach the gateway."),
                             text("Закрыть", "Close"), true, MessageBoxType::detailed, "01-0042-0",
                             text("Ошибка подключения", "Connection error"));
        settle();
        tiles.append(window()->grabWindow());
        close();
    }
    ASSERT_TRUE(ui_test::save_sheet(tiles, light ? QColor("#FFFFFF") : QColor("#000000"),
                                    light ? "m1-light" : "m1-dark",
                                    tiles.first().devicePixelRatio()));
}

INSTANTIATE_TEST_SUITE_P(Looks, MainWindowScreenshot, testing::Bool(),
                         [](const testing::TestParamInfo<bool>& info) {
                             return std::string(info.param ? "Light" : "Dark");
                         });

}  // namespace
