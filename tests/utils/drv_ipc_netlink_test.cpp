// The kernel control channel client on real generic netlink sockets: against
// the kernel's own controller ("nlctrl") and TASKSTATS family, whose requests
// and answers have the shape of the product's family, and against a fake
// kernel in user space on a second netlink socket.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <linux/netlink.h>
#include <poll.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <functional>
#include <mutex>
#include <string>
#include <thread>
#include <vector>

#include "drv_ipc_test_util.h"
#include "test_support.h"
#include "utils/utl_drv_ipc_linux.h"

namespace {

using namespace drv_ipc_test;
using zorv_test::ScopedSignal;

// Why generic netlink cannot be used here ("" when it can).
std::string netlink_refused() {
    const int s = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
    if (s < 0)
        return std::string("generic netlink sockets are refused here: ") + strerror(errno);
    close(s);
    return "";
}

int netlink_socket(uint32_t port) {
    const int s = socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
    if (s < 0)
        return -1;
    sockaddr_nl address = {};
    address.nl_family = AF_NETLINK;
    address.nl_pid = port;
    if (bind(s, reinterpret_cast<sockaddr*>(&address), sizeof address) != 0) {
        close(s);
        return -1;
    }
    return s;
}

// The event socket binds to the process id. In a parallel test run another
// process's socket may hold that number for a moment (its device socket takes
// its own pid + 1), so wait for it to be released.
utl_drv_ipc* open_event_socket(const char* family) {
    for (int attempt = 0; attempt < 100; ++attempt) {
        if (utl_drv_ipc* h = utl_drv_ipc_event_open(family))
            return h;
        usleep(20 * 1000);
    }
    return nullptr;
}

uint32_t port_of(int sock) {
    sockaddr_nl address = {};
    socklen_t length = sizeof address;
    getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length);
    return address.nl_pid;
}

ssize_t send_to_port(int sock, const Bytes& msg, uint32_t port) {
    sockaddr_nl address = {};
    address.nl_family = AF_NETLINK;
    address.nl_pid = port;
    return sendto(sock, msg.data(), msg.size(), 0, reinterpret_cast<sockaddr*>(&address),
                  sizeof address);
}

// ---- The kernel's own families --------------------------------------------------

class RealKernelFamilies : public ::testing::Test {
protected:
    void SetUp() override {
        utl_drv_ipc_set_ops(nullptr);
        utl_drv_ipc_set_kernel_port(0);
        const std::string refused = netlink_refused();
        if (!refused.empty())
            GTEST_SKIP() << refused;
        if (geteuid() != 0)
            GTEST_SKIP() << "the checks against the kernel's families run as root only";
    }
};

TEST_F(RealKernelFamilies, ControllerResolvesToItsFixedId) {
    utl_drv_ipc* h = utl_drv_ipc_device_open("nlctrl");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->family_id, 16);
    EXPECT_EQ(static_cast<uint32_t>(h->port_id), port_of(h->sock));
    EXPECT_EQ(utl_drv_ipc_device_close(h), 0);

    EXPECT_EQ(utl_drv_ipc_device_open("zorv-no-such-family"), nullptr);
}

TEST_F(RealKernelFamilies, TakenPortFallsBackToOneTheKernelPicks) {
    const uint32_t wanted = static_cast<uint32_t>(getpid()) + 1;
    const int holder = netlink_socket(wanted);
    ASSERT_GE(holder, 0) << strerror(errno);
    utl_drv_ipc* h = utl_drv_ipc_device_open("nlctrl");
    ASSERT_NE(h, nullptr);
    EXPECT_NE(static_cast<uint32_t>(h->port_id), wanted);
    EXPECT_EQ(static_cast<uint32_t>(h->port_id), port_of(h->sock));
    EXPECT_EQ(h->family_id, 16);
    utl_drv_ipc_device_close(h);
    close(holder);
}

