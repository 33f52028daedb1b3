// The settings window's controller on the recording view: construction, update, the handlers,
// the slots, the connection notice and opening. The store is real, in a private folder; cfg.ini
// is read back by python's json module.
#include <thread>

#include "common/profileUpdater.h"
#include "common/zorv_lng.h"
#include "fake_resolver.h"
#include "settings_window_fixture.h"

namespace zorv_test {
namespace {

using Zorv::GUIStatus;
using Zorv::StatusUpdater;
using Zorv::detail::ProfileUpdater;
using Rows = std::vector<std::string>;

// The second of three entries is selected in both lists (index 1), so the tests can remove a row
// before, at and after the selection. The name is empty, so the profile list shows the
// certificate's CN instead.
const ProfileSpec kAlpha{0, "", "Иванов Иван", true, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, 1, {"g1", "g2", "g3"}, 1};
// Empty lists go with a selection of -1. This profile has a name of its own, which the list shows
// in place of the CN, and its last value is the typeExt that update turns into auth method 3.
const ProfileSpec kBeta{1, "Рабочий", "Петров Пётр", true, {}, -1, {}, -1, 131};

TEST_F(SettingsWindowTest, ConstructionWiresTheViewAndLeavesItHidden) {
    // Both versions are set before make(), because the text is expected right after construction,
    // with no update() in between.
    serviceVersion = "2.0.1";
    CLIENT_VERSION = "1.30.3011";
    make();
    EXPECT_EQ(view->app_mode_, 0);
    EXPECT_EQ(view->version_text_, "1.30.3011 (2.0.1)");
    EXPECT_FALSE(view->connection_active_);
    EXPECT_FALSE(view->toolkitWindow().visible);
    for (auto* handler : {&view->export_logs_handler, &view->refresh_certificates_handler,
                          &view->local_settings_changed_handler})
        EXPECT_TRUE(bool(*handler));
    EXPECT_TRUE(bool(view->limit_tunnel_group_handler));
    // Construction leaves these two handlers unset, so a view must cope with them being empty.
    EXPECT_FALSE(bool(view->auth_method_selected_handler));
    EXPECT_FALSE(bool(view->capture_clicked_handler));
}

TEST_F(SettingsWindowTest, VersionWithoutServiceTextHasNoBrackets) {
    CLIENT_VERSION = "1.30.3011";
    make();
    EXPECT_EQ(view->version_text_, "1.30.3011");
}

// --- update -------------------------------------------------------------------------------------

TEST_F(SettingsWindowTest, UpdateFromAnEmptyStore) {
    // With no profile stored, update falls back to an empty profile: the tooltip keeps its three
    // labels with nothing after them, and the auth method is 1, as for a profile whose typeExt was
    // not set.
    make().update();
    EXPECT_EQ(view->profiles_, Rows{});
    EXPECT_EQ(view->profile_index_, -1);
    EXPECT_TRUE(controller->rowProfileIds().empty());
    EXPECT_FALSE(view->connection_editable_);
    EXPECT_EQ(view->server_addresses_, Rows{});
    EXPECT_EQ(view->server_address_index_, -1);
    EXPECT_EQ(view->tunnel_groups_, Rows{});
    EXPECT_EQ(view->tunnel_group_index_, -1);
    EXPECT_EQ(view->auth_method_, 1);
    EXPECT_EQ(view->certificate_tooltip_, "CN сертификата: \nИздатель сертификата: \nИстекает: ");
    EXPECT_EQ(themeLanguage, 0);
}

TEST_F(SettingsWindowTest, UpdateSetsThePropertiesInOrderOnce) {
    store({kAlpha, kBeta}, 0);
    make();
    // Drops what construction recorded, so that the list below holds the calls of this one update.
    view->journal().clear();
    controller->update();
    std::vector<std::string> names;
    // An entry is the call's name followed by its arguments in brackets. Cutting at the first
    // bracket leaves the name, so the comparison checks order and number of calls but not values.
    for (const std::string& entry : view->journal().entries())
        names.push_back(entry.substr(0, entry.find('(')));
    // Each of the three lists is set before the index into it, so an index does not refer to rows
    // the view has yet to receive. A setter called twice would also fail here.
    EXPECT_EQ(names, (Rows{"settings.set_profiles", "settings.set_profile_index", "settings.set_connection_editable",
                           "settings.set_server_addresses", "settings.set_server_address_index",
                           "settings.set_tunnel_groups", "settings.set_tunnel_group_index", "settings.set_auth_method",
                           "settings.set_language_index", "settings.set_theme_index",
                           "settings.set_certificate_tooltip"}));
    EXPECT_EQ(view->profiles_, (Rows{"Иванов Иван", "Рабочий"}));
    EXPECT_EQ(view->server_addresses_, (Rows{"10.0.0.1", "10.0.0.2", "10.0.0.3"}));
    EXPECT_EQ(view->certificate_tooltip_,
              "CN сертификата: Иванов Иван\nИздатель сертификата: Issuer Иванов Иван\nИстекает: 01.02.2030 10:00");

    // A second call leaves the same values and ids.
    const auto before = std::make_tuple(view->profiles_, view->profile_index_, view->server_addresses_,
                                        view->tunnel_groups_, controller->rowProfileIds());
    controller->update();
    EXPECT_EQ(before, std::make_tuple(view->profiles_, view->profile_index_, view->server_addresses_,
                                      view->tunnel_groups_, controller->rowProfileIds()));
}

TEST_F(SettingsWindowTest, UpdateTable) {
    struct Case {
        const char* what;
        std::vector<ProfileSpec> profiles;
        // This is a profile id, not a row: id 5 stored alone is row 0, and id 9 matches nothing,
        // which gives row -1.
        int32_t inUse;
        int profileIndex;
        bool editable;
        Rows addresses;
        int authMethod;
    };
    // Without a certificate the addresses are still listed, but the connection cannot be edited.
    ProfileSpec noCert = Spec(5, "Без сертификата");
    noCert.certificate = false;
    noCert.addresses = {"10.9.9.9"};
    noCert.usingAddress = 0;
    // Taken over unchanged, since kBeta already carries 131. The copies after it differ from it in
    // typeExt alone: 131 gives auth method 3, 3 gives 0 and 2 gives 2.
    ProfileSpec push = kBeta;
    ProfileSpec typeThree = kBeta;
    typeThree.typeExt = 3;
    ProfileSpec token = kBeta;
    token.typeExt = 2;
    ProfileSpec named = Spec(7, "");
    named.addresses = {"vpn.example.org", "10.1.1.1"};
    named.usingAddress = 0;
    const Case cases[] = {
        {"unknown in_use: rows listed, the rest from the empty profile", {kAlpha, kBeta}, 9, -1, false, {}, 1},
        {"addresses without certificate id", {noCert}, 5, 0, false, {"10.9.9.9"}, 1},
        {"type_ext 131 is PUSH", {push}, 1, 0, true, {}, 3},
        {"type_ext 3 is none", {typeThree}, 1, 0, true, {}, 0},
        {"type_ext 2 is token", {token}, 1, 0, true, {}, 2},
        {"a name entry shows the name", {named}, 7, 0, true, {"vpn.example.org", "10.1.1.1"}, 1},
    };
    make();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        store(c.profiles, c.inUse);
        controller->update();
        EXPECT_EQ(view->profile_index_, c.profileIndex);
        EXPECT_EQ(view->connection_editable_, c.editable);
        EXPECT_EQ(view->server_addresses_, c.addresses);
        EXPECT_EQ(view->auth_method_, c.authMethod);
        // The rows are listed even when the id in use matches none of them.
        EXPECT_EQ(view->profiles_.size(), c.profiles.size());
    }
}

TEST_F(SettingsWindowTest, EnglishUpdateTranslatesTheTooltipAndSelectsTheLanguageRow) {
    store({kAlpha}, 0);
    make();
    SetUILanguage(1);  // reaches update through the language slot
    EXPECT_EQ(view->language_index_, 1);
    EXPECT_EQ(themeLanguage, 1);
    // A search backwards from position 0 can match only at the start, so npos means that the
    // tooltip no longer begins with the Russian label. The CN itself is data and stays as it is.
    EXPECT_EQ(view->certificate_tooltip_.rfind("CN сертификата", 0), std::string::npos);
    EXPECT_NE(view->certificate_tooltip_.find("Иванов Иван"), std::string::npos);
}

// --- handlers -----------------------------------------------------------------------------------

TEST_F(SettingsWindowTest, ProfileSelectedOutOfRangeDoesNothing) {
    store({kAlpha, kBeta}, 0);
    make().update();
    int announced = 0;
    // The signal outlives the test, while the lambda refers to a local counter. Being declared
    // after the counter, the connection is destroyed first.
    Zorv::scoped_connection c = ProfileUpdater::profileChanged.connect([&](int32_t) { ++announced; });
    // With two rows, 2 is the first index past the end.
    for (int row : {-1, 2, 99})
        view->invoke_profile_selected(row);
    EXPECT_EQ(announced, 0);
    EXPECT_EQ(g_ProfileConfigPtr->in_use, 0);
    // A valid row is announced once and saved at once: the file already holds the new id, with no
    // drain of the loop.
    view->invoke_profile_selected(1);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(cfgByPython()["in_use"], 1);
}

TEST_F(SettingsWindowTest, AddressAddedTable) {
    set_resolvable_names({{"vpn.example.org", 0x0a090807u}});
    struct Case {
        const char* text;
        int type;             // of the address appended; 0: nothing appended
        uint32_t address;     // its fa_ipaddr
        std::string problem;  // the refusal the add row shows
        std::string note;
    };
    const std::string ipv6 = "Адреса IPv6 не поддерживаются";
    const Case cases[] = {
        {"10.1.2.3", 1, 0x0a010203u, "", ""},
        {"vpn.example.org", 2, 0x0a090807u, "", ""},
        {"unresolved.example.org", 2, 0, "",
         "Добавлено; имени пока нет в DNS"},
        {"10.0.0.256", 0, 0, "Числа адреса IPv4 — от 0 до 255", ""},
        {"10.1.2", 0, 0, "В адресе IPv4 четыре числа", ""},
        {"fe80::1", 0, 0, ipv6, ""},
        {"2001:db8:0:0:0:0:0:1", 0, 0, ipv6, ""},
        {"abc", 0, 0, "Не адрес IPv4 и не имя сервера", ""},
        {"010.0.0.1", 0, 0, "Числа IPv4 — без нулей впереди", ""},
        {"192.168.001.001", 0, 0, "Числа IPv4 — без нулей впереди", ""},
        {"010.0.0.256", 0, 0, "Числа адреса IPv4 — от 0 до 255", ""},
        {"1..2.3", 0, 0, "В адресе IPv4 четыре числа", ""},
        {"1.2.3.4:80", 0, 0, "Порт в адрес не входит", ""},
        {"vpn.example.org:443", 0, 0, "Порт в адрес не входит", ""},
        {"0.0.0.0", 0, 0, "0.0.0.0 — не адрес сервера", ""},
        {"0.0.0.1", 1, 1, "", ""},
        {"", 0, 0, "", ""},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.text);
        store({kAlpha}, 0);
        // The view is replaced before make(), so that the new controller is wired to it and no
        // problem or note of the previous case remains.
        view = std::make_shared<windows::RecordingSettingsView>();
        make().update();
        view->invoke_server_address_added(c.text);
        if (c.type == 2) {
            // A name is looked up off the UI thread; the row waits for the answer.
            EXPECT_TRUE(view->server_address_pending_);
            // Nothing is stored until the lookup has answered; the profile still has its three
            // addresses.
            EXPECT_EQ(g_ProfileConfigPtr->profiles[0].qetaAddrs.size(), 3u);
            // The answer is posted from another thread, so the test polls for it, for at least 5
            // seconds before giving up. The drain then runs it on this thread, as the UI loop
            // would.
            for (int i = 0; i < 1000 && loop->pending() == 0; ++i)
                std::this_thread::sleep_for(std::chrono::milliseconds(5));
            loop->drain();
        }
        EXPECT_FALSE(view->server_address_pending_);
        EXPECT_EQ(view->server_address_problem_, c.problem);
        EXPECT_EQ(view->server_address_note_, c.note);
        const nlohmann::json cfg = cfgByPython();
        const nlohmann::json& addresses = cfg["profiles"][0]["qetaAddrs"];
        // Three addresses come from kAlpha; an accepted one is appended as the fourth, at index 3,
        // and becomes the selected one. A refused one leaves the selection at 1.
        ASSERT_EQ(addresses.size(), c.type != 0 ? 4u : 3u);
        if (c.type != 0) {
            EXPECT_EQ(addresses[3]["type"], c.type);
            EXPECT_EQ(addresses[3]["fa_ipaddr"], c.address);
            EXPECT_EQ(cfg["profiles"][0]["usingQetaAddr"], 3);
            // The list shows the text as typed, so a name stays a name even after it was resolved.
            EXPECT_EQ(view->server_addresses_.back(), c.text);
            EXPECT_EQ(view->server_address_index_, 3);
        } else {
            EXPECT_EQ(cfg["profiles"][0]["usingQetaAddr"], 1);
        }
    }
}

