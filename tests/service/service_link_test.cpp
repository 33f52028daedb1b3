// The IPC client against the fake service: registration, exchanges, the
// receive thread, and the link's safety rules.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pwd.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cerrno>
#include <future>
#include <set>
#include <string>
#include <thread>

#include "service_link_fixture.h"

using namespace Zorv::IPC;
using zorv_test::DispatchLog;
using zorv_test::FakeService;
using zorv_test::eventually;

namespace {

// Looks up the real uid. The entry lives in storage owned by the library, and returning a string
// copies the name out of it.
std::string myLogin() {
    struct passwd* pw = ::getpwuid(::getuid());
    return pw != nullptr ? pw->pw_name : "";
}

using ServiceLink = zorv_test::ServiceLinkTest;

}  // namespace

// --- State of the link -----------------------------------------------------------

TEST(ServiceLinkState, StartsClosedAndUnregistered) {
    const ServiceLinkState s;
    EXPECT_EQ(s.sock_cl_srv, -1);
    EXPECT_EQ(s.sock_srv_cl, -1);
    EXPECT_EQ(s.sock_connection, -1);
    EXPECT_EQ(s.clientId, -1);
    EXPECT_FALSE(s.stopReceiving);
}

// --- Registration ---------------------------------------------------------------

TEST_F(ServiceLink, RegistrationOnAllThreeSockets) {
    // Both kinds go through the same service one after the other, and the second round shows that
    // a closed link can be registered again.
    for (unsigned kind : {0u, 2u}) {
        SCOPED_TRACE(kind);
        // The empty socket name matches every socket, so the three registrations of this round are
        // those from index `before` on.
        const size_t before = service_.records("in", "", "registration").size();
        ASSERT_TRUE(RegisterInService(kind));
        EXPECT_EQ(g_ServiceLink.clientId, 1);
        EXPECT_GE(g_ServiceLink.sock_cl_srv, 0);
        EXPECT_GE(g_ServiceLink.sock_srv_cl, 0);
        EXPECT_GE(g_ServiceLink.sock_connection, 0);
        ASSERT_TRUE(service_.waitForRecords("in", "", before + 3, "registration"));
        const auto regs = service_.records("in", "", "registration");
        // Collected in a set, as the order of arrival does not matter: three different names mean
        // that no socket was used twice.
        std::set<std::string> sockets;
        for (size_t i = before; i < regs.size(); ++i) {
            sockets.insert(regs[i]["socket"]);
            EXPECT_EQ(regs[i]["decoded"]["kind"], kind);
            EXPECT_EQ(regs[i]["decoded"]["userName"], myLogin());
            const auto bytes = FakeService::bytes(regs[i]);
            ASSERT_EQ(bytes.size(), kRegistrationSize);
            // One byte and the login come first and the rest must be zero. With a login of five
            // bytes the check starts at byte 6.
            for (size_t b = 1 + myLogin().size(); b < kRegistrationSize; ++b)
                ASSERT_EQ(bytes[b], 0) << b;
        }
        EXPECT_EQ(sockets.size(), 3u);
        CloseIPCSockets();
        EXPECT_TRUE(allDescriptorsClosed());
    }
}

TEST_F(ServiceLink, RefusedRegistrationsLeaveNothingOpen) {
    const struct {
        const char* what;
        std::vector<std::string> commands;
    } cases[] = {
        {"status 3 on the request socket", {"reg_status cl_srv 3"}},
        {"status 1 on the service socket", {"reg_status srv_cl 1"}},
        {"status 255 on the connection socket", {"reg_status connection 255"}},
        {"another id on the service socket", {"reg_id srv_cl 2"}},
        {"another id on the connection socket", {"reg_id connection 7"}},
        {"a negative id everywhere", {"client_id -5"}},
        {"the request socket closes before replying", {"reg_close cl_srv"}},
        {"the connection socket closes before replying", {"reg_close connection"}},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        // Each case has a service of its own, so that the refusals ordered for one do not reach
        // the next. The fixture's service stays idle.
        zorv_test::FakeService service;
        ASSERT_TRUE(service.started());
        IPC_SetSocketDir(service.socketDir());
        for (const std::string& command : c.commands)
            ASSERT_TRUE(service.command(command));
        EXPECT_FALSE(RegisterInService(0));
        EXPECT_EQ(g_ServiceLink.clientId, -1);
        // In most cases a socket other than the first refuses, and by then others are open: a
        // failed registration has to close those too.
        EXPECT_TRUE(allDescriptorsClosed());
    }
}

