// The fallback tray view on a private session bus: what a panel finds of it
// through the watcher stand-in and libdbusmenu-glib.
#include <gtest/gtest.h>

#include <unistd.h>

#include <memory>
#include <string>
#include <vector>

#include <QString>
#include <QtEndian>

#include "fallback_bus.h"
#include "linux_fallback_tray.h"
#include "trayicon/sni_publication.h"
#include "sni_watcher.h"
#include "test_support.h"

namespace zorv_test::tray_fallback_bus {
namespace {

using ZorvLinuxSni::LinuxFallbackTray;

// Each test gets a fresh watcher and a view that nobody has shown yet. A test changes the view,
// pumps events, and compares the watcher's log lines with what it expects. The log only grows
// during a test, so the helpers wait for a line count taken beforehand plus one, not for a line to
// exist.
class FallbackViewTest : public ::testing::Test {
protected:
    void SetUp() override {
        // The watcher has to be up before a view is shown, because the tests expect its log to
        // hold the registration.
        watcher = std::make_unique<sni_watcher::SniWatcher>(dir.path() + "/watcher.log");
        ASSERT_TRUE(watcher->started());
        view = LinuxFallbackTray::create();
    }

    void TearDown() override {
        view.reset();
        // A name left on the bus would spoil the next test, whose showAndAwait waits for exactly
        // one item.
        PumpUntil([] { return ItemNames().empty(); });
    }

    // Shows the view and waits until the host has read it.
    std::string showAndAwait() {
        // Counted before show(), so a read that follows at once is still seen as new. This also
        // lets a test show the view a second time, when the log already holds older reads.
        const size_t reads = watcher->lines("host-read").size();
        view->show();
        // EXPECT and not ASSERT, since the ASSERT macros return without a value and this helper
        // returns a string. After a timeout the caller may get an empty name and fails on its own
        // comparison.
        EXPECT_TRUE(PumpUntil([&] { return ItemNames().size() == 1; }));
        EXPECT_TRUE(watcher->awaitLines("host-read", reads + 1, [] { Pump(5); }));
        const std::vector<std::string> names = ItemNames();
        return names.empty() ? std::string() : names.front();
    }

    // The host's latest reading of the item after a change that makes it read
    // again.
    std::string nextRead(size_t before) {
        // The caller must take `before` ahead of the change. Taken afterwards, it could already
        // include the awaited read, and the wait would run on for one more.
        EXPECT_TRUE(watcher->awaitLines("host-read", before + 1, [] { Pump(5); }));
        const std::vector<std::string> reads = watcher->lines("host-read");
        return reads.empty() ? std::string() : reads.back();
    }

