// ConnectionTime: the clock arithmetic as a table, and the timer in a host window on the stepped
// clock in 1 ms steps: it asks at the right moments, re-aligns on every answer, never runs while
// disconnected and waits while its window is hidden.
#include <gtest/gtest.h>

#include <cstdint>
#include <limits>

#include <QQuickItem>
#include <QSignalSpy>

#include "ui_test_support.h"
#include "views/connection_clock.h"
#include "views/status_host_window.h"

using Zorv::UI::ConnectionClock;

namespace {

constexpr qint64 kMin = std::numeric_limits<qint64>::min();
constexpr qint64 kMax = std::numeric_limits<qint64>::max();

TEST(ConnectionClock, ReadingFromTheHostTimes) {
    struct Case {
        qint64 connected_at, now;
        int elapsed_seconds, tick_interval;
    };
    const Case cases[] = {
        {5000, 5000, 0, 1020},  // equal
        {5000, 4000, 0, 1020},  // now before the connection
        {0, 1, 0, 1019},
        {0, 999, 0, 21},
        {0, 1000, 1, 1020},       // d mod 1000 = 0
        {100, 60'099, 59, 21},    // d = 59 999
        {-20, 60'000, 60, 1000},  // d = 60 020
        {0, 3'600'000, 3600, 1020},
        {1'000'000'000, 1'090'000'250, 90'000, 770},
        {0, 2'147'483'647'000, 2'147'483'647, 1020},
        {0, 2'147'483'648'000, 2'147'483'647, 1020},  // clamped to the 32-bit maximum
        {kMin, kMax, 2'147'483'647, 213},             // saturates: d = INT64_MAX (…807)
        {kMax, kMin, 0, 1020},                        // saturates the other way
        {kMin, 0, 2'147'483'647, 213},                // d = 2^63 saturates to INT64_MAX
        {0, kMin, 0, 1020},
        {kMax, kMax, 0, 1020},
        {kMin + 1, kMin + 1000, 0, 21},
    };
    for (const Case& c : cases) {
        const auto reading = ConnectionClock::read(c.connected_at, c.now);
        EXPECT_EQ(reading.elapsed_seconds, c.elapsed_seconds) << c.connected_at << " " << c.now;
        EXPECT_EQ(reading.tick_interval, c.tick_interval) << c.connected_at << " " << c.now;
    }
}

TEST(ConnectionClock, ClockText) {
    const std::pair<int, const char*> cases[] = {
        {0, "00:00:00"},       {59, "00:00:59"},
        {60, "00:01:00"},      {3725, "01:02:05"},
        {36'000, "10:00:00"},  {90'000, "25:00:00"},
        {359'999, "99:59:59"}, {360'000, "100:00:00"},
        {-5, "00:00:00"},      {std::numeric_limits<std::int32_t>::max(), "596523:14:07"},
    };
    for (const auto& [seconds, text] : cases) {
        EXPECT_EQ(ConnectionClock::clock_text(seconds), QLatin1String(text)) << seconds;
    }
}

// A host whose controller answers every request with the time since `connected_at` on the
// stepped clock (unless silent), as the main window and the tray menu controllers do.
class ConnectionTime : public ::testing::Test {
protected:
    void SetUp() override {
        time = ui_test::item(ui->window(), "time");
        ASSERT_TRUE(time);
        ui->show();
        ui->on_request_connection_time([this] {
            requests.push_back(clock.now());
            if (!silent) {
                ui->set_connection_time(connected_at, kBase + clock.now());
            }
        });
    }

    QString text() const { return time->property("text").toString(); }
    bool ticking() const {
        return time->findChild<QObject*>("connection_time_ticker")->property("running").toBool();
    }
    int interval() const { return time->property("tick_interval").toInt(); }
    // Milliseconds from now to the next request (up to `limit`).
    qint64 next_request(int limit = 2000) {
        const size_t before = requests.size();
        const qint64 start = clock.now();
        for (int i = 0; i < limit && requests.size() == before; ++i) {
            clock.step(1);
        }
        return requests.size() == before ? -1 : clock.now() - start;
    }

    static constexpr qint64 kBase = 1'000'000'000;  // the monotonic clock at the test's start
    ui_test::SteppedClock clock;
    std::shared_ptr<StatusHostWindow> ui = StatusHostWindow::create();
    QQuickItem* time = nullptr;
    std::vector<qint64> requests;
    qint64 connected_at = kBase;
    bool silent = false;
};

TEST_F(ConnectionTime, AnswersSetTheTextAndTheNextTick) {
    struct Case {
        qint64 d;  // how long the connection has lasted when it is shown
        const char* text;
        qint64 next;
    };
    const Case cases[] = {
        {0, "00:00:00", 1020},          {-500, "00:00:00", 1020},
        {59'999, "00:00:59", 21},       {60'020, "00:01:00", 1000},
        {3'600'000, "01:00:00", 1020},  {36'000'000, "10:00:00", 1020},
        {90'000'000, "25:00:00", 1020}, {360'000'000, "100:00:00", 1020},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.d);
        ui->set_status(0);
        connected_at = kBase + clock.now() - c.d;
        requests.clear();
        ui->set_status(4);
        // Asked at once, and the answer shows in the same turn.
        ASSERT_EQ(requests.size(), 1u);
        EXPECT_EQ(text(), QLatin1String(c.text));
        EXPECT_EQ(next_request(), c.next);
    }
}

TEST_F(ConnectionTime, TicksLandTwentyMillisecondsAfterEachSecond) {
    connected_at = kBase - 400;  // 0.4 s into the connection
    ui->set_status(4);
    EXPECT_EQ(text(), "00:00:00");
    EXPECT_EQ(next_request(), 620);  // d = 1020
    EXPECT_EQ(text(), "00:00:01");
    EXPECT_EQ(interval(), 1000);
    for (int second = 2; second <= 4; ++second) {
        EXPECT_EQ(next_request(), 1000);
        EXPECT_EQ(text(), QStringLiteral("00:00:0%1").arg(second));
    }
}

TEST_F(ConnectionTime, AnEqualIntervalKeepsTheTickPhase) {
    connected_at = kBase - 60'020;
    ui->set_status(4);
    ASSERT_EQ(interval(), 1000);
    clock.step(1, 300);
    // An answer in between that asks for the same interval leaves the timer alone.
    ui->set_connection_time(kBase - 1000, kBase + 20);
    ASSERT_EQ(interval(), 1000);
    EXPECT_EQ(next_request(), 700);
    // A different interval restarts it.
    clock.step(1, 300);
    ui->set_connection_time(kBase, kBase + 500);
    EXPECT_EQ(interval(), 520);
    silent = true;
    EXPECT_EQ(next_request(), 520);
}

TEST_F(ConnectionTime, DisconnectStopsAtOnceAndReconnectAsksFirst) {
    connected_at = kBase - 3'725'000;
    ui->set_status(4);
    EXPECT_EQ(text(), "01:02:05");
    ui->set_status(0);
    EXPECT_EQ(text(), "00:00:00");
    const size_t asked = requests.size();
    clock.step(1, 3000);
    EXPECT_EQ(requests.size(), asked);
    EXPECT_FALSE(time->findChild<QObject*>("connection_time_ticker")->property("running").toBool());

    ui->set_status(4);
    EXPECT_EQ(requests.size(), asked + 1);
    EXPECT_EQ(text(), "01:02:08");
}

// A hidden window's clock is not read: the timer waits, and what fell due meanwhile is asked the
// moment the window shows again, so the shown text is current before its first frame.
TEST_F(ConnectionTime, HiddenWindowWaitsAndShowingAsksAtOnce) {
    connected_at = kBase - 3'725'000;
    ui->set_status(4);
    ASSERT_EQ(requests.size(), 1u);
    ui->hide();
    EXPECT_FALSE(ticking());
    clock.step(1, 5000);
    EXPECT_EQ(requests.size(), 1u);

    ui->show();
    EXPECT_EQ(requests.size(), 2u);
    EXPECT_EQ(text(), "01:02:10");
    EXPECT_TRUE(ticking());
    // Ticks on, aligned to the connection's seconds again.
    EXPECT_EQ(next_request(), 1020);
    EXPECT_EQ(text(), "01:02:11");
}

TEST_F(ConnectionTime, WhatHappensWhileHiddenIsSettledWhenShown) {
    struct Case {
        const char* name;
        int status_before;  // while shown, before the window is hidden
        int status_hidden;  // set while hidden
        size_t asked_while_hidden, asked_at_show;
        const char* text_at_show;
    };
    const Case cases[] = {
        {"connects while hidden", 0, 4, 0, 1, "00:00:42"},
        {"disconnects while hidden", 4, 0, 0, 0, "00:00:00"},
        {"stays disconnected", 0, 0, 0, 0, "00:00:00"},
        {"connects again while hidden", 4, 4, 0, 1, "00:00:42"},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        ui->set_status(0);
        ui->show();
        connected_at = kBase + clock.now() - 40'000;
        ui->set_status(c.status_before);
        ui->hide();
        requests.clear();
        if (c.status_hidden == 4 && c.status_before == 4)
            ui->set_status(0);
        ui->set_status(c.status_hidden);
        clock.step(1, 2000);
        EXPECT_EQ(requests.size(), c.asked_while_hidden);
        EXPECT_FALSE(ticking());
        ui->show();
        EXPECT_EQ(requests.size(), c.asked_while_hidden + c.asked_at_show);
        EXPECT_EQ(text(), QLatin1String(c.text_at_show));
        EXPECT_EQ(ticking(), c.status_hidden == 4);
    }
}

TEST_F(ConnectionTime, ExtremeHostTimesNeverShowAWrappedTime) {
    silent = true;
    ui->set_status(4);
    struct Case {
        qint64 connected_at, now;
        const char* text;
        int interval;
    };
    for (const Case& c : {Case{kMin, kMax, "596523:14:07", 213}, Case{kMax, kMin, "00:00:00", 1020},
                          Case{kMin, 0, "596523:14:07", 213}, Case{0, kMin, "00:00:00", 1020}}) {
        ui->set_connection_time(c.connected_at, c.now);
        EXPECT_EQ(text(), QLatin1String(c.text)) << c.connected_at << " " << c.now;
        EXPECT_EQ(interval(), c.interval) << c.connected_at << " " << c.now;
    }
}

TEST_F(ConnectionTime, SilentHostIsAskedAgainAtTheLastInterval) {
    connected_at = kBase - 59'999;
    ui->set_status(4);
    ASSERT_EQ(interval(), 21);
    silent = true;
    EXPECT_EQ(next_request(), 21);
    EXPECT_EQ(next_request(), 21);
    EXPECT_EQ(text(), "00:00:59");
}

TEST(ConnectionTimeCreated, ConnectedAtCreationFirstAsksAfterOneSecond) {
    ui_test::SteppedClock clock;
    auto el =
        ui_test::mount(QStringLiteral("ConnectionTime { connected: true; width: 80; "
                                      "height: 20 }"));
    ASSERT_TRUE(el.root);
    QSignalSpy requests(el.root, SIGNAL(request_time()));
    EXPECT_EQ(el.root->property("text").toString(), "00:00:00");
    clock.step(1, 999);
    EXPECT_EQ(requests.count(), 0);
    clock.step(1);
    EXPECT_EQ(requests.count(), 1);
}

}  // namespace
