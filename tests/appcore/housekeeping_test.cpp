// The housekeeping thread tick by tick against the fake service, with the
// reconnect thread's pause on a recording clock; the statistics collector.
#include <gtest/gtest.h>
#include <pwd.h>

#include <atomic>
#include <chrono>
#include <cstring>
#include <memory>
#include <mutex>
#include <thread>
#include <vector>

#include "common/zorv_lng.h"
#include "fake_app_core.h"
#include "fake_connect.h"
#include "fake_tray.h"
#include "gui_clock.h"
#include "gui_context.h"
#include "gui_housekeeping.h"
#include "gui_tray_icon_id.h"
#include "service_link_fixture.h"
#include "session_state.h"
#include "statusUpdater.h"
#include "tray_icon_presenter.h"

using Zorv::GUIStatus;
using Zorv::Housekeeping::StartupWatch;
using Zorv::Housekeeping::Tick;
namespace tray = zorv_test::tray;
namespace app = zorv_test::app_core;

namespace {

// The reconnect thread's pauses: each is recorded and takes 5 ms of real
// time, so a test never waits through a whole second.
struct RecordedSleeps {
    // The reconnect thread appends to the list while the test thread reads or clears it, so each
    // access in this test code takes this lock.
    static std::mutex mutex;
    static std::vector<int64_t> requested;
    static void sleep(int64_t ms) {
        {
            // The lock covers just the append. Holding it through the real 5 ms pause as well
            // would stall a test that polls all() meanwhile.
            std::lock_guard<std::mutex> lock(mutex);
            requested.push_back(ms);
        }
        // The short real pause keeps the retry loop from spinning while the test waits for
        // something to happen.
        std::this_thread::sleep_for(std::chrono::milliseconds(5));
    }
    // Returns a copy, so the caller can loop over it without the lock while the thread goes on
    // recording.
    static std::vector<int64_t> all() {
        std::lock_guard<std::mutex> lock(mutex);
        return requested;
    }
};
std::mutex RecordedSleeps::mutex;
std::vector<int64_t> RecordedSleeps::requested;

// Holds every registration at its start (the user-name look-up comes before
// any socket is made) until the test opens the gate.
struct RegistrationGate {
    static std::atomic<bool> open;
    static bool lookup(uid_t uid, std::string& name) {
        // Blocks the calling thread as long as the gate is shut. A test that shuts it must open it
        // again, or the reconnect thread never ends and the wait in TearDown runs out.
        while (!open.load())
            std::this_thread::sleep_for(std::chrono::milliseconds(1));
        const passwd* entry = ::getpwuid(uid);
        // A null entry means the user ID has no password record. The look-up then reports failure
        // and leaves name as it was.
        if (entry == nullptr)
            return false;
        name = entry->pw_name;
        return true;
    }
};
// The gate starts open, so the look-up goes straight through unless a test has shut it.
std::atomic<bool> RegistrationGate::open{true};

// Compared twice: with the reason handed to the disconnect call and with the reason the fake
// service decodes from message 6.
constexpr const char* kReconnectReason = "GUI reconnected to service, forcing local disconnect state";

// Counts overlapping matches too, because the search resumes one character after the last hit:
// "aa" in "aaa" gives 2.
size_t countOf(const std::string& text, const std::string& part) {
    size_t n = 0;
    for (size_t at = text.find(part); at != std::string::npos; at = text.find(part, at + 1))
        ++n;
    return n;
}

// Puts the process-wide GUI state (poll counters, link and attempt state, statistics, language,
// tray) back to a known start, so that a test can count ticks from 1. Tests call Tick themselves
// rather than wait for a timer, which makes the tick numbers exact.
class Housekeeping : public zorv_test::ServiceLinkTest {
protected:
    void SetUp() override {
        ServiceLinkTest::SetUp();
        // Both counters outlive a test. A value left over from the last one would shift the tick
        // at which the icon refresh or the poll falls due.
        m_IconLastPoll = 0;
        m_IPCLastPoll = 0;
        Zorv::TrayIconPresenter::Start();
        Zorv::TrayIconPresenter::ResetForTest();
        // The tray is read once the presenter has handed over what it decided.
        tray::SetSettle([] { Zorv::TrayIconPresenter::AwaitShown(); });
        zorv_test::SetServiceLink(GuiContext::ServiceLink::NotYetRegistered);
        zorv_test::SetAttemptState(Zorv::ConnectionSession::Idle);
        g_GuiContext.serviceStoppedAtMs = 0;
        g_GuiContext.statistics.clear();
        SetLanguageID(0);
        tray::Reset();
        app::Reset();
        {
            std::lock_guard<std::mutex> lock(RecordedSleeps::mutex);
            RecordedSleeps::requested.clear();
        }
        // The sleeper that was set before is kept so that TearDown can put it back.
        previousSleep_ = Zorv::Clock::SetSleep(&RecordedSleeps::sleep);
    }

