// Pictures of the settings window's four selects, one sheet per appearance with both languages:
// the placeholders; values with an invalid certificate and the keyboard ring; the address and
// tunnel-group boxes dimmed; an open address box with its popup. Checks the boxes' sizes, their
// border colours and that the shown texts fit.
#include <gtest/gtest.h>

#include "select_fixture.h"
#include "settings_test_support.h"

namespace {

using select_test::names;

class SettingsSelectsScreenshot : public settings_test::SettingsWindow,
                                  protected select_test::ChooserParts {
protected:
    void TearDown() override {
        close_opened();
        SettingsWindow::TearDown();
    }

    static QColor theme(const char* name) { return ui_test::theme().property(name).value<QColor>(); }
    QQuickItem* select(const char* name) const { return find(QString::fromLatin1(name)); }
    // The connection and appearance cards, in device pixels.
    QImage cards(const QImage& shot) const {
        const QRect connection = ui_test::scene_rect(find("connection_card"), scale());
        const QRect appearance = ui_test::scene_rect(find("appearance_card"), scale());
        return shot.copy(connection.united(appearance));
    }
    // The pixels of `name`'s left border line (its middle third) near `colour`.
    int left_border_near(const QImage& shot, const char* name, const QColor& colour) const {
        const QRect box = ui_test::scene_rect(select(name), scale());
        const QRect strip(box.left(), box.top() + box.height() / 3, std::max(1, qRound(scale())),
                          box.height() / 3);
        return ui_test::count_near(shot, strip, colour, 40);
    }
    void expect_boxes(const QImage& shot) const {
        for (const char* name : {"certificate_select", "server_address_select",
                                 "tunnel_group_select", "language_select"}) {
            SCOPED_TRACE(name);
            const QRect box = ui_test::scene_rect(select(name), scale());
            EXPECT_EQ(box.size(),
                      (QSizeF(std::string(name) == "certificate_select" ? 212 : 260, 40) * scale())
                          .toSize());
            EXPECT_TRUE(shot.rect().contains(box));
            QQuickItem* value = select(name)->findChild<QQuickItem*>("select_value");
            EXPECT_LE(value->implicitWidth(), value->width() + 0.5)
                << value->property("text").toString().toStdString();
        }
    }
};

TEST_P(SettingsSelectsScreenshot, TheFourSelectsInBothLanguages) {
    QList<QImage> tiles;
    for (int language : {0, 1}) {
        settings_test::apply_look({GetParam().light, language});
        ui->set_profiles(names("profile", 3));
        ui->set_profiles_valid({});
        ui->set_profile_index(-1);
        ui->set_server_addresses(names("192.0.2.", 3));
        ui->set_server_address_index(-1);
        ui->set_tunnel_groups({"OFFICE", "LAB"});
        ui->set_tunnel_group_index(-1);
        ui->set_connection_editable(true);
        ui->set_language_index(language);
        settle();

        // The placeholders.
        QImage shot = window()->grabWindow();
        expect_boxes(shot);
        EXPECT_GT(left_border_near(shot, "certificate_select", theme("border")), 0);
        tiles << cards(shot);

        // Values, the current certificate invalid, the ring on the address box after Tab.
        ui->set_profiles_valid({true, false, true});
        ui->set_profile_index(1);
        ui->set_server_address_index(0);
        ui->set_tunnel_group_index(1);
        settle();
        QQuickItem* keys = select("server_address_select")->findChild<QQuickItem*>("select_key_area");
        keys->forceActiveFocus(Qt::TabFocusReason);
        settle();
        ASSERT_TRUE(select("server_address_select")->property("focus_ring_visible").toBool());
        shot = window()->grabWindow();
        expect_boxes(shot);
        EXPECT_GT(left_border_near(shot, "certificate_select", theme("border_error")), 0);
        EXPECT_GT(left_border_near(shot, "server_address_select", theme("text_primary")), 0);
        EXPECT_EQ(left_border_near(shot, "tunnel_group_select", theme("text_primary")), 0);
        tiles << cards(shot);
        find("window_keys")->forceActiveFocus();

        // The profile not usable: address and tunnel group dimmed.
        ui->set_connection_editable(false);
        settle();
        shot = window()->grabWindow();
        EXPECT_DOUBLE_EQ(select("server_address_select")->opacity(), 0.5);
        EXPECT_DOUBLE_EQ(select("certificate_select")->opacity(), 1);
        tiles << cards(shot);
        ui->set_connection_editable(true);
        settle();

        // The address box open: its border in the focus colour, the popup beside the window.
        click_box(select("server_address_select"));
        QQuickWindow* p = popup(select("server_address_select"));
        ASSERT_TRUE(p);
        ASSERT_TRUE(ui_test::wait_until([&] { return p->isExposed(); }));
        shot = window()->grabWindow();
        EXPECT_GT(left_border_near(shot, "server_address_select", theme("focus")), 0);
        tiles << cards(shot) << p->grabWindow();
        QMetaObject::invokeMethod(select("server_address_select"), "close_popup");
        settle();
    }
    EXPECT_TRUE(ui_test::save_sheet(tiles, theme("window_background"),
                                    GetParam().light ? "e3-light" : "e3-dark", scale()));
}

INSTANTIATE_TEST_SUITE_P(Appearances, SettingsSelectsScreenshot,
                         ::testing::Values(settings_test::Look{true, 0},
                                           settings_test::Look{false, 0}),
                         settings_test::look_name);

}  // namespace
