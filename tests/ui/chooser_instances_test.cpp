// The three choosers with their hosts: the main window's profile and tunnel-group choosers (made
// and destroyed by `app_mode`, enabled and dimmed by the host's state, asking the host first,
// linked both ways with its index) and the second-factor view's login chooser (its texts, its
// popup with separator and add row, choosing, removing and adding logins, no keyboard focus).
#include <memory>
#include <vector>

#include <gtest/gtest.h>

#include <QSignalSpy>

#include "common/zorv_lng.h"
#include "select_fixture.h"
#include "tiny_translator.h"
#include "ui_test_support.h"
#include "views/select_host_window.h"
#include "views/second_factor_host_window.h"
#include "views/theme.h"
#include "views/ui_runtime.h"

using ui_test::theme;

namespace {

using select_test::ChooserTest;
using select_test::names;

// Sends synthetic mouse, wheel and key input to choosers inside real host windows and compares
// their QML properties with the values and callbacks that reach the C++ host. The two fixtures
// create a host, record its callbacks in containers and show it; the tests then mix host setters,
// user input and reads of those records. One test mounts a chooser from inline QML instead,
// because it must destroy the host while the chooser lives on. A change of mode or status is
// settled before its effect is read. Theme and language are shared by the process, so fixtures set
// the first and language tests put the second back.
class MainChoosers : public ChooserTest {
protected:
    // The callbacks are registered before the lists are filled, so a selection reported merely by
    // filling them would land in the vectors, which the tests compare in full.
    void SetUp() override {
        theme().set_light(true);
        host = SelectHostWindow::create();
        host->on_profile_selected([this](int i) { profile_selections.push_back(i); });
        host->on_tunnel_group_selected([this](int i) { group_selections.push_back(i); });
        host->set_profiles(names("profile", 3));
        host->set_tunnel_groups(names("group", 4));
        show(*host);
    }
    // The base clean-up runs first, while the window given to show() still exists; only then does
    // the fixture drop its reference to the host.
    void TearDown() override {
        ChooserTest::TearDown();
        host.reset();
    }

    // Looked up afresh on each call and never cached, since a change of `app_mode` destroys the
    // item. The result is null while the other chooser is in place.
    QQuickItem* profile() const { return ui_test::item(host->window(), "profile_select"); }
    QQuickItem* group() const { return ui_test::item(host->window(), "tunnel_group_select"); }
    // Reads the bridge as a plain QObject, which is enough for QSignalSpy to connect by signature
    // without knowing its class.
    QObject* bridge() const {
        return host->window()->property("bridge").value<QObject*>();
    }

    std::shared_ptr<SelectHostWindow> host;
    // Indices in the order they were reported. Tests compare whole vectors, so a repeated or extra
    // callback fails just like a missing one.
    std::vector<int> profile_selections, group_selections;
};

TEST_F(MainChoosers, AppModeSwapsTheChoosers) {
    // Set while the tunnel-group chooser does not exist yet: the host has to keep the 2 and hand
    // it over when the chooser is made, which then shows "group 2".
    host->set_tunnel_group_index(2);
    ASSERT_TRUE(profile());
    EXPECT_FALSE(group());
    EXPECT_DOUBLE_EQ(profile()->width(), 232);
    EXPECT_DOUBLE_EQ(profile()->height(), 40);

    // A QPointer turns null when its object is deleted, so this tells a destroyed chooser from one
    // that is only hidden.
    QPointer<QQuickItem> old = profile();
    host->set_app_mode(1);
    ui_test::SteppedClock::settle();
    // Objects given to deleteLater can outlive ordinary event processing, so their deletion is
    // delivered by hand; otherwise `old` might still point to a live item.
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    EXPECT_FALSE(old);
    EXPECT_FALSE(profile());
    ASSERT_TRUE(group());
    EXPECT_EQ(group()->property("current_index").toInt(), 2);
    EXPECT_EQ(box_text(group()), "group 2");
    EXPECT_DOUBLE_EQ(group()->width(), 232);

    host->set_app_mode(0);
    ui_test::SteppedClock::settle();
    QCoreApplication::sendPostedEvents(nullptr, QEvent::DeferredDelete);
    ASSERT_TRUE(profile());
    EXPECT_FALSE(group());
    // No profile index was ever set, so the recreated chooser shows its placeholder although three
    // profiles are listed.
    EXPECT_EQ(box_text(profile()), QString::fromUtf8("Выберите профиль"));
}

TEST_F(MainChoosers, EnabledByTheHostDimmedOnlyByAnOverlay) {
    // The rows follow one rule: enabled needs status 0 and no overlay, and for the tunnel group
    // also `editable`; opacity is 0.5 exactly when an overlay is shown. The first two rows also
    // show that `editable` means nothing to the profile chooser: it is enabled with false and, at
    // status 4, disabled with true.
    const struct {
        const char* name;
        int mode, status;
        bool overlay, editable;
        bool enabled;
        qreal opacity;
    } cases[] = {
        {"profile, disconnected", 0, 0, false, false, true, 1},
        {"profile, connected", 0, 4, false, true, false, 1},
        {"profile under an overlay", 0, 0, true, true, false, 0.5},
        {"tunnel group not editable", 1, 0, false, false, false, 1},
        {"tunnel group editable", 1, 0, false, true, true, 1},
        {"tunnel group connecting", 1, 2, false, true, false, 1},
        {"tunnel group under an overlay", 1, 0, true, true, false, 0.5},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.name);
        // One host serves all rows, so every pass sets all four values; otherwise the overlay of
        // the third row would leak into the fourth.
        host->set_app_mode(c.mode);
        host->set_status(c.status);
        host->set_overlay_shown(c.overlay);
        host->set_tunnel_group_editable(c.editable);
        ui_test::SteppedClock::settle();
        // Fetched after settling, because the fourth row switches the mode and with it the chooser
        // that exists.
        QQuickItem* chooser = c.mode == 0 ? profile() : group();
        ASSERT_TRUE(chooser);
        EXPECT_EQ(chooser->isEnabled(), c.enabled);
        EXPECT_DOUBLE_EQ(chooser->opacity(), c.opacity);
    }
}

