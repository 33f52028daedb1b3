// The second-factor answer on its way to the fake service and back: the bytes
// of request 37 as the service reads them, every kind of reply for an attempt
// that is still current or went stale meanwhile, the bound on a silent
// service and the outer bound of an answer queued behind one, a prompt
// withdrawn mid-exchange, and where the secret is afterwards.
#include <sys/syscall.h>
#include <unistd.h>

#include <atomic>
#include <chrono>
#include <condition_variable>
#include <filesystem>
#include <fstream>
#include <functional>
#include <memory>
#include <mutex>
#include <set>
#include <string>
#include <thread>
#include <vector>

#include "second_factor_prompt.h"
#include "test_clock.h"

using namespace zorv_test::appcore;
using zorv_test::read_file;
using C = Zorv::AuthSecondFactorController;

namespace {

constexpr const char* kExchangeFailedText =
    "Не удалось передать данные сервису. Повторите попытку.";

// A line of the client log under the function "submit" ends with `message`.
bool Logged(const std::string& log, const std::string& message) {
    size_t start = 0;
    while (start < log.size()) {
        size_t end = log.find('\n', start);
        if (end == std::string::npos)
            end = log.size();
        std::string line = log.substr(start, end - start);
        if (!line.empty() && line.back() == '\r')
            line.pop_back();
        if (line.find("; submit; ") != std::string::npos && line.size() >= message.size() &&
            line.compare(line.size() - message.size(), message.size(), message) == 0)
            return true;
        start = end + 1;
    }
    return false;
}

// Waits in real time until `ready` holds; false after ten seconds.
template <class Ready>
bool Eventually(Ready ready) {
    const auto end = std::chrono::steady_clock::now() + std::chrono::seconds(10);
    while (!ready()) {
        if (std::chrono::steady_clock::now() > end)
            return false;
        std::this_thread::sleep_for(std::chrono::milliseconds(2));
    }
    return true;
}

// One request to the service on a thread of its own: -1 while it waits,
// then 1 when it was answered, 0 when the exchange failed.
std::shared_ptr<std::atomic<int>> SendAside(uint32_t code) {
    auto outcome = std::make_shared<std::atomic<int>>(-1);
    std::thread([outcome, code] {
        ServiceMessageBuffer request(code);
        outcome->store(IPC_SendToService(request.get()) ? 1 : 0);
    }).detach();
    return outcome;
}

// The threads of this process.
std::set<pid_t> Threads() {
    std::set<pid_t> tids;
    for (const auto& entry : std::filesystem::directory_iterator("/proc/self/task"))
        tids.insert(pid_t(std::stol(entry.path().filename().string())));
    return tids;
}

// The thread is blocked in the kernel on a lock or a condition variable.
bool WaitsOnAFutex(pid_t tid) {
    std::ifstream in("/proc/self/task/" + std::to_string(tid) + "/syscall");
    long call = -1;
    return bool(in >> call) && call == SYS_futex;
}

}  // namespace

TEST_F(PromptTest, TheServiceReadsLoginAndSecretAtTheirOffsetsAndNothingElse) {
    Link link;
    ASSERT_TRUE(link.registered);
    const std::string login = std::string(61, 'L') + "\xD0\xB6";  // 63 bytes
    const std::string secret(63, 'S');
    openPrompt(Type::Domain);
    host->submitAs(login, secret);
    ASSERT_TRUE(awaitOutcome());
    const auto sent = link.radius();
    ASSERT_EQ(sent.size(), 1u);
    const std::vector<unsigned char> bytes = zorv_test::FakeService::bytes(sent[0]);
    ASSERT_EQ(bytes.size(), 18432u);
    EXPECT_EQ(std::string(bytes.begin() + 312, bytes.begin() + 375), login);
    EXPECT_EQ(std::string(bytes.begin() + 376, bytes.begin() + 439), secret);
    EXPECT_EQ(bytes[375], 0);
    EXPECT_EQ(bytes[439], 0);
    EXPECT_EQ(bytes[0], 37);
    for (size_t i = 1; i < bytes.size(); ++i) {
        const bool field = (i >= 312 && i < 375) || (i >= 376 && i < 439);
        const bool clientId = i >= 4 && i < 8;
        if (!field && !clientId) {
            ASSERT_EQ(bytes[i], 0) << "byte " << i;
        }
    }
    EXPECT_EQ(sent[0]["decoded"]["login"], login);
    EXPECT_EQ(sent[0]["decoded"]["secret"], secret);
}