// A resolver that does not answer: the controller keeps answering meanwhile, and the answer lands
// only while the window that asked is still open.
TEST_F(SettingsWindowTest, AddressLookupWaitsOffTheUiThread) {
    enum class Meanwhile { Nothing, Close, Destroy, ChooseAnotherProfile };
    struct Case {
        const char* what;
        Meanwhile meanwhile;
        size_t count;  // addresses of the profile afterwards
    };
    const Case cases[] = {
        {"the answer adds the row", Meanwhile::Nothing, 4},
        {"a close drops the answer", Meanwhile::Close, 3},
        {"a destroyed controller drops the answer", Meanwhile::Destroy, 3},
        {"the profile changed: the answer is dropped", Meanwhile::ChooseAnotherProfile, 3},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        set_resolvable_names({{"vpn.example.org", 0x0a090807u}});
        view = std::make_shared<windows::RecordingSettingsView>();
        // Has to come before the add: a held answer keeps the lookup pending for as long as the
        // checks below need, whatever the timing of the threads.
        hold_answers();
        store({kAlpha, kBeta}, 0);
        make().update();
        view->invoke_server_address_added("vpn.example.org");
        // Makes sure the lookup has reached the resolver before the window is closed, destroyed or
        // moved to another profile.
        ASSERT_TRUE(wait_for_held(1));
        EXPECT_TRUE(view->server_address_pending_);
        // The handlers still answer, and a second add waits for the first.
        view->invoke_server_address_selected(0);
        EXPECT_EQ(g_ProfileConfigPtr->profiles[0].usingQetaAddr, 0);
        // The second add is dropped, not queued: in the case where the answer lands, the profile
        // ends with 4 addresses, not 5.
        view->invoke_server_address_added("10.5.5.5");
        EXPECT_EQ(g_ProfileConfigPtr->profiles[0].qetaAddrs.size(), 3u);
        switch (c.meanwhile) {
        case Meanwhile::Nothing:
            break;
        case Meanwhile::Close:
            // Closing ends the pending state at once, without waiting for the resolver.
            controller->close();
            EXPECT_FALSE(view->server_address_pending_);
            break;
        case Meanwhile::Destroy:
            // The view is still held by the test, so the answer that comes later finds a view but
            // no controller.
            controller.reset();
            break;
        case Meanwhile::ChooseAnotherProfile:
            view->invoke_profile_selected(1);
            break;
        }
        // The answer's task, after the refresh that the profile change posted.
        const size_t posts = c.meanwhile == Meanwhile::ChooseAnotherProfile ? 2 : 1;
        release_answers();
        for (int i = 0; i < 1000 && loop->pending() < posts; ++i)
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        // Neither closing nor destroying the controller cancels the lookup: its task is still
        // posted and counted here, and has no effect when it runs.
        ASSERT_EQ(loop->pending(), posts);
        loop->drain();
        EXPECT_EQ(g_ProfileConfigPtr->profiles[0].qetaAddrs.size(), c.count);
        // The controller is null after the Destroy case, so nothing is left there to end the
        // pending state.
        if (controller) {
            EXPECT_FALSE(view->server_address_pending_);
        }
        if (c.count == 4) {
            EXPECT_EQ(g_ProfileConfigPtr->profiles[0].qetaAddrs[3].fa_ipaddr, 0x0a090807u);
            EXPECT_EQ(view->server_addresses_.back(), "vpn.example.org");
        }
        if (c.meanwhile == Meanwhile::ChooseAnotherProfile) {
            EXPECT_EQ(view->server_address_problem_, "Профиль сменился: добавьте снова");
        }
        // A late answer must not land in the profile chosen meanwhile either.
        EXPECT_EQ(g_ProfileConfigPtr->profiles[1].qetaAddrs.size(), 0u);
    }
}

