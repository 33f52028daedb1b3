// The dispatcher of service messages through the fake service: each code's
// effects on the client state, the status, the tray icon and the application
// core's calls, the bounds on what the service sends, and a handler that
// throws.
#include <gtest/gtest.h>

#include <chrono>
#include <functional>
#include <string>
#include <thread>
#include <vector>

#include "common/err_msg.h"
#include "dispatcher_fixture.h"
#include "dispatch_test_data.h"
#include "rules.h"
#include "session_state.h"

namespace {

using Zorv::GUIStatus;
using zorv_test::DispatcherTest;
namespace app = zorv_test::app_core;
namespace tray = zorv_test::tray;
using Names = std::vector<std::string>;
using Statuses = std::vector<GUIStatus>;
using Icons = std::vector<int>;

using Dispatcher = DispatcherTest;

// A fixed 32-byte id with every byte 0x5A; the tests that need a certificate profile hand it to
// UseProfile.
std::vector<unsigned char> SomeCertId() { return std::vector<unsigned char>(32, 0x5A); }

// The record belongs to the single ConnectionSession instance, so its delivery count is compared
// with a value read beforehand and not with a fixed number.
Zorv::AttemptRun& AttemptRecord() {
    return Zorv::ConnectionSession::instance().run();
}

// Read before a message is delivered: the message handed an authentication type over if the count
// is one higher afterwards. awaitAuthType takes the same number as its starting point.
uint64_t AuthSeq() {
    return AttemptRecord().authDeliveries();
}

using zorv_test::CommentTexts;

// One message, what the client holds before it, and what must follow.
struct Case {
    // Names the row in the failure output through SCOPED_TRACE.
    const char* what;
    // Runs after the resets and before the message; null when the row needs no state of its own.
    std::function<void()> before;
    std::string command;
    // Gets the fixture because the statuses and the log are read through it, while the calls and
    // icons come from free functions.
    std::function<void(Dispatcher&)> check;
};

// All rows share the one link made at the start. The loop at the end resets the client state, runs
// the row's before step, delivers its command and then runs its check, so a row sets for itself
// each value whose change it wants to see.
TEST_F(Dispatcher, EachMessageChangesWhatItShould) {
    link();
    // The expected text comes from the same look-up by error number, so the rows for code 63 do
    // not depend on its wording. The lambdas capture it by value.
    const std::string reason13 = GetDrvError(13);
    const Case cases[] = {
        {"45: the service stops", [] { g_GuiContext.accessLevel = 9; filterState = 7; }, "send 45",
         [](Dispatcher&) {
             const auto d = app::CallsOf("Disconnect");
             ASSERT_EQ(d.size(), 1u);
             EXPECT_EQ(d[0].text, "Service stopped notification received");
             EXPECT_FALSE(d[0].flag);
             // The before step set 7 here and 9 for the access level, so the zeros can only come
             // from the message.
             EXPECT_EQ(filterState, 0);
             EXPECT_EQ(g_GuiContext.accessLevel, 0);
             EXPECT_GT(g_GuiContext.serviceStoppedAtMs.load(), 0);
             EXPECT_EQ(tray::Icons(), Icons{4});
         }},
        {"50 state 7, action 0: only the quiet period ends", [] { g_GuiContext.accessLevel = 9; },
         "send 50 7 0 0",
         [](Dispatcher& t) {
             EXPECT_EQ(app::Names(), Names{"clearWakeQuiet"});
             // State 7 is taken over, but the access level keeps its 9; the rows with state 3 show
             // the level being cleared.
             EXPECT_EQ(filterState, 7);
             EXPECT_EQ(g_GuiContext.accessLevel, 9);
             EXPECT_TRUE(t.statuses().empty());
             EXPECT_TRUE(tray::Icons().empty());
         }},
        {"50 state 3, action 0, attempt running: nothing shows", [] {
             // The running attempt is what keeps this row silent: the state and the level still
             // change, but the attempt stays Connecting and no status or icon follows.
             zorv_test::SetAttemptState(Zorv::ConnectionSession::Connecting);
             g_GuiContext.accessLevel = 9;
         },
         "send 50 3 0 0",
         [](Dispatcher& t) {
             EXPECT_TRUE(app::Names().empty());
             EXPECT_EQ(filterState, 3);
             EXPECT_EQ(g_GuiContext.accessLevel, 0);
             EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Connecting);
             EXPECT_TRUE(t.statuses().empty());
             EXPECT_TRUE(tray::Icons().empty());
         }},
        {"50 state 3, action 1 after a shown status: reconnect", [] {
             zorv_test::SetAttemptState(Zorv::ConnectionSession::Connected);
             // Value-initialised, so Ret1 is 0. That matters because an access-level message with
             // Ret1 1 is ignored, as a later row shows.
             ServicePipeMessage_t level{};  // previous_status = Connected
             Zorv::StatusUpdater::updateStatus(GUIStatus::Connected);
             level.code = Request_SrvAccessLevel;
             level.Ret2 = 40;
             // Called directly and not through the fake service, so the handler has finished on
             // this thread when the resets below run.
             GettingMessagesFromServiceThreadFunctionRequest(&level);
             // Drops the calls and icons that the preparation itself caused; the check then sees
             // those of message 50 alone.
             app::Reset();
             tray::Reset();
         },
         "send 50 3 0 1",
         [](Dispatcher& t) {
             // The extra parentheses keep the comma between the braces from splitting the macro's
             // arguments.
             EXPECT_EQ(app::Names(), (Names{"showMainWindowAuto", "Connect"}));
             EXPECT_TRUE(app::CallsOf("Connect")[0].flag);
             EXPECT_EQ(zorv_test::AttemptState(), Zorv::ConnectionSession::Idle);
             EXPECT_EQ(t.statuses().back(), GUIStatus::Disconnected);
             EXPECT_EQ(tray::Icons(), (Icons{0, 0}));
         }},
        {"50 state 3, action 0, tray menu open: no window", [] {
             ServicePipeMessage_t level{};
             Zorv::StatusUpdater::updateStatus(GUIStatus::Connected);
             level.code = Request_SrvAccessLevel;
             level.Ret2 = 40;
             // Level 40 shows Connected, so the message under test finds an earlier shown status,
             // as in the row above.
             GettingMessagesFromServiceThreadFunctionRequest(&level);
             app::Reset();
             tray::Reset();
             app::SetTrayMenuOpen(true);
         },
         "send 50 3 0 0",
         [](Dispatcher&) {
             // Names() stays empty although isOpenTrayMenu was called once: the query is recorded
             // but not listed among the names. The single query shows that the open menu was
             // looked at before the window was held back.
             EXPECT_TRUE(app::Names().empty());
             EXPECT_EQ(app::CallsOf("isOpenTrayMenu").size(), 1u);
         }},
        {"50 state 3, action 2: wake, reconnect", nullptr, "send 50 3 0 2",
         [](Dispatcher&) { EXPECT_EQ(app::Names(), (Names{"noteWake", "Connect"})); }},
        {"50 state 7, action 3: wake only", nullptr, "send 50 7 0 3",
         [](Dispatcher&) {
             // The order counts: the wake is noted first, then state 7 ends the quiet period.
             // Unlike state 3 with action 2, no Connect follows.
             EXPECT_EQ(app::Names(), (Names{"noteWake", "clearWakeQuiet"}));
             EXPECT_EQ(tray::Icons(), Icons{0});
         }},
        {"52: three texts 64 bytes apart", nullptr, "send_comments 3 64 first|second|third",
         [](Dispatcher&) { EXPECT_EQ(CommentTexts(), (std::vector<std::string>{"first", "second", "third"})); }},
        {"52: one text 0 apart, as often as the rule table has entries", nullptr, "send_comments 256 0 same",
         [](Dispatcher&) { EXPECT_EQ(CommentTexts(), std::vector<std::string>(256, "same")); }},
        {"52: one more than the rule table holds: ignored, the comments stay",
         [] {
             // The comment list is shared with the thread that handles messages, so it is filled
             // under the rules lock.
             std::lock_guard<std::mutex> lock(g_mx_Rules);
             initSSList(&SS, Zorv::Rules::kCommentWidth);
             addSSList(&SS, "kept");
         },
         "send_comments 257 0 same",
         [](Dispatcher& t) {
             // The old entry survives, so the count must be refused before the list is emptied.
             // 256 texts fit and 257 do not, even at stride 0, where all of them would be the same
             // bytes.
             EXPECT_EQ(CommentTexts(), std::vector<std::string>{"kept"});
             EXPECT_TRUE(t.logHas("Rule comments: 257 texts 0 bytes apart do not lie inside the message: message ignored"));
         }},
        {"55 and 56 log, 57 does nothing", nullptr, "send 57",
         [](Dispatcher& t) {
             EXPECT_TRUE(app::Names().empty());
             EXPECT_TRUE(t.statuses().empty());
         }},
        {"60 0x600: type 0, still handed over", nullptr, "send 60 0x600",
         [](Dispatcher&) {
             // 0x600 has the bits 0x400 and 0x200 but not 0x100, and without 0x100 the type is 0.
             // The loop below still expects one more delivery for this row.
             EXPECT_EQ(g_GuiContext.authType, 0);
             EXPECT_EQ(AttemptRecord().deliveredAuthType(), 0);
         }},
        {"62: low byte of the code", nullptr, "send 62 0x1205",
         [](Dispatcher&) { EXPECT_EQ(AttemptRecord().otpError(), 5); }},
        {"63 state 7, action 0: only the error id", nullptr, "send 63 7 13 0",
         [reason13](Dispatcher& t) {
             // State 7 with action 0 records the text of error 13 for the attempt and shows
             // nothing to the user.
             EXPECT_TRUE(app::Names().empty());
             EXPECT_TRUE(t.statuses().empty());
             EXPECT_EQ(AttemptRecord().lastErrorId(), reason13);
         }},
        {"63 state 3, action 1: error shown, reconnect", nullptr, "send 63 3 13 1",
         [reason13](Dispatcher& t) {
             // State 3 shows the error at once, and action 1 then connects again. The recorded
             // error id is empty afterwards, in contrast to the row above.
             EXPECT_EQ(app::Names(), (Names{"showError", "Connect"}));
             EXPECT_EQ(app::CallsOf("showError")[0].text, reason13);
             EXPECT_EQ(t.statuses(), Statuses{GUIStatus::Disconnected});
             EXPECT_EQ(AttemptRecord().lastErrorId(), "");
             EXPECT_EQ(filterState, 3);
         }},
        {"64 with Ret1 1: ignored", [] { g_GuiContext.accessLevel = 9; }, "send 64 1 77 0",
         [](Dispatcher& t) {
             EXPECT_EQ(g_GuiContext.accessLevel, 9);
             EXPECT_TRUE(t.statuses().empty());
             // The log line is checked as well, so the message must be dropped before its level is
             // even reported.
             EXPECT_FALSE(t.logHas("Got new access level: 77"));
         }},
        {"64 level 15: range 5", nullptr, "send 64 0 0x10F 0",
         [](Dispatcher& t) {
             // 0x10F is 271, and its low byte is 15. The level is therefore taken from the low
             // byte alone.
             EXPECT_EQ(t.statuses(), Statuses{GUIStatus::GrantedConnecting});
             EXPECT_EQ(g_GuiContext.accessLevel, 15);
         }},
        {"64 level 25: range 6", nullptr, "send 64 0 25 0",
         [](Dispatcher& t) { EXPECT_EQ(t.statuses(), Statuses{GUIStatus::GrantedConnected}); }},
        {"64 level 7 in both ranges: pre-connect wins", nullptr, "send 64 0 7 1",
         [](Dispatcher& t) {
             // The last argument 1 asks for the compliance check, which the row for level 0 also
             // sends without getting a status. Here level 7 lies in two ranges, and only one
             // status may come out.
             EXPECT_EQ(t.statuses(), Statuses{GUIStatus::PreConnect});
             EXPECT_EQ(g_GuiContext.needCompliance, 1);
             EXPECT_TRUE(t.logHas("Need wait for compliance checking!"));
         }},
        {"64 level 0 in no range: nothing", nullptr, "send 64 0 0 1",
         [](Dispatcher& t) { EXPECT_TRUE(t.statuses().empty()); }},
        {"65: main window", nullptr, "send 65",
         [](Dispatcher&) { EXPECT_EQ(app::Names(), Names{"showMainWindow"}); }},
    };
    // The order of the steps matters: resets, before step, clearing the statuses, reading the
    // delivery count, then the message. A check placed on an earlier state would mix in the row's
    // own preparation.
    for (const Case& c : cases) {
        SCOPED_TRACE(c.what);
        ResetContext();
        filterState = 0;
        app::Reset();
        tray::Reset();
        if (c.before)
            c.before();
        {
            // Statuses can be reported from another thread, so the list is cleared under its
            // mutex. It happens after the before step, which may show a status itself.
            std::lock_guard<std::mutex> lock(statusMutex_);
            statuses_.clear();
        }
        const uint64_t seq = AuthSeq();
        deliver(c.command);
        // The checks read the state right after deliver, so they rely on the message having been
        // handled when it returns.
        c.check(*this);
        // rfind with position 0 tests for a prefix. Messages with code 60 raise the delivery count
        // by exactly one; every other row must leave it as it was, or a waiting attempt would be
        // woken by an unrelated message.
        if (c.command.rfind("send 60", 0) == 0)
            EXPECT_EQ(AuthSeq(), seq + 1);
        else
            EXPECT_EQ(AuthSeq(), seq);
    }
}

