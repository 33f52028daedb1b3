// The second-factor bookkeeping of the application controller: the gates as
// tables over every condition, and prompts whose closures run late, twice or
// out of order.
#include <gtest/gtest.h>

#include <atomic>
#include <chrono>
#include <cstdint>
#include <optional>
#include <string>
#include <thread>
#include <vector>

#include "gui_connect.h"
#include "gui_main_fixture.h"
#include "session_state.h"

using namespace zorv_test::appcore;
using zorv_test::app_core::ConnectCalls;
using zorv_test::app_core::DisconnectCalls;
using zorv_test::windows::SecondFactorAnswer;
using zorv_test::TheSession;
using Type = Zorv::AuthSecondFactorController::Type;
using Zorv::AttemptTicket;

namespace {

// The stand-in user answers every prompt and the service takes each answer.
void AcceptEveryAnswer(SecondFactorAnswer& answer) {
    answer.mode = SecondFactorAnswer::Accept;
    answer.send = [](ServicePipeMessage_t& msg) {
        msg.Ret1 = 0;
        return true;
    };
}

// The gate conditions a row sets before asking.
struct Flags {
    bool stop = false;
    bool disconnecting = false;
    bool pending = false;
    bool inProgress = false;
    int32_t state = 0;
};

void Apply(const Flags& f) {
    zorv_test::SetStopFlag(f.stop);
    zorv_test::SetDisconnecting(f.disconnecting);
    zorv_test::SetPromptPending(f.pending);
    zorv_test::SetThreadRunning(f.inProgress);
    zorv_test::SetAttemptState(f.state);
}

}  // namespace

class SecondFactorGates : public GuiMainTest {
protected:
    // Brings the attempt number to 1 and leaves the context idle; the
    // generation is `generation`.
    void SetUp() override {
        GuiMainTest::SetUp();
        generation = TheSession().generation();
        ASSERT_EQ(TheSession().beginConnect(false, AttemptTicket::Fresh()).ticket, (AttemptTicket{generation, 1}));
        ResetClientContext();
    }
    // The ticket of attempt `number`, `offset` generations from `generation`.
    AttemptTicket ticket(int offset, uint64_t number) const { return {generation + offset, number}; }
    uint64_t generation = 0;
};

TEST_F(SecondFactorGates, ConnectionGate) {
    struct Row {
        const char* name;
        int generationOffset;
        bool autoMode;
        uint64_t attempt;  // 0: a fresh ticket
        Flags flags;
        uint64_t result;  // 0 refused, else the new attempt
    };
    const Row rows[] = {
        {"fresh connect", 0, false, 0, {}, 2},
        {"fresh automatic connect", 0, true, 0, {}, 2},
        {"old generation", -1, false, 0, {}, 0},
        {"newer generation", 1, false, 0, {}, 0},
        {"stop requested", 0, false, 0, {.stop = true}, 0},
        {"disconnecting", 0, false, 0, {.disconnecting = true}, 0},
        {"a thread owns the connect", 0, false, 0, {.inProgress = true}, 0},
        {"answer of the current prompt", 0, false, 1, {.pending = true}, 2},
        {"answer without a pending prompt", 0, false, 1, {}, 0},
        {"answer of an older attempt", 0, false, 7, {.pending = true}, 0},
        {"automatic connect beside a pending prompt", 0, true, 0, {.pending = true}, 0},
        {"fresh manual connect beside a pending prompt", 0, false, 0, {.pending = true}, 2},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        GuiMainTest::TearDown();
        SetUp();
        Apply(row.flags);
        const Zorv::ConnectionSession::ConnectGrant grant =
            TheSession().beginConnect(row.autoMode, ticket(row.generationOffset, row.attempt));
        EXPECT_EQ(bool(grant), row.result != 0);
        EXPECT_EQ(grant.ticket, row.result != 0 ? ticket(0, row.result) : AttemptTicket::Fresh());
        EXPECT_EQ(TheSession().attempt(), row.result != 0 ? row.result : 1u);
        EXPECT_EQ(TheSession().currentTicket(), ticket(0, row.result != 0 ? row.result : 1u));
        if (row.result != 0) {
            EXPECT_TRUE(zorv_test::ThreadRunning());
            EXPECT_FALSE(zorv_test::PromptPending());
        } else {
            EXPECT_EQ(bool(zorv_test::ThreadRunning()), row.flags.inProgress) << "nothing changes";
            EXPECT_EQ(bool(zorv_test::PromptPending()), row.flags.pending);
        }
        EXPECT_EQ(TheSession().generation(), generation);
    }
}