TEST_F(ServiceLink, WithoutAUserEntryTheRegistrationIsAllZero) {
    // Without a name not even the kind is sent: the request below asks for kind 2, yet its first
    // byte is expected to be 0 as well.
    IPC_SetUserNameLookup([](uid_t, std::string&) { return false; });
    EXPECT_FALSE(RegisterInService(2));  // the service refuses an empty login
    // The registrations arrive on all three sockets even though the attempt as a whole fails.
    ASSERT_TRUE(service_.waitForRecords("in", "", 3, "registration"));
    for (const auto& reg : service_.records("in", "", "registration"))
        EXPECT_EQ(FakeService::bytes(reg), std::vector<unsigned char>(kRegistrationSize, 0));
    EXPECT_TRUE(allDescriptorsClosed());
}

TEST_F(ServiceLink, NoServiceListening) {
    service_.stop();
    EXPECT_FALSE(RegisterInService(0));
    // ENOENT and not ECONNREFUSED: connecting to a Unix socket gives it when the path does not
    // exist, so the stopped service has left no socket file behind.
    EXPECT_TRUE(logHas("Connect client-server socket failed: " + std::to_string(ENOENT)));
    EXPECT_TRUE(allDescriptorsClosed());
}

// --- Exchanges ----------------------------------------------------------------------

TEST_F(ServiceLink, UnregisterRequestIsWrittenWholeAndNoReplyIsRead) {
    link();
    ServiceMessageBuffer msg(Request_Unregister);
    PutU32(*msg, kUnregisterKindOffset, 0);
    ASSERT_TRUE(IPC_SendToService(msg.get()));  // would block if it waited for a reply
    // The send returns as soon as the record is written, which can be before the service has
    // logged it.
    ASSERT_TRUE(service_.waitForRecords("in", "cl_srv", 1));
    EXPECT_EQ(FakeService::bytes(service_.records("in", "cl_srv")[0]).size(), kMessageSize);
    EXPECT_TRUE(service_.records("out", "cl_srv").empty());
    // The next exchange gets its own reply, not a stray one.
    ServiceMessageBuffer state(Request_GetFilterState);
    ASSERT_TRUE(IPC_SendToService(state.get()));
    EXPECT_EQ(state->code, 1u);
}

// Code -2 stands for a failed write and -3 for a reply that ended early, whether nothing or half
// of it came. 41 and 22 go over the request socket, 3 and 6 over the connection socket.
TEST_F(ServiceLink, BrokenExchangesReportTheirCodes) {
    const struct {
        const char* what;
        const char* command;
        uint32_t code;
        const char* line;
    } cases[] = {
        {"service gone before the request", "vanish", 41, "IPC_SendToService: send failed, code -2"},
        {"closed after reading the request", "close_on 41", 41, "IPC_SendToService: recv failed, code -3"},
        {"closed in the middle of the reply", "close_mid 22", 22, "IPC_SendToService: recv failed, code -3"},
        {"connect request, closed after reading", "close_on 3", 3, "IPC_Connection: recv failed, code -3"},
        {"connect request, service gone", "vanish", 6, "IPC_Connection: send failed, code -2"},
    };
    for (const auto& c : cases) {
        SCOPED_TRACE(c.what);
        zorv_test::FakeService service;
        ASSERT_TRUE(service.started());
        IPC_SetSocketDir(service.socketDir());
        // Registration has to succeed before the command breaks the service, otherwise the
        // exchange would fail for want of a socket.
        ASSERT_TRUE(RegisterInService(0));
        ASSERT_TRUE(service.command(c.command));
        ServiceMessageBuffer msg(c.code);
        EXPECT_FALSE(IsConnectionCode(c.code) ? IPC_Connection(msg.get()) : IPC_SendToService(msg.get()));
        EXPECT_TRUE(logHas(c.line));
        // A failed exchange leaves the sockets to the caller.
        EXPECT_GE(g_ServiceLink.sock_cl_srv, 0);
        // Needed before the next round, which registers with a different service.
        CloseIPCSockets();
    }
}