TEST_F(PromptTest, EveryReplyForACurrentOrStaleAttempt) {
    enum Reply { Accepted, Refused, Closed, Silent };
    const struct Row {
        Reply reply;
        bool stale;  // the attempt went stale before the outcome came back
    } rows[] = {{Accepted, false}, {Refused, false}, {Closed, false}, {Silent, false},
                {Accepted, true},  {Refused, true},  {Closed, true},  {Silent, true}};
    for (const Row& row : rows) {
        SCOPED_TRACE(testing::Message() << "reply " << row.reply << (row.stale ? ", stale" : ", current"));
        TearDown();
        SetUp();
        Link link;
        ASSERT_TRUE(link.registered);
        const char* const setting[] = {"", "set radius_ret1 5", "close_mid 37", "no_answer 37"};
        if (row.reply != Accepted) {
            ASSERT_TRUE(link.service.command(setting[row.reply]));
        }
        zorv_test::TestClock clock;
        openPrompt(Type::OTP);
        const Zorv::AttemptTicket ticket = gated->last();
        journal->clear();
        const size_t logStart = read_file(dir.file("ClientLog.csv")).size();
        host->submitAs("sidorov", "482913");
        EXPECT_EQ(storedLogins().at(0), "sidorov");
        if (row.reply == Silent) {
            ASSERT_TRUE(link.service.waitForRecords("in", "cl_srv", 1));
            ASSERT_TRUE(clock.awaitBlocked());
            clock.advance(C::kDefaultExchangeBoundMs - 1);
            std::this_thread::sleep_for(std::chrono::milliseconds(50));
            EXPECT_EQ(loop->pending(), 0u);
            clock.advance(1);
        }
        ASSERT_TRUE(awaitPosted());
        if (row.stale)
            gui->invalidateSecondFactorAttempt();
        loop->drain();
        const std::string log = read_file(dir.file("ClientLog.csv")).substr(logStart);
        EXPECT_TRUE(Logged(log, "SecondFactor: sending radius info..."));
        if (row.reply == Accepted) {
            // Closed, then the next attempt of this prompt, then the prompt is
            // finished; a stale attempt's Connect is refused by the gate.
            EXPECT_EQ(hostEntries(), (std::vector<std::string>{"host.userSubmit(sidorov)", "host.close_second_factor"}));
            const int connect = journal->find("app.Connect(manual, " + std::to_string(ticket.generation) + ", " +
                                              std::to_string(ticket.number) + ", shown)");
            EXPECT_GT(connect, journal->find("host.close_second_factor"));
            EXPECT_EQ(gated->grants.load(), row.stale ? 1 : 2);
            EXPECT_FALSE(gui->promptRecord().promptShown);
            EXPECT_TRUE(Logged(log, "SecondFactor: radius info sent"));
            EXPECT_FALSE(controller->isOpen());
        } else if (!row.stale) {
            EXPECT_EQ(hostEntries(),
                      (std::vector<std::string>{
                          "host.userSubmit(sidorov)",
                          std::string("host.second_factor_error(") + kExchangeFailedText + ")"}));
            EXPECT_TRUE(controller->isOpen());
            EXPECT_FALSE(controller->isSubmitting());
            EXPECT_TRUE(Logged(log, "SecondFactor: failed to send radius info"));
            EXPECT_EQ(gated->grants.load(), 1);
        } else {
            EXPECT_EQ(hostEntries(), (std::vector<std::string>{"host.userSubmit(sidorov)", "host.close_second_factor"}));
            EXPECT_FALSE(controller->isOpen());
            EXPECT_EQ(log.find("failed to send radius info"), std::string::npos);
            EXPECT_EQ(gated->grants.load(), 1);
        }
        // Refused or not, the login stays first and saved.
        EXPECT_EQ(storedLogins(), nlohmann::json({"sidorov", "petrov", "ivanov@corp.example"}));
    }
}