// The seeds 9 and 5 differ from the arguments 7, 7 and 1, so a handler that stored any of them
// would show. The list includes 0 and the largest 32-bit code as well as numbers between handled
// ones.
TEST_F(Dispatcher, CodesWithoutAHandlerChangeNothing) {
    link();
    g_GuiContext.accessLevel = 9;
    filterState = 5;
    for (const char* code : {"46", "47", "48", "49", "53", "44", "66", "0", "3", "0xFFFFFFFF"}) {
        SCOPED_TRACE(code);
        deliver(std::string("send ") + code + " 7 7 1");
    }
    EXPECT_TRUE(app::Calls().empty());
    EXPECT_TRUE(statuses().empty());
    EXPECT_TRUE(tray::Icons().empty());
    EXPECT_EQ(filterState, 5);
    EXPECT_EQ(g_GuiContext.accessLevel, 9);
}

// The flags are weighed in order: without 0x100 the type is 0, then 0x400 gives 2, then 0x200
// gives 3, and 0x100 alone gives 1. So 0x700, which has all three bits, is 2 and not 3.
TEST_F(Dispatcher, AuthTypeByItsFlags) {
    link();
    const struct {
        const char* flags;
        int32_t type;
        // Null for type 0, where no log line is looked for.
        const char* line;
    } cases[] = {
        {"0x500", 2, "Authentithication type: DOMAIN"},
        {"0x700", 2, "Authentithication type: DOMAIN"},
        {"0x300", 3, "Authentithication type: OTP"},
        {"0x100", 1, "Authentithication type: PASSWORD"},
        {"0x0", 0, nullptr},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.flags);
        const uint64_t seq = AuthSeq();
        deliver(std::string("send 60 ") + c.flags);
        EXPECT_EQ(g_GuiContext.authType, c.type);
        EXPECT_EQ(AttemptRecord().deliveredAuthType(), c.type);
        // Type 0 counts as a delivery too, so a waiting attempt learns that an answer came even if
        // it names no method.
        EXPECT_EQ(AttemptRecord().authDeliveries(), seq + 1);
        if (c.line != nullptr) {
            EXPECT_TRUE(logHas(c.line));
        }
    }
    EXPECT_TRUE(logHas("Auth type request proceed..."));
}