TEST_F(RealKernelFamilies, TaskstatsAnswersThroughTheControlRequest) {
    utl_drv_ipc* h = utl_drv_ipc_device_open("TASKSTATS");
    if (h == nullptr)
        GTEST_SKIP() << "the kernel has no TASKSTATS family";
    const uint32_t pid = static_cast<uint32_t>(getpid());

    Bytes answer(4096);
    uint32_t length = static_cast<uint32_t>(answer.size());
    ASSERT_EQ(utl_drv_ipc_device_iocontrol(h, &pid, sizeof pid, answer.data(), &length), 0);
    // The statistics of the process: first a nested attribute with its id.
    ASSERT_GE(length, 8u);
    EXPECT_EQ(get16(answer, 0), 8);
    EXPECT_EQ(get16(answer, 2), 1);
    EXPECT_EQ(get32(answer, 4), pid);

    // Too small a buffer refuses the answer; the channel stays in step.
    uint32_t small = 8;
    EXPECT_EQ(utl_drv_ipc_device_iocontrol(h, &pid, sizeof pid, answer.data(), &small), 1);
    uint32_t again = static_cast<uint32_t>(answer.size());
    EXPECT_EQ(utl_drv_ipc_device_iocontrol(h, &pid, sizeof pid, answer.data(), &again), 0);
    EXPECT_EQ(again, length);
    utl_drv_ipc_device_close(h);
}

TEST_F(RealKernelFamilies, EventSocketWaitsOnTheProcessPort) {
    ScopedSignal sigio(SIGIO, SIG_DFL);
    utl_drv_ipc* h = open_event_socket("nlctrl");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->port_id, getpid());
    int32_t timed_out = -1;
    EXPECT_EQ(utl_drv_ipc_event_wait(h, 50, &timed_out), 0);
    EXPECT_EQ(timed_out, 1);
    utl_drv_ipc_event_close(h);
}

// ---- A fake kernel in user space ------------------------------------------------

constexpr uint16_t kNetlinkFamily = 0x1A2;

// Answers the client from its own netlink socket: family lookups with kNetlinkFamily,
// control requests as the test's script says. Sending to another user-space
// socket needs CAP_NET_ADMIN.
class FakeKernel : public ::testing::Test {
protected:
    using Script = std::function<void(const Bytes& request, uint32_t client)>;

    void SetUp() override {
        const std::string refused = netlink_refused();
        if (!refused.empty())
            GTEST_SKIP() << refused;
        const uint32_t base = 0x40000000u | static_cast<uint32_t>(getpid());
        peer_ = netlink_socket(base);
        stranger_ = netlink_socket(base + 0x100000u);
        ASSERT_GE(peer_, 0) << strerror(errno);
        ASSERT_GE(stranger_, 0) << strerror(errno);
        // Can one user-space socket send to another here?
        if (send_to_port(stranger_, message(kNetlinkFamily, 0, 0, {}), base) < 0) {
            GTEST_SKIP() << "netlink messages between user-space sockets are refused here ("
                         << strerror(errno) << "); they need CAP_NET_ADMIN";
        }
        char drop[64];
        recv(peer_, drop, sizeof drop, 0);
        utl_drv_ipc_set_ops(nullptr);
        utl_drv_ipc_set_kernel_port(port_of(peer_));
        running_ = true;
        thread_ = std::thread([this] { Serve(); });
    }
    void TearDown() override {
        running_ = false;
        if (thread_.joinable())
            thread_.join();
        utl_drv_ipc_set_kernel_port(0);
        if (peer_ >= 0)
            close(peer_);
        if (stranger_ >= 0)
            close(stranger_);
    }

    void SetScript(Script script) {
        std::lock_guard lock(mutex_);
        script_ = std::move(script);
    }

    void Serve() {
        std::vector<uint8_t> buf(65536);
        while (running_) {
            pollfd p = {peer_, POLLIN, 0};
            if (poll(&p, 1, 20) <= 0)
                continue;
            sockaddr_nl from = {};
            socklen_t length = sizeof from;
            const ssize_t n = recvfrom(peer_, buf.data(), buf.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &length);
            if (n < 20)
                continue;
            const Bytes request(buf.begin(), buf.begin() + n);
            if (get16(request, 4) == 16) {
                send_to_port(peer_, family_answer("zorv_fake", kNetlinkFamily), from.nl_pid);
                continue;
            }
            std::lock_guard lock(mutex_);
            if (script_)
                script_(request, from.nl_pid);
        }
    }

    int peer_ = -1;
    int stranger_ = -1;
    std::atomic<bool> running_{false};
    std::thread thread_;
    std::mutex mutex_;
    Script script_;
};