    void TearDown() override {
        // This wait comes first: a reconnect thread that is still running uses the sleeper and the
        // disconnect hook, which the next lines take away.
        EXPECT_TRUE(zorv_test::eventually([] { return Zorv::Housekeeping::ReconnectThreadsRunning() == 0; }));
        Zorv::Clock::SetSleep(previousSleep_);
        app::SetDisconnectHook(nullptr);
        zorv_test::SetServiceLink(GuiContext::ServiceLink::NotYetRegistered);
        zorv_test::SetAttemptState(Zorv::ConnectionSession::Idle);
        g_GuiContext.statistics.clear();
        SetLanguageID(0);
        tray::SetSettle(nullptr);
        ServiceLinkTest::TearDown();
    }

    // Ticks until the watch's count reaches `tick`, counting from `from`.
    void tickTo(StartupWatch& watch, int& from, int tick) {
        // The position is passed by reference, so calls continue each other: from 0 to 9 runs nine
        // ticks, then to 10 runs one, then to 40 runs thirty. A target already reached runs none.
        for (; from < tick; ++from)
            Tick(watch);
    }

    size_t keepAlives() const {
        size_t n = 0;
        // Reads the service's own record of what arrived, not what the client believes it sent.
        // Just messages with code 41 count, so other requests on the same socket do not disturb
        // the result.
        for (const auto& record : service_.records("in", "cl_srv"))
            n += record["decoded"]["code"] == 41 ? 1 : 0;
        return n;
    }

