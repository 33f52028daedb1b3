// Renders the text link, the status line, the connection timer and the tray menu rows in their
// states to screenshots/u3-light.png and u3-dark.png for review: the link idle, hovered and
// disabled; the status texts of statuses 0, 1, 2 and 4 in Russian and English; the timer at
// 00:00:00 and 100:00:00; both menu rows idle and hovered. Checks sizes, the dot colours and that
// the fixed texts fit; never the whole image.
#include <gtest/gtest.h>

#include <QDir>
#include <QPainter>
#include <QQuickItem>

#include "common/zorv_lng.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/app_globals.h"
#include "views/connection_status_data.h"
#include "views/theme.h"

using ui_test::scene_rect;
using Zorv::UI::ConnectionStatusData;

using ui_test::theme;

namespace {

// The object names are the handles the fixture and tests use to find each element, so renaming one
// here means renaming it in kRecords and the lookups too. The first ConnectionTime is never given
// a time and shows its initial text. The visible strings are Russian source texts looked up
// through the translator under the context named beside them.
const char* const kStatusGallery = R"(
Rectangle {
    color: Theme.window_background
    anchors.fill: parent

    Column {
        x: 12
        y: 12
        spacing: 6

        Row {
            spacing: 12
            TextLink {
                objectName: "link_idle"
                width: 100; height: 16
                font.pixelSize: 12; font.letterSpacing: -0.24
                verticalAlignment: Text.AlignVCenter
                text: qsTranslate("WndMainLayout", "Обратная связь")
            }
            TextLink {
                objectName: "link_hovered"
                width: 100; height: 16
                font.pixelSize: 12; font.letterSpacing: -0.24
                verticalAlignment: Text.AlignVCenter
                text: qsTranslate("WndMainLayout", "Обратная связь")
            }
            TextLink {
                objectName: "link_disabled"
                width: 100; height: 16
                enabled: false
                color: Theme.text_muted
                font.pixelSize: 12; font.letterSpacing: -0.24
                verticalAlignment: Text.AlignVCenter
                text: qsTranslate("WndMainLayout", "Обратная связь")
            }
        }
        ConnectStatus { objectName: "status_0"; height: 20; status: 0 }
        ConnectStatus { objectName: "status_1"; height: 20; status: 1 }
        ConnectStatus { objectName: "status_2"; height: 20; status: 2 }
        ConnectStatus { objectName: "status_4"; height: 16; status: 4 }
        ConnectionTime {
            objectName: "time_zero"
            width: 56; height: 24
            horizontalAlignment: Text.AlignHCenter
        }
        ConnectionTime { objectName: "time_hundred"; width: 80; height: 20 }
        TrayMenuItem {
            objectName: "row_open"
            width: 244
            text: qsTranslate("WndTrayLayout", "Открыть")
        }
        TrayMenuItem {
            objectName: "row_exit"
            width: 244
            text: qsTranslate("WndTrayLayout", "Выход")
        }
    }
}
)";

// Ties a ConnectStatus element, by its object name, to the data it is given, so the same table
// both feeds the gallery and supplies the expected dot colours.
struct Record {
    const char* name;
    ConnectionStatusData data;
};

// Statuses 1 and 4 get identical data, so any difference between those two lines comes from the
// status number alone. Each name must exist in the gallery, because the result of the lookup is
// dereferenced unchecked.
const Record kRecords[] = {
    {"status_0",
     {QStringLiteral("Отключено"), QStringLiteral("Disconnected"), QColor("#686473"),
      QColor("#95919D")}},
    {"status_1",
     {QStringLiteral("Подключено"), QStringLiteral("Connected"), QColor("#3CC062"),
      QColor("#1E9E45")}},
    {"status_2",
     {QStringLiteral("Подключение"), QStringLiteral("Connecting"), QColor("#F2A93B"),
      QColor("#D98E1F")}},
    {"status_4",
     {QStringLiteral("Подключено"), QStringLiteral("Connected"), QColor("#3CC062"),
      QColor("#1E9E45")}},
};

class StatusScreenshot : public ::testing::Test {
protected:
    // The language and translator are in place before the gallery is mounted, so its texts are
    // translated from their first evaluation. If the mount fails, the fatal assertion skips the
    // test body, but TearDown still runs.
    void SetUp() override {
        SetLanguageID(0);
        QCoreApplication::installTranslator(&translator);
        gallery = ui_test::mount(QString::fromUtf8(kStatusGallery), QSize(360, 300));
        ASSERT_TRUE(gallery.root);
        for (const Record& record : kRecords) {
            gallery.find(record.name)->setProperty("status_info", QVariant::fromValue(record.data));
        }
        // The two arguments are 360,000,000 milliseconds apart, which is 100 hours, hence
        // 100:00:00. The call's own result is dropped; a failed call would show up in the text
        // check of the second test.
        QMetaObject::invokeMethod(gallery.find("time_hundred"), "set_connection_time",
                                  Q_ARG(double, 0), Q_ARG(double, 360'000'000));
    }
    // The theme and language outlive this fixture, so they go back to dark and language 0 for
    // whichever test runs next. The translator is removed last, after the retranslation and before
    // the member is destroyed.
    void TearDown() override {
        theme().set_light(false);
        theme().set_language_index(0);
        SetLanguageID(0);
        Zorv::UI::RetranslateUI();
        QCoreApplication::removeTranslator(&translator);
    }