TEST_F(PromptTest, TheBoundIsSettableAndALateReplyIsDropped) {
    Link link;
    ASSERT_TRUE(link.registered);
    ASSERT_TRUE(link.service.command("hold 37"));
    C::SetExchangeBoundMs(5000);
    zorv_test::TestClock clock;
    openPrompt(Type::OTP);
    host->submitAs("sidorov", "482913");
    ASSERT_TRUE(link.service.waitForRecords("in", "cl_srv", 1));
    // The answer went out: its own bound runs.
    ASSERT_TRUE(Eventually([&] { return clock.nextEndIn() == 5000; }));
    clock.advance(5000);
    ASSERT_TRUE(awaitOutcome());
    EXPECT_EQ(host->view().error, kExchangeFailedText);
    // The service answers after all: nothing more happens.
    journal->clear();
    ASSERT_TRUE(link.service.command("release 37"));
    ASSERT_TRUE(link.service.waitForRecords("out", "cl_srv", 1));
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_EQ(loop->pending(), 0u);
    EXPECT_TRUE(hostEntries().empty());
    EXPECT_EQ(gated->grants.load(), 1);
    // The silent exchange gave the link up; once it is registered again the
    // prompt takes a new answer, which goes out.
    EXPECT_TRUE(IPC_ServiceLinkBroken());
    CloseIPCSockets();
    ASSERT_TRUE(RegisterInService(0));
    host->submitAs("sidorov", "482913");
    ASSERT_TRUE(awaitOutcome());
    EXPECT_EQ(gated->grants.load(), 2);
    EXPECT_EQ(link.radius().size(), 2u);
}

TEST_F(PromptTest, AServiceSilentForGoodGivesTheLinkUpAndItServesAgainOnceRegistered) {
    Link link;
    ASSERT_TRUE(link.registered);
    ASSERT_TRUE(link.service.command("no_answer 37"));
    C::SetExchangeBoundMs(5000);
    zorv_test::TestClock clock;
    openPrompt(Type::OTP);
    host->submitAs("sidorov", "482913");
    ASSERT_TRUE(link.service.waitForRecords("in", "cl_srv", 1));
    // The interrupt of a connect, queued behind the silent answer.
    auto interrupted = SendAside(Request_InterruptConnection);
    ASSERT_TRUE(clock.awaitBlocked());
    clock.advance(5000);
    ASSERT_TRUE(awaitOutcome());
    EXPECT_EQ(host->view().error, kExchangeFailedText);
    EXPECT_FALSE(controller->isSubmitting());
    // The worker let go of the socket: what queued behind it fails at once
    // instead of waiting for ever, and the link is marked for registration.
    EXPECT_TRUE(IPC_ServiceLinkBroken());
    ASSERT_TRUE(Eventually([&] { return interrupted->load() != -1; }));
    EXPECT_EQ(interrupted->load(), 0);
    // Registered again as after a lost service, the link carries an interrupt
    // and the user's second answer to the service.
    CloseIPCSockets();
    ASSERT_TRUE(RegisterInService(0));
    EXPECT_FALSE(IPC_ServiceLinkBroken());
    {
        ServiceMessageBuffer request(Request_InterruptConnection);
        EXPECT_TRUE(IPC_SendToService(request.get()));
    }
    host->submitAs("sidorov", "482913");
    ASSERT_TRUE(link.service.waitFor([](const std::vector<nlohmann::json>& journal) {
        size_t radius = 0;
        for (const nlohmann::json& line : journal)
            if (line.value("dir", "") == "in" && line.value("kind", "") == "message" &&
                line["decoded"]["code"] == 37)
                ++radius;
        return radius == 2;
    }));
    std::vector<int> codes;
    for (const nlohmann::json& record : link.service.records("in", "cl_srv"))
        codes.push_back(record["decoded"]["code"].get<int>());
    EXPECT_EQ(codes, (std::vector<int>{37, 30, 37}));
    // The second answer is as silent: it gives the link up in its turn.
    ASSERT_TRUE(clock.awaitBlocked());
    clock.advance(5000);
    ASSERT_TRUE(awaitOutcome());
    EXPECT_EQ(host->view().error, kExchangeFailedText);
    EXPECT_TRUE(IPC_ServiceLinkBroken());
}