    Zorv::Clock::Sleeper previousSleep_ = nullptr;
};

// Runs the start-up watch with the link left in NotYetRegistered, once per language, and checks
// both sides of the limit: nothing after nine ticks, icon and notice after ten.
TEST_F(Housekeeping, ANeverAnsweringServiceGetsTheErrorIconAndOneNoticeAtTheTenthTick) {
    struct Case {
        int language;
        const char* title;
        const char* text;
    };
    for (const Case& c : {Case{0, "Зорвлинк", "Происходит подключение к службе Зорвлинк"},
                          Case{1, "Zorvlink", "Connecting to the ZORVLINK service"}}) {
        SCOPED_TRACE(c.language);
        SetLanguageID(c.language);
        tray::Reset();
        // The second language starts over with a zero counter, an empty tray, no error icon and a
        // new watch. Without that, the first pass would already have used up its one notice.
        m_IconLastPoll = 0;
        Zorv::TrayIconPresenter::ResetForTest();
        StartupWatch watch;
        int tick = 0;
        // Nine ticks are the last point at which the user must see nothing, so a limit that is one
        // too low fails here.
        tickTo(watch, tick, 9);
        EXPECT_TRUE(tray::Notifications().empty());
        EXPECT_FALSE(Zorv::TrayIconPresenter::ErrorIconShows());
        tickTo(watch, tick, 10);
        const auto notices = tray::Notifications();
        // This is an ASSERT because the lines below index notices[0], which must exist.
        ASSERT_EQ(notices.size(), 1u);
        EXPECT_EQ(notices[0].title, c.title);
        EXPECT_EQ(notices[0].text, c.text);
        EXPECT_EQ(notices[0].type, 2);
        EXPECT_EQ(notices[0].milliseconds, 3000);
        EXPECT_EQ(tray::LastIcon(), int(Zorv::TrayIconId::Error));
        // The icon stays while the link does not come up; no second notice.
        tickTo(watch, tick, 40);
        EXPECT_EQ(tray::Notifications().size(), 1u);
        EXPECT_EQ(tray::LastIcon(), int(Zorv::TrayIconId::Error));
        // The watch is done after it has warned, which is why the thirty ticks above add no second
        // notice.
        EXPECT_TRUE(watch.finished);
    }
}

// Once the link has been in a state other than NotYetRegistered, the watch is over for good, even
// if the state later goes back.
TEST_F(Housekeeping, AWatchThatSawTheLinkUpNeverWarns) {
    StartupWatch watch;
    Tick(watch);
    zorv_test::SetServiceLink(GuiContext::ServiceLink::Lost);  // lost before the tenth tick
    for (int i = 0; i < 20; ++i)
        Tick(watch);
    // Twenty more ticks in the starting state are twice the limit. A watch that merely paused or
    // began counting again would send its notice here.
    zorv_test::SetServiceLink(GuiContext::ServiceLink::NotYetRegistered);
    for (int i = 0; i < 20; ++i)
        Tick(watch);
    EXPECT_TRUE(watch.finished);
    EXPECT_TRUE(tray::Notifications().empty());
}

// Runs 24 ticks per case and notes those at which the tray got a new icon. Idle without the error
// icon gives 6, 12, 18 and 24; the other cases give none.
TEST_F(Housekeeping, TheIdleIconIsRefreshedEverySixthTickButNeverOverTheErrorIcon) {
    struct Case {
        const char* name;
        int state;
        bool errorIcon;
        // Tick numbers count from 1, and an empty list means the icon must not be touched in all
        // 24 ticks.
        std::vector<int> refreshTicks;
    };
    const Case cases[] = {
        {"idle", 0, false, {6, 12, 18, 24}},
        {"error icon showing", 0, true, {}},
        {"connecting", 1, false, {}},
        {"connected", 2, false, {}},
    };
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        m_IconLastPoll = 0;
        zorv_test::SetAttemptState(c.state);
        zorv_test::SetServiceLink(GuiContext::ServiceLink::Lost);  // no polls
        // The error icon is raised through the session's own report of a stopped service, while
        // the other cases clear what an earlier case left behind.
        if (c.errorIcon)
            Zorv::ConnectionSession::instance().note(Zorv::RoadEnd::ServiceStopped);
        else
            Zorv::TrayIconPresenter::ResetForTest();
        // Comes after the step above so that an icon sent while preparing the case is not taken
        // for a refresh.
        tray::Reset();
        // The watch starts out finished, so the warning of the tenth tick cannot mix its icon or
        // notice into what is counted here.
        StartupWatch watch{0, true};
        std::vector<int> refreshed;
        for (int tick = 1; tick <= 24; ++tick) {
            // Comparing the count before and after a single tick ties each new icon to the tick
            // that caused it.
            const size_t before = tray::Icons().size();
            Tick(watch);
            if (tray::Icons().size() > before) {
                EXPECT_EQ(tray::LastIcon(), int(Zorv::TrayIconId::Disconnected));
                refreshed.push_back(tick);
            }
        }
        EXPECT_EQ(refreshed, c.refreshTicks);
        // The flag must come through the ticks unchanged: a refresh may neither clear the error
        // icon nor raise it.
        EXPECT_EQ(Zorv::TrayIconPresenter::ErrorIconShows(), c.errorIcon);
    }
}

// While a connection is up, the counter is not set back at the sixth tick as it is when idle. It
// runs on, and this pins down what happens when it overflows.
TEST_F(Housekeeping, TheIdleCounterWrapsWhileAConnectionRuns) {
    StartupWatch watch{0, true};
    zorv_test::SetServiceLink(GuiContext::ServiceLink::Lost);
    zorv_test::SetAttemptState(Zorv::ConnectionSession::Connected);
    // 259 ticks take the counter once through its 256 values and three further, so it reads 3,
    // with no icon sent on the way.
    for (int i = 0; i < 256 + 3; ++i)
        Tick(watch);
    EXPECT_EQ(m_IconLastPoll, 3);
    EXPECT_TRUE(tray::Icons().empty());
}

// Sixty-six ticks are three poll periods of 22. The list of ticks proves the spacing, and the
// second half proves that a lost link is not polled.
TEST_F(Housekeeping, TheLivenessPollGoesOutEveryTwentySecondTickOnlyWhileTheLinkIsUp) {
    link();
    StartupWatch watch{0, true};
    zorv_test::SetServiceLink(GuiContext::ServiceLink::Registered);
    std::vector<int> polled;
    for (int tick = 1; tick <= 66; ++tick) {
        // The count is taken right before and right after the tick, so a poll is credited to the
        // tick that sent it.
        const size_t before = keepAlives();
        Tick(watch);
        if (keepAlives() > before)
            polled.push_back(tick);
    }
    EXPECT_EQ(polled, (std::vector<int>{22, 44, 66}));

    // With the link marked Lost, another 66 ticks would be time for three more polls. The total
    // stays at 3, and ticking alone starts no reconnect thread.
    zorv_test::SetServiceLink(GuiContext::ServiceLink::Lost);
    for (int tick = 0; tick < 66; ++tick)
        Tick(watch);
    EXPECT_EQ(keepAlives(), 3u);
    EXPECT_EQ(Zorv::Housekeeping::ReconnectThreadsRunning(), 0);
    EXPECT_EQ(zorv_test::ServiceLinkNow(), GuiContext::ServiceLink::Lost);
}