TEST_F(MainChoosers, ConnectingClosesAnOpenPopup) {
    click_box(profile());
    ASSERT_TRUE(popup_open(profile()));
    host->set_status(2);
    ui_test::SteppedClock::settle();
    EXPECT_FALSE(popup_open(profile()));
    // Being closed is not enough: the popup object must be gone from the chooser as well.
    EXPECT_FALSE(popup(profile()));
    // A busy status disables the chooser without dimming it; only the overlay case lowers the
    // opacity.
    EXPECT_DOUBLE_EQ(profile()->opacity(), 1);
}

TEST_F(MainChoosers, EveryActionAsksTheHostFirst) {
    int asked = 0;
    bool answer = false;
    // The lambda reads `answer` by reference, so the test can turn the refusal into consent later
    // without registering a second callback.
    host->on_chooser_action_allowed([&] {
        ++asked;
        return answer;
    });
    click_box(profile());
    EXPECT_FALSE(popup(profile()));
    // A lower bound, as the number of questions behind a refused click is not fixed here; the
    // exact count is checked below for a choice that goes through.
    EXPECT_GE(asked, 1);
    answer = true;
    click_box(profile());
    ASSERT_TRUE(popup(profile()));
    // A row click asks, and `choose` asks once more.
    asked = 0;
    click_in_popup(profile(), rows(profile())[1], QPointF(50, 20));
    EXPECT_EQ(asked, 2);
    // The vector holds the one accepted choice and nothing from the refused click.
    EXPECT_EQ(profile_selections, std::vector<int>{1});
}

TEST_F(MainChoosers, TheIndexIsLinkedBothWaysWithoutALoop) {
    // The count would betray a value bouncing between host and chooser. Each real change adds
    // exactly one signal: 1 after the host's write, 2 after the click, 3 after the host's second
    // write.
    QSignalSpy changes(bridge(), SIGNAL(profile_index_changed()));
    host->set_profile_index(2);
    EXPECT_EQ(profile()->property("current_index").toInt(), 2);
    EXPECT_EQ(box_text(profile()), "profile 2");
    EXPECT_EQ(changes.count(), 1);

    click_box(profile());
    click_in_popup(profile(), rows(profile())[0], QPointF(50, 20));
    EXPECT_EQ(host->get_profile_index(), 0);
    EXPECT_EQ(changes.count(), 2);
    EXPECT_EQ(profile_selections, std::vector<int>{0});

    // The host's writes still arrive after the chooser's own.
    host->set_profile_index(1);
    // In QML a plain assignment to a property replaces its binding, so a choice made inside the
    // chooser could cut it off from the host. This write after a click proves that the link
    // survives.
    EXPECT_EQ(profile()->property("current_index").toInt(), 1);
    EXPECT_EQ(changes.count(), 3);
    EXPECT_TRUE(profile_selections.size() == 1);  // a host's write is no choice

    host->set_app_mode(1);
    ui_test::SteppedClock::settle();
    QQuickItem* area = group()->findChild<QQuickItem*>("select_key_area");
    // Key events go to the item with active focus, so the key area gets it first. With no tunnel
    // group chosen yet, Down lands on the first entry, index 0, and counts as the user's choice.
    area->forceActiveFocus();
    QTest::keyClick(host->window(), Qt::Key_Down);
    EXPECT_EQ(host->get_tunnel_group_index(), 0);
    EXPECT_EQ(group_selections, std::vector<int>{0});
}