    // The id is kept in two places, and both are set before the retranslation so that texts
    // evaluated again by it see the new language.
    void language(int id) {
        SetLanguageID(id);
        theme().set_language_index(id);
        Zorv::UI::RetranslateUI();
    }
    // There is one pointer, so hovering an element takes it off the previous one. That is why each
    // hovered state needs a picture of its own.
    QImage hovering(const char* name, QPointF point) {
        ui_test::hover(gallery, gallery.find(name), point);
        return ui_test::grab(gallery);
    }

    // Declared before the gallery and so destroyed after it.
    TinyTranslator translator;
    ui_test::Mounted gallery;
};

TEST_F(StatusScreenshot, ElementsInTheirStatesInBothAppearancesAndLanguages) {
    for (bool light : {true, false}) {
        SCOPED_TRACE(light ? "light" : "dark");
        theme().set_light(light);
        language(0);
        const QImage russian = hovering("link_hovered", QPointF(10, 8));
        language(1);
        const QImage english = hovering("row_open", QPointF(100, 16));
        const QImage exit_hovered = hovering("row_exit", QPointF(100, 16));

        // Written first, so a failing check still leaves the picture to look at.
        QImage sheet(russian.width() * 3 + 16, russian.height(), QImage::Format_ARGB32);
        // The sheet holds three pictures with two gaps of 8 pixels: at a width of 360 it is 1096
        // wide, with pictures at 0, 368 and 736. The grey shows only in the gaps.
        sheet.fill(Qt::gray);
        QPainter painter(&sheet);
        painter.drawImage(0, 0, russian);
        painter.drawImage(russian.width() + 8, 0, english);
        painter.drawImage(2 * (russian.width() + 8), 0, exit_hovered);
        // Ends painting before the image is saved.
        painter.end();
        const QString directory = qEnvironmentVariable("ZORV_SCREENSHOT_DIR", "screenshots");
        ASSERT_TRUE(QDir().mkpath(directory));
        ASSERT_TRUE(sheet.save(directory + (light ? "/u3-light.png" : "/u3-dark.png")));

        // Pixel positions below come from scene coordinates, so they hit the right spots only
        // while one scene unit is one image pixel.
        EXPECT_EQ(russian.size(), QSize(360, 300));
        // The dots in the record's colour for the appearance, also while disconnecting.
        for (const Record& record : kRecords) {
            QQuickItem* dot =
                gallery.find(record.name)->findChild<QQuickItem*>("connect_status_dot");
            const QPoint centre = scene_rect(dot).center();
            const QColor expected = light ? record.data.color_light : record.data.color;
            // Both pictures are checked because the colour must not depend on the language.
            EXPECT_TRUE(ui_test::near(russian.pixelColor(centre), expected, 8)) << record.name;
            EXPECT_TRUE(ui_test::near(english.pixelColor(centre), expected, 8)) << record.name;
        }
        // The hovered link is underlined, the others are not; the hovered row is highlighted.
        const QRect hovered_line =
            scene_rect(gallery.find("link_hovered")->findChild<QQuickItem*>("text_link_underline"));
        EXPECT_GT(ui_test::count_near(russian, hovered_line, theme().get_text_secondary(), 24),
                  hovered_line.width() / 2);
        const QRect open_row = scene_rect(gallery.find("row_open"));
        // The sample is 4 pixels in from the row's left edge at mid height. The English picture
        // was taken with the pointer on this row, the Russian one with it on the link, so the two
        // give the hovered and the idle colour.
        EXPECT_EQ(english.pixelColor(open_row.left() + 4, open_row.center().y()),
                  theme().get_item_hover());
        EXPECT_EQ(russian.pixelColor(open_row.left() + 4, open_row.center().y()),
                  theme().get_window_background());
    }
}

TEST_F(StatusScreenshot, FixedTextsFitTheirBoxesInBothLanguages) {
    for (int id : {0, 1}) {
        language(id);
        for (const char* name :
             {"link_idle", "row_open", "row_exit", "time_zero", "time_hundred"}) {
            QQuickItem* item = gallery.find(name);
            QQuickItem* text = item->findChild<QQuickItem*>("tray_menu_item_label");
            // A menu row keeps its text in a child label; the link and timers have no such child
            // and are measured themselves.
            text = text ? text : item;
            EXPECT_LE(text->implicitWidth(), text->width()) << name << " language " << id;
            // A box lower than 16 still passes with text up to 16 high.
            EXPECT_LE(text->implicitHeight(), std::max(text->height(), 16.0))
                << name << " language " << id;
        }
        // Status 1 shows its own disconnecting text even though its record says connected.
        EXPECT_EQ(gallery.find("status_1")->property("status_text").toString(),
                  id == 0 ? QStringLiteral("Отключение") : QStringLiteral("Disconnecting"));
        EXPECT_EQ(gallery.find("time_hundred")->property("text").toString(), "100:00:00");
        EXPECT_EQ(gallery.find("time_zero")->property("text").toString(), "00:00:00");
    }
}

}  // namespace