// Nothing is registered here, so after the missing record is refused, a proper record meets a
// socket that is still -1.
TEST_F(ServiceLink, ExchangesWithoutRecordOrSocket) {
    EXPECT_FALSE(IPC_SendToService(nullptr));
    EXPECT_FALSE(IPC_Connection(nullptr));
    ServiceMessageBuffer msg(Request_KeepAlive);
    EXPECT_FALSE(IPC_SendToService(msg.get()));
    EXPECT_FALSE(IPC_Connection(msg.get()));
    const std::string text = log();
    for (const char* line : {"IPC_SendToService: msg == NULL", "IPC_Connection: msg == NULL",
                             "IPC_SendToService: g_GuiContext.sock_cl_srv < 0",
                             "IPC_Connection: g_GuiContext.sock_connection < 0"})
        EXPECT_NE(text.find(line), std::string::npos) << line;

    char byte = 0;
    // One bad argument per call. Descriptor 0 is a valid number, so in the last three it is the
    // buffer or the length that gets refused.
    EXPECT_EQ(send_sn(-1, &byte, 1, 0), -1);
    EXPECT_EQ(send_sn(0, nullptr, 1, 0), -1);
    EXPECT_EQ(send_sn(0, &byte, 0, 0), -1);
    EXPECT_EQ(recv_sn(0, &byte, -5, 0), -1);
}

TEST_F(ServiceLink, RecordsArriveWholeInOneBytePieces) {
    // Set before registering, so that the short registration replies are split as well.
    ASSERT_TRUE(service_.command("chunk 1"));
    ASSERT_TRUE(service_.command("set install_dir /srv/one/byte/at/a/time"));
    ASSERT_TRUE(RegisterInService(0));  // the registration replies come in pieces too
    ServiceMessageBuffer info(Request_GetServiceInfo);
    // A single recv would return one byte here: the client has to go on reading until the record
    // is complete.
    ASSERT_TRUE(IPC_SendToService(info.get()));
    EXPECT_EQ(ReadServiceInfo(*info).installDir, "/srv/one/byte/at/a/time");
}

TEST_F(ServiceLink, AnUnansweredRequestBlocksItsSocketOnly) {
    ASSERT_TRUE(service_.command("no_answer 41"));
    link();
    // Runs on its own thread, which holds the request socket's lock while it waits for a reply
    // that never comes.
    auto stuck = std::async(std::launch::async, [] {
        ServiceMessageBuffer msg(Request_KeepAlive);
        return IPC_SendToService(msg.get());
    });
    // Makes sure the first request is the one in progress. Without this wait the second could take
    // the lock first and be answered.
    ASSERT_TRUE(service_.waitForRecords("in", "cl_srv", 1));
    auto behind = std::async(std::launch::async, [] {
        ServiceMessageBuffer msg(Request_GetFilterState);
        return IPC_SendToService(msg.get());
    });
    // Still waiting after 300 ms means that it is held up behind the first, as the service would
    // answer this code.
    EXPECT_EQ(behind.wait_for(std::chrono::milliseconds(300)), std::future_status::timeout);

    // The connection socket has its own lock.
    ServiceMessageBuffer connect(Request_Connect);
    EXPECT_TRUE(IPC_Connection(connect.get()));

    // Closing the link wakes both waiting callers.
    CloseIPCSockets();
    // Both calls return false instead of hanging. The futures of std::async also wait in their
    // destructors, so a caller that never woke would keep the test from ending.
    EXPECT_FALSE(stuck.get());
    EXPECT_FALSE(behind.get());
}

// --- Receive thread --------------------------------------------------------------------

TEST_F(ServiceLink, ReceiveThreadHandsOverEveryRecordInOrderAndAnswersOnly58And59) {
    link();
    EXPECT_TRUE(logHas("GUI SRV messages handler created"));
    // Written by the receive thread itself, so it may come a little after link() returns, unlike
    // the line before it.
    EXPECT_TRUE(eventually([&] { return logHas("Creating IPC Server mechanism by Client for receive data from Service"); }));
    // 58 and 59 stand among other codes, so that an answer given to a neighbour would be seen.
    const std::vector<uint32_t> sent = {45, 50, 58, 60, 54, 59, 64, 65, 7};
    for (uint32_t code : sent)
        ASSERT_TRUE(service_.command("send " + std::to_string(code) + " 1 2 3"));
    ASSERT_TRUE(eventually([&] { return DispatchLog::instance().count() == sent.size(); }));
    EXPECT_EQ(DispatchLog::instance().codes(), sent);
    ASSERT_TRUE(service_.waitForRecords("in", "srv_cl", 2));
    // Leaves time for an answer too many to arrive; the wait above is already content with two.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    const auto answers = service_.records("in", "srv_cl");
    ASSERT_EQ(answers.size(), 2u);
    EXPECT_EQ(answers[0]["decoded"]["code"], 58);
    EXPECT_EQ(answers[1]["decoded"]["code"], 59);

    // Unregistering wakes the thread in its read: it ends without a word.
    ASSERT_TRUE(UnRegisterInService(0));
    ASSERT_TRUE(eventually([] { return IPC_ActiveReceiveThreads() == 0; }));
    // The line is kept for a link that breaks; one closed on purpose ends quietly.
    EXPECT_FALSE(logHas("IPC Server-Client stoped"));
}