TEST_F(PromptTest, TheWindowsStayFreeWhileTheServiceIsSilent) {
    Link link;
    ASSERT_TRUE(link.registered);
    ASSERT_TRUE(link.service.command("no_answer 37"));
    zorv_test::TestClock clock;
    openPrompt(Type::OTP);
    host->submitAs("sidorov", "482913");
    ASSERT_TRUE(link.service.waitForRecords("in", "cl_srv", 1));
    // The event-loop thread goes on: the logins can be edited meanwhile, and a
    // second answer waits for the first.
    EXPECT_TRUE(controller->isSubmitting());
    host->addLogin("kim");
    EXPECT_EQ(host->view().logins.front(), "kim");
    controller->submit("kim", "111111");
    EXPECT_EQ(link.radius().size(), 1u);
    ASSERT_TRUE(clock.awaitBlocked());
    clock.advance(C::kDefaultExchangeBoundMs);
    ASSERT_TRUE(awaitOutcome());
    EXPECT_EQ(host->view().error, kExchangeFailedText);
}

TEST_F(PromptTest, AWithdrawalMidExchangeDropsAnAcceptedReply) {
    Link link;
    ASSERT_TRUE(link.registered);
    ASSERT_TRUE(link.service.command("hold 37"));
    openPrompt(Type::OTP);
    host->submitAs("sidorov", "482913");
    ASSERT_TRUE(link.service.waitForRecords("in", "cl_srv", 1));
    gui->invalidateSecondFactorAttempt();
    controller->close();  // connection control withdraws the prompt
    ASSERT_TRUE(link.service.command("release 37"));
    ASSERT_TRUE(awaitOutcome());
    EXPECT_EQ(gated->grants.load(), 1);
    EXPECT_TRUE(zorv_test::app_core::ConnectCalls().size() == 1u);
    EXPECT_EQ(read_file(dir.file("ClientLog.csv")).find("radius info sent"), std::string::npos);
}

TEST_F(PromptTest, TheSecretEndsUpInTheServicesRecordOnly) {
    const std::string secret = "Zq7-secret-Wx2";
    for (int answer : {0, 9}) {
        SCOPED_TRACE(answer);
        Link link;
        ASSERT_TRUE(link.registered);
        ASSERT_TRUE(link.service.command("set radius_ret1 " + std::to_string(answer)));
        testing::internal::CaptureStderr();
        openPrompt(Type::Domain);
        host->submitAs("sidorov", secret);
        ASSERT_TRUE(awaitOutcome());
        host->reject();
        loop->drain();
        const std::string err = testing::internal::GetCapturedStderr();
        EXPECT_EQ(err.find(secret), std::string::npos);
        ASSERT_EQ(link.radius().size(), 1u);
        EXPECT_EQ(link.radius()[0]["decoded"]["secret"], secret);
        for (const std::string& entry : journal->entries())
            EXPECT_EQ(entry.find(secret), std::string::npos) << entry;
        int status = -1;
        const std::string found = zorv_test::command_output("grep -rl -F -e '" + secret + "' '" + dir.path() + "'",
                                                            &status);
        EXPECT_EQ(found, "");
        gated.reset();
        ResetClientContext();
        useGatedConnect();
    }
}

