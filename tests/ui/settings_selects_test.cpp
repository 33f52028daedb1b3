// The four selects of the settings window (certificate, server address, tunnel group, language)
// in the real window, in both appearances and languages: what the closed boxes show, when they
// are usable and offer an add row, where their popups open in the laid-out form, the keyboard
// from the title bar to a chosen row, and what assistive technologies see.
#include <algorithm>
#include <vector>

#include <gtest/gtest.h>

#include <QAccessible>
#include <QGuiApplication>
#include <QHash>

#include "select_fixture.h"
#include "settings_test_support.h"
#include "views/app_globals.h"

namespace {

using select_test::names;

using Kind = select_test::SettingsSelect;
using select_test::kAddress;
using select_test::kCertificate;
using select_test::kLanguage;
using select_test::kTunnelGroup;
constexpr auto& kNames = select_test::kSettingsSelectNames;

class SettingsSelectFields : public settings_test::SettingsWindow,
                             protected select_test::ChooserParts,
                             protected select_test::SettingsSelectCalls {
protected:
    void SetUp() override {
        SettingsWindow::SetUp();
        Zorv::UI::Runtime::instance().globals().input_validator().on_matches(
            &select_test::whole_match);
        listen(*ui);
    }
    void TearDown() override {
        for (const char* name : kNames) {
            open_choosers_ << select(name);
        }
        close_opened();
        Zorv::UI::Runtime::instance().globals().input_validator().on_matches(nullptr);
        SettingsWindow::TearDown();
    }

    QQuickItem* select(const char* name) const { return find(QString::fromLatin1(name)); }
    QQuickItem* select(Kind kind) const { return select(kNames[kind]); }
    QQuickItem* box_part(Kind kind, const char* name) const {
        return select(kind)->findChild<QQuickItem*>(QString::fromLatin1(name));
    }
    // Three profiles, addresses and groups; nothing chosen.
    void fill(int n = 3) {
        ui->set_profiles(names("profile", n));
        ui->set_server_addresses(names("10.0.0.", n));
        ui->set_tunnel_groups(names("GROUP", n));
        settle();
    }
    QQuickWindow* open(Kind kind) { return open_by_click(select(kind)); }
    void close(Kind kind) { close_popup_of(select(kind)); }
    // A key to whichever window has the keyboard.
    void key(Qt::Key k, Qt::KeyboardModifiers modifiers = Qt::NoModifier) {
        QWindow* target = QGuiApplication::focusWindow();
        ASSERT_TRUE(target);
        QTest::keyClick(target, k, modifiers);
        settle();
    }
    // The control that has the keyboard: a select, a title-bar button, or the item itself.
    QString focus_owner() const {
        for (QQuickItem* i = window()->activeFocusItem(); i; i = i->parentItem()) {
            const QString name = i->objectName();
            if (name.endsWith("_select") || name == "minimize_button" || name == "close_button") {
                return name;
            }
        }
        return window()->activeFocusItem() ? window()->activeFocusItem()->objectName()
                                           : QStringLiteral("none");
    }
    static QColor colour(const char* name) {
        return ui_test::theme().property(name).value<QColor>();
    }
    QColor border(Kind kind) const {
        return box_part(kind, "select_box")
            ->property("border")
            .value<QObject*>()
            ->property("color")
            .value<QColor>();
    }

};

using Selected = std::vector<std::pair<Kind, int>>;
using Added = std::vector<std::pair<Kind, QString>>;

// The closed certificate box for the profile index and validity the controller gives it.
TEST_P(SettingsSelectFields, TheCertificateBoxShowsItsValueOrPlaceholder) {
    const QString placeholder = text("Выберите сертификат", "Select a certificate");
    const struct {
        const char* name;
        QStringList profiles;
        int index;
        QList<bool> valid;
        QString shown;
        bool row_valid;
    } cases[] = {
        {"nothing chosen", names("profile", 3), -1, {}, placeholder, true},
        {"an index past the rows", names("profile", 3), 3, {}, "", true},
        {"an index below -1", names("profile", 3), -2, {}, "", true},
        {"validity shorter than the rows", names("profile", 3), 2, {true, false}, "profile 2", true},
        {"the current row invalid", names("profile", 3), 1, {true, false}, "profile 1", false},
        {"markup shown as typed", {"<b>x</b>"}, 0, {}, "<b>x</b>", true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui->set_profiles(c.profiles);
        ui->set_profiles_valid(c.valid);
        ui->set_profile_index(c.index);
        settle();
        QQuickItem* value = box_part(kCertificate, "select_value");
        EXPECT_EQ(value->property("text").toString(), c.shown);
        EXPECT_EQ(value->property("textFormat").toInt(), Qt::PlainText);
        EXPECT_EQ(value->property("color").value<QColor>(),
                  colour(c.row_valid ? "text_primary" : "text_error"));
        EXPECT_EQ(border(kCertificate), colour(c.row_valid ? "border" : "border_error"));
        ASSERT_TRUE(open(kCertificate));
        // Open: the focus colour, unless the row is invalid.
        EXPECT_EQ(border(kCertificate), colour(c.row_valid ? "focus" : "border_error"));
        EXPECT_EQ(value->property("color").value<QColor>(),
                  colour(c.row_valid ? "text_primary" : "text_error"));
        close(kCertificate);
    }
}

TEST_P(SettingsSelectFields, TheOtherBoxesPlaceholdersAndTheLanguageRows) {
    const struct {
        Kind kind;
        QString shown;
        qreal width;
    } cases[] = {
        {kCertificate, text("Выберите сертификат", "Select a certificate"), 212},
        {kAddress, text("Выберите адрес", "Select an address"), 260},
        {kTunnelGroup, text("Выберите туннельную группу", "Select a tunnel group"), 260},
        {kLanguage, QStringLiteral("Русский"), 260},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(kNames[c.kind]);
        QQuickItem* value = box_part(c.kind, "select_value");
        EXPECT_EQ(value->property("text").toString(), c.shown);
        // The box fills its field cell; the text leaves room for the chevron.
        EXPECT_DOUBLE_EQ(select(c.kind)->width(), c.width);
        EXPECT_DOUBLE_EQ(select(c.kind)->height(), 40);
        EXPECT_DOUBLE_EQ(value->width(), c.width - 52);
        EXPECT_LE(value->implicitWidth(), value->width());
    }
    EXPECT_EQ(select(kLanguage)->property("placeholder").toString(), QString());
    EXPECT_EQ(select(kLanguage)->property("empty_text").toString(), QString());
    ui->set_language_index(1);
    settle();
    EXPECT_EQ(box_text(select(kLanguage)), "English");
    // The box beside the refresh button: 260 less the button and the gap.
    const QRectF cert = select(kCertificate)->mapRectToScene(QRectF(0, 0, 212, 40));
    const QRectF refresh = find("refresh_certificates_button")->mapRectToScene(QRectF(0, 0, 40, 40));
    EXPECT_DOUBLE_EQ(refresh.left() - cert.right(), 8);
    EXPECT_DOUBLE_EQ(refresh.top(), cert.top());
}

// Which boxes are usable, dimmed and offer an add row for the window's members, and that a click
// opens exactly the usable ones.
TEST_P(SettingsSelectFields, UsableDimmedAndAddRowsFollowTheWindow) {
    fill();
    const struct {
        const char* name;
        bool enabled, active, editable;
        int app_mode, profile_index;
        bool usable[4];
        bool add_row[3];
    } cases[] = {
        {"usable", true, false, true, 0, 0, {true, true, true, true}, {true, true, true}},
        {"no profile chosen", true, false, true, 0, -1, {true, true, true, true},
         {false, true, true}},
        {"the two-factor variant", true, false, true, 1, 0, {true, true, true, true},
         {false, true, true}},
        {"profile not usable", true, false, false, 0, 0, {true, false, false, true},
         {true, false, false}},
        {"connected", true, true, true, 0, 0, {false, false, false, true}, {true, true, true}},
        {"a job runs", false, false, true, 0, 0, {false, false, false, false}, {true, true, true}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui->set_enabled(c.enabled);
        ui->set_connection_active(c.active);
        ui->set_connection_editable(c.editable);
        ui->set_app_mode(static_cast<Zorv::UI::AppMode::Value>(c.app_mode));
        ui->set_profile_index(c.profile_index);
        settle();
        for (Kind kind : {kCertificate, kAddress, kTunnelGroup, kLanguage}) {
            SCOPED_TRACE(kNames[kind]);
            QQuickItem* s = select(kind);
            EXPECT_EQ(s->isEnabled(), c.usable[kind]);
            EXPECT_DOUBLE_EQ(s->opacity(), c.usable[kind] ? 1 : 0.5);
            EXPECT_EQ(box_part(kind, "select_area")->property("cursorShape").toInt(),
                      c.usable[kind] ? Qt::PointingHandCursor : Qt::ArrowCursor);
            EXPECT_EQ(s->property("add_row_shown").toBool(),
                      kind != kLanguage && c.add_row[kind]);
            QQuickWindow* p = open(kind);
            EXPECT_EQ(p != nullptr, c.usable[kind]);
            if (p) {
                EXPECT_EQ(popup_part(s, "select_add_row") != nullptr,
                          kind != kLanguage && c.add_row[kind]);
                close(kind);
            }
        }
    }
    EXPECT_TRUE(selected.empty());
}

// An open popup closes as soon as its select stops being usable, and only then.
TEST_P(SettingsSelectFields, OpenPopupsCloseWhenTheirSelectTurnsUnusable) {
    fill();
    const struct {
        const char* name;
        Kind kind;
        void (Zorv::UI::WndSettingsLayout::*set)(bool);
        bool value;
        bool closes;
    } cases[] = {
        {"certificate, connected", kCertificate,
         &Zorv::UI::WndSettingsLayout::set_connection_active, true, true},
        {"certificate, profile not usable", kCertificate,
         &Zorv::UI::WndSettingsLayout::set_connection_editable, false, false},
        {"address, profile not usable", kAddress,
         &Zorv::UI::WndSettingsLayout::set_connection_editable, false, true},
        {"tunnel group, connected", kTunnelGroup,
         &Zorv::UI::WndSettingsLayout::set_connection_active, true, true},
        {"language, connected", kLanguage, &Zorv::UI::WndSettingsLayout::set_connection_active,
         true, false},
        {"language, a job runs", kLanguage, &Zorv::UI::WndSettingsLayout::set_enabled, false,
         true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        ui->set_enabled(true);
        ui->set_connection_active(false);
        ui->set_connection_editable(true);
        settle();
        ASSERT_TRUE(open(c.kind));
        (ui.get()->*c.set)(c.value);
        settle();
        EXPECT_EQ(popup_open(select(c.kind)), !c.closes);
        EXPECT_EQ(popup(select(c.kind)) != nullptr, !c.closes);
        close(c.kind);
    }
}

TEST_P(SettingsSelectFields, PopupKeysAndTheCurrentRowClickedAgain) {
    fill();
    for (Qt::Key first : {Qt::Key_Down, Qt::Key_Up}) {
        SCOPED_TRACE(first);
        selected.clear();
        ui->set_tunnel_group_index(-1);
        ASSERT_TRUE(open(kTunnelGroup));
        key(first);
        EXPECT_EQ(selected, (Selected{{kTunnelGroup, 0}}));
        EXPECT_EQ(ui->get_tunnel_group_index(), 0);
        key(Qt::Key_Up);  // the first row: nothing
        ui->set_tunnel_group_index(2);
        settle();
        key(Qt::Key_Down);  // the last row: nothing
        EXPECT_EQ(selected.size(), 1u);
        EXPECT_EQ(box_text(select(kTunnelGroup)), "GROUP 2");
        // The current row clicked: chosen again, and the popup closes.
        click_in_popup(select(kTunnelGroup), rows(select(kTunnelGroup))[2], QPointF(50, 20));
        EXPECT_EQ(selected, (Selected{{kTunnelGroup, 0}, {kTunnelGroup, 2}}));
        EXPECT_FALSE(popup_open(select(kTunnelGroup)));
    }
}

// The tunnel-group add field with and without the controller's filter installed; what may be
// added, and that a tunnel-group add closes its popup while an address add leaves it open.
TEST_P(SettingsSelectFields, TunnelGroupTextsAndAdds) {
    fill();
    const QString twenty_five = QStringLiteral("abcdefghijklmnopqrstuvwxy");
    const struct {
        const char* name;
        bool handler;
        QString typed, shown;
        bool accepted;
    } cases[] = {
        {"small letters, digits and hyphens", true, "ab-1_c", "AB-1_C", true},
        {"a space, at once", true, "a b", "a b", false},
        {"Cyrillic", true, QStringLiteral("дом"), QStringLiteral("дом"), false},
        {"25 letters, cut by the controller", true, twenty_five, "ABCDEFGHIJKLMNOPQRST", true},
        // Before the controller installs its filter the text is kept, and it is too long.
        {"25 letters, no filter yet", false, twenty_five, twenty_five.toUpper(), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        added.clear();
        if (c.handler) {
            ui->on_limit_tunnel_group(&select_test::limit_tunnel_group);
        } else {
            ui->on_limit_tunnel_group([](QString text) { return text; });
        }
        select(kTunnelGroup)->setProperty("add_value", QString());
        ASSERT_TRUE(open(kTunnelGroup));
        QQuickItem* field = popup_part(select(kTunnelGroup), "select_add_field");
        ASSERT_TRUE(field);
        click_in_popup(select(kTunnelGroup), field, QPointF(40, 20));
        // Entered at once, as pasted.
        QTest::sendKeyEvent(QTest::Click, popup(select(kTunnelGroup)), Qt::Key_unknown, c.typed,
                            Qt::NoModifier);
        settle();
        EXPECT_EQ(field->property("text").toString(), c.shown);
        EXPECT_EQ(select(kTunnelGroup)->property("add_value_valid").toBool(), c.accepted);
        QTest::keyClick(popup(select(kTunnelGroup)), Qt::Key_Return);
        settle();
        if (c.accepted) {
            EXPECT_EQ(added, (Added{{kTunnelGroup, c.shown}}));
            EXPECT_FALSE(popup_open(select(kTunnelGroup)));
            EXPECT_EQ(select(kTunnelGroup)->property("add_value").toString(), QString());
        } else {
            EXPECT_TRUE(added.empty());
            EXPECT_TRUE(popup_open(select(kTunnelGroup)));
            EXPECT_EQ(select(kTunnelGroup)->property("add_value").toString(), c.shown);
            close(kTunnelGroup);
        }
    }

    added.clear();
    ASSERT_TRUE(open(kAddress));
    QQuickItem* field = popup_part(select(kAddress), "select_add_field");
    click_in_popup(select(kAddress), field, QPointF(40, 20));
    ui_test::type(popup(select(kAddress)), "192.0.2.7");
    QTest::keyClick(popup(select(kAddress)), Qt::Key_Return);
    settle();
    EXPECT_EQ(added, (Added{{kAddress, QStringLiteral("192.0.2.7")}}));
    EXPECT_TRUE(popup_open(select(kAddress)));
}

// Each popup's side, height and list height follow from the box's measured top in the laid-out
// form, at the full height and on a short screen, scrolled to either end. At most six rows count.
TEST_P(SettingsSelectFields, PopupsPlacedFromTheBoxInTheForm) {
    ui->set_profiles(names("profile", 3));
    ui->set_profile_index(0);
    ui->set_server_addresses(names("10.0.0.", 10));
    ui->set_tunnel_groups(names("GROUP", 5));
    int upward = 0;
    int downward = 0;
    for (qreal height : {618.0, 400.0}) {
        ui->set_available_height(height == 618 ? 0 : height);
        window()->resize(680, static_cast<int>(height));
        settle();
        ASSERT_DOUBLE_EQ(window()->height(), height);
        for (qreal scroll : {0.0, -1000.0}) {
            QMetaObject::invokeMethod(window(), "set_scroll_y", Q_ARG(double, scroll));
            settle();
            const QRectF viewport = ui_test::scene_rect(find("scroll_area"));
            for (Kind kind : {kCertificate, kAddress, kTunnelGroup, kLanguage}) {
                QQuickItem* s = select(kind);
                const qreal top = s->mapToScene(QPointF(0, 0)).y();
                if (top < viewport.top() || top + 40 > viewport.bottom()) {
                    continue;  // scrolled out of sight: no click reaches it
                }
                SCOPED_TRACE(::testing::Message() << kNames[kind] << " window " << height
                                                  << " scroll " << scroll << " top " << top);
                const int n = kind == kCertificate ? 3 : kind == kAddress ? 10
                              : kind == kTunnelGroup ? 5 : 2;
                const qreal e = kind == kLanguage ? 0 : 40;
                const qreal a = kind == kLanguage ? 0 : 76;
                const qreal content = std::max(e, std::min(n, 6) * 40.0) + a;
                const qreal above = std::max(top - 20, 0.0);
                const qreal below = std::max(height - top - 40 - 20, 0.0);
                const bool up = content + 8 > below && above > below;
                const qreal frame = std::min(up ? above : below, content + 8);
                const qreal list = std::min(std::max(frame - 8 - a, 0.0), std::min(n, 6) * 40.0);
                (up ? upward : downward) += 1;

                QQuickWindow* p = open(kind);
                ASSERT_TRUE(p);
                EXPECT_DOUBLE_EQ(s->property("content_height").toDouble(), content);
                EXPECT_EQ(s->property("opens_upward").toBool(), up);
                EXPECT_DOUBLE_EQ(s->property("popup_height").toDouble(), frame);
                EXPECT_DOUBLE_EQ(popup_part(s, "select_popup_frame")->height(), frame);
                EXPECT_DOUBLE_EQ(popup_part(s, "select_list")->height(), list);
                EXPECT_EQ(p->width(), qRound(s->width() + 32));
                const QPoint box = s->mapToGlobal(QPointF(0, 0)).toPoint();
                EXPECT_EQ(p->x() - box.x(), -16);
                EXPECT_EQ(p->y() - box.y(), up ? -qRound(frame + 20) : 28);
                if (frame == content + 8) {
                    // The frame's members fill it: list, separator 12, add row 64.
                    qreal members = 0;
                    for (QQuickItem* child :
                         popup_part(s, "select_popup_column")->childItems()) {
                        members += child->isVisible() ? child->height() : 0;
                    }
                    EXPECT_DOUBLE_EQ(members, frame - 8);
                }
                if (kind == kAddress && frame == content + 8) {
                    EXPECT_DOUBLE_EQ(frame, 324);  // ten addresses: six rows counted
                }
                if (kind == kLanguage) {
                    EXPECT_DOUBLE_EQ(content, 80);
                    if (!up && below >= 88) {
                        EXPECT_DOUBLE_EQ(frame, 88);
                    }
                }
                close(kind);
            }
        }
    }
    EXPECT_GT(upward, 0);
    EXPECT_GT(downward, 0);
}

// The empty address list: one row of text, with or without the add row under it.
TEST_P(SettingsSelectFields, EmptyAddressListHeights) {
    for (bool editable : {false, true}) {
        SCOPED_TRACE(editable);
        ui->set_connection_editable(editable);
        settle();
        EXPECT_DOUBLE_EQ(select(kAddress)->property("content_height").toDouble(),
                         editable ? 116 : 40);
    }
    ASSERT_TRUE(open(kAddress));
    EXPECT_EQ(popup_part(select(kAddress), "select_popup_empty_text")->property("text").toString(),
              text("Нет адресов", "No addresses"));
}

// Opened, closed by a click outside, opened again: the second opening asks to close the first
// popup, which has no effect.
TEST_P(SettingsSelectFields, OpenCloseOutsideOpenAgain) {
    fill();
    ASSERT_TRUE(open(kAddress));
    const int first = select(kAddress)->property("popup_id").toInt();
    QTest::mouseClick(window(), Qt::LeftButton, Qt::NoModifier, centre(find("server_address_label")));
    settle();
    EXPECT_FALSE(popup_open(select(kAddress)));
    ASSERT_TRUE(open(kAddress));
    EXPECT_NE(select(kAddress)->property("popup_id").toInt(), first);
    EXPECT_TRUE(popup_open(select(kAddress)));
    EXPECT_TRUE(selected.empty());
}

// Tab and Backtab through the window: the title-bar buttons, then every usable select; the
// focus ring shows only after keyboard focus and a click clears it.
TEST_P(SettingsSelectFields, TabOrderAndTheRing) {
    fill();
    const QStringList all{"minimize_button", "close_button", "certificate_select",
                          "server_address_select", "tunnel_group_select", "language_select"};
    const QStringList connected{"minimize_button", "close_button", "language_select"};
    for (bool active : {false, true}) {
        SCOPED_TRACE(active);
        ui->set_connection_active(active);
        settle();
        const QStringList& want = active ? connected : all;
        // Round to the first stop, then once through.
        for (int i = 0; i < 10 && focus_owner() != "minimize_button"; ++i) {
            key(Qt::Key_Tab);
        }
        QStringList forward{focus_owner()};
        for (int i = 1; i < want.size(); ++i) {
            key(Qt::Key_Tab);
            forward << focus_owner();
        }
        EXPECT_EQ(forward.join(' ').toStdString(), want.join(' ').toStdString());
        QStringList backward;
        for (int i = 1; i < want.size(); ++i) {
            key(Qt::Key_Backtab, Qt::ShiftModifier);
            backward.prepend(focus_owner());
        }
        backward << want.last();
        EXPECT_EQ(backward.join(' ').toStdString(), want.join(' ').toStdString());
    }
    ui->set_connection_active(false);
    settle();
    QQuickItem* s = select(kAddress);
    EXPECT_FALSE(s->property("focus_ring_visible").toBool());
    // A click gives the box the keyboard without the ring.
    ASSERT_TRUE(open(kAddress));
    close(kAddress);
    window()->requestActivate();
    ASSERT_TRUE(ui_test::wait_until([&] { return window()->isActive(); }));
    s->findChild<QQuickItem*>("select_key_area")->forceActiveFocus();
    settle();
    EXPECT_FALSE(s->property("focus_ring_visible").toBool());
    key(Qt::Key_Tab);
    key(Qt::Key_Backtab, Qt::ShiftModifier);
    EXPECT_EQ(focus_owner(), "server_address_select");
    EXPECT_TRUE(s->property("focus_ring_visible").toBool());
    EXPECT_FALSE(box_part(kAddress, "select_focus_ring_clip")->clip());
    click_box(s);
    EXPECT_FALSE(s->property("focus_by_keyboard").toBool());
    EXPECT_FALSE(s->property("focus_ring_visible").toBool());
}

// Keys on a closed box: Return or Space opens only a list with rows, a click opens also an empty
// one; Escape passes on to the window, which closes.
TEST_P(SettingsSelectFields, KeysOnAClosedBox) {
    QQuickItem* s = select(kAddress);
    s->findChild<QQuickItem*>("select_key_area")->forceActiveFocus(Qt::TabFocusReason);
    settle();
    ASSERT_EQ(focus_owner(), "server_address_select");
    for (Qt::Key k : {Qt::Key_Return, Qt::Key_Space, Qt::Key_Down}) {
        key(k);
        EXPECT_FALSE(popup(s)) << k;
    }
    ASSERT_TRUE(open(kAddress));
    EXPECT_TRUE(popup_part(s, "select_popup_empty_text")->isVisible());
    key(Qt::Key_Escape);  // inside the popup: closes it, the box has the keyboard again
    EXPECT_FALSE(popup(s));
    EXPECT_TRUE(ui_test::wait_until([&] { return focus_owner() == "server_address_select"; }));
    EXPECT_TRUE(window()->isVisible());
    // On the closed box Escape reaches the window's keys.
    key(Qt::Key_Escape);
    EXPECT_FALSE(window()->isVisible());
}

// From the title bar to a chosen language by keys alone.
TEST_P(SettingsSelectFields, AKeyboardOnlyRoadToTheLanguage) {
    fill();
    find("window_keys")->forceActiveFocus();
    for (int i = 0; i < 6; ++i) {
        key(Qt::Key_Tab);
    }
    ASSERT_EQ(focus_owner(), "language_select");
    EXPECT_TRUE(select(kLanguage)->property("focus_ring_visible").toBool());
    key(Qt::Key_Return);
    ASSERT_TRUE(popup(select(kLanguage)));
    ASSERT_TRUE(ui_test::wait_until([&] { return popup(select(kLanguage))->isActive(); }));
    key(Qt::Key_Down);
    key(Qt::Key_Return);
    EXPECT_FALSE(popup(select(kLanguage)));
    EXPECT_EQ(selected, (Selected{{kLanguage, 1}}));
    EXPECT_EQ(ui->get_language_index(), 1);
    EXPECT_TRUE(ui_test::wait_until([&] { return focus_owner() == "language_select"; }));
    // Up on the closed box moves too.
    key(Qt::Key_Up);
    EXPECT_EQ(selected, (Selected{{kLanguage, 1}, {kLanguage, 0}}));
}

TEST_P(SettingsSelectFields, TextsFollowALanguageSwitch) {
    const int other = 1 - GetParam().language;
    settings_test::apply_look({GetParam().light, other});
    settle();
    const char* english[] = {"Select a certificate", "Select an address",
                             "Select a tunnel group"};
    const char* russian[] = {"Выберите сертификат", "Выберите адрес",
                             "Выберите туннельную группу"};
    for (Kind kind : {kCertificate, kAddress, kTunnelGroup}) {
        EXPECT_EQ(box_text(select(kind)),
                  QString::fromUtf8(other ? english[kind] : russian[kind]));
    }
    EXPECT_EQ(box_text(select(kLanguage)), QStringLiteral("Русский"));
    settings_test::apply_look(GetParam());
    settle();
    EXPECT_EQ(box_text(select(kCertificate)), text(russian[0], english[0]));
}

// What assistive technologies see of the four selects: each value text a text element named by
// what it shows and each chevron an image without a name; no combobox anywhere, and the boxes'
// key areas stay out of the tree.
TEST_P(SettingsSelectFields, AccessibleValueTextsAndNoCombobox) {
    fill();
    ui->set_server_address_index(1);
    settle();
    QAccessibleInterface* root = QAccessible::queryAccessibleInterface(window());
    ASSERT_TRUE(root);
    QStringList texts;
    int comboboxes = 0;
    QHash<QObject*, QAccessibleInterface*> in_tree;
    std::vector<QAccessibleInterface*> pending{root};
    while (!pending.empty()) {
        QAccessibleInterface* node = pending.back();
        pending.pop_back();
        in_tree.insert(node->object(), node);
        comboboxes += node->role() == QAccessible::ComboBox;
        if (node->role() == QAccessible::StaticText) {
            texts << node->text(QAccessible::Name);
        }
        for (int i = 0; i < node->childCount(); ++i) {
            if (QAccessibleInterface* child = node->child(i)) {
                pending.push_back(child);
            }
        }
    }
    EXPECT_EQ(comboboxes, 0);
    for (const QString& shown : {text("Выберите сертификат", "Select a certificate"),
                                 QStringLiteral("10.0.0. 1"),
                                 text("Выберите туннельную группу", "Select a tunnel group"),
                                 QStringLiteral("Русский")}) {
        EXPECT_TRUE(texts.contains(shown)) << shown.toStdString();
    }
    for (Kind kind : {kCertificate, kAddress, kTunnelGroup, kLanguage}) {
        QAccessibleInterface* box =
            QAccessible::queryAccessibleInterface(box_part(kind, "select_box"));
        EXPECT_TRUE(!box || box->role() != QAccessible::ComboBox) << kNames[kind];
        QAccessibleInterface* chevron = in_tree.value(box_part(kind, "select_chevron"));
        ASSERT_TRUE(chevron) << kNames[kind];
        EXPECT_EQ(chevron->role(), QAccessible::Graphic) << kNames[kind];
        EXPECT_EQ(chevron->text(QAccessible::Name), QString()) << kNames[kind];
        EXPECT_FALSE(in_tree.contains(box_part(kind, "select_key_area"))) << kNames[kind];
    }
}

INSTANTIATE_TEST_SUITE_P(Looks, SettingsSelectFields, ::testing::ValuesIn(settings_test::all_looks),
                         settings_test::look_name);

}  // namespace