// Follows one outage from end to end: the poll that fails, the state shown while the service is
// away, the retries, and what the service receives once it is back.
TEST_F(Housekeeping, ALostServiceIsReportedAndOneReconnectThreadBringsTheLinkBack) {
    link();
    // The fake's 6: the disconnect's request, sent as the real one does.
    app::SetDisconnectHook([](const app::DisconnectCall& call) {
        ServiceMessageBuffer request(Request_Disconnect);
        // Copies at most one byte less than the field holds, so the last byte of data is not
        // written, however long the reason is.
        std::strncpy(reinterpret_cast<char*>(request->data), call.reason.c_str(), sizeof request->data - 1);
        IPC_SendToService(request.get());
    });
    // Status, link and attempt are set to values that differ from those expected after the loss,
    // so each later check proves a real change.
    Zorv::StatusUpdater::updateStatus(GUIStatus::Connecting);
    zorv_test::SetServiceLink(GuiContext::ServiceLink::Registered);
    zorv_test::SetAttemptState(Zorv::ConnectionSession::Connecting);  // a connect is running
    // An arbitrary non-zero mark: it must survive the failed retries and go back to 0 when the
    // link is up again.
    g_GuiContext.serviceStoppedAtMs = 4242;
    StartupWatch watch{0, true};
    // Runs 21 ticks, one short of the poll, so that the service can vanish before the next tick
    // sends it.
    for (int tick = 1; tick < 22; ++tick)
        Tick(watch);
    ASSERT_TRUE(service_.command("vanish"));

    // Shut before the failing tick, this holds the new thread inside its first registration. The
    // checks below then see the state between loss and recovery without racing the thread.
    RegistrationGate::open = false;
    IPC_SetUserNameLookup(&RegistrationGate::lookup);
    Tick(watch);  // the 22nd: the poll fails
    EXPECT_TRUE(logHas("; timerCallback; p"));
    EXPECT_TRUE(logHas("Lost connection to service. Trying to reconnect"));
    EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
    EXPECT_EQ(zorv_test::ServiceLinkNow(), GuiContext::ServiceLink::Lost);
    EXPECT_EQ(Zorv::StatusUpdater::lastStatus(), GUIStatus::Disconnected);
    EXPECT_EQ(tray::LastIcon(), int(Zorv::TrayIconId::Error));
    // Holds reliably because the gate stops the thread before it makes a socket; what is checked
    // is that the old ones were closed.
    EXPECT_TRUE(allDescriptorsClosed());
    EXPECT_EQ(Zorv::Housekeeping::ReconnectThreadsRunning(), 1);
    RegistrationGate::open = true;

    // While the service is away the thread keeps trying, a second apart, and
    // no further poll starts another one.
    ASSERT_TRUE(zorv_test::eventually([] { return RecordedSleeps::all().size() >= 3; }));
    // Two more poll periods go by during the outage, and the count of threads must still be 1.
    for (int tick = 0; tick < 44; ++tick)
        Tick(watch);
    EXPECT_EQ(Zorv::Housekeeping::ReconnectThreadsRunning(), 1);
    EXPECT_EQ(g_GuiContext.serviceStoppedAtMs.load(), 4242);
    // The local disconnect belongs to a successful reconnect, so none may have been asked for
    // while the retries fail.
    EXPECT_TRUE(app::DisconnectCalls().empty());

    // Remembers the journal's length, so the check at the end looks just at what arrived after the
    // service came back.
    const size_t before = service_.journal().size();
    ASSERT_TRUE(service_.command("return"));
    // The end of the thread marks the reconnect as complete; the link, icon and disconnect checks
    // below rely on that.
    ASSERT_TRUE(zorv_test::eventually([] { return Zorv::Housekeeping::ReconnectThreadsRunning() == 0; }));
    // Each requested pause must be a full second, although the recorder really waited 5 ms.
    for (int64_t ms : RecordedSleeps::all())
        EXPECT_EQ(ms, 1000);
    EXPECT_EQ(zorv_test::ServiceLinkNow(), GuiContext::ServiceLink::Registered);
    EXPECT_EQ(g_GuiContext.serviceStoppedAtMs.load(), 0);
    EXPECT_EQ(tray::LastIcon(), int(Zorv::TrayIconId::Disconnected));
    EXPECT_FALSE(allDescriptorsClosed());
    EXPECT_TRUE(zorv_test::eventually([] { return IPC_ActiveReceiveThreads() == 1; }));
    EXPECT_TRUE(logHas("; operator(); p"));
    EXPECT_TRUE(logHas("Reconnected successfully"));

    const auto disconnects = app::DisconnectCalls();
    // Exactly one disconnect, and an ASSERT because disconnects[0] is read next.
    ASSERT_EQ(disconnects.size(), 1u);
    EXPECT_EQ(disconnects[0].reason, kReconnectReason);
    EXPECT_TRUE(disconnects[0].wait);
    // The ticket is the one for any attempt, so the disconnect is not tied to a particular
    // connection attempt.
    EXPECT_EQ(disconnects[0].ticket, Zorv::AttemptTicket::Any());

    // After the return: three registrations of kind 0, then the 6 alone.
    ASSERT_TRUE(service_.waitForRecords("in", "cl_srv", 1));
    std::vector<int> codes;
    int registrations = 0;
    const auto& journal = service_.journal();
    for (size_t i = before; i < journal.size(); ++i) {
        const auto& line = journal[i];
        // The default value lets journal lines without this key be passed over instead of raising
        // an error.
        if (line.value("dir", "") != "in")
            continue;
        if (line.value("kind", "") == "registration") {
            EXPECT_EQ(line["decoded"]["kind"], 0);
            ++registrations;
        } else if (line.value("kind", "") == "message") {
            codes.push_back(line["decoded"]["code"].get<int>());
            if (codes.back() == 6) {
                EXPECT_EQ(line["decoded"]["reason"], kReconnectReason);
            }
        }
    }
    EXPECT_EQ(registrations, 3);
    // Message 6 stands alone: neither a poll nor a second disconnect went out after the
    // registrations.
    EXPECT_EQ(codes, std::vector<int>{6});
}