TEST_F(ServiceLink, WithoutAnInstalledHandlerRecordsAreLoggedDroppedAndNotAnswered) {
    // The link knows no dispatcher of its own: the program installs one.
    IPC_SetServiceMessageHandler(nullptr);
    link();
    for (uint32_t code : {45u, 58u})
        ASSERT_TRUE(service_.command("send " + std::to_string(code) + " 1 2 3"));
    // 58 was sent last and records are handled in order, so once its line is there the one for 45
    // must be too.
    ASSERT_TRUE(eventually([&] { return logHas("No handler for service message 58: dropped"); }));
    EXPECT_TRUE(logHas("No handler for service message 45: dropped"));
    // Absence can only be checked after a pause in which a wrong answer would have arrived.
    std::this_thread::sleep_for(std::chrono::milliseconds(100));
    EXPECT_TRUE(service_.records("in", "srv_cl").empty());
    EXPECT_EQ(DispatchLog::instance().count(), 0u);
    // A dropped record does not end the thread; it goes on reading.
    EXPECT_EQ(IPC_ActiveReceiveThreads(), 1);
}

TEST_F(ServiceLink, AnAnswerThatCannotBeWrittenEndsTheReceiveThread) {
    // The service closes right after sending; the answer is held back until it
    // has, so that writing it fails rather than the next read.
    DispatchLog::instance().answer = [](ServicePipeMessage_t&) {
        std::this_thread::sleep_for(std::chrono::milliseconds(300));
    };
    link();
    ASSERT_TRUE(service_.command("send_and_close 58 0 1 0"));
    ASSERT_TRUE(eventually([] { return IPC_ActiveReceiveThreads() == 0; }));
    // The failure comes back as an error code and not as SIGPIPE, whose default action would end
    // the process.
    EXPECT_TRUE(logHas("Error write data: " + std::to_string(EPIPE)));
    EXPECT_TRUE(logHas("IPC Server-Client stoped"));
    // The message itself was handed over, and once: what failed was just the answer to it.
    EXPECT_EQ(DispatchLog::instance().codes(), std::vector<uint32_t>{58});
}

// --- Safety of the link ------------------------------------------------------------------

TEST_F(ServiceLink, APeerThatIsNotTheServiceUserIsRefusedBeforeAnythingIsWritten) {
    // The fake still runs under the test's uid, so expecting the next one up makes it a stranger.
    IPC_SetServiceUid(::geteuid() + 1);
    EXPECT_FALSE(RegisterInService(0));
    EXPECT_TRUE(allDescriptorsClosed());
    EXPECT_EQ(g_ServiceLink.clientId, -1);
    EXPECT_TRUE(logHas("not as the service's uid " + std::to_string(::geteuid() + 1)));
    // The service saw a connection end without a single registration byte.
    ASSERT_TRUE(service_.waitFor([](const std::vector<nlohmann::json>& lines) {
        for (const auto& j : lines)
            if (j.value("event", "") == "closed")
                return true;
        return false;
    }));
    // Means something only after the "closed" event: before it, an empty list could just be a
    // registration not logged yet.
    EXPECT_TRUE(service_.records("in", "", "registration").empty());
}