TEST_F(SettingsWindowTest, EditingNeedsAUsableProfile) {
    ProfileSpec noCert = kAlpha;
    noCert.certificate = false;
    // Two ways to have no usable profile: id 0 is stored but has no certificate, and id 42 is not
    // stored at all.
    for (int32_t inUse : {0, 42}) {
        SCOPED_TRACE(inUse);
        store({noCert}, inUse);
        make().update();
        // Taken after update, so that a difference can come only from the six calls below. The
        // profile in memory is checked as well, since a change there could go unsaved.
        const std::string before = read_file(cfgPath());
        view->invoke_server_address_added("10.1.2.3");
        view->invoke_server_address_removed(0);
        view->invoke_server_address_selected(2);
        view->invoke_tunnel_group_added("grp");
        view->invoke_tunnel_group_removed(0);
        view->invoke_tunnel_group_selected(2);
        EXPECT_EQ(read_file(cfgPath()), before);
        EXPECT_EQ(g_ProfileConfigPtr->profiles[0].qetaAddrs.size(), 3u);
        EXPECT_EQ(g_ProfileConfigPtr->profiles[0].usingTunnelGroup, 1);
    }
}

TEST_F(SettingsWindowTest, RemovalKeepsTheSelectedEntryTable) {
    struct Case {
        int row;
        Rows left;
        // B moves to 0 when row 0 goes and stays at 1 when row 2 goes. When B itself goes, the
        // index stays at 1 and now means C. Row 3 is past the end and changes nothing.
        int index;
    };
    // [A, B, C] with B selected.
    const Case cases[] = {{0, {"10.0.0.2", "10.0.0.3"}, 0},
                          {1, {"10.0.0.1", "10.0.0.3"}, 1},
                          {2, {"10.0.0.1", "10.0.0.2"}, 1},
                          {3, {"10.0.0.1", "10.0.0.2", "10.0.0.3"}, 1}};
    int announced = 0;
    Zorv::scoped_connection c = ProfileUpdater::profileChanged.connect([&](int32_t) { ++announced; });
    // Inside the loop this name hides the connection of the same name, which stays connected
    // throughout.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.row);
        store({kAlpha}, 0);
        make().update();
        view->invoke_server_address_removed(c.row);
        EXPECT_EQ(view->server_addresses_, c.left);
        EXPECT_EQ(cfgByPython()["profiles"][0]["usingQetaAddr"], c.index);

        // Reset after the address removal, so that the count below belongs to the tunnel group
        // removal alone: one signal for a valid row, none for row 3.
        announced = 0;
        view->invoke_tunnel_group_removed(c.row);
        EXPECT_EQ(view->tunnel_groups_.size(), c.left.size());
        EXPECT_EQ(cfgByPython()["profiles"][0]["usingTunnelGroup"], c.index);
        EXPECT_EQ(announced, c.row < 3 ? 1 : 0);
    }
    // Removing the only entry leaves no valid index, so the selection becomes -1.
    ProfileSpec single{0, "", "cn", true, {"10.0.0.1"}, 0, {"only"}, 0};
    store({single}, 0);
    make().update();
    view->invoke_server_address_removed(0);
    view->invoke_tunnel_group_removed(0);
    EXPECT_EQ(cfgByPython()["profiles"][0]["usingQetaAddr"], -1);
    EXPECT_EQ(cfgByPython()["profiles"][0]["usingTunnelGroup"], -1);
}