// A link broken on purpose must be noticed at the next tick rather than at the 22nd, and must be
// usable again after the reconnect.
TEST_F(Housekeeping, ALinkGivenUpIsPolledAtTheNextTickAndRegisteredAgain) {
    link();
    // Request 37 is received but gets no reply, which keeps its sender waiting inside
    // IPC_SendToService.
    ASSERT_TRUE(service_.command("no_answer 37"));
    zorv_test::SetServiceLink(GuiContext::ServiceLink::Registered);
    StartupWatch watch{0, true};
    Tick(watch);
    // A request the service never answers holds the client-to-service socket.
    auto answered = std::make_shared<std::atomic<int>>(-1);
    std::thread([answered] {
        ServiceMessageBuffer request(Request_RadiusInfo);
        answered->store(IPC_SendToService(request.get()) ? 1 : 0);
    }).detach();
    // Waits until the service has the request, so the break below hits a call that is really in
    // progress.
    ASSERT_TRUE(service_.waitForRecords("in", "cl_srv", 1));
    IPC_BreakServiceLink("test");
    ASSERT_TRUE(zorv_test::eventually([&] { return answered->load() != -1; }));
    // The break must free the waiting sender, and the call must report failure.
    EXPECT_EQ(answered->load(), 0);
    EXPECT_TRUE(logHas("Client-server socket given up: test"));

    Tick(watch);  // the second tick, far before the poll is due
    EXPECT_TRUE(logHas("Lost connection to service. Trying to reconnect"));
    ASSERT_TRUE(zorv_test::eventually([] { return Zorv::Housekeeping::ReconnectThreadsRunning() == 0; }));
    EXPECT_EQ(zorv_test::ServiceLinkNow(), GuiContext::ServiceLink::Registered);
    // The broken mark has to be gone after the new registration, or the next tick would take the
    // link for lost again.
    EXPECT_FALSE(IPC_ServiceLinkBroken());

    // The link carries requests again: an interrupt, then another 37.
    {
        ServiceMessageBuffer request(Request_InterruptConnection);
        EXPECT_TRUE(IPC_SendToService(request.get()));
    }
    // Sent from a detached thread because 37 still gets no reply, and the call would hold up the
    // test.
    std::thread([] {
        ServiceMessageBuffer request(Request_RadiusInfo);
        IPC_SendToService(request.get());
    }).detach();
    // Three records in all: the first 37 from before the break, then the interrupt and the second
    // 37. The interrupt's call has returned before the last thread starts, so the order is fixed.
    ASSERT_TRUE(service_.waitForRecords("in", "cl_srv", 3));
    std::vector<int> codes;
    for (const auto& record : service_.records("in", "cl_srv"))
        codes.push_back(record["decoded"]["code"].get<int>());
    EXPECT_EQ(codes, (std::vector<int>{37, 30, 37}));
}

