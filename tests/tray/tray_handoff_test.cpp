// Which presentation shows the icon: the hand-off from the fallback icon to
// the extension, the own-item check on ListNames, a failing hand-off, and the
// tray-state requests and updates as the frontend's callers meet them.
#include <gtest/gtest.h>

#include <unistd.h>

#include <functional>

#include "gui_main.h"
#include "trayicon/trayicon_linux.h"
#include "trayicon/trayicon_linux_link.h"
#include "tray_scenario.h"

namespace {

using Zorv::DBUS::Connection;
using zorv_test::tray_fallback::Updates;
using zorv_test::tray_link::Scene;

// Whether a test owns this name on the bus decides if the fallback icon can be shown: with it
// updates say "shown" while the extension is away, without it "hidden".
const std::string kWatcher = "org.kde.StatusNotifierWatcher";

// The test process is also the client under test, so an item carrying its own process id counts as
// the client's, even when another connection owns the name.
std::string OwnItemName() {
    return "org.kde.StatusNotifierItem-" + std::to_string(::getpid()) + "-1";
}

// The extension comes up while the fallback icon shows: the fallback is
// hidden at once, and the client registers only once the fallback's item
// name has left the bus.
TEST(TrayHandoff, TheExtensionTakesOverOnlyAfterTheFallbackItemLeftTheBus) {
    TRAY_SCENARIO([](Scene& scene) {
        // Owned before trayicon_init, so the fallback is available from the first update on.
        ASSERT_TRUE(scene.peer.own(kWatcher));
        ASSERT_EQ(trayicon_init(), 0);
        EXPECT_TRUE(start_linux_tray_frontend());
        scene.loop->drain();
        // An update reads as the icon id, a colon, and whether the fallback is shown.
        EXPECT_EQ(Updates(), std::vector<std::string>{"0:shown"});
        // The fallback icon's item on the bus, as the toolkit publishes it.
        zorv_test::tray_extension::BusPeer item;
        // A separate peer holds the item name, so the test alone decides when it leaves the bus.
        ASSERT_TRUE(item.own(OwnItemName()));
        // The new name posts work to the loop too. It is drained here so that the next awaitPosted
        // answers to the extension's start and not to this.
        ASSERT_TRUE(scene.awaitPosted());
        scene.loop->drain();

        auto& extension = scene.startExtension();
        ASSERT_TRUE(scene.awaitPosted());
        scene.loop->drain();
        EXPECT_EQ(Updates().back(), "0:hidden");
        // While the item name is still owned, the extension must not have received a single call,
        // not even RegisterClient.
        EXPECT_TRUE(extension.calls().empty());
        EXPECT_FALSE(Connection::service_alive_.load());

        // Releasing the name is the only trigger for the rest of the hand-off; no request is made
        // in between.
        ASSERT_TRUE(item.release(OwnItemName()));
        ASSERT_TRUE(scene.awaitPosted());
        scene.loop->drain();
        EXPECT_EQ(extension.callsOf("RegisterClient").size(), 1u);
        EXPECT_EQ(extension.callsOf("SetIcon"), std::vector<std::string>{"0"});
        EXPECT_EQ(extension.callsOf("SetVisible"), std::vector<std::string>{"True"});
        EXPECT_TRUE(Connection::service_alive_.load());
        EXPECT_EQ(Updates().back(), "0:hidden");
    });
}

// ListNames decides whether an item of the process is on the bus: the
// process id must be followed by a dash.
TEST(TrayHandoff, AnItemCountsAsOwnOnlyWithTheProcessIdFollowedByADash) {
    TRAY_SCENARIO([](Scene& scene) {
        ASSERT_EQ(trayicon_init(), 0);
        EXPECT_FALSE(Connection::own_sni_registered());
        const struct Row {
            const char* name;
            bool registered;
        } rows[] = {
            {"org.kde.StatusNotifierItem-4242-1", true},
            {"org.kde.StatusNotifierItem-4242", false},
            {"org.kde.StatusNotifierItem-42421-1", false},
        };
        for (const Row& row : rows) {
            SCOPED_TRACE(row.name);
            // One name at a time: if the first row's name stayed on the bus, 4242 would count as
            // registered in the later rows as well.
            ASSERT_TRUE(scene.peer.own(row.name));
            EXPECT_EQ(Connection::sni_registered_for(4242), row.registered);
            ASSERT_TRUE(scene.peer.release(row.name));
        }
        // The rows use a made-up process id; this last check goes through the real one.
        ASSERT_TRUE(scene.peer.own(OwnItemName()));
        EXPECT_TRUE(Connection::own_sni_registered());
    });
}

// A hand-off whose SetIcon fails is logged with the bus error and tried
// again at the next update.
TEST(TrayHandoff, AFailingSetIconIsLoggedWithTheBusErrorAndTriedAgainLater) {
    TRAY_SCENARIO([](Scene& scene) {
        auto& extension =
            scene.startExtension(R"({"errors": {"SetIcon": ["org.freedesktop.DBus.Error.ServiceUnknown", "gone"]}})");
        // Succeeds although the hand-off inside it fails, so a failing extension does not make the
        // initialisation fail.
        ASSERT_EQ(trayicon_init(), 0);
        EXPECT_TRUE(scene.logged("init",
                                 "Tray extension not ready yet, will retry on NameOwnerChanged: SetIcon failed: "
                                 "org.freedesktop.DBus.Error.ServiceUnknown: gone"));
        EXPECT_TRUE(start_linux_tray_frontend());
        scene.loop->drain();
        EXPECT_TRUE(scene.logged("apply_tray_state",
                                 "Tray handoff failed: SetIcon failed: org.freedesktop.DBus.Error.ServiceUnknown: gone"));
        EXPECT_FALSE(Connection::service_alive_.load());
        // Hidden even though the extension did not take the icon, because no watcher is on the bus
        // here.
        EXPECT_EQ(Updates(), std::vector<std::string>{"0:hidden"});

        // From here on SetIcon answers without an error. Nothing retries by itself; the request on
        // the next line brings the update that does.
        ASSERT_TRUE(extension.script("SetIcon", "", "", 0));
        EXPECT_EQ(set_tray_icon(3), 0);
        scene.loop->drain();
        EXPECT_TRUE(Connection::service_alive_.load());
        // One registration for each attempt: in trayicon_init, at the frontend's start, and after
        // set_tray_icon. A retry starts again from RegisterClient, not from the call that failed.
        EXPECT_EQ(extension.callsOf("RegisterClient").size(), 3u);
        EXPECT_EQ(extension.callsOf("SetIcon"), (std::vector<std::string>{"0", "0", "3"}));
        // Only the third attempt gets this far, since a failing SetIcon ends the hand-off before
        // SetVisible.
        EXPECT_EQ(extension.callsOf("SetVisible"), std::vector<std::string>{"True"});
    });
}

// The frontend's requests and updates as its callers meet them.
TEST(TrayHandoff, RequestsAndUpdatesFollowTheWantedStateAndTheBus) {
    // Each body runs in a scenario of its own, so the expected lists hold the complete history of
    // that row.
    const struct Row {
        const char* name;
        std::function<void(Scene&)> body;
    } rows[] = {
        {"an icon set before the frontend starts shows when it starts",
         [](Scene& scene) {
             auto& extension = scene.startExtension();
             ASSERT_EQ(trayicon_init(), 0);
             EXPECT_EQ(set_tray_icon(3), 0);
             // Before the frontend starts, a request only stores the wanted icon and posts
             // nothing. The start then posts the one update that carries it.
             EXPECT_EQ(scene.loop->pending(), 0u);
             EXPECT_TRUE(start_linux_tray_frontend());
             EXPECT_EQ(scene.loop->pending(), 1u);
             scene.loop->drain();
             // The 0 was sent by trayicon_init, before 3 was requested.
             EXPECT_EQ(extension.callsOf("SetIcon"), (std::vector<std::string>{"0", "3"}));
             EXPECT_EQ(Updates(), std::vector<std::string>{"3:hidden"});
         }},
        {"no extension, a watcher: the fallback shows the icon",
         [](Scene& scene) {
             ASSERT_TRUE(scene.peer.own(kWatcher));
             ASSERT_EQ(trayicon_init(), 0);
             EXPECT_TRUE(start_linux_tray_frontend());
             EXPECT_EQ(set_tray_icon(4), 0);
             EXPECT_TRUE(linux_tray_fallback_available());
             scene.loop->drain();
             // The start and the request post one update each. Both say 4 because an update reads
             // the wanted state when it runs, and the loop is drained only after the request.
             EXPECT_EQ(Updates(), (std::vector<std::string>{"4:shown", "4:shown"}));
         }},
        {"no extension, no watcher: no icon at all",
         [](Scene& scene) {
             ASSERT_EQ(trayicon_init(), 0);
             EXPECT_FALSE(start_linux_tray_frontend());
             // The request reports failure, yet the icon is remembered: the updates below carry 4.
             EXPECT_EQ(set_tray_icon(4), -1);
             EXPECT_FALSE(linux_tray_fallback_available());
             scene.loop->drain();
             EXPECT_EQ(Updates(), (std::vector<std::string>{"4:hidden", "4:hidden"}));
         }},
        {"a watcher coming while the extension is away shows the fallback",
         [](Scene& scene) {
             ASSERT_EQ(trayicon_init(), 0);
             EXPECT_FALSE(start_linux_tray_frontend());
             scene.loop->drain();
             ASSERT_TRUE(scene.peer.own(kWatcher));
             ASSERT_TRUE(scene.awaitPosted());
             scene.loop->drain();
             EXPECT_EQ(Updates(), (std::vector<std::string>{"0:hidden", "0:shown"}));
         }},
        {"the icon not wanted, the extension holding it: SetVisible(false)",
         [](Scene& scene) {
             auto& extension = scene.startExtension();
             ASSERT_EQ(trayicon_init(), 0);
             EXPECT_TRUE(start_linux_tray_frontend());
             scene.loop->drain();
             EXPECT_EQ(set_tray_icon_visible(false), 0);
             scene.loop->drain();
             // One True comes from trayicon_init and one from the update at the frontend's start;
             // the False answers the request.
             EXPECT_EQ(extension.callsOf("SetVisible"), (std::vector<std::string>{"True", "True", "False"}));
         }},
        {"the icon not wanted, the fallback showing it: hidden",
         [](Scene& scene) {
             ASSERT_TRUE(scene.peer.own(kWatcher));
             ASSERT_EQ(trayicon_init(), 0);
             EXPECT_TRUE(start_linux_tray_frontend());
             scene.loop->drain();
             EXPECT_EQ(set_tray_icon_visible(false), 0);
             scene.loop->drain();
             EXPECT_EQ(Updates(), (std::vector<std::string>{"0:shown", "0:hidden"}));
         }},
        {"the extension leaving: the fallback shows the icon again",
         [](Scene& scene) {
             ASSERT_TRUE(scene.peer.own(kWatcher));
             auto& extension = scene.startExtension();
             ASSERT_EQ(trayicon_init(), 0);
             EXPECT_TRUE(start_linux_tray_frontend());
             scene.loop->drain();
             ASSERT_TRUE(extension.stop());
             ASSERT_TRUE(scene.awaitPosted());
             // Checked before the drain: the flag must fall when the extension's name goes,
             // without waiting for the loop to run the posted update.
             EXPECT_FALSE(Connection::service_alive_.load());
             scene.loop->drain();
             EXPECT_EQ(Updates(), (std::vector<std::string>{"0:hidden", "0:shown"}));
         }},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        TRAY_SCENARIO(row.body);
    }
}

}  // namespace