TEST_F(SettingsWindowTest, AddressSelectedSavesWithoutRefreshOrSignal) {
    store({kAlpha}, 0);
    make().update();
    int announced = 0;
    Zorv::scoped_connection c = ProfileUpdater::profileChanged.connect([&](int32_t) { ++announced; });
    // Cleared after update, so an entry found at the end could come only from the two selections.
    view->journal().clear();
    view->invoke_server_address_selected(2);
    // One past the last row: ignored, so the saved index stays at 2.
    view->invoke_server_address_selected(3);
    EXPECT_EQ(cfgByPython()["profiles"][0]["usingQetaAddr"], 2);
    EXPECT_EQ(announced, 0);
    EXPECT_TRUE(view->journal().entries().empty());
}

TEST_F(SettingsWindowTest, LimitTunnelGroupTable) {
    make();
    // 26 letters, 52 bytes in UTF-8, so over 20 by either count, yet expected back whole. The
    // Latin text of 25 letters is cut to its first 20, and a stray non-ASCII byte is passed
    // through unchanged.
    const std::string cyrillic = "группатуннелейоченьдлинная";
    const std::pair<std::string, std::string> cases[] = {
        {"ABCDEFGHIJKLMNOPQRSTUVWXY", "ABCDEFGHIJKLMNOPQRST"},
        {"short", "short"},
        {"", ""},
        {cyrillic, cyrillic},
        {"abc\x80", "abc\x80"},
    };
    for (const auto& [in, out] : cases)
        EXPECT_EQ(view->invoke_limit_tunnel_group(in), out) << in;
}