TEST_F(MainChoosers, AUsersRoadThroughALongList) {
    // Ten rows of 40 make 400; the expected bottom position of -160 is what remains beyond a
    // visible height of 240.
    host->set_profiles(names("profile", 10));
    host->set_profile_index(0);
    click_box(profile());
    QQuickItem* list = popup_part(profile(), "select_list");
    ASSERT_TRUE(list);
    // Scrolled to the bottom with the wheel over the scrollbar.
    QQuickItem* strip = popup_part(profile(), "select_list_scrollbar");
    const QPoint at = strip->mapToScene(QPointF(7, 100)).toPoint();
    // The pixel delta of -400 and the angle delta of -3200 (more than 26 notches of 120) both go
    // far past the 160 that can be scrolled, so the position must stop at the bottom instead of
    // overshooting.
    QWheelEvent wheel(at, popup(profile())->mapToGlobal(at), QPoint(0, -400), QPoint(0, -3200),
                      Qt::NoButton, Qt::NoModifier, Qt::NoScrollPhase, false);
    QCoreApplication::sendEvent(popup(profile()), &wheel);
    EXPECT_DOUBLE_EQ(list->property("position").toReal(), -160);

    // A window becomes active asynchronously, so the test waits for it before sending keys to the
    // popup.
    ASSERT_TRUE(ui_test::wait_until([&] { return popup(profile())->isActive(); }));
    QTest::keyClick(popup(profile()), Qt::Key_Down);
    QTest::keyClick(popup(profile()), Qt::Key_Down);
    // The list does not follow the choice.
    EXPECT_DOUBLE_EQ(list->property("position").toReal(), -160);
    QTest::keyClick(popup(profile()), Qt::Key_Escape);
    ui_test::SteppedClock::settle();
    EXPECT_FALSE(popup(profile()));
    EXPECT_EQ(box_text(profile()), "profile 2");
    EXPECT_EQ(host->get_profile_index(), 2);
    // Each Down is a choice of its own, reported at once: from index 0 to 1, then to 2. Escape
    // only closes the popup and takes nothing back.
    EXPECT_EQ(profile_selections, (std::vector<int>{1, 2}));

    click_box(profile());
    // The old pointer belonged to the popup that has gone, so the list is looked up again. It
    // starts at the top, not at the earlier -160.
    list = popup_part(profile(), "select_list");
    ASSERT_TRUE(list);
    EXPECT_DOUBLE_EQ(list->property("position").toReal(), 0);
    EXPECT_TRUE(rows(profile())[2]->property("selected").toBool());
}

