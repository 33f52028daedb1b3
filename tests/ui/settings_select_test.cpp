// The settings window's four select popups (certificate, server address, tunnel group, language)
// on a host holding the selects as the settings window does: what each popup holds for every
// combination of the window's members, its size and side, the keys inside it, its rows and its
// add row with the tunnel-group filter and validator.
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include "common/zorv_lng.h"
#include "select_fixture.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/app_globals.h"
#include "views/select_geometry.h"
#include "views/settings_select_host_window.h"
#include "views/theme.h"
#include "views/tooltip_state.h"
#include "views/ui_runtime.h"

using select_test::key_taken;
using select_test::limit_tunnel_group;
using select_test::names;
using select_test::type_text;
using select_test::whole_match;
using ui_test::theme;

namespace {

using Kind = select_test::SettingsSelect;
using select_test::kAddress;
using select_test::kCertificate;
using select_test::kLanguage;
using select_test::kTunnelGroup;
// Indexed by `Kind`, so the order of the names has to follow the order of the enumerators.
constexpr auto& kNames = select_test::kSettingsSelectNames;

// The fixture creates one host per test. `selected`, `removed` and `added`, which the tests
// compare, are not declared here but come from the base classes. `listen` connects the host to
// them, so it has to run before a test acts on a select.
class SettingsSelects : public select_test::ChooserTest,
                        protected select_test::SettingsSelectCalls {
protected:
    void SetUp() override {
        theme().set_light(true);
        // Process-wide state, like the theme: `TearDown` puts both back so that nothing leaks into
        // the next test.
        Zorv::UI::Runtime::instance().globals().input_validator().on_matches(&whole_match);
        host = SettingsSelectHostWindow::create();
        listen(*host);
        show(*host);
    }
    void TearDown() override {
        // The four selects are handed to the base class while the host still lives, because the
        // lookup goes through its window. The host is released after the base `TearDown`, which
        // may still use these items.
        for (const char* name : kNames) {
            open_choosers_ << select(name);
        }
        ChooserTest::TearDown();
        host.reset();
        Zorv::UI::Runtime::instance().globals().input_validator().on_matches(nullptr);
        theme().set_light(true);
    }

    QQuickItem* select(const char* name) const { return ui_test::item(host->window(), name); }
    QQuickItem* select(Kind kind) const { return select(kNames[kind]); }
    // The language select has two fixed rows, so `kLanguage` changes nothing here and just
    // settles. Settling lets the select take up the new list before a test opens it or reads its
    // rows.
    void set_list(Kind kind, const QStringList& list) {
        if (kind == kCertificate) {
            host->set_profiles(list);
        } else if (kind == kAddress) {
            host->set_server_addresses(list);
        } else if (kind == kTunnelGroup) {
            host->set_tunnel_groups(list);
        }
        ui_test::SteppedClock::settle();
    }
    // Opens the popup of `kind` with a click on its box; the popup, or null.
    QQuickWindow* open(Kind kind) { return open_by_click(select(kind)); }
    void close(Kind kind) { close_popup_of(select(kind)); }
    // A press on the add field of the open popup, which takes the keyboard.
    QQuickItem* focus_add_field(Kind kind) {
        // The field exists in an open popup alone. The helper returns a value, so it cannot use a
        // fatal assertion: it records the failure and returns null, and callers check the result
        // with their own ASSERT.
        QQuickItem* field = popup_part(select(kind), "select_add_field");
        EXPECT_TRUE(field);
        if (!field) {
            return nullptr;
        }
        click_in_popup(select(kind), field, QPointF(40, 20));
        QQuickItem* input = field->findChild<QQuickItem*>("line_edit_input");
        // Keys sent before the input has the focus would go elsewhere, so the helper waits for it
        // before a test types.
        EXPECT_TRUE(ui_test::wait_until([&] { return input->hasActiveFocus(); }));
        return field;
    }
    // Read from the select and not from the field, so it works with the popup closed as well.
    QString add_value(Kind kind) const { return select(kind)->property("add_value").toString(); }

    std::shared_ptr<SettingsSelectHostWindow> host;
};

using Selected = std::vector<std::pair<Kind, int>>;
using Added = std::vector<std::pair<Kind, QString>>;

// Every instance with every combination of the members it reads: the select's state, and the
// popup it opens (or that it opens none while disabled).
TEST_F(SettingsSelects, InstanceTable) {
    // Leaves room for the tallest popup of the table, 240 + 76 + 8 = 324, so each one is expected
    // to open downward at full height.
    host->set_window_height(700);
    const struct {
        Kind kind;
        qreal width;
        const char* empty_text;
        const char16_t* glyph;
    } instances[] = {
        {kCertificate, 212, "Нет доступных сертификатов", u"\ue810"},
        {kAddress, 260, "Нет адресов", u"\ue814"},
        {kTunnelGroup, 260, "Нет туннельных групп", u"\ue814"},
        {kLanguage, 260, "", u"\ue814"},
    };
    for (const auto& inst : instances) {
        // No rows, fewer than the six that are shown at once, one more than six, and well beyond.
        // The language list cannot be set and has two rows.
        const std::vector<int> counts =
            inst.kind == kLanguage ? std::vector<int>{2} : std::vector<int>{0, 3, 7, 10};
        // The index matters to the certificate select alone, where it decides about the add row.
        // The others run with -1.
        const std::vector<int> indexes =
            inst.kind == kCertificate ? std::vector<int>{-1, 0} : std::vector<int>{-1};
        for (int n : counts) {
            set_list(inst.kind, names("entry", n));
            for (int index : indexes) {
                // Bit 1 is editable, bit 2 connected, bit 4 enabled. For example, 5 is editable,
                // not connected and enabled, the single combination in which the address and
                // tunnel-group selects can be used.
                for (int flags = 0; flags < 8; ++flags) {
                    const bool editable = flags & 1;
                    const bool active = flags & 2;
                    const bool enabled = flags & 4;
                    SCOPED_TRACE(::testing::Message()
                                 << kNames[inst.kind] << " n " << n << " index " << index
                                 << " editable " << editable << " active " << active
                                 << " enabled " << enabled);
                    host->set_profile_index(index);
                    host->set_connection_editable(editable);
                    host->set_connection_active(active);
                    host->set_enabled(enabled);
                    ui_test::SteppedClock::settle();
                    QQuickItem* s = select(inst.kind);

                    const bool addresses = inst.kind == kAddress || inst.kind == kTunnelGroup;
                    // The language select follows the window's enabled state alone. A connection
                    // disables the other three, and the address and tunnel-group selects also need
                    // an editable connection.
                    const bool want_enabled = inst.kind == kLanguage ? enabled
                                              : addresses ? enabled && !active && editable
                                                          : enabled && !active;
                    // The certificate's add row depends on the index and not on the list, so with
                    // index 0 and no rows it is still there. None of this depends on the enabled
                    // state: the property is expected to hold on a disabled select too.
                    const bool add_row = inst.kind == kCertificate ? index >= 0
                                         : addresses               ? editable
                                                                   : false;
                    EXPECT_EQ(s->isEnabled(), want_enabled);
                    EXPECT_EQ(s->property("add_row_shown").toBool(), add_row);
                    EXPECT_EQ(s->property("removable").toBool(), addresses && editable);
                    EXPECT_FALSE(s->property("list_items").toBool());
                    EXPECT_FALSE(s->property("login").toBool());
                    EXPECT_EQ(s->property("empty_text").toString(),
                              QString::fromUtf8(inst.empty_text));
                    EXPECT_DOUBLE_EQ(s->width(), inst.width);

                    QQuickWindow* p = open(inst.kind);
                    // A click on a disabled select must open nothing, and there is no popup left
                    // to measure for this combination.
                    if (!want_enabled) {
                        EXPECT_FALSE(p);
                        continue;
                    }
                    ASSERT_TRUE(p);
                    const bool empty_shown = n == 0 && *inst.empty_text;
                    // Seven editable addresses give min(7, 6) * 40 + 76 = 316, so the frame is 324
                    // and the popup window 356. No certificates and no current one give 40, then
                    // 48 and 80.
                    const qreal content =
                        std::max(empty_shown ? 40 : 0, std::min(n, 6) * 40) + (add_row ? 76 : 0);
                    EXPECT_FALSE(s->property("opens_upward").toBool());
                    EXPECT_EQ(p->width(), inst.width + 32);
                    EXPECT_EQ(p->height(), content + 8 + 32);
                    EXPECT_DOUBLE_EQ(popup_part(s, "select_popup_frame")->height(), content + 8);
                    // The empty row is always part of the popup and is merely hidden when there
                    // are entries. The list is different: without entries it does not exist at
                    // all.
                    QQuickItem* empty = popup_part(s, "select_popup_empty_row");
                    EXPECT_EQ(empty->isVisible(), empty_shown);
                    QQuickItem* list = popup_part(s, "select_list");
                    EXPECT_EQ(list != nullptr, n > 0);
                    if (list) {
                        EXPECT_DOUBLE_EQ(list->height(), std::min(n, 6) * 40);
                        // All n rows exist, including those beyond the six in view, so the loop
                        // below covers the scrolled-out ones too.
                        const QList<QQuickItem*> all = rows(s);
                        ASSERT_EQ(all.size(), n);
                        for (QQuickItem* row : all) {
                            // The frame takes 8 of the width, and a seventh row costs 16 more for
                            // the scrollbar. At 260 a row is 252 wide with three entries and 236
                            // with seven; at 212 it is 204 and 188.
                            EXPECT_DOUBLE_EQ(row->width(), inst.width - 8 - (n > 6 ? 16 : 0));
                            EXPECT_EQ(row->findChild<QQuickItem*>("select_item_button")
                                          ->property("active")
                                          .toBool(),
                                      addresses && editable);
                            EXPECT_FALSE(row->findChild<QQuickItem*>("select_item_accessible")
                                             ->property("active")
                                             .toBool());
                        }
                        if (addresses && editable) {
                            EXPECT_EQ(all[0]->property("button_glyph").toString(),
                                      QString(QChar(0xE811)));
                        }
                    }
                    // The separator and the add row come and go together.
                    EXPECT_EQ(popup_part(s, "select_separator") != nullptr, add_row);
                    QQuickItem* glyph = popup_part(s, "select_add_glyph");
                    EXPECT_EQ(glyph != nullptr, add_row);
                    if (glyph) {
                        EXPECT_EQ(glyph->property("text").toString(),
                                  QString::fromUtf16(inst.glyph));
                    }
                    // The next combination clicks the same box and expects that click to open the
                    // popup, so this one must not stay open.
                    close(inst.kind);
                }
            }
        }
    }
}

// The rows of the popup shell's own examples, measured in the window: size and side.
TEST_F(SettingsSelects, HeightsAndSidesInTheWindow) {
    // `top` moves the selects down the window and with them the room on either side of the box.
    // `frame` is the height after fitting into that room, without the 16 around it.
    const struct {
        const char* name;
        Kind kind;
        int n;
        int profile_index;
        qreal window_height, top;
        qreal frame;
        bool upward;
    } cases[] = {
        {"no certificates", kCertificate, 0, -1, 618, 100, 48, false},
        {"three certificates with a current one", kCertificate, 3, 0, 618, 100, 204, false},
        {"language", kLanguage, 2, -1, 618, 100, 88, false},
        // Six rows counted: 240 + 76 + 8.
        {"ten addresses in a tall window", kAddress, 10, -1, 900, 100, 324, false},
        // The address box at 506: 52 below, 486 above.
        {"three addresses near the bottom", kAddress, 3, -1, 618, 450, 204, true},
        // The address box at 289: 269 below and above; 324 wanted.
        {"equal room", kAddress, 7, -1, 618, 233, 269, false},
        // The address box at 406: 152 below, 366 above, 324 wanted.
        {"seven addresses, less room below", kAddress, 7, -1, 618, 350, 324, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Height, position, index and list are all in place and settled before the click, as they
        // decide the popup's size and side.
        host->set_window_height(c.window_height);
        host->set_top(c.top);
        host->set_profile_index(c.profile_index);
        set_list(c.kind, names("entry", c.n));
        ui_test::SteppedClock::settle();
        QQuickItem* s = select(c.kind);
        QQuickWindow* p = open(c.kind);
        ASSERT_TRUE(p);
        EXPECT_DOUBLE_EQ(popup_part(s, "select_popup_frame")->height(), c.frame);
        EXPECT_EQ(p->height(), c.frame + 32);
        EXPECT_EQ(s->property("opens_upward").toBool(), c.upward);
        // The frame 4 below the box, or 4 above it.
        const QPoint box = s->mapToGlobal(QPointF(0, 0)).toPoint();
        // The popup window starts 16 to the left of the box, so its frame lines up with the box's
        // left edge.
        EXPECT_EQ(p->x() - box.x(), -16);
        // Below: 40 for the box plus the gap of 4, less the 16 margin, is 28. Above, with a frame
        // of 204: the window starts 224 higher than the box, the frame 208 higher, and so the
        // frame ends 4 above it.
        EXPECT_EQ(p->y() - box.y(), c.upward ? -(c.frame + 20) : 28);
        close(c.kind);
    }
}

// A window not laid out yet (height 0): the frame is at most 240 high and opens upward as soon as
// the box is more than 20 below the top.
TEST(SettingsSelectGeometry, AWindowOfHeightZero) {
    // Rows and add row count as in the window: 3 * 40 + 76 + 8 = 204. Ten addresses would want 324
    // and are cut to 240. An empty-list text adds nothing while there are rows, so the second case
    // stays at 204.
    const struct {
        const char* name;
        float box_y;
        int n;
        bool empty_text;
        float extra;
        float frame;
        bool upward;
    } cases[] = {
        {"no certificates", 100, 0, true, 0, 48, true},
        {"three certificates, current one", 100, 3, true, 76, 204, true},
        {"ten addresses", 100, 10, true, 76, 240, true},
        {"language at 20", 20, 2, false, 0, 88, false},
        {"language at 21", 21, 2, false, 0, 88, true},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Called directly with a window height of 0, so no window is needed. The height it returns
        // is the frame's, without the margin around it.
        const Zorv::UI::SelectGeometry g =
            Zorv::UI::select_geometry(0, c.box_y, c.n, c.empty_text, c.extra);
        EXPECT_FLOAT_EQ(g.popup_height, c.frame);
        EXPECT_EQ(g.opens_upward, c.upward);
    }
}

// The key area of each of the four popups takes the keyboard when the popup opens.
TEST_F(SettingsSelects, EveryPopupTakesTheKeyboard) {
    // The language select is missing here because its two rows are built in.
    for (Kind kind : {kCertificate, kAddress, kTunnelGroup}) {
        set_list(kind, names("entry", 3));
    }
    for (Kind kind : {kCertificate, kAddress, kTunnelGroup, kLanguage}) {
        SCOPED_TRACE(kNames[kind]);
        QQuickWindow* p = open(kind);
        ASSERT_TRUE(p);
        QQuickItem* keys = popup_part(select(kind), "select_popup_key_area");
        EXPECT_TRUE(keys->isEnabled());
        // The focus may arrive later than the window, so it is waited for before the first key is
        // sent.
        EXPECT_TRUE(ui_test::wait_until([&] { return keys->hasActiveFocus(); }));
        EXPECT_TRUE(key_taken(p, Qt::Key_Down));
        close(kind);
    }
    // Three selects start with no current row, and Down takes them to row 0. The language starts
    // on row 0, so the same key takes it to 1.
    EXPECT_EQ(selected, (Selected{{kCertificate, 0},
                                  {kAddress, 0},
                                  {kTunnelGroup, 0},
                                  {kLanguage, 1}}));
}

TEST_F(SettingsSelects, UpAndDownFromNoRowChooseTheFirstOnceTheEndsTakeTheKeyQuietly) {
    set_list(kTunnelGroup, names("group", 3));
    // Both keys have to land on the first row from -1: Up does not wrap round to the last one.
    for (Qt::Key first : {Qt::Key_Up, Qt::Key_Down}) {
        SCOPED_TRACE(first);
        selected.clear();
        host->set_tunnel_group_index(-1);
        QQuickWindow* p = open(kTunnelGroup);
        ASSERT_TRUE(p);
        EXPECT_TRUE(key_taken(p, first));
        EXPECT_EQ(selected, (Selected{{kTunnelGroup, 0}}));
        EXPECT_EQ(host->get_tunnel_group_index(), 0);
        // Up on the first row.
        EXPECT_TRUE(key_taken(p, Qt::Key_Up));
        // The key counts as taken, yet nothing more is reported: the one entry is still the choice
        // made from no row.
        EXPECT_EQ(selected.size(), 1u);
        // Moving the index from the host's side is not a choice by the user, so the count below
        // must still be 1.
        host->set_tunnel_group_index(2);
        // Down on the last row.
        EXPECT_TRUE(key_taken(p, Qt::Key_Down));
        EXPECT_EQ(selected.size(), 1u);
        EXPECT_TRUE(popup_open(select(kTunnelGroup)));
        close(kTunnelGroup);
    }
}

TEST_F(SettingsSelects, ReturnOrEscapeClosesAndGivesTheBoxTheKeyboard) {
    set_list(kAddress, names("10.0.0.", 3));
    host->set_server_address_index(1);
    // The popup is opened anew for each key, since both of them close it.
    for (Qt::Key key : {Qt::Key_Return, Qt::Key_Escape}) {
        SCOPED_TRACE(key);
        QQuickWindow* p = open(kAddress);
        ASSERT_TRUE(p);
        EXPECT_TRUE(key_taken(p, key));
        EXPECT_FALSE(popup_open(select(kAddress)));
        // Closing also clears the select's `popup` property, so the select does not keep a closed
        // window.
        EXPECT_FALSE(popup(select(kAddress)));
        // This is the key area of the box itself, `select_key_area`, not the popup's
        // `select_popup_key_area` that had the keyboard until now.
        QQuickItem* box_keys = select(kAddress)->findChild<QQuickItem*>("select_key_area");
        EXPECT_TRUE(ui_test::wait_until([&] { return box_keys->hasActiveFocus(); }));
        EXPECT_EQ(host->get_server_address_index(), 1);
        // `names` puts a blank and a number counted from 0 after the prefix, so index 1 shows
        // "10.0.0. 1".
        EXPECT_EQ(box_text(select(kAddress)), "10.0.0. 1");
    }
    EXPECT_TRUE(selected.empty());
}

// Keys with Control held move without asking for the focus ring; Shift does not count (the
// chooser design's `key_shows_focus`, shared by every select).
TEST_F(SettingsSelects, ArrowsMoveTheFocusFlagFollowsTheModifiers) {
    // Five rows leave room for three steps down from row 0, so none of the cases meets the end of
    // the list.
    set_list(kCertificate, names("profile", 5));
    host->set_profile_index(0);
    QQuickWindow* p = open(kCertificate);
    ASSERT_TRUE(p);
    QQuickItem* s = select(kCertificate);
    // Opening by a click does not ask for the focus ring either.
    EXPECT_FALSE(s->property("focus_by_keyboard").toBool());
    const struct {
        const char* name;
        Qt::KeyboardModifiers modifiers;
        bool flag;
    } cases[] = {
        {"Control+Down", Qt::ControlModifier, false},
        {"Shift+Down", Qt::ShiftModifier, true},
        {"Down", Qt::NoModifier, true},
    };
    int index = 0;
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Cleared before each key, so that the flag seen afterwards comes from this case and not
        // from the one before.
        s->setProperty("focus_by_keyboard", false);
        EXPECT_TRUE(key_taken(p, Qt::Key_Down, c.modifiers));
        // The row moves by one whatever the modifier is; the flag alone differs between the cases.
        EXPECT_EQ(host->get_profile_index(), ++index);
        EXPECT_EQ(s->property("focus_by_keyboard").toBool(), c.flag);
    }
    EXPECT_EQ(selected, (Selected{{kCertificate, 1}, {kCertificate, 2}, {kCertificate, 3}}));
}

TEST_F(SettingsSelects, TabAndSpacePassOn) {
    set_list(kCertificate, names("profile", 3));
    host->set_profile_index(1);
    QQuickWindow* p = open(kCertificate);
    ASSERT_TRUE(p);
    // False means that the popup left the key to others. The checks that follow show that it did
    // not act on the key all the same, neither closing nor choosing.
    EXPECT_FALSE(key_taken(p, Qt::Key_Space, Qt::NoModifier, QStringLiteral(" ")));
    EXPECT_TRUE(popup_open(select(kCertificate)));
    EXPECT_FALSE(key_taken(p, Qt::Key_Tab, Qt::NoModifier, QStringLiteral("\t")));
    EXPECT_TRUE(popup_open(select(kCertificate)));
    EXPECT_TRUE(selected.empty());
    EXPECT_EQ(host->get_profile_index(), 1);
}

TEST_F(SettingsSelects, WhileConnectedOnlyTheLanguagePopupActs) {
    set_list(kCertificate, names("profile", 3));
    set_list(kAddress, names("10.0.0.", 3));
    // A connection disables three of the selects; the language select does not look at it.
    host->set_connection_active(true);
    ui_test::SteppedClock::settle();
    for (Kind kind : {kCertificate, kAddress, kTunnelGroup}) {
        SCOPED_TRACE(kNames[kind]);
        EXPECT_FALSE(open(kind));
        // A row's click or a removal reaching a disabled select does nothing.
        QMetaObject::invokeMethod(select(kind), "click_row", Q_ARG(int, 1));
        // These calls go past the disabled box and reach the select directly. The lists compared
        // at the end of the test show that neither of them was reported.
        QMetaObject::invokeMethod(select(kind), "remove_row", Q_ARG(int, 1), Q_ARG(QString, "x"));
    }
    QQuickWindow* p = open(kLanguage);
    ASSERT_TRUE(p);
    EXPECT_TRUE(key_taken(p, Qt::Key_Down));
    EXPECT_EQ(host->get_language_index(), 1);
    // Read while the popup is still open: an arrow key chooses a row without closing, unlike the
    // click further down.
    QList<QQuickItem*> all = rows(select(kLanguage));
    ASSERT_EQ(all.size(), 2);
    EXPECT_EQ(all[0]->property("text").toString(), QString::fromUtf8("Русский"));
    EXPECT_EQ(all[1]->property("text").toString(), "English");
    click_in_popup(select(kLanguage), all[0], QPointF(50, 20));
    EXPECT_FALSE(popup_open(select(kLanguage)));
    // The key's choice comes first, then the click's. Nothing from the three disabled selects may
    // stand among them.
    EXPECT_EQ(selected, (Selected{{kLanguage, 1}, {kLanguage, 0}}));
    EXPECT_TRUE(removed.empty());
}

TEST_F(SettingsSelects, OpenPopupsCloseWhenTheirSelectTurnsDisabled) {
    set_list(kAddress, names("10.0.0.", 3));
    ASSERT_TRUE(open(kAddress));
    // The address select needs an editable connection, so this turns it off while its popup is
    // open.
    host->set_connection_editable(false);
    ui_test::SteppedClock::settle();
    EXPECT_FALSE(popup_open(select(kAddress)));
    EXPECT_FALSE(popup(select(kAddress)));

    ASSERT_TRUE(open(kLanguage));
    // The same change would close the other popups. The language select stays enabled, so its
    // popup has to survive and closes when the whole window is disabled.
    host->set_connection_active(true);
    ui_test::SteppedClock::settle();
    EXPECT_TRUE(popup_open(select(kLanguage)));
    host->set_enabled(false);
    ui_test::SteppedClock::settle();
    EXPECT_FALSE(popup_open(select(kLanguage)));
}

TEST_F(SettingsSelects, TheCurrentRowClickedChoosesAgainAndCloses) {
    set_list(kCertificate, names("profile", 3));
    host->set_profile_index(2);
    ASSERT_TRUE(open(kCertificate));
    // Row 2 is already current. The click is still reported as a choice, so a listener must expect
    // an index equal to the present one.
    click_in_popup(select(kCertificate), rows(select(kCertificate))[2], QPointF(50, 20));
    EXPECT_FALSE(popup_open(select(kCertificate)));
    EXPECT_EQ(selected, (Selected{{kCertificate, 2}}));
    EXPECT_FALSE(select(kCertificate)->property("focus_by_keyboard").toBool());
}

TEST_F(SettingsSelects, ARemoveButtonReportsItsRowAndThePopupStays) {
    for (Kind kind : {kAddress, kTunnelGroup}) {
        SCOPED_TRACE(kNames[kind]);
        set_list(kind, names("entry", 3));
        ASSERT_TRUE(open(kind));
        QQuickItem* second = rows(select(kind))[1];
        // 24 before the row's right end lies on the remove button; with three entries the row is
        // 252 wide and the click lands at 228.
        click_in_popup(select(kind), second, QPointF(second->width() - 24, 20));
        EXPECT_TRUE(popup_open(select(kind)));
        close(kind);
    }
    // The reported number is the row's index counted from 0, so the second row gives 1.
    EXPECT_EQ(removed, (Selected{{kAddress, 1}, {kTunnelGroup, 1}}));
    // A click on the button must not also count as a click on the row beneath it.
    EXPECT_TRUE(selected.empty());
}

// Profile names, addresses and groups come from outside: shown as they are, markup included.
TEST_F(SettingsSelects, RowsShowTheirTextsLiterally) {
    // One text with a tag and one with an entity. Read as rich text they would appear as a bold A
    // and as B&C.
    set_list(kTunnelGroup, {"<b>A</b>", "B&amp;C"});
    ASSERT_TRUE(open(kTunnelGroup));
    const QList<QQuickItem*> all = rows(select(kTunnelGroup));
    ASSERT_EQ(all.size(), 2);
    for (int i = 0; i < 2; ++i) {
        QQuickItem* label = all[i]->findChild<QQuickItem*>("text_scrolled_label");
        // Both the format and the text are checked: plain text alone would not reveal a text that
        // had been escaped or stripped on its way to the label.
        EXPECT_EQ(label->property("textFormat").toInt(), Qt::PlainText) << i;
        EXPECT_EQ(label->property("text").toString(), i == 0 ? "<b>A</b>" : "B&amp;C");
    }
}

TEST_F(SettingsSelects, AnInvalidCertificateRowIsRed) {
    set_list(kCertificate, names("profile", 3));
    // Two flags for three rows, on purpose: the third row has none and must look like a valid one.
    host->set_profiles_valid({true, false});
    ASSERT_TRUE(open(kCertificate));
    const QList<QQuickItem*> all = rows(select(kCertificate));
    ASSERT_EQ(all.size(), 3);
    const QColor want[] = {theme().get_text_primary(), QColor("#F03333"),
                           theme().get_text_primary()};
    for (int i = 0; i < 3; ++i) {
        QQuickItem* text = all[i]->findChild<QQuickItem*>("select_item_text");
        // The colour is read from the item's property, so the result does not depend on how the
        // letters are smoothed.
        EXPECT_EQ(text->property("text_color").value<QColor>(), want[i]) << i;
    }
}

TEST_F(SettingsSelects, RenamingByReturnKeepsThePopupOpen) {
    set_list(kCertificate, names("profile", 3));
    host->set_profile_index(0);
    ASSERT_TRUE(open(kCertificate));
    QQuickItem* field = focus_add_field(kCertificate);
    ASSERT_TRUE(field);
    type_text(popup(select(kCertificate)), QStringLiteral("Офис <b>2</b>"));
    // Return goes to the add field here and sends the text. On the popup's key area the same key
    // closes the popup.
    QTest::keyClick(popup(select(kCertificate)), Qt::Key_Return);
    ui_test::SteppedClock::settle();
    EXPECT_EQ(added, (Added{{kCertificate, QStringLiteral("Офис <b>2</b>")}}));
    // The field is emptied by sending, so a second Return has no old text to repeat.
    EXPECT_EQ(field->property("text").toString(), QString());
    EXPECT_TRUE(popup_open(select(kCertificate)));
}

TEST_F(SettingsSelects, AnAddressByTheButtonKeepsThePopupOpenAndUnsentTextSurvives) {
    set_list(kAddress, names("10.0.0.", 1));
    ASSERT_TRUE(open(kAddress));
    QQuickItem* field = focus_add_field(kAddress);
    ASSERT_TRUE(field);
    ui_test::type(popup(select(kAddress)), "192.0.2.7");
    // The other way to send: by the button instead of by Return. The popup stays open in this case
    // as well, ready for the next address.
    click_in_popup(select(kAddress), popup_part(select(kAddress), "select_add_button"),
                   QPointF(20, 20));
    EXPECT_EQ(added, (Added{{kAddress, QStringLiteral("192.0.2.7")}}));
    EXPECT_EQ(field->property("text").toString(), QString());
    EXPECT_TRUE(popup_open(select(kAddress)));

    // Typed, not sent, closed by a press outside, opened again: the text is still there.
    ui_test::type(popup(select(kAddress)), "198.51");
    // A point near the window's corner, away from the popup, so the press counts as one outside
    // it.
    QTest::mouseClick(host->window(), Qt::LeftButton, Qt::NoModifier, QPoint(5, 5));
    ui_test::SteppedClock::settle();
    ASSERT_FALSE(popup(select(kAddress)));
    ASSERT_TRUE(open(kAddress));
    // The new popup has to take the text over from the select's `add_value`, which outlives the
    // closed one.
    EXPECT_EQ(popup_part(select(kAddress), "select_add_field")->property("text").toString(),
              "198.51");
    // Still the first address alone: closing with an unsent text does not send it.
    EXPECT_EQ(added.size(), 1u);
}

TEST_F(SettingsSelects, TunnelGroupTextsAreFilteredCheckedAndSentInCapitals) {
    // The filter is supplied through the host and changes the text while it is being entered. The
    // verdict is separate and comes from the validator installed in `SetUp`.
    host->on_limit_tunnel_group(&limit_tunnel_group);
    set_list(kTunnelGroup, names("GROUP", 2));
    // Typed key by key, or entered at once (pasted, or composed by an input method).
    const struct {
        // `shown` is the text after the filter: 25 letters typed leave the first 20 in capitals, A
        // to T. A text that does not fit the pattern is left as typed, so that the user can see
        // and correct it.
        const char* name;
        QString typed;
        bool at_once;
        QString shown;
        bool valid;
    } cases[] = {
        {"pattern letters", "ab-1_c", false, "AB-1_C", true},
        {"25 letters", "abcdefghijklmnopqrstuvwxy", false, "ABCDEFGHIJKLMNOPQRST", true},
        {"a space, at once", "a b", true, "a b", false},
        // The first letter turned capital while the text still fitted the pattern.
        {"a space, key by key", "a b", false, "A b", false},
        {"Cyrillic", QStringLiteral("дом"), false, QStringLiteral("дом"), false},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // Each case compares the whole list, so what the one before has sent must be gone.
        added.clear();
        ASSERT_TRUE(open(kTunnelGroup));
        QQuickItem* field = focus_add_field(kTunnelGroup);
        ASSERT_TRUE(field);
        if (c.at_once) {
            // A single key event carries the whole text, so the filter first sees "a b" with its
            // blank and leaves the small letters alone. Key by key it sees "a" first and turns
            // that into a capital.
            QTest::sendKeyEvent(QTest::Click, popup(select(kTunnelGroup)), Qt::Key_unknown,
                                c.typed, Qt::NoModifier);
            ui_test::SteppedClock::settle();
        } else {
            type_text(popup(select(kTunnelGroup)), c.typed);
        }
        EXPECT_EQ(field->property("text").toString(), c.shown);
        // The select must hold the same text as the field, since the value sent and the value kept
        // on closing are read from there.
        EXPECT_EQ(add_value(kTunnelGroup), c.shown);
        EXPECT_EQ(field->property("valid").toBool(), c.valid);
        // A valid text shows the ordinary focus colour, because the field has the keyboard at this
        // moment.
        EXPECT_EQ(field->property("border").value<QObject*>()->property("color").value<QColor>(),
                  c.valid ? QColor(theme().get_focus()) : QColor(theme().get_error_text()));
        QQuickItem* button = popup_part(select(kTunnelGroup), "select_add_button");
        EXPECT_DOUBLE_EQ(button->opacity(), c.valid ? 1 : 0.5);
        // Return submits whatever the button shows; an invalid text stays.
        QTest::keyClick(popup(select(kTunnelGroup)), Qt::Key_Return);
        ui_test::SteppedClock::settle();
        // For a tunnel group a successful Return also closes the popup, unlike a certificate's
        // name, where it stays open.
        if (c.valid) {
            EXPECT_EQ(added, (Added{{kTunnelGroup, c.shown}}));
            EXPECT_FALSE(popup_open(select(kTunnelGroup)));
            EXPECT_EQ(add_value(kTunnelGroup), QString());
        } else {
            EXPECT_TRUE(added.empty());
            EXPECT_TRUE(popup_open(select(kTunnelGroup)));
            EXPECT_EQ(add_value(kTunnelGroup), c.shown);
            // Nor does the button send it.
            click_in_popup(select(kTunnelGroup), button, QPointF(20, 20));
            EXPECT_TRUE(added.empty());
            // The refused text would survive the closing and stand in the field when the next case
            // opens the popup, so it is cleared first.
            select(kTunnelGroup)->setProperty("add_value", QString());
            close(kTunnelGroup);
        }
    }
}

TEST_F(SettingsSelects, APressOnTheAddButtonHidesTheWindowsTooltip) {
    set_list(kAddress, names("10.0.0.", 1));
    // Any text will do: it makes the button usable, which an empty field would not.
    select(kAddress)->setProperty("add_value", "x");
    ASSERT_TRUE(open(kAddress));
    // The tooltip state belongs to the host's window, while the button pressed below sits in the
    // popup's own window.
    auto* tooltip = Zorv::UI::TooltipState::of(host->window());
    ASSERT_TRUE(tooltip);
    tooltip->show(QStringLiteral("elsewhere"), 10, 10, 30, false);
    ASSERT_TRUE(tooltip->visible());
    QQuickItem* button = popup_part(select(kAddress), "select_add_button");
    // The right button hides the tooltip by its press but does not send the text, which keeps the
    // two effects apart: `added` must stay empty.
    QTest::mousePress(popup(select(kAddress)), Qt::RightButton, Qt::NoModifier,
                      button->mapToScene(QPointF(20, 20)).toPoint());
    QTest::mouseRelease(popup(select(kAddress)), Qt::RightButton, Qt::NoModifier,
                        button->mapToScene(QPointF(20, 20)).toPoint());
    EXPECT_FALSE(tooltip->visible());
    EXPECT_TRUE(added.empty());
}

TEST_F(SettingsSelects, NoAddressesInEnglish) {
    TinyTranslator translator;
    QCoreApplication::installTranslator(&translator);
    // The translator is installed and the language set before the texts are refreshed, so that the
    // refresh finds both in place.
    SetLanguageID(1);
    Zorv::UI::RetranslateUI();
    ASSERT_TRUE(open(kAddress));
    QQuickItem* text = popup_part(select(kAddress), "select_popup_empty_text");
    EXPECT_EQ(text->property("text").toString(), "No addresses");
    EXPECT_FALSE(text->property("truncated").toBool());
    // Language and translator are shared by the whole process, and other tests compare Russian
    // texts. The refresh after going back to 0 brings those texts back.
    close(kAddress);
    SetLanguageID(0);
    Zorv::UI::RetranslateUI();
    QCoreApplication::removeTranslator(&translator);
}

// The add row on its own: disabled it takes no input and sends nothing; its tooltip plumbing
// anchors at the button's place and leaves another control's newer tooltip alone.
TEST(SettingsAddRow, DisabledTakesNoInputAndTheTooltipPlumbing) {
    // Mounted without a select or a popup around it. The counter `sent` goes up with each
    // `submitted` signal, so it shows whether anything was sent.
    ui_test::Mounted el = ui_test::mount(QStringLiteral(R"(
        SelectAddRow {
            objectName: "row"; x: 10; y: 20; width: 252
            property int sent: 0
            onSubmitted: sent += 1
        })"));
    ASSERT_TRUE(el.root);
    QQuickItem* row = el.root;
    QQuickItem* field = el.find("select_add_field");
    QQuickItem* input = field->findChild<QQuickItem*>("line_edit_input");
    auto* tooltip = Zorv::UI::TooltipState::of(el.window());
    ASSERT_TRUE(tooltip);

    row->setProperty("value", "x");
    // A request raises the counter by one, and the row keeps the new number as its ticket. By that
    // ticket it can tell its own tooltip from a later one.
    const int before = tooltip->show_count();
    QMetaObject::invokeMethod(row, "show_tooltip", Q_ARG(bool, false));
    const int ticket = row->property("tooltip_ticket").toInt();
    EXPECT_EQ(ticket, before + 1);
    // The button is 40 wide and begins 52 before the row's end, and the anchor is its middle: 10 +
    // 252 - 52 + 20 = 230. Vertically it spans 32 to 72, starting 12 below the row's top.
    EXPECT_DOUBLE_EQ(tooltip->anchor_x(), 10 + 252 - 52 + 20);
    EXPECT_DOUBLE_EQ(tooltip->anchor_top(), 20 + 12);
    EXPECT_DOUBLE_EQ(tooltip->anchor_bottom(), 20 + 12 + 40);
    EXPECT_FALSE(tooltip->visible());  // no text, no bubble
    // Another control's newer tooltip survives the button turning unusable.
    tooltip->show(QStringLiteral("other"), 1, 1, 2, false);
    // Emptying the value makes the button unusable. The tooltip shown last has a newer ticket than
    // the row's, so it has to stay.
    row->setProperty("value", "");
    EXPECT_TRUE(tooltip->visible());

    // With a text in place, the disabled state is the one remaining reason for the button to be
    // unusable.
    row->setProperty("value", "x");
    row->setProperty("enabled", false);
    const int count = tooltip->show_count();
    QMetaObject::invokeMethod(row, "show_tooltip", Q_ARG(bool, false));
    EXPECT_EQ(tooltip->show_count(), count);  // unusable: no request
    EXPECT_FALSE(row->property("can_add").toBool());
    EXPECT_DOUBLE_EQ(el.find("select_add_button")->opacity(), 0.5);
    ui_test::click(el, field, QPointF(40, 20));
    EXPECT_FALSE(input->hasActiveFocus());
    // A click gives no focus, so it is forced here: typing and Return have to be without effect
    // even then.
    input->forceActiveFocus();
    ui_test::type(el.window(), "ab");
    QTest::keyClick(el.window(), Qt::Key_Return);
    EXPECT_EQ(field->property("text").toString(), "x");
    // Calls the row's own action directly, past button and keyboard. The counter checked next
    // covers this call and the Return above.
    QMetaObject::invokeMethod(row, "activate");
    EXPECT_EQ(row->property("sent").toInt(), 0);
}

}  // namespace