TEST_F(SettingsWindowTest, TunnelGroupAddedTwiceKeepsBoth) {
    store({kAlpha}, 0);
    make().update();
    int announced = 0;
    // Adds 1 only when the signal carries id 0, so an announcement for another profile would leave
    // the count short.
    Zorv::scoped_connection c = ProfileUpdater::profileChanged.connect([&](int32_t id) { announced += id == 0; });
    view->invoke_tunnel_group_added("twice");
    view->invoke_tunnel_group_added("twice");
    // Equal names are not merged, and the newest entry becomes the selected one: index 4 of five.
    EXPECT_EQ(cfgByPython()["profiles"][0]["tunnelGroups"], nlohmann::json({"g1", "g2", "g3", "twice", "twice"}));
    EXPECT_EQ(cfgByPython()["profiles"][0]["usingTunnelGroup"], 4);
    EXPECT_EQ(view->tunnel_group_index_, 4);
    EXPECT_EQ(announced, 2);
}

// The name goes to the gateway: what the view's validator should have refused is dropped here.
TEST_F(SettingsWindowTest, TunnelGroupAddedRechecksTheName) {
    store({kAlpha}, 0);
    make().update();
    const std::string before = read_file(cfgPath());
    // The fourth name has 21 characters, one over the limit; it is refused here, not cut as the
    // limit handler would do. The others each hold a character that is not allowed.
    for (const std::string bad : {"with space", "группа", "semi;colon", "ABCDEFGHIJKLMNOPQRSTU", "a/b", "x\ny"})
        view->invoke_tunnel_group_added(bad);
    EXPECT_EQ(read_file(cfgPath()), before);
    EXPECT_NE(log().find("tunnel group name refused"), std::string::npos);
    // Exactly 20 characters, with letters, digits, an underscore and a hyphen: the longest name
    // that is accepted.
    view->invoke_tunnel_group_added("Ok_name-20chars_long");
    EXPECT_EQ(cfgByPython()["profiles"][0]["tunnelGroups"].back(), "Ok_name-20chars_long");
}