TEST(MainChooserHost, AChooserWhoseHostIsGoneRefusesAndDims) {
    // A plain QtObject plays the host, so it can be deleted alone while the chooser stays mounted.
    ui_test::Mounted el = ui_test::mount(QStringLiteral(R"(
        Item {
            property alias chooser: chooser
            QtObject {
                id: window
                objectName: "host"
                property var profiles: ["a", "b"]
                property int profile_index: 0
                property int status: 0
                function chooser_action_allowed() { return true }
            }
            ProfileChooser { id: chooser; objectName: "chooser"; host: window }
        })"));
    ASSERT_TRUE(el.root);
    QQuickItem* chooser = el.find("chooser");
    EXPECT_TRUE(chooser->isEnabled());
    EXPECT_TRUE(QMetaObject::invokeMethod(chooser, "allowed"));
    // Deletes the host immediately, without deleteLater; the settle that follows lets the
    // chooser's bindings react before they are read.
    delete el.root->findChild<QObject*>("host");
    ui_test::SteppedClock::settle();
    QVariant allowed;
    // A QML function without declared types returns a QVariant, so the result has to be received
    // as one.
    QMetaObject::invokeMethod(chooser, "allowed", Q_RETURN_ARG(QVariant, allowed));
    EXPECT_FALSE(allowed.toBool());
    EXPECT_FALSE(chooser->isEnabled());
    // A missing host both disables and dims, as an overlay does, unlike a busy status.
    EXPECT_DOUBLE_EQ(chooser->opacity(), 0.5);
}

TEST_F(MainChoosers, EnglishTextsAfterRetranslation) {
    TinyTranslator translator;
    // The translator must be installed before RetranslateUI, which makes the texts be looked up
    // again.
    QCoreApplication::installTranslator(&translator);
    SetLanguageID(1);
    Zorv::UI::RetranslateUI();
    const struct {
        int mode;
        const char *label, *placeholder, *empty;
    } cases[] = {{0, "Selected certificate", "Select a profile", "No profiles"},
                 {1, "Tunnel group", "Select a tunnel group", "No tunnel groups"}};
    // Covers both ways to get the new language: the profile chooser existed before the
    // retranslation and must update, while the tunnel-group chooser is created after it.
    for (const auto& c : cases) {
        SCOPED_TRACE(c.mode);
        host->set_app_mode(c.mode);
        ui_test::SteppedClock::settle();
        QQuickItem* chooser = c.mode == 0 ? profile() : group();
        EXPECT_EQ(chooser->property("label").toString(), c.label);
        EXPECT_EQ(box_text(chooser), c.placeholder);
        EXPECT_EQ(chooser->property("empty_text").toString(), c.empty);
    }
    // Other tests read the Russian texts, so language 0 is restored and the texts are refreshed
    // before the test ends.
    SetLanguageID(0);
    Zorv::UI::RetranslateUI();
    QCoreApplication::removeTranslator(&translator);
}

// Shows the host without its second-factor view, so chooser() returns null until a test calls
// show_second_factor.
class LoginChooser : public ChooserTest {
protected:
    void SetUp() override {
        theme().set_light(true);
        host = SecondFactorHostWindow::create();
        host->on_second_factor_login_added([this](const QString& l) { added << l; });
        host->on_second_factor_login_removed([this](int i) { removed.push_back(i); });
        host->on_second_factor_login_selected([this](int i) { selected.push_back(i); });
        show(*host);
    }
    void TearDown() override {
        ChooserTest::TearDown();
        host.reset();
    }

    QQuickItem* chooser() const { return ui_test::item(host->window(), "login_chooser"); }
    // Searches the host's own window only. The popup is a window of its own, so its parts are
    // reached through popup_part instead.
    QQuickItem* part(const char* name) const {
        return ui_test::item(host->window(), QString::fromLatin1(name));
    }

    std::shared_ptr<SecondFactorHostWindow> host;
    QStringList added;
    std::vector<int> removed, selected;
};

TEST_F(LoginChooser, NoSavedLogins) {
    EXPECT_FALSE(chooser());  // created when the view is first started
    host->show_second_factor(0, {}, QString(), true);
    ASSERT_TRUE(chooser());
    // The width follows the first argument of show_second_factor: 328 for 0, and in the tests
    // below 288 for 2 and 348 for 3.
    EXPECT_DOUBLE_EQ(chooser()->width(), 328);
    EXPECT_EQ(box_text(chooser()), QString::fromUtf8("Логин"));
    click_box(chooser());
    ASSERT_TRUE(popup(chooser()));
    // The popup window is 32 wider than the chooser: 328 + 32 = 360.
    EXPECT_EQ(popup(chooser())->width(), 360);
    EXPECT_DOUBLE_EQ(popup_part(chooser(), "select_popup_frame")->height(), 124);
    EXPECT_EQ(popup_part(chooser(), "select_popup_empty_text")->property("text").toString(),
              QString::fromUtf8("Нет сохранённых логинов"));
    EXPECT_TRUE(popup_part(chooser(), "select_separator"));
    QQuickItem* add_row = popup_part(chooser(), "select_add_row");
    ASSERT_TRUE(add_row);
    EXPECT_DOUBLE_EQ(add_row->width(), 320);
    EXPECT_DOUBLE_EQ(popup_part(chooser(), "select_add_field")->width(), 248);
    // Without logins the empty text takes the place of the list, which is then not created at all.
    EXPECT_FALSE(popup_part(chooser(), "select_list"));
}

TEST_F(LoginChooser, ChoosingAndRemovingSavedLogins) {
    host->show_second_factor(2, {"anna", "boris", "vera"}, "anna", true);
    ASSERT_TRUE(chooser());
    EXPECT_DOUBLE_EQ(chooser()->width(), 288);
    EXPECT_EQ(box_text(chooser()), "anna");
    click_box(chooser());
    ASSERT_EQ(rows(chooser()).size(), 3);
    // The point lies at half the height of a 40-high row and near its left end, clear of the
    // remove area on the right.
    click_in_popup(chooser(), rows(chooser())[2], QPointF(50, 20));
    EXPECT_EQ(selected, std::vector<int>{2});
    EXPECT_FALSE(popup(chooser()));
    EXPECT_EQ(part("second_factor_view")->property("login_index").toInt(), 2);

    click_box(chooser());
    QQuickItem* second = rows(chooser())[1];
    // 24 from the right edge hits the remove area, so the same row reports a removal where a click
    // further left would choose it.
    click_in_popup(chooser(), second, QPointF(second->width() - 24, 20));
    EXPECT_EQ(removed, std::vector<int>{1});
    EXPECT_TRUE(popup_open(chooser()));
    // Removing is only reported: the popup stays open and no selection is sent. The list itself
    // changes when the host supplies a new one.
    EXPECT_EQ(selected, std::vector<int>{2});

    // The controller's answer: a new list, whose first entry is current.
    host->set_second_factor_logins({"anna", "vera"});
    ui_test::SteppedClock::settle();
    EXPECT_EQ(rows(chooser()).size(), 2);
    // The former index 2 would lie past the end of the two remaining entries, so the chooser has
    // to move to 0.
    EXPECT_EQ(chooser()->property("current_index").toInt(), 0);
    EXPECT_EQ(box_text(chooser()), "anna");
}

TEST_F(LoginChooser, AnAddedLoginGoesOutAsTypedThePopupClosesTheSecretTakesTheFocus) {
    host->show_second_factor(0, {"anna"}, "anna", true);
    click_box(chooser());
    QQuickItem* field = popup_part(chooser(), "select_add_field");
    ASSERT_TRUE(field);
    click_in_popup(chooser(), field, QPointF(40, 20));
    ASSERT_TRUE(
        ui_test::wait_until([&] { return QGuiApplication::focusWindow() == popup(chooser()); }));
    // The spaces and the tags must arrive unchanged, which shows that the text is neither trimmed
    // nor read as markup.
    ui_test::type(popup(chooser()), " <b>x</b> ");
    QTest::keyClick(popup(chooser()), Qt::Key_Return);
    ui_test::SteppedClock::settle();
    EXPECT_EQ(added, QStringList{" <b>x</b> "});
    EXPECT_FALSE(popup(chooser()));
    EXPECT_EQ(chooser()->property("add_value").toString(), QString());
    // The focus has to return from the popup's window to the main one, which may take some time,
    // hence the wait.
    EXPECT_TRUE(ui_test::wait_until([&] { return part("secret_input")->hasActiveFocus(); }));
    click_box(chooser());
    // Opens the popup once more to see that the field itself starts empty, not just the
    // `add_value` property.
    EXPECT_EQ(popup_part(chooser(), "select_add_field")->property("text").toString(), QString());
}

TEST_F(LoginChooser, TabNeverStopsOnTheLoginBoxAndKeysDoNothingThere) {
    host->show_second_factor(0, {"anna", "boris"}, "anna", true);
    part("first_input")->forceActiveFocus();
    QQuickItem* key_area = chooser()->findChild<QQuickItem*>("select_key_area");
    // Five Tabs are more than a full round of the two inputs, so a stop on the login box would
    // show up within the loop.
    for (int i = 0; i < 5; ++i) {
        QTest::keyClick(host->window(), Qt::Key_Tab);
        EXPECT_FALSE(key_area->hasActiveFocus());
        EXPECT_TRUE(part("first_input")->hasActiveFocus() ||
                    part("secret_input")->hasActiveFocus());
    }
    // Forced onto it, the box still takes no key.
    key_area->forceActiveFocus();
    EXPECT_FALSE(key_area->hasActiveFocus());
    QTest::keyClick(host->window(), Qt::Key_Down);
    // Down changes the choice in the main window's choosers; here the index stays 0 and no
    // selection is reported.
    EXPECT_EQ(chooser()->property("current_index").toInt(), 0);
    EXPECT_TRUE(selected.empty());
}

TEST_F(LoginChooser, TextsInEnglish) {
    TinyTranslator translator;
    QCoreApplication::installTranslator(&translator);
    SetLanguageID(1);
    Zorv::UI::RetranslateUI();
    // The view is first shown after the language change, so its chooser has to be created with
    // English texts. An empty list and login leave the placeholder in the box.
    host->show_second_factor(3, {}, QString(), true);
    EXPECT_DOUBLE_EQ(chooser()->width(), 348);
    EXPECT_EQ(box_text(chooser()), "Login");
    EXPECT_EQ(chooser()->property("empty_text").toString(), "No saved logins");
    SetLanguageID(0);
    Zorv::UI::RetranslateUI();
    QCoreApplication::removeTranslator(&translator);
}

}  // namespace