TEST_F(ServiceLink, SocketsAreNotInheritedByPrograms) {
    link();
    for (int fd : {g_ServiceLink.sock_cl_srv.load(), g_ServiceLink.sock_srv_cl.load(),
                   g_ServiceLink.sock_connection.load()}) {
        const int flags = ::fcntl(fd, F_GETFD);
        // Has to stop here: fcntl returns -1 on failure, and with every bit set that would pass
        // the flag test below.
        ASSERT_GE(flags, 0);
        EXPECT_TRUE(flags & FD_CLOEXEC) << fd;
    }
    // The receive thread's own descriptor as well: an exec'd program sees no socket.
    const std::string fds = zorv_test::command_output("ls -l /proc/self/fd");
    // In /proc/self/fd a socket is listed as "socket:" and its inode number. The command sees its
    // own descriptors, which are those it inherited.
    EXPECT_EQ(fds.find("socket:"), std::string::npos) << fds;
}

TEST_F(ServiceLink, ABlockedReceiveThreadEndsAtOnceWhenTheLinkIsClosed) {
    // Both ways of closing have to wake the thread, and the second round links again after the
    // first has closed.
    for (bool unregister : {true, false}) {
        SCOPED_TRACE(unregister ? "UnRegisterInService" : "CloseIPCSockets");
        link();
        const uint64_t start = zorv_test::monotonic_ms();
        if (unregister)
            UnRegisterInService(0);
        else
            CloseIPCSockets();
        ASSERT_TRUE(eventually([] { return IPC_ActiveReceiveThreads() == 0; }, 1000));
        // Far below the 5 seconds that eventually() grants by default: the thread has to be woken,
        // not left to run into some time limit.
        EXPECT_LT(zorv_test::monotonic_ms() - start, 1000u);
        EXPECT_TRUE(allDescriptorsClosed());
    }
}

TEST_F(ServiceLink, AfterTheServiceVanishesAndReturnsTheNextMessageIsHandledOnce) {
    link();
    // Remembered for comparison with the descriptors of the second link.
    const int old[3] = {g_ServiceLink.sock_cl_srv, g_ServiceLink.sock_srv_cl,
                        g_ServiceLink.sock_connection};
    ASSERT_TRUE(service_.command("vanish"));
    ASSERT_TRUE(eventually([] { return IPC_ActiveReceiveThreads() == 0; }));
    ServiceMessageBuffer keepAlive(Request_KeepAlive);
    EXPECT_FALSE(IPC_SendToService(keepAlive.get()));
    // The failed exchange left the sockets open; closing them frees their numbers for the next
    // registration.
    CloseIPCSockets();
    EXPECT_FALSE(RegisterInService(0));  // nobody listens

    ASSERT_TRUE(service_.command("return"));
    link();
    // The system hands out the lowest free number, so getting the same three back shows that
    // nothing of the first link stayed open. It also makes the test strict: a thread left over
    // from the first link would now be reading the new socket.
    EXPECT_EQ(g_ServiceLink.sock_cl_srv, old[0]);
    EXPECT_EQ(g_ServiceLink.sock_srv_cl, old[1]);
    EXPECT_EQ(g_ServiceLink.sock_connection, old[2]);
    ASSERT_TRUE(service_.command("send 65"));
    ASSERT_TRUE(eventually([] { return DispatchLog::instance().count() == 1; }));
    // Time for a second delivery of the same message, which the count of 1 above would not notice.
    std::this_thread::sleep_for(std::chrono::milliseconds(200));
    EXPECT_EQ(DispatchLog::instance().codes(), std::vector<uint32_t>{65});
    EXPECT_EQ(IPC_ActiveReceiveThreads(), 1);
}

TEST_F(ServiceLink, ASendersRecordIsWipedWhenReleased) {
    link();
    // Lives outside the block, so that its bytes can still be looked at after the buffer object is
    // gone.
    ServicePipeMessage_t storage;
    {
        ServiceMessageBuffer msg(storage);
        WriteRadiusInfo(*msg, "ivanov", "s3cr3t-one-time");
        ASSERT_TRUE(IPC_SendToService(msg.get()));
        EXPECT_EQ(ReadRadiusSecret(storage), "");  // the reply overwrote the request...
        std::memcpy(storage.data, "leftover", 8);  // ...and whatever the caller puts there
    }
    const ServicePipeMessage_t zero{};
    // Compares the whole record, header included, so wiping just the part that held the secret
    // would not do.
    EXPECT_EQ(std::memcmp(&storage, &zero, sizeof storage), 0);
    ASSERT_TRUE(service_.waitForRecords("in", "cl_srv", 1));
    // The service did get the secret, so the zeros above come from the release and not from a
    // request that was never filled.
    EXPECT_EQ(service_.records("in", "cl_srv")[0]["decoded"]["secret"], "s3cr3t-one-time");
}