TEST_F(SettingsWindowTest, TunnelGroupSelectedGoesThroughTheUpdater) {
    store({kAlpha}, 0);
    make().update();
    int announced = 0;
    Zorv::scoped_connection c = ProfileUpdater::profileChanged.connect([&](int32_t) { ++announced; });
    // The groups have indices 0 to 2, so 3 is ignored and not announced. A valid choice is
    // announced, unlike the choice of an address, which is saved silently.
    view->invoke_tunnel_group_selected(3);
    EXPECT_EQ(announced, 0);
    view->invoke_tunnel_group_selected(2);
    EXPECT_EQ(announced, 1);
    EXPECT_EQ(cfgByPython()["profiles"][0]["usingTunnelGroup"], 2);
}

TEST_F(SettingsWindowTest, RenameStoresTheTextAndAnEmptyNameShowsTheCn) {
    store({kAlpha, kBeta}, 1);
    make().update();
    // The file changes at once, while the row in the view changes only when the posted refresh
    // runs.
    view->invoke_profile_renamed("Домашний");
    EXPECT_EQ(cfgByPython()["profiles"][1]["humanReadName"], "Домашний");
    loop->drain();  // the profile slot's refresh
    EXPECT_EQ(view->profiles_[1], "Домашний");
    // The empty name is stored as it is; the CN takes its place only in the displayed row.
    view->invoke_profile_renamed("");
    EXPECT_EQ(cfgByPython()["profiles"][1]["humanReadName"], "");
    loop->drain();
    EXPECT_EQ(view->profiles_[1], "Петров Пётр");
}