TEST_F(FakeKernel, ScriptedAnswerComesBack) {
    SetScript([this](const Bytes& request, uint32_t client) {
        // Echo the payload reversed.
        const uint16_t attr_len = get16(request, 20);
        Bytes payload(request.begin() + 24, request.begin() + 20 + attr_len);
        std::reverse(payload.begin(), payload.end());
        send_to_port(peer_, control_answer(kNetlinkFamily, get32(request, 8), payload), client);
    });
    utl_drv_ipc* h = utl_drv_ipc_device_open("zorv_fake");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->family_id, kNetlinkFamily);
    const uint8_t payload[6] = {1, 2, 3, 4, 5, 6};
    uint8_t answer[16] = {};
    uint32_t length = sizeof answer;
    ASSERT_EQ(utl_drv_ipc_device_iocontrol(h, payload, 6, answer, &length), 0);
    EXPECT_EQ(Bytes(answer, answer + length), (Bytes{6, 5, 4, 3, 2, 1}));
    utl_drv_ipc_device_close(h);
}

TEST_F(FakeKernel, AnswersFromOtherSendersAreNotTaken) {
    SetScript([this](const Bytes& request, uint32_t client) {
        const uint32_t seq = get32(request, 8);
        send_to_port(stranger_, control_answer(kNetlinkFamily, seq, {0xBA, 0xD0}), client);
        send_to_port(peer_, control_answer(kNetlinkFamily, seq, {0x0D}), client);
    });
    utl_drv_ipc* h = utl_drv_ipc_device_open("zorv_fake");
    ASSERT_NE(h, nullptr);
    const uint8_t payload[1] = {7};
    uint8_t answer[16] = {};
    uint32_t length = sizeof answer;
    ASSERT_EQ(utl_drv_ipc_device_iocontrol(h, payload, 1, answer, &length), 0);
    EXPECT_EQ(Bytes(answer, answer + length), (Bytes{0x0D}));
    utl_drv_ipc_device_close(h);
}

TEST_F(FakeKernel, MalformedAndErrorAnswersFail) {
    std::vector<std::function<Bytes(uint32_t)>> answers = {
        [](uint32_t seq) { return error_answer(seq, -95); },
        [](uint32_t seq) {
            Bytes m = control_answer(kNetlinkFamily, seq, {1, 2, 3, 4});
            put16(m, 20, 40);  // attribute beyond the message
            return m;
        },
        [](uint32_t seq) { return control_answer(kNetlinkFamily + 1, seq, {1}); },
        [](uint32_t seq) { return message(kNetlinkFamily, seq, 1, {}); },
    };
    utl_drv_ipc* h = utl_drv_ipc_device_open("zorv_fake");
    ASSERT_NE(h, nullptr);
    for (size_t i = 0; i < answers.size(); ++i) {
        SetScript([this, make = answers[i]](const Bytes& request, uint32_t client) {
            send_to_port(peer_, make(get32(request, 8)), client);
        });
        const uint8_t payload[1] = {7};
        uint8_t answer[16];
        uint32_t length = sizeof answer;
        EXPECT_EQ(utl_drv_ipc_device_iocontrol(h, payload, 1, answer, &length), 1) << i;
    }
    utl_drv_ipc_device_close(h);
}

TEST_F(FakeKernel, EventsFromTheKernelWakeTheWaiterAndRaiseSigio) {
    ScopedSignal sigio(SIGIO, SIG_DFL);  // the default action would end the process
    utl_drv_ipc* h = open_event_socket("zorv_fake");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(h->port_id, getpid());

    // A stranger's message is no event.
    ASSERT_GT(send_to_port(stranger_, message(kNetlinkFamily, 0, 2, {}), h->port_id), 0);
    int32_t timed_out = -1;
    EXPECT_EQ(utl_drv_ipc_event_wait(h, 100, &timed_out), 0);
    EXPECT_EQ(timed_out, 1);

    std::thread sender([this, port = h->port_id] {
        usleep(100000);
        send_to_port(peer_, message(kNetlinkFamily, 0, 2, attr(1, {1, 0, 0, 0})), port);
    });
    EXPECT_EQ(utl_drv_ipc_event_wait(h, 5000, &timed_out), 0);
    EXPECT_EQ(timed_out, 0);
    sender.join();
    utl_drv_ipc_event_close(h);
}

}  // namespace