    // Members are destroyed in reverse order, so the directory outlives the watcher that logs into
    // it.
    TempDir dir;
    std::unique_ptr<sni_watcher::SniWatcher> watcher;
    std::shared_ptr<LinuxFallbackTray> view;
};

TEST_F(FallbackViewTest, NeverShownPublishesNothing) {
    view->set_status(Zorv::UI::ConnectionStatus::Connected);
    view->set_icon_id(Zorv::UI::TrayIconId::Connected);
    // Nothing can be awaited when the expected result is that nothing happens, so the test pumps
    // for a fixed span.
    Pump(200);
    EXPECT_TRUE(ItemNames().empty());
    EXPECT_TRUE(watcher->lines("RegisterStatusNotifierItem").empty());
    EXPECT_FALSE(view->get_tray_visible());
}

TEST_F(FallbackViewTest, ShownItRegistersHiddenItReleasesItsName) {
    const std::string name = showAndAwait();
    const std::string prefix = "org.kde.StatusNotifierItem-" + std::to_string(getpid()) + "-";
    // rfind with position 0 can match only at the start, which makes this a "begins with" check.
    // For process id 4242 the prefix is "org.kde.StatusNotifierItem-4242-".
    ASSERT_EQ(name.rfind(prefix, 0), 0u) << name;
    // Comparing the whole list also catches a second registration of the same item.
    EXPECT_EQ(watcher->lines("item-registered"), std::vector<std::string>{"item-registered " + name});
    EXPECT_EQ(watcher->registeredItems(), std::vector<std::string>{name});
    const std::string read = watcher->lines("host-read").back();
    EXPECT_NE(read.find(" Id=zorvlink "), std::string::npos) << read;
    EXPECT_NE(read.find(" Sizes=16,22,24,32"), std::string::npos) << read;

    view->hide();
    // No events are pumped between hide() and this check, so the name has to be gone when hide()
    // returns. The watcher hears of it later, hence the wait below.
    EXPECT_TRUE(ItemNames().empty()) << "the name is released while hiding";
    EXPECT_TRUE(watcher->awaitLines("item-unregistered", 1, [] { Pump(5); }));
    EXPECT_EQ(watcher->lines("item-unregistered"), std::vector<std::string>{"item-unregistered " + name});
    EXPECT_TRUE(watcher->registeredItems().empty());

    // Shown again: a name of its own, counted on.
    const std::string again = showAndAwait();
    EXPECT_NE(again, name);
    EXPECT_EQ(again.rfind(prefix, 0), 0u) << again;
}

TEST_F(FallbackViewTest, TitleStaysRussianAndTheTooltipIsTheStatusText) {
    view->set_english(true);
    view->set_status_label("Connected to gateway");
    showAndAwait();
    std::string read = watcher->lines("host-read").back();
    EXPECT_NE(read.find(" Title=Зорвлинк "), std::string::npos) << read;
    EXPECT_NE(read.find(" ToolTip=Connected to gateway "), std::string::npos) << read;

    // Taken while the view is already shown, so the next read can only stem from the new label.
    const size_t before = watcher->lines("host-read").size();
    view->set_status_label("Отключено");
    read = nextRead(before);
    EXPECT_NE(read.find(" ToolTip=Отключено "), std::string::npos) << read;
}

TEST_F(FallbackViewTest, TheHostReadsTheBadgeOfEachIconId) {
    // Several ids share a colour, for instance 0, 1 and 5, so going straight from one to the next
    // need not change the image.
    const struct {
        int id;
        const char* colour;
    } cases[] = {
        {0, "#706489"},  {1, "#706489"},  {2, "#2A70E0"},  {3, "#7F4DEB"},  {4, "#F03333"},
        {5, "#706489"},  {10, "#9D92B5"}, {11, "#9D92B5"}, {12, "#706489"}, {13, "#706489"},
        {14, "#706489"}, {20, "#9D92B5"}, {22, "#706489"}, {99, "#706489"},
    };
    showAndAwait();
    for (const auto& c : cases) {
        SCOPED_TRACE(c.id);
        // From a badge of an image neither the current nor the next one, so the icon changes
        // twice and the host reads it twice.
        int other = 2;
        // Only two values are excluded, so the search ends at 4 at the latest. For id 3 with 2
        // showing, 2 and 3 are skipped and 4 is taken. The candidates 2, 3 and 4 each have a
        // colour no other row has.
        while (other == c.id || other == view->get_icon_id())
            ++other;
        size_t before = watcher->lines("host-read").size();
        view->set_icon_id(Zorv::UI::TrayIconId::Value(other));
        // This read has to be in the log before the next count, or it could be mistaken for the
        // reading of c.id.
        nextRead(before);
        before = watcher->lines("host-read").size();
        view->set_icon_id(Zorv::UI::TrayIconId::Value(c.id));
        const std::string read = nextRead(before);
        EXPECT_NE(read.find(std::string(" Icon=") + c.colour + " "), std::string::npos) << read;
    }
}

// The animation frames fill the badge from the bottom up, a quarter a frame.
TEST(FallbackBadges, FramesFillFromTheBottomUp) {
    auto colourAt = [](const QList<Zorv::UI::SniPixmap>& pixmaps, int x, int y) {
        for (const Zorv::UI::SniPixmap& p : pixmaps) {
            if (p.width == 24) {
                // Four bytes per pixel, row by row, in big-endian ARGB: column 2 of row 3 starts
                // at byte (3 * 24 + 2) * 4 = 296. The mask below drops the alpha byte.
                const quint32 argb = qFromBigEndian<quint32>(p.bytes.constData() + (y * 24 + x) * 4);
                return QString::asprintf("#%06X", argb & 0xFFFFFF).toStdString();
            }
        }
        return std::string("none");
    };
    const char* light = "#9D92B5";
    const char* dark = "#706489";
    // Rows 3, 9, 15 and 21 lie inside the top, second, third and lowest quarter.
    const struct {
        int frame;
        const char* rows[4];
    } cases[] = {
        {0, {light, light, light, light}}, {1, {light, light, light, dark}}, {2, {light, light, dark, dark}},
        {3, {light, dark, dark, dark}},    {4, {dark, dark, dark, dark}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.frame);
        const auto pixmaps =
            Zorv::UI::RenderSniPixmaps(QStringLiteral("qrc:/zorv/tray/badge-frame-%1.svg").arg(c.frame));
        ASSERT_EQ(pixmaps.size(), 4);
        int row = 0;
        for (int y : {3, 9, 15, 21})
            EXPECT_EQ(colourAt(pixmaps, 2, y), c.rows[row++]) << "row " << y;
    }
    // The cut badge: the shield is a hole, its Z stays.
    const auto cut = Zorv::UI::RenderSniPixmaps(QStringLiteral("qrc:/zorv/tray/badge-cut.svg"));
    ASSERT_EQ(cut.size(), 4);
    const Zorv::UI::SniPixmap& p24 = cut.at(2);
    ASSERT_EQ(p24.width, 24);
    // The first byte of a pixel is its alpha, here byte (6 * 24 + 12) * 4 = 624. The cast matters
    // because at() returns a char, which may be signed and would then give -1 for 255.
    EXPECT_EQ(static_cast<uchar>(p24.bytes.at((6 * 24 + 12) * 4)), 0) << "shield top is transparent";
    EXPECT_EQ(static_cast<uchar>(p24.bytes.at((12 * 24 + 2) * 4)), 255) << "the badge is opaque";
}

}  // namespace
}  // namespace zorv_test::tray_fallback_bus