// A rename while in_use names no stored profile wrote into the shared empty profile.
TEST_F(SettingsWindowTest, RenameWithoutAStoredActiveProfileChangesNothing) {
    store({kAlpha, kBeta}, 9);
    make().update();
    // Set by hand, because update left -1 for the unknown id. With a row showing, the rename can
    // be stopped only by the check that the active profile is stored.
    view->profile_index_ = 0;  // the view still shows a row
    int announced = 0;
    Zorv::scoped_connection c = ProfileUpdater::profileChanged.connect([&](int32_t) { ++announced; });
    const std::string before = read_file(cfgPath());
    view->invoke_profile_renamed("Чужое имя");
    EXPECT_EQ(read_file(cfgPath()), before);
    // With no stored active profile, both accessors give the empty profile; a name written there
    // would show up wherever that fallback is used.
    EXPECT_EQ(CURRENT_PROFILE().humanReadName, "");
    EXPECT_EQ(CurrentProfileCopy().humanReadName, "");
    EXPECT_EQ(announced, 0);

    // The opposite case: the active profile is stored, but the view shows no row, and the rename
    // is ignored too.
    view->profile_index_ = -1;
    store({kAlpha}, 0);
    view->invoke_profile_renamed("Никак");
    EXPECT_EQ(cfgByPython()["profiles"][0]["humanReadName"], "");
}

TEST_F(SettingsWindowTest, LanguageAndThemeAreAppliedAndSaved) {
    store({kAlpha}, 0);
    make().update();
    // The language id and the view's index are both expected right after the call, with no drain
    // of the loop; the theme index below likewise.
    view->invoke_language_selected(1);
    EXPECT_EQ(::GetLanguageID(), 1);
    EXPECT_EQ(view->language_index_, 1);
    view->invoke_theme_selected(1);
    EXPECT_EQ(view->theme_index_, 1);
    // These choices are saved in a file of their own, apart from cfg.ini. Text that is not JSON
    // makes parse throw, which fails the test.
    const nlohmann::json conf = nlohmann::json::parse(read_file(userDir + "/inteface.conf"));
    EXPECT_NE(conf.dump().find("1"), std::string::npos) << conf.dump();
}

// --- slots, notice, open ------------------------------------------------------------------------