TEST_F(Dispatcher, AnAuthTypeWakesTheWaitingAttempt) {
    link();
    // Read before the thread starts, so that a message handled before the wait begins still counts
    // as new.
    const uint64_t seq = AuthSeq();
    std::atomic<bool> woken{false};
    std::thread waiter([&] {
        // The flags 0x600 sent below give type 0, so received tells of the arrival and not of a
        // usable type.
        woken = AttemptRecord().awaitAuthType(seq, 10000).received;
    });
    deliver("send 60 0x600");
    // Joined before the result is read; otherwise the check could run ahead of the waiter.
    waiter.join();
    EXPECT_TRUE(woken);
}

TEST_F(Dispatcher, FilterRulesGoToTheTablesAndTheCurrentProfile) {
    // The profile must be current before the message arrives, since the flags are stored in it.
    zorv_test::UseProfile(SomeCertId());
    link();
    deliver("send_rules 0x140 2");
    EXPECT_EQ(Zorv::Rules::RulesWord(RULES, 0), 0x11000u);
    EXPECT_EQ(Zorv::Rules::RulesWord(RULES, 1), 0x140u);
    EXPECT_TRUE(Zorv::Rules::RulesImageValid(RULES));
    EXPECT_TRUE(Zorv::Rules::ATableImageValid(ATABLE));
    EXPECT_EQ(Zorv::Rules::ATableCount(ATABLE), 2);
    const Profile p = CurrentProfileCopy();
    // 0x140 is 0x100 plus 0x40, that is bits 8 and 6. Bit 7 (0x80) is clear, so flags 6 and 8 are
    // 1 and flag 7 is 0.
    EXPECT_EQ(p.rulesFlag6, 1);
    EXPECT_EQ(p.rulesFlag7, 0);
    EXPECT_EQ(p.rulesFlag8, 1);
    // Saved: the user copy of the store was written.
    EXPECT_TRUE(zorv_test::exists(settingsDir_.file("cfg.ini")));
    EXPECT_TRUE(logHas("Request_SrvFilterRulesChanged"));
}