// An answer queued behind another caller's exchange counts its bound from its
// own send: its wait for the socket gives up neither that exchange nor the
// link, and once it goes out the full bound is still ahead of it.
TEST_F(PromptTest, AnAnswerQueuedBehindAnotherExchangeCountsItsBoundFromItsSend) {
    Link link;
    ASSERT_TRUE(link.registered);
    ASSERT_TRUE(link.service.command("hold 41"));
    ASSERT_TRUE(link.service.command("hold 37"));
    C::SetExchangeBoundMs(5000);
    zorv_test::TestClock clock;
    auto keptAlive = SendAside(Request_KeepAlive);
    ASSERT_TRUE(link.service.waitForRecords("in", "cl_srv", 1));
    openPrompt(Type::OTP);
    host->submitAs("sidorov", "482913");
    // Queued behind the keep-alive, the answer's own bound does not run,
    // only the outer one from the submit.
    ASSERT_TRUE(clock.awaitBlocked());
    EXPECT_EQ(clock.nextEndIn(), C::OuterBoundMs());
    clock.advance(7000);
    ASSERT_TRUE(link.service.command("release 41"));
    ASSERT_TRUE(Eventually([&] { return keptAlive->load() != -1; }));
    EXPECT_EQ(keptAlive->load(), 1);
    EXPECT_FALSE(IPC_ServiceLinkBroken());
    // The answer goes out now, and its bound runs from here.
    ASSERT_TRUE(Eventually([&] { return link.radius().size() == 1; }));
    EXPECT_TRUE(Eventually([&] { return clock.nextEndIn() == 5000; }));
    EXPECT_EQ(loop->pending(), 0u);
    ASSERT_TRUE(link.service.command("release 37"));
    ASSERT_TRUE(awaitOutcome());
    EXPECT_FALSE(IPC_ServiceLinkBroken());
    EXPECT_FALSE(controller->isOpen());
    EXPECT_EQ(gated->grants.load(), 2);
}

// An answer queued behind an exchange that does not come back (here one
// whose own bound runs on another clock) is never sent: its outer bound from
// the submit ends the wait, the prompt says the exchange failed, and the link
// is given up, which lets the exchange ahead go. The answer does not go out
// on the link registered after.
TEST_F(PromptTest, AnAnswerQueuedBehindASilentExchangeEndsAtItsOuterBound) {
    Link link;
    ASSERT_TRUE(link.registered);
    ASSERT_TRUE(link.service.command("no_answer 41"));
    auto polled = SendAside(Request_KeepAlive);
    ASSERT_TRUE(link.service.waitForRecords("in", "cl_srv", 1));
    zorv_test::TestClock clock;
    openPrompt(Type::OTP);
    host->submitAs("sidorov", "482913");
    EXPECT_TRUE(controller->isSubmitting());
    ASSERT_TRUE(clock.awaitBlocked());
    EXPECT_EQ(clock.nextEndIn(), C::OuterBoundMs());
    EXPECT_EQ(C::OuterBoundMs(), Zorv::IPC::kServiceExchangeBoundMs + C::kDefaultExchangeBoundMs);
    clock.advance(C::OuterBoundMs() - 1);
    std::this_thread::sleep_for(std::chrono::milliseconds(50));
    EXPECT_EQ(loop->pending(), 0u);
    EXPECT_EQ(polled->load(), -1);
    clock.advance(1);
    ASSERT_TRUE(awaitOutcome());
    EXPECT_EQ(host->view().error, kExchangeFailedText);
    EXPECT_FALSE(controller->isSubmitting());
    EXPECT_TRUE(IPC_ServiceLinkBroken());
    ASSERT_TRUE(Eventually([&] { return polled->load() != -1; }));
    EXPECT_EQ(polled->load(), 0);
    // Registered again: the queued answer stays unsent, a new one goes out.
    CloseIPCSockets();
    ASSERT_TRUE(RegisterInService(0));
    host->submitAs("sidorov", "482913");
    ASSERT_TRUE(awaitOutcome());
    EXPECT_EQ(link.radius().size(), 1u);
}