TEST_F(SettingsWindowTest, ProfileSlotPostsARefreshThatDiesWithTheController) {
    store({kAlpha}, 0);
    make();
    view->journal().clear();
    // Emitted on another thread and joined, so the slot has returned by the next line. The journal
    // is still empty then: the slot only posts, and the view is touched on the thread that drains
    // the loop.
    std::thread([] { ProfileUpdater::profileChanged(0); }).join();
    EXPECT_TRUE(view->journal().entries().empty());
    EXPECT_EQ(loop->drain(), 1u);
    EXPECT_EQ(view->profiles_, Rows{"Иванов Иван"});

    std::thread([] { ProfileUpdater::profileChanged(0); }).join();
    // Destroyed between the post and the drain. The task still runs and is counted, but must not
    // reach the view.
    controller.reset();
    // Cleared after the destruction, so that the check below sees only what the late task does.
    view->journal().clear();
    EXPECT_EQ(loop->drain(), 1u);
    EXPECT_TRUE(view->journal().entries().empty());
}

TEST_F(SettingsWindowTest, OpenRefreshesLoadsShowsAndClearsHover) {
    store({kAlpha}, 0);
    make();
    controller->open();
    const auto entries = view->journal().entries();
    const int pointer = view->journal().find("settings.pointer_exit");
    const int show = view->journal().find("settings.show");
    EXPECT_GE(pointer, 0);
    EXPECT_GT(show, pointer);
    // The loop has not been drained since open(), so the view still shows the loading state. No
    // message box is up, as there is no connection.
    EXPECT_TRUE(view->local_settings_busy_);
    EXPECT_EQ(view->message_, "Загрузка…");
    EXPECT_EQ(view->box().shown, 0);
    controller->open();  // already visible: no second pointer exit
    EXPECT_EQ(view->journal().count("settings.pointer_exit"), 1);
    controller->close();
    EXPECT_FALSE(view->toolkitWindow().visible);
}

TEST_F(SettingsWindowTest, NoticeWhileConnectedClosesOnDisconnect) {
    // Set before the controller exists, so it has to take the current status itself and cannot
    // rely on a later change signal.
    StatusUpdater::updateStatus(GUIStatus::Connected);
    make().open();
    EXPECT_TRUE(view->connection_active_);
    ASSERT_TRUE(view->box().open);
    EXPECT_EQ(view->box().title, "Настройки недоступны");
    EXPECT_EQ(view->box().button, "Закрыть");
    EXPECT_EQ(view->box().type, 0);
    // The results are checked after the drain, and the box must be closed by exactly one call.
    StatusUpdater::updateStatus(GUIStatus::Disconnected);
    loop->drain();
    EXPECT_FALSE(view->box().open);
    EXPECT_FALSE(view->connection_active_);
    EXPECT_EQ(view->journal().count("settings.close_message_box"), 1);
}

TEST_F(SettingsWindowTest, NoticeClosedByItsButtonLeavesLaterBoxesAlone) {
    StatusUpdater::updateStatus(GUIStatus::Connected);
    make().open();
    // Once the user has closed the notice, the controller must forget it; otherwise the disconnect
    // would send a close meant for a box that is gone.
    view->pressMessageButton();
    StatusUpdater::updateStatus(GUIStatus::Disconnected);
    loop->drain();
    EXPECT_EQ(view->journal().count("settings.close_message_box"), 0);
}

// The notice's flag outlived its box: a disconnect closed whatever box was up.
TEST_F(SettingsWindowTest, DisconnectClosesOnlyTheNotice) {
    StatusUpdater::updateStatus(GUIStatus::Connected);
    // Makes the certificate refresh fail; set before the window opens, so it is in place for
    // whatever asks for it.
    refreshAnswer = [] { return -2; };
    make().open();
    view->invoke_refresh_certificates();  // a failed refresh replaces the notice
    // The failure arrives through the loop at some later time, so each round waits and then
    // drains. Comparing the text ensures that the notice has really been replaced before the
    // disconnect.
    for (int i = 0; i < 1000 && view->box().message != "Не удалось обновить сертификаты."; ++i) {
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
        loop->drain();
    }
    ASSERT_EQ(view->box().message, "Не удалось обновить сертификаты.");
    StatusUpdater::updateStatus(GUIStatus::Disconnected);
    loop->drain();
    // The open box is now the error, not the notice, so the disconnect must leave it for the user
    // to read.
    EXPECT_TRUE(view->box().open);
    EXPECT_EQ(view->journal().count("settings.close_message_box"), 0);
}

}  // namespace
}  // namespace zorv_test