TEST_F(Dispatcher, ReconnectAsksForTheFilterStateWithTheSameRecord) {
    link();
    // Without a certificate profile nothing is asked.
    deliver("send_reconnect");
    // No request has reached the fake service so far, so the single record expected further down
    // belongs to the second reconnect.
    EXPECT_TRUE(service_.records("in", "cl_srv").empty());
    EXPECT_TRUE(logHas("Request_SrvReconnect"));

    zorv_test::UseProfile(SomeCertId());
    // The state the fake service will answer with; filterState must take it over below.
    ASSERT_TRUE(service_.command("set filter_state 6"));
    g_GuiContext.accessLevel = 9;
    deliver("send_reconnect");
    const auto asked = service_.records("in", "cl_srv");
    ASSERT_EQ(asked.size(), 1u);
    // The request goes out with code 1, the code on which the fake service is later told to close.
    EXPECT_EQ(asked[0]["decoded"]["code"], 1);
    const auto echo = service_.events("reconnect_echo");
    ASSERT_EQ(echo.size(), 1u);
    EXPECT_TRUE(echo[0]["ok"]) << "the record went back changed beyond its code and client id";
    EXPECT_EQ(filterState, 6);
    EXPECT_EQ(g_GuiContext.accessLevel, 0);

    // The exchange fails: the filter state falls to 0.
    ASSERT_TRUE(service_.command("close_on 1"));
    // Set again so that the 0 below can come only from the failed exchange.
    filterState = 6;
    deliver("send_reconnect");
    EXPECT_EQ(filterState, 0);
    EXPECT_TRUE(logHas("Can't connect to Service"));
}