// An answer queued behind an exchange that holds the socket while the link
// is given up and registered anew: the registration, queued first, publishes
// its sockets before the answer gets the socket. The answer was meant for the
// link that is gone: it never goes out on the new one, and the prompt says
// the exchange failed.
TEST_F(PromptTest, AnAnswerQueuedWhileTheLinkIsReplacedNeverGoesOutOnTheNewOne) {
    Link link;
    ASSERT_TRUE(link.registered);
    openPrompt(Type::OTP);
    loop->drain();
    const uint64_t oldLink = IPC_ServiceLinkGeneration();

    // The exchange ahead holds the socket's lock from its start until the
    // test lets it go.
    std::mutex mutex;
    std::condition_variable changed;
    bool holding = false, letGo = false;
    std::thread ahead([&] {
        ServiceMessageBuffer request(Request_KeepAlive);
        IPC_SendToService(request.get(), [&](uint64_t) {
            std::unique_lock<std::mutex> lock(mutex);
            holding = true;
            changed.notify_all();
            changed.wait(lock, [&] { return letGo; });
        });
    });
    {
        std::unique_lock<std::mutex> lock(mutex);
        ASSERT_TRUE(changed.wait_for(lock, std::chrono::seconds(10), [&] { return holding; }));
    }
    auto release = [&] {
        {
            std::lock_guard<std::mutex> lock(mutex);
            letGo = true;
        }
        changed.notify_all();
        if (ahead.joinable())
            ahead.join();
    };
    // Also when an assertion ends the test early.
    struct AtEnd {
        std::function<void()> run;
        ~AtEnd() { run(); }
    } releaseAtEnd{release};

    // The link is given up, and the registration anew waits for the lock.
    IPC_BreakServiceLink("given up by the test", oldLink);
    const size_t repliesBefore = link.service.records("out", "", "registration").size();
    std::atomic<pid_t> registrar{0};
    std::atomic<int> registered{-1};
    std::thread reregister([&] {
        registrar = pid_t(::syscall(SYS_gettid));
        registered = RegisterInService(0) ? 1 : 0;
    });
    const AtEnd joinAtEnd{[&] {
        release();
        if (reregister.joinable())
            reregister.join();
    }};
    ASSERT_TRUE(link.service.waitForRecords("out", "", repliesBefore + 3, "registration"));
    ASSERT_TRUE(Eventually([&] { return registrar.load() != 0 && WaitsOnAFutex(registrar.load()); }));

    // The answer, for the old link, queues behind the registration: its
    // sender waits for the lock, its waiter for the outcome.
    const std::set<pid_t> before = Threads();
    host->submitAs("sidorov", "482913");
    ASSERT_TRUE(Eventually([&] {
        int waiting = 0;
        for (const pid_t tid : Threads())
            if (before.count(tid) == 0 && !WaitsOnAFutex(tid))
                return false;
            else if (before.count(tid) == 0)
                ++waiting;
        return waiting >= 2;
    }));

    release();
    reregister.join();
    ASSERT_EQ(registered.load(), 1);
    EXPECT_NE(IPC_ServiceLinkGeneration(), oldLink);
    EXPECT_FALSE(IPC_ServiceLinkBroken());

    ASSERT_TRUE(awaitOutcome());
    EXPECT_EQ(host->view().error, kExchangeFailedText);
    EXPECT_TRUE(controller->isOpen());
    EXPECT_EQ(gated->grants.load(), 1);
    // The new link carries the next request; the answer went out on none.
    ServiceMessageBuffer request(Request_KeepAlive);
    EXPECT_TRUE(IPC_SendToService(request.get()));
    EXPECT_TRUE(link.radius().empty());
}