TEST_F(SecondFactorGates, AttemptCurrent) {
    struct Row {
        const char* name;
        int generationOffset;
        uint64_t attempt;
        Flags flags;
        bool current;
    };
    const Row rows[] = {
        {"the prompt's ticket", 0, 1, {.pending = true}, true},
        {"old generation", -1, 1, {.pending = true}, false},
        {"a fresh ticket", 0, 0, {.pending = true}, false},
        {"other attempt", 0, 2, {.pending = true}, false},
        {"nothing pending", 0, 1, {}, false},
        {"stop requested", 0, 1, {.stop = true, .pending = true}, false},
        {"disconnecting", 0, 1, {.disconnecting = true, .pending = true}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        Apply(row.flags);
        EXPECT_EQ(gui->secondFactorAttemptCurrent(ticket(row.generationOffset, row.attempt)), row.current);
    }
}

TEST_F(SecondFactorGates, DisconnectGate) {
    struct Row {
        const char* name;
        int generationOffset;
        uint64_t attempt;  // 0: any connect
        bool force;
        Flags flags;
        bool granted;
        bool generationMoves;
        bool wasConnecting;
        bool stopAfter;
    };
    const Row rows[] = {
        {"idle", 0, 0, false, {}, true, true, false, false},
        {"idle, forced", 0, 0, true, {}, true, true, false, false},
        {"connecting without a thread", 0, 0, false, {.state = 1}, true, true, true, false},
        {"thread running", 0, 0, false, {.inProgress = true}, true, true, true, true},
        {"thread running, forced", 0, 0, true, {.inProgress = true}, true, true, true, true},
        {"a disconnect runs", 0, 0, false, {.disconnecting = true}, false, true, false, false},
        {"stop requested", 0, 0, false, {.stop = true, .inProgress = true}, false, true, true, true},
        {"stop requested, forced", 0, 0, true, {.stop = true, .inProgress = true}, true, true, true, true},
        {"the prompt's ticket", 0, 1, false, {.pending = true, .state = 1}, true, true, true, false},
        {"the prompt's ticket, old generation", -1, 1, false, {.pending = true, .state = 1}, false, false, false,
         false},
        {"another attempt", 0, 2, false, {.pending = true, .state = 1}, false, false, false, false},
        {"nothing pending", 0, 1, true, {.state = 1}, false, false, false, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetClientContext();
        loop->dropAll();
        Apply(row.flags);
        const uint64_t before = TheSession().generation();
        const AttemptTicket asked =
            row.attempt == 0 ? AttemptTicket::Any() : AttemptTicket{before + row.generationOffset, row.attempt};
        const Zorv::ConnectionSession::DisconnectGrant grant = TheSession().beginDisconnect(asked, row.force);
        EXPECT_EQ(bool(grant), row.granted);
        EXPECT_EQ(TheSession().generation(), row.generationMoves ? before + 1 : before);
        // The prompts of the old generation are to close.
        EXPECT_EQ(grant.invalidatedGeneration, row.generationMoves ? std::optional<uint64_t>(before) : std::nullopt);
        if (row.generationMoves) {
            EXPECT_EQ(grant.wasConnecting, row.wasConnecting);
            EXPECT_FALSE(zorv_test::PromptPending());
        }
        EXPECT_EQ(bool(zorv_test::StopFlag()), row.stopAfter);
        EXPECT_EQ(bool(zorv_test::Disconnecting()), row.granted || row.flags.disconnecting);
    }
}

TEST_F(SecondFactorGates, AForcedDisconnectWaitsForTheRunningOneToEnd) {
    ASSERT_TRUE(TheSession().beginDisconnect(AttemptTicket::Any(), false));
    const uint64_t before = TheSession().generation();
    std::atomic<bool> granted{false};
    std::thread forced([&] { granted = bool(TheSession().beginDisconnect(AttemptTicket::Any(), true)); });
    ASSERT_TRUE(waitUntil([] { return zorv_test::TheSession().disconnectWaiting(); }));
    EXPECT_FALSE(granted);
    EXPECT_TRUE(zorv_test::TheSession().underWay()) << "a Connect is refused while it waits";
    // The running one ends: it leaves Disconnected to the one that waited,
    // which runs now.
    Zorv::StatusUpdater::updateStatus(Zorv::GUIStatus::Disconnecting);
    zorv_test::TheSession().endDisconnect(-1);
    forced.join();
    EXPECT_TRUE(granted);
    EXPECT_TRUE(zorv_test::Disconnecting());
    EXPECT_EQ(Zorv::StatusUpdater::lastStatus(), Zorv::GUIStatus::Disconnecting);
    EXPECT_EQ(TheSession().generation(), before + 1);
    zorv_test::TheSession().endDisconnect(-1);
    EXPECT_EQ(Zorv::StatusUpdater::lastStatus(), Zorv::GUIStatus::Disconnected);
    EXPECT_TRUE(zorv_test::TheSession().idle());
}

TEST_F(SecondFactorGates, ShowIsRefusedForAStaleAttempt) {
    struct Row {
        const char* name;
        int generationOffset;
        uint64_t attempt;
        Flags flags;
        bool shown;
    };
    const Row rows[] = {
        {"current", 0, 1, {}, true},
        {"old generation", -1, 1, {}, false},
        {"a fresh ticket", 0, 0, {}, false},
        {"another attempt", 0, 2, {}, false},
        {"stop requested", 0, 1, {.stop = true}, false},
        {"disconnecting", 0, 1, {.disconnecting = true}, false},
    };
    for (const Row& row : rows) {
        SCOPED_TRACE(row.name);
        ResetClientContext();
        loop->dropAll();
        Apply(row.flags);
        EXPECT_EQ(gui->showSecondFactor(Type::OTP, ticket(row.generationOffset, row.attempt)), row.shown);
        EXPECT_EQ(bool(zorv_test::PromptPending()), row.shown);
        EXPECT_EQ(zorv_test::AttemptState(), row.shown ? Zorv::ConnectionSession::Connecting : Zorv::ConnectionSession::Idle);
        EXPECT_EQ(loop->pending(), row.shown ? 1u : 0u);
    }
}

// --- prompts, late and out of order --------------------------------------------------------

TEST_F(GuiMainTest, APromptOfAConnectFromTheMainWindowOpensThere) {
    connectUntilPrompt(false, Type::Domain);
    loop->drain();
    const AttemptTicket shown = gated->last();
    EXPECT_EQ(entries(), (std::vector<std::string>{"main.create", "main.openFocused",
                                                   "main.showSecondFactor(0, " + std::to_string(shown.generation) +
                                                       ", " + std::to_string(shown.number) + ")",
                                                   "main.raisePrompt"}));
    EXPECT_TRUE(windows->main->secondFactor().isOpen());
}

TEST_F(GuiMainTest, DisconnectWhileAPromptIsOpenMakesItsLateAnswerStartNothing) {
    connectUntilPrompt(false);
    loop->drain();
    const AttemptTicket shown = gated->last();
    ASSERT_TRUE(windows->main->secondFactor().isOpen());
    zorv_test::SetAttemptState(Zorv::ConnectionSession::Idle);
    gui->setConnection(false, false);
    loop->drain();
    EXPECT_FALSE(windows->main->secondFactor().isOpen());
    EXPECT_NE(TheSession().generation(), shown.generation);

    // The late answer: the prompt's own check refuses, and a Connect with
    // its ticket would be refused by the gate.
    EXPECT_FALSE(windows->main->secondFactor().answer());
    EXPECT_EQ(Connect(false, shown), -1);
    EXPECT_EQ(gated->grants.load(), 1);
}

TEST_F(GuiMainTest, ASecondAnswerToTheSamePromptStartsNoSecondAttempt) {
    connectUntilPrompt(false);
    windows->answer->send = [](ServicePipeMessage_t& msg) {
        msg.Ret1 = 0;
        return true;
    };
    loop->drain();
    const AttemptTicket shown = gated->last();
    ASSERT_TRUE(windows->main->secondFactor().answer());
    EXPECT_EQ(gated->grants.load(), 2);
    EXPECT_FALSE(zorv_test::PromptPending());
    EXPECT_FALSE(gui->promptRecord().promptShown);
    // The double click.
    EXPECT_FALSE(windows->main->secondFactor().answer());
    zorv_test::SetThreadRunning(false);
    EXPECT_EQ(Connect(false, shown), -1);
    EXPECT_EQ(gated->grants.load(), 2);
}

TEST_F(GuiMainTest, AShowThatArrivesAfterTheDisconnectShowsNothing) {
    useGatedConnect();
    gui->setConnection(true, false);
    const AttemptTicket granted = gated->last();
    zorv_test::SetAttemptState(Zorv::ConnectionSession::Idle);
    zorv_test::SetThreadRunning(false);
    gui->setConnection(false, false);
    EXPECT_FALSE(gui->showSecondFactor(Type::OTP, granted));
    loop->drain();
    EXPECT_EQ(journal->count("main.showSecondFactor"), 0);
    EXPECT_FALSE(zorv_test::PromptPending());
}

TEST_F(GuiMainTest, AShowClosureThatRunsAfterTheDisconnectShowsNothing) {
    useGatedConnect();
    gui->setConnection(true, false);
    loop->drain();
    ASSERT_TRUE(gui->showSecondFactor(Type::OTP, gated->last()));
    zorv_test::SetAttemptState(Zorv::ConnectionSession::Idle);
    zorv_test::SetThreadRunning(false);
    gui->setConnection(false, false);  // the cancellation is queued after the show
    ASSERT_EQ(loop->pending(), 3u);
    // The cancellation runs first, then the show: the prompt never opens.
    ASSERT_TRUE(loop->runAt(1));
    loop->drain();
    EXPECT_TRUE(journal->startingWith("main.showSecondFactor").empty());
    EXPECT_TRUE(journal->startingWith("second_factor.open").empty());
    EXPECT_FALSE(gui->promptRecord().promptShown);
}

TEST_F(GuiMainTest, APromptClosedByItsOwnOpeningIsClosedAgainAfterTheShow) {
    // The prompt is rejected while it opens: Disconnect's gate moves the
    // generation on and Disconnect closes its prompts, so the show's second
    // check closes both prompts.
    windows->answer->mode = SecondFactorAnswer::Reject;
    zorv_test::app_core::SetDisconnectHook([this](const zorv_test::app_core::DisconnectCall& call) {
        GatedDisconnect(*gui, call.ticket, call.wait);
    });
    connectUntilPrompt(true);
    loop->drain();
    ASSERT_EQ(DisconnectCalls().size(), 1u);
    EXPECT_EQ(DisconnectCalls()[0].reason, "Second factor dialog closed by user");
    EXPECT_EQ(DisconnectCalls()[0].ticket, gated->last());
    const std::vector<std::string> popup = journal->startingWith("second_factor.");
    ASSERT_GE(popup.size(), 3u);
    EXPECT_EQ(popup.back(), "second_factor.close");
    EXPECT_FALSE(gui->promptRecord().promptShown);
}

TEST_F(GuiMainTest, AnAnswerFromTheTrayReturnsToTheTrayMenu) {
    useGatedConnect();
    AcceptEveryAnswer(*windows->answer);
    gui->showTrayMenu(300, 400);
    loop->drain();
    // Connect from the open tray menu; the attempt asks for a code.
    gui->setConnection(true, true);
    ASSERT_TRUE(gui->showSecondFactor(Type::OTP, gated->last()));
    zorv_test::SetThreadRunning(false);
    const AttemptTicket shown = gated->last();
    journal->clear();
    loop->drain();
    EXPECT_EQ(entries(),
              (std::vector<std::string>{"tray_menu.close", "second_factor.create",
                                        "second_factor.open(2, 300, 400, " + std::to_string(shown.generation) +
                                            ", " + std::to_string(shown.number) + ")",
                                        "second_factor.promptAnswered", "tray_menu.setPosition(300, 400)",
                                        "tray_menu.openFocused"}));
    EXPECT_EQ(gated->grants.load(), 2);
    EXPECT_TRUE(gui->isOpenTrayMenu());
    const GuiMain::PromptRecord record = gui->promptRecord();
    EXPECT_FALSE(record.returnToTrayMenu);
    EXPECT_FALSE(record.connectFromTray);
}

// The stand-in user answers as a person does, after the attempt that asked
// has let go of the connect: an answer before that would start a connect the
// attempt still holds, which is refused, and the code would be lost.
TEST_F(GuiMainTest, TheStandInUserAnswersOnceTheAskingAttemptHasLetGo) {
    useGatedConnect();
    AcceptEveryAnswer(*windows->answer);
    gui->setConnection(true, false);
    ASSERT_TRUE(gui->showSecondFactor(Type::OTP, gated->last()));
    ASSERT_TRUE(zorv_test::ThreadRunning());
    std::thread attempt([] {
        std::this_thread::sleep_for(std::chrono::milliseconds(50));
        zorv_test::SetThreadRunning(false);
    });
    loop->drain();
    attempt.join();
    EXPECT_TRUE(logged("main.promptAnswered"));
    EXPECT_EQ(gated->grants.load(), 2);
}

TEST_F(GuiMainTest, ARefusedAnswerLeavesThePromptOpenAndStartsNothing) {
    connectUntilPrompt(false);
    windows->answer->send = [](ServicePipeMessage_t& msg) {
        msg.Ret1 = 5;
        return true;
    };
    loop->drain();
    EXPECT_TRUE(windows->main->secondFactor().answer());
    EXPECT_TRUE(logged("main.promptAnswerFailed(5)"));
    EXPECT_EQ(gated->grants.load(), 1);
    EXPECT_TRUE(zorv_test::PromptPending());
    EXPECT_TRUE(windows->main->secondFactor().isOpen());
}

TEST_F(GuiMainTest, AFailedReconnectAfterTheAnswerEndsThePendingPrompt) {
    connectUntilPrompt(false);
    loop->drain();
    const AttemptTicket shown = gated->last();
    gui->finishSecondFactor(shown, false);
    EXPECT_FALSE(zorv_test::PromptPending());
    EXPECT_FALSE(gui->promptRecord().promptShown);
    // Finishing a prompt that is no longer on record changes nothing.
    zorv_test::SetPromptPending(true);
    gui->finishSecondFactor(shown, false);
    EXPECT_TRUE(zorv_test::PromptPending());
}

// The answer to a prompt from the tray starts the next attempt of the same
// generation, which asks again: its prompt is on record. A finish for the
// earlier attempt changes nothing of it; only the prompt's own finish ends
// it, and with a reconnect started goes back to the tray menu.
TEST_F(GuiMainTest, OnlyTheFinishOfThePromptsOwnAttemptEndsIt) {
    enum Finished { EarlierAttempt, PromptsAttempt };
    const struct {
        const char* name;
        Finished finished;
        bool reconnectStarted;
        bool shown, pending, trayReturn, menuOpens;
    } rows[] = {
        {"the earlier attempt, no reconnect", EarlierAttempt, false, true, true, true, false},
        {"the earlier attempt, a reconnect started", EarlierAttempt, true, true, true, true, false},
        {"the prompt's attempt, no reconnect", PromptsAttempt, false, false, false, false, false},
        {"the prompt's attempt, a reconnect started", PromptsAttempt, true, false, true, false, true},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (&row != rows) {
            TearDown();
            SetUp();
        }
        GatedConnect& connect = useGatedConnect();
        gui->showTrayMenu(300, 400);
        loop->drain();
        gui->setConnection(true, true);
        const AttemptTicket earlier = connect.last();
        ASSERT_TRUE(gui->showSecondFactor(Type::OTP, earlier));
        zorv_test::SetThreadRunning(false);
        loop->drain();
        // The answer's reconnect, whose attempt asks for a code again.
        ASSERT_EQ(Connect(false, earlier), 0);
        const AttemptTicket prompt = connect.last();
        ASSERT_EQ(prompt.generation, earlier.generation);
        ASSERT_NE(prompt.number, earlier.number);
        ASSERT_TRUE(gui->showSecondFactor(Type::OTP, prompt));
        zorv_test::SetThreadRunning(false);
        loop->drain();
        GuiMain::PromptRecord record = gui->promptRecord();
        ASSERT_TRUE(record.promptShown);
        ASSERT_EQ(record.promptTicket, prompt);
        ASSERT_TRUE(record.connectFromTray);
        ASSERT_TRUE(record.returnToTrayMenu);
        ASSERT_TRUE(zorv_test::PromptPending());
        ASSERT_FALSE(gui->isOpenTrayMenu());
        journal->clear();

        gui->finishSecondFactor(row.finished == EarlierAttempt ? earlier : prompt, row.reconnectStarted);
        loop->drain();
        record = gui->promptRecord();
        EXPECT_EQ(record.promptTicket, prompt);
        EXPECT_EQ(record.promptShown, row.shown);
        EXPECT_EQ(zorv_test::PromptPending(), row.pending);
        EXPECT_EQ(record.connectFromTray, row.trayReturn);
        EXPECT_EQ(record.returnToTrayMenu, row.trayReturn);
        EXPECT_EQ(gui->isOpenTrayMenu(), row.menuOpens);
        EXPECT_EQ(logged("tray_menu.openFocused"), row.menuOpens) << ::testing::PrintToString(entries());
    }
}

// A finish that has the prompt's attempt number but not its generation is
// not the prompt's: once a new generation has begun, and before its
// cancellation has closed the prompt, it leaves the prompt on record and the
// way back to the tray menu alone.
TEST_F(GuiMainTest, AFinishOfTheSameNumberInAnotherGenerationLeavesThePromptAlone) {
    useGatedConnect();
    gui->showTrayMenu(300, 400);
    loop->drain();
    gui->setConnection(true, true);
    const AttemptTicket prompt = gated->last();
    ASSERT_TRUE(gui->showSecondFactor(Type::OTP, prompt));
    zorv_test::SetThreadRunning(false);
    loop->drain();
    ASSERT_TRUE(gui->promptRecord().promptShown);
    ASSERT_TRUE(gui->promptRecord().returnToTrayMenu);

    gui->invalidateSecondFactorAttempt();  // its cancellation waits in the loop
    const AttemptTicket other{TheSession().generation(), prompt.number};
    ASSERT_NE(other.generation, prompt.generation);
    journal->clear();
    gui->finishSecondFactor(other, true);
    const GuiMain::PromptRecord record = gui->promptRecord();
    EXPECT_TRUE(record.promptShown) << "a finish of another generation ended the prompt";
    EXPECT_EQ(record.promptTicket, prompt);
    EXPECT_TRUE(record.connectFromTray);
    EXPECT_TRUE(record.returnToTrayMenu);
    // The cancellation closes the prompt, and nothing goes back to the menu.
    loop->drain();
    EXPECT_FALSE(gui->promptRecord().promptShown);
    const std::vector<std::string> popup = journal->startingWith("second_factor.");
    ASSERT_FALSE(popup.empty());
    EXPECT_EQ(popup.back(), "second_factor.close");
    EXPECT_FALSE(gui->isOpenTrayMenu());
    EXPECT_FALSE(logged("tray_menu.openFocused"));
}

// The attempt of a prompt moves on while the prompt is being shown, in the
// same generation: its answer's reconnect begins, and the attempt that
// follows may ask again before the show has returned. The show's second look
// closes the prompt of the attempt that moved on, so no earlier attempt's
// prompt stays shown, and only that prompt: the next attempt's stays open.
TEST_F(GuiMainTest, AShowWhoseAttemptMovesOnMeanwhileClosesOnlyItsOwnPrompt) {
    enum Meanwhile { Reconnects, NextPromptShows };
    const struct {
        const char* name;
        Meanwhile meanwhile;
    } rows[] = {
        {"the answer's reconnect begins", Reconnects},
        {"the next attempt asks again", NextPromptShows},
    };
    for (const auto& row : rows) {
        SCOPED_TRACE(row.name);
        if (&row != rows) {
            TearDown();
            SetUp();
        }
        useGatedConnect();
        connectUntilPrompt(true);
        const AttemptTicket shown = gated->last();
        AttemptTicket next;
        windows->whileShowingPrompt = [&] {
            ASSERT_EQ(Connect(false, shown), 0);
            next = gated->last();
            if (row.meanwhile == NextPromptShows) {
                ASSERT_TRUE(gui->showSecondFactor(Type::OTP, next));
                zorv_test::SetThreadRunning(false);
                loop->drain();
            }
        };
        loop->drain();
        ASSERT_EQ(next.generation, shown.generation);
        ASSERT_NE(next.number, shown.number);
        ASSERT_NE(windows->secondFactor, nullptr);
        const GuiMain::PromptRecord record = gui->promptRecord();
        const std::vector<std::string> popup = journal->startingWith("second_factor.");
        ASSERT_FALSE(popup.empty());
        if (row.meanwhile == Reconnects) {
            EXPECT_FALSE(record.promptShown) << "the prompt of an attempt that moved on stayed shown";
            EXPECT_FALSE(windows->secondFactor->prompt().isOpen());
            EXPECT_EQ(popup.back(), "second_factor.close");
        } else {
            EXPECT_TRUE(record.promptShown) << "the next attempt's prompt was closed";
            EXPECT_EQ(record.promptTicket, next);
            EXPECT_TRUE(windows->secondFactor->prompt().isOpen());
            const std::string ticket = ", " + std::to_string(next.generation) + ", " + std::to_string(next.number) + ")";
            EXPECT_EQ(popup.back().rfind("second_factor.open("), 0u) << popup.back();
            EXPECT_TRUE(popup.back().ends_with(ticket)) << popup.back();
        }
    }
}

TEST_F(GuiMainTest, AStaleCancellationLeavesTheNewConnectsTrayReturnAlone) {
    useGatedConnect();
    gui->setConnection(true, true);  // queues the cancellation of the old generation
    EXPECT_TRUE(gui->promptRecord().connectFromTray);
    loop->drain();
    EXPECT_TRUE(gui->promptRecord().connectFromTray);
    // The cancellation of the connect's own generation ends it.
    gui->queueSecondFactorCancellation(TheSession().generation());
    loop->drain();
    EXPECT_FALSE(gui->promptRecord().connectFromTray);
}