// --- Bounds on what the service sends ------------------------------------------

TEST_F(Dispatcher, RuleImagesAreTakenOnlyWithTheirExactLengths) {
    zorv_test::UseProfile(SomeCertId());
    link();
    // An accepted message first: 0x40 sets bit 6 and leaves bit 7 clear, which gives the refused
    // ones something to spoil.
    deliver("send_rules 0x40 1");
    const std::vector<unsigned char> kept(RULES, RULES + sizeof RULES);
    // The accepted lengths are 32 and 3080. Each pair misses at least one of them: by one byte
    // either way, by sign, or with both at 0.
    for (const char* lengths : {"33 3080", "31 3080", "32 3081", "32 3079", "-1 3080", "32 -3080", "0 0"}) {
        SCOPED_TRACE(lengths);
        // 0x1C0 adds bits 7 and 8 to the stored 0x40, so a wrongly accepted image would change
        // RULES and turn flag 7 on.
        deliver(std::string("send_rules 0x1C0 1 ") + lengths);
        EXPECT_EQ(std::vector<unsigned char>(RULES, RULES + sizeof RULES), kept);
        EXPECT_EQ(CurrentProfileCopy().rulesFlag7, 0);
    }
    EXPECT_TRUE(logHas("message ignored"));
}

TEST_F(Dispatcher, CommentTextsMustStartInsideTheRecord) {
    link();
    // The payload is 18432 - 20 = 18412 bytes, with offsets 0 to 18411. At this stride the second
    // text starts on offset 18411 and is empty; at stride 18412 it would start just past the end.
    const std::string last = std::to_string(18432 - 20 - 1);  // one byte before the end
    const struct {
        const char* what;
        std::string command;
        // A list with "keep" means the message was refused as a whole. An empty list means it was
        // accepted and emptied the old comments.
        std::vector<std::string> comments;
    } cases[] = {
        {"no texts", "send_comments 0 64", {}},
        {"stride 0: the same text each time", "send_comments 2 0 same", {"same", "same"}},
        {"the second text on the last byte", "send_comments 2 " + last + " a", {"a", ""}},
        {"the second text past the end", "send_comments 2 18412 a", {"keep"}},
        {"a negative count: emptied, nothing added", "send_comments -1 64", {}},
        {"a negative stride", "send_comments 2 -64 a", {"keep"}},
        {"more texts than payload bytes", "send_comments 18413 0 a", {"keep"}},
        {"a text of 60 characters is cut to 48", "send_comments 1 64 " + std::string(60, 'x'),
         {std::string(48, 'x')}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Puts a known comment in place before each case, so that a refusal and an emptied list
        // can be told apart.
        deliver("send_comments 1 64 keep");
        deliver(c.command);
        EXPECT_EQ(CommentTexts(), c.comments);
    }
}

TEST_F(Dispatcher, ATextRunningToTheRecordsEndIsReadUpToIt) {
    link();
    // A text without NUL in the record's last 100 bytes.
    ServicePipeMessage_t msg{};
    msg.code = Request_SrvFilterRulesCommentsChanged;
    // One text at stride 0, so it starts at the first payload byte.
    msg.Ret1 = 1;
    msg.Ret2 = 0;
    // No byte of the payload is NUL, so the text has no end of its own; the stored comment is
    // still cut to 48 characters.
    std::memset(msg.data, 'z', sizeof msg.data);
    GettingMessagesFromServiceThreadFunctionRequest(&msg);
    EXPECT_EQ(CommentTexts(), std::vector<std::string>{std::string(48, 'z')});
}

// --- A handler that throws --------------------------------------------------

TEST_F(Dispatcher, AThrowingHandlerIsLoggedAndTheNextRecordIsHandled) {
    link();
    // The fake core throws out of this call, in the middle of handling code 65.
    app::SetThrowingCall("showMainWindow");
    deliver("send 65");
    EXPECT_TRUE(logHas("Service message 65 not handled"));
    app::SetThrowingCall("");
    deliver("send 65");
    // The call that threw is recorded too, so two calls mean the second message was handled.
    EXPECT_EQ(app::CallsOf("showMainWindow").size(), 2u);
    // The exception did not end the receiving thread, and no second one was started.
    EXPECT_EQ(IPC_ActiveReceiveThreads(), 1);

    // Settings without the compliance group make the access-level lookups throw.
    g_GuiContext.settings.groups.pop_back();
    deliver("send 64 0 40 1");
    EXPECT_TRUE(logHas("Service message 64 not handled"));
    // The settings come back before the next message; level 40 then finds its range and shows
    // Connected.
    g_GuiContext.settings = zorv_test::TestSettings();
    deliver("send 64 0 40 0");
    EXPECT_EQ(statuses().back(), GUIStatus::Connected);
}

}  // namespace