namespace {

// Atomic because the observer runs on the receive thread while the test thread reads the counters.
std::atomic<int> wipedAfterAnswer{0};
std::atomic<int> dirtyAfterAnswer{0};
std::atomic<int> wipedAtRelease{0};

void observeBuffer(const ServicePipeMessage_t* buffer, ReceiveBufferEvent event) {
    const ServicePipeMessage_t zero{};
    const bool wiped = std::memcmp(buffer, &zero, sizeof zero) == 0;
    // At release a buffer that is not zero is not counted anywhere; it shows as wipedAtRelease
    // staying 0.
    if (event == ReceiveBufferEvent::AfterAnswer)
        (wiped ? wipedAfterAnswer : dirtyAfterAnswer)++;
    else if (wiped)
        wipedAtRelease++;
}

}  // namespace

TEST_F(ServiceLink, TheReceiveBufferIsWipedAfterEachAnswerAndAtTheEnd) {
    // The counters are global and would keep their values if the test were repeated in the same
    // process.
    wipedAfterAnswer = dirtyAfterAnswer = wipedAtRelease = 0;
    // Installed before link(), so that the first buffer of the new thread is observed from the
    // start.
    IPC_SetReceiveBufferObserver(&observeBuffer);
    DispatchLog::instance().answer = [](ServicePipeMessage_t& msg) {
        PkiData data{"cert", std::string(64, 'P'), "sig", std::string(32, '\xAA'), ""};
        WritePkiData(msg, data);
    };
    link();
    ASSERT_TRUE(service_.command("send 58 0 1 0"));
    ASSERT_TRUE(service_.waitForRecords("in", "srv_cl", 1));
    EXPECT_EQ(service_.records("in", "srv_cl")[0]["decoded"]["privateKey"], std::string(64, 'a'));
    // The wipe follows the write, so the service can have the answer a moment before the buffer is
    // cleared.
    ASSERT_TRUE(eventually([] { return wipedAfterAnswer == 1; }));
    UnRegisterInService(0);
    // The last event comes as the thread ends, so the counters are final only after this wait.
    ASSERT_TRUE(eventually([] { return IPC_ActiveReceiveThreads() == 0; }));
    EXPECT_EQ(dirtyAfterAnswer, 0);
    EXPECT_EQ(wipedAtRelease, 1);
}

// --- A whole road ------------------------------------------------------------------------

TEST(ServiceRoad, RegistrationServiceInfoFilterStateKeepAliveUnregister) {
    // Works without the fixture, as the service needs its scenario file when it is created. No
    // receive thread is started on this road.
    zorv_test::TempDir dir;
    const std::string scenario = dir.file("road.txt");
    ASSERT_TRUE(zorv_test::write_file(scenario,
                                      "# start of the backend, one keep-alive, exit\n"
                                      "expect registered\n"
                                      "expect 22\n"
                                      "expect 1\n"
                                      "expect 41\n"
                                      "expect 0\n"));
    zorv_test::FakeService service(scenario);
    ASSERT_TRUE(service.started());
    IPC_SetSocketDir(service.socketDir());
    IPC_SetServiceUid(::geteuid());

    ASSERT_TRUE(RegisterInService(0));
    // The order has to match the scenario: these are its 22, 1 and 41, and unregistering
    // afterwards is its 0.
    for (uint32_t code : {Request_GetServiceInfo, Request_GetFilterState, Request_KeepAlive}) {
        ServiceMessageBuffer msg(code);
        EXPECT_TRUE(IPC_SendToService(msg.get())) << code;
    }
    EXPECT_TRUE(UnRegisterInService(0));
    ASSERT_TRUE(service.waitFor([](const std::vector<nlohmann::json>& lines) {
        for (const auto& j : lines)
            if (j.value("event", "") == "road_done")
                return true;
        return false;
    }));
    // The event says that the road came to its end; `ok` says whether every step was the expected
    // one.
    EXPECT_EQ(service.events("road_done")[0]["ok"], true);
    // Without the fixture's TearDown the shared settings have to be put back here.
    IPC_SetSocketDir("/var/run/zorvlink");
    IPC_SetServiceUid(0);
    g_ServiceLink.clientId = -1;
}