// UpdateStatistics asks for index 0, 1, 2 and so on, and stores each reply under its key until a
// reply has key 0 or an error. With keys 5, 9 and 7 it asks four times, the fourth reply ending
// the run.
TEST_F(Housekeeping, StatisticsAreCollectedByKeyUntilKeyZeroOrAnError) {
    struct Case {
        const char* name;
        const char* stats;
        int errorIndex;                 // the reply with error 3, -1 none
        std::vector<uint32_t> keys;     // stored, ascending
        std::vector<int> indexes;       // requested
    };
    const Case cases[] = {
        {"three records", "stats 5 9 7", -1, {5, 7, 9}, {0, 1, 2, 3}},
        {"a repeated key replaces", "stats 5 7 5", -1, {5, 7}, {0, 1, 2, 3}},
        {"key 0 first", "stats", -1, {}, {0}},
        {"key 0 ends early", "stats 5 0 7", -1, {5}, {0, 1}},
        {"an error", "stats 5 7", 1, {5}, {0, 1}},
        {"an error first", "stats 5 7", 0, {}, {0}},
    };
    link();
    for (const Case& c : cases) {
        SCOPED_TRACE(c.name);
        g_GuiContext.statistics.clear();
        ASSERT_TRUE(service_.command(c.stats));
        if (c.errorIndex >= 0) {
            ASSERT_TRUE(service_.command("stats_error " + std::to_string(c.errorIndex) + " 3"));
        }
        // The log and the service's records grow from case to case, so both are measured before
        // the call and just the increase is judged.
        const size_t errorLines = countOf(log(), "Statistics request error: 3");
        const size_t before = service_.records("in", "cl_srv").size();
        UpdateStatistics();

        std::vector<uint32_t> keys;
        for (const auto& [key, record] : g_GuiContext.statistics) {
            keys.push_back(key);
            // The key inside the record must match the key it is stored under.
            EXPECT_EQ(record.key, key);
        }
        EXPECT_EQ(keys, c.keys);
        std::vector<int> indexes;
        const auto in = service_.records("in", "cl_srv");
        for (size_t i = before; i < in.size(); ++i) {
            EXPECT_EQ(in[i]["decoded"]["code"], 18);
            EXPECT_EQ(in[i]["decoded"]["Ret1"], 0);
            indexes.push_back(in[i]["decoded"]["index"].get<int>());
        }
        EXPECT_EQ(indexes, c.indexes);
        EXPECT_EQ(countOf(log(), "Statistics request error: 3"), errorLines + (c.errorIndex >= 0 ? 1 : 0));
        if (c.errorIndex >= 0) {
            // Takes the planted error back, so that it does not end the next case early.
            ASSERT_TRUE(service_.command("stats_error " + std::to_string(c.errorIndex) + " 0"));
        }
    }
    // The stored record is the one the last reply carried, byte for byte:
    // key 5 of index 2 in the second case.
    ASSERT_TRUE(service_.command("stats 5 7 5"));
    g_GuiContext.statistics.clear();
    UpdateStatistics();
    // at() throws if key 5 is missing, which fails the test instead of quietly creating an empty
    // record.
    const clientstatstype& record = g_GuiContext.statistics.at(5);
    // Starts at 4 because the key fills the first four bytes. Byte 4 must be 5 + 32 + 4 = 41; the
    // earlier record with key 5, from index 0, would have 9 there, so a record that was not
    // replaced is caught.
    for (size_t i = 4; i < 72; ++i)
        EXPECT_EQ(reinterpret_cast<const unsigned char*>(&record)[i], (5 + 2 * 16 + i) & 0xFF) << i;
}

TEST_F(Housekeeping, StatisticsStopQuietlyWithoutAService) {
    // An entry stored beforehand shows that a failed request neither empties the collection nor
    // adds to it.
    g_GuiContext.statistics[3] = clientstatstype{3, {}};
    UpdateStatistics();  // nothing registered: the send fails
    EXPECT_EQ(g_GuiContext.statistics.size(), 1u);
}

}  // namespace
