// The kernel control channel client over a scripted transport: the bytes of
// every request and every rule applied to what comes back. Runs anywhere.
#include <fcntl.h>
#include <gtest/gtest.h>
#include <pthread.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <deque>
#include <functional>
#include <set>
#include <string>
#include <utility>
#include <vector>

#include "drv_ipc_test_util.h"
#include "test_support.h"
#include "utils/utl_drv_ipc_linux.h"

namespace {

using namespace drv_ipc_test;
using zorv_test::ScopedSignal;

constexpr uint16_t kFamily = 0x1A2;
constexpr uint32_t kAutoPort = 0x5150;

struct Incoming {
    Bytes msg;
    uint32_t from;
};

// The scripted transport. Sockets are real (one end of a socket pair each) so
// that they can be closed and switched like netlink sockets.
struct FakeTransport {
    std::vector<Bytes> sent;
    std::vector<uint32_t> sent_to;
    std::vector<uint32_t> binds;
    std::deque<Incoming> inbox;
    std::vector<int32_t> sleeps;
    std::set<uint32_t> taken_ports;
    int bind_errno = 0;  // set: every bind fails with it
    int recv_errno = 0;  // set: every receive fails with it
    bool socket_fails = false;
    uint32_t bound = 0xFFFFFFFF;
    std::vector<int> peers;  // the other ends of the socket pairs
    // Called with each sent message; answers go to the inbox.
    std::function<void(const Bytes&)> on_send;
    std::function<void()> on_sleep;
};

FakeTransport* fake = nullptr;

int fake_open_socket() {
    if (fake->socket_fails) {
        errno = EMFILE;
        return -1;
    }
    int pair[2];
    if (socketpair(AF_UNIX, SOCK_DGRAM | SOCK_CLOEXEC, 0, pair) != 0)
        return -1;
    fake->peers.push_back(pair[1]);
    return pair[0];
}

int fake_bind_port(int, uint32_t port) {
    fake->binds.push_back(port);
    if (fake->bind_errno != 0 || fake->taken_ports.count(port) != 0) {
        errno = fake->bind_errno != 0 ? fake->bind_errno : EADDRINUSE;
        return -1;
    }
    fake->bound = port == 0 ? kAutoPort : port;
    return 0;
}

int fake_bound_port(int, uint32_t* port) {
    *port = fake->bound;
    return 0;
}

ssize_t fake_send_to(int, const void* msg, size_t len, uint32_t port) {
    const uint8_t* p = static_cast<const uint8_t*>(msg);
    fake->sent.emplace_back(p, p + len);
    fake->sent_to.push_back(port);
    if (fake->on_send)
        fake->on_send(fake->sent.back());
    return static_cast<ssize_t>(len);
}

ssize_t fake_recv_from(int, void* buf, size_t len, int flags, uint32_t* from) {
    if (fake->recv_errno != 0) {
        errno = fake->recv_errno;
        return -1;
    }
    if (fake->inbox.empty()) {
        errno = EAGAIN;
        return -1;
    }
    const Incoming& next = fake->inbox.front();
    const size_t n = std::min(len, next.msg.size());
    memcpy(buf, next.msg.data(), n);
    *from = next.from;
    const ssize_t result = (flags & MSG_TRUNC) ? static_cast<ssize_t>(next.msg.size()) : n;
    if (!(flags & MSG_PEEK))
        fake->inbox.pop_front();
    return result;
}

void fake_sleep(int32_t ms) {
    fake->sleeps.push_back(ms);
    if (fake->on_sleep)
        fake->on_sleep();
}

const utl_drv_ipc_ops kFakeOps = {fake_open_socket, fake_bind_port, fake_bound_port,
                                  fake_send_to,     fake_recv_from, fake_sleep};

class DrvIpcSeam : public ::testing::Test {
protected:
    void SetUp() override {
        fake = new FakeTransport;
        utl_drv_ipc_set_ops(&kFakeOps);
        utl_drv_ipc_set_kernel_port(0);
    }
    void TearDown() override {
        utl_drv_ipc_set_ops(nullptr);
        for (int fd : fake->peers)
            close(fd);
        delete fake;
        fake = nullptr;
    }

    // Answers every family lookup with these messages.
    static void AnswerLookupWith(std::vector<Incoming> answers) {
        fake->on_send = [answers](const Bytes& msg) {
            if (get16(msg, 4) == 16) {
                for (const Incoming& a : answers)
                    fake->inbox.push_back(a);
            }
        };
    }
    // Answers lookups with kFamily and control requests with script(seq).
    static void AnswerRequestsWith(std::function<std::vector<Incoming>(uint32_t seq)> script) {
        fake->on_send = [script](const Bytes& msg) {
            if (get16(msg, 4) == 16)
                fake->inbox.push_back({family_answer("zorv", kFamily), 0});
            else
                for (const Incoming& a : script(get32(msg, 8)))
                    fake->inbox.push_back(a);
        };
    }
    static utl_drv_ipc* OpenResolved() {
        if (!fake->on_send)
            AnswerRequestsWith([](uint32_t) { return std::vector<Incoming>{}; });
        return utl_drv_ipc_device_openex("zorv", 4242);
    }
};

TEST_F(DrvIpcSeam, FamilyLookupRequestBytes) {
    AnswerLookupWith({{family_answer("zorv", kFamily), 0}});
    utl_drv_ipc* h = utl_drv_ipc_device_openex("zorv", 0x1092);
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->family_id, kFamily);
    EXPECT_EQ(h->port_id, 0x1092);
    EXPECT_EQ(fake->binds, (std::vector<uint32_t>{0x1092}));
    ASSERT_EQ(fake->sent.size(), 1u);
    const Bytes expected = {
        0x20, 0, 0, 0, 0x10, 0,    0x01, 0,    // length 32, controller, request
        0,    0, 0, 0, 0x92, 0x10, 0,    0,    // sequence 0, port
        0x03, 1, 0, 0,                         // get family, version 1
        0x09, 0, 2, 0, 'z',  'o',  'r',  'v',  // family name attribute
        0,    0, 0, 0,                         // NUL and padding
    };
    EXPECT_EQ(fake->sent[0], expected);
    EXPECT_EQ(fake->sent_to, (std::vector<uint32_t>{0}));
    EXPECT_EQ(fake->sleeps, (std::vector<int32_t>{33}));
    EXPECT_EQ(utl_drv_ipc_device_close(h), 0);
}

TEST_F(DrvIpcSeam, FamilyNameIsCutTo127Characters) {
    AnswerLookupWith({{family_answer("x", kFamily), 0}});
    const std::string name(200, 'n');
    utl_drv_ipc* h = utl_drv_ipc_device_openex(name.c_str(), 1);
    ASSERT_NE(h, nullptr);
    const Bytes& msg = fake->sent.at(0);
    EXPECT_EQ(get16(msg, 20), 132);  // 4 + 127 + NUL
    EXPECT_EQ(msg.size(), 20u + 132u);
    EXPECT_EQ(std::string(msg.begin() + 24, msg.begin() + 24 + 127), name.substr(0, 127));
    EXPECT_EQ(msg[24 + 127], 0);
    utl_drv_ipc_device_close(h);
}

TEST_F(DrvIpcSeam, FamilyAnswerRules) {
    Bytes big_name(700, 'b');  // an answer far beyond 276 bytes
    big_name.push_back(0);
    Bytes short_id = message(16, 0, 1, attr(1, {0x11}));  // id attribute of 1 byte
    Bytes overrun = family_answer("zorv", kFamily);
    put16(overrun, 20, 200);  // first attribute runs past the message
    Bytes tiny_attr = family_answer("zorv", kFamily);
    put16(tiny_attr, 20, 3);
    Bytes long_header = family_answer("zorv", kFamily);
    put32(long_header, 0, static_cast<uint32_t>(long_header.size() + 4));
    Bytes nested_flag = message(16, 0, 1, attr(0x4001, u16_value(kFamily)));

    struct Case {
        const char* what;
        std::vector<Incoming> answers;
        int32_t family;  // -1: open fails
    };
    const std::vector<Case> cases = {
        {"name then id", {{family_answer("zorv", kFamily), 0}}, kFamily},
        {"id first", {{message(16, 0, 1, attr(1, u16_value(0x77))), 0}}, 0x77},
        {"large answer",
         {{message(16, 0, 1, concat({attr(2, big_name), attr(1, u16_value(0x99))})), 0}},
         0x99},
        {"type flags ignored", {{nested_flag, 0}}, kFamily},
        {"error answer", {{error_answer(0, -2), 0}}, -1},
        {"foreign sender skipped",
         {{family_answer("zorv", 5), 4711}, {family_answer("zorv", 6), 0}},
         6},
        {"only foreign senders", {{family_answer("zorv", 5), 4711}}, -1},
        {"stale answer skipped",
         {{family_answer("zorv", 5, 9), 0}, {family_answer("zorv", 6), 0}},
         6},
        {"other type", {{message(17, 0, 1, attr(1, u16_value(kFamily))), 0}}, -1},
        {"no id attribute", {{message(16, 0, 1, attr(2, {'z', 0})), 0}}, -1},
        {"id attribute too short", {{short_id, 0}}, -1},
        {"attribute overruns", {{overrun, 0}}, -1},
        {"attribute below 4 bytes", {{tiny_attr, 0}}, -1},
        {"header longer than message", {{long_header, 0}}, -1},
        {"shorter than a header", {{Bytes(12, 0), 0}}, -1},
        {"nothing", {}, -1},
    };
    for (const Case& c : cases) {
        fake->inbox.clear();
        AnswerLookupWith(c.answers);
        utl_drv_ipc* h = utl_drv_ipc_device_openex("zorv", 1);
        if (c.family < 0) {
            EXPECT_EQ(h, nullptr) << c.what;
        } else if (h == nullptr) {
            ADD_FAILURE() << c.what << ": not opened";
        } else {
            EXPECT_EQ(h->family_id, c.family) << c.what;
        }
        utl_drv_ipc_device_close(h);
    }
}

TEST_F(DrvIpcSeam, ControlRequestBytesAndSequence) {
    utl_drv_ipc* h = OpenResolved();
    ASSERT_NE(h, nullptr);
    const uint8_t payload[5] = {'A', 'B', 'C', 'D', 'E'};
    EXPECT_EQ(utl_drv_ipc_device_iocontrol(h, payload, 5, nullptr, nullptr), 0);
    EXPECT_EQ(utl_drv_ipc_device_iocontrol(h, payload, 4, nullptr, nullptr), 0);
    ASSERT_EQ(fake->sent.size(), 3u);
    const Bytes& first = fake->sent[1];
    const uint32_t seq = get32(first, 8);
    EXPECT_NE(seq, 0u);
    Bytes expected = {
        0x20, 0, 0, 0, 0xA2, 0x01, 0x01, 0,    // length 32, family, request
        0,    0, 0, 0, 0x92, 0x10, 0,    0,    // sequence (below), port
        0x01, 1, 0, 0,                         // command 1, version 1
        0x09, 0, 1, 0, 'A',  'B',  'C',  'D',  // payload attribute
        'E',  0, 0, 0,
    };
    put32(expected, 8, seq);
    put32(expected, 12, 4242);
    EXPECT_EQ(first, expected);
    EXPECT_EQ(fake->sent_to[1], 0u);
    EXPECT_EQ(get32(fake->sent[2], 8), seq + 1);
    EXPECT_EQ(fake->sent[2].size(), 28u);  // 20 + 8, no padding needed
    EXPECT_EQ(get16(fake->sent[2], 20), 8);
    utl_drv_ipc_device_close(h);
}

TEST_F(DrvIpcSeam, ControlAnswerRules) {
    const Bytes hundred = [] {
        Bytes b(100);
        for (size_t i = 0; i < b.size(); ++i)
            b[i] = static_cast<uint8_t>(i * 3);
        return b;
    }();
    const Bytes big(8000, 0x5C);
    using Script = std::function<std::vector<Incoming>(uint32_t)>;
    struct Case {
        const char* what;
        Script script;
        uint32_t capacity;
        int32_t result;
        Bytes answer;
    };
    const std::vector<Case> cases = {
        {"fits with room",
         [&](uint32_t s) {
             return std::vector<Incoming>{{control_answer(kFamily, s, hundred), 0}};
         },
         104, 0, hundred},
        {"fits exactly",
         [&](uint32_t s) {
             return std::vector<Incoming>{{control_answer(kFamily, s, hundred), 0}};
         },
         100, 0, hundred},
        {"too long for the buffer",
         [&](uint32_t s) {
             return std::vector<Incoming>{{control_answer(kFamily, s, hundred), 0}};
         },
         8,
         1,
         {}},
        {"beyond 4 KiB",
         [&](uint32_t s) {
             return std::vector<Incoming>{{control_answer(kFamily, s, big), 0}};
         },
         8000, 0, big},
        {"empty payload",
         [&](uint32_t s) {
             return std::vector<Incoming>{{control_answer(kFamily, s, {}), 0}};
         },
         16,
         0,
         {}},
        {"foreign sender skipped",
         [&](uint32_t s) {
             return std::vector<Incoming>{{control_answer(kFamily, s, {1}), 99},
                                          {control_answer(kFamily, s, {2}), 0}};
         },
         16,
         0,
         {2}},
        {"stale answer skipped",
         [&](uint32_t s) {
             return std::vector<Incoming>{{control_answer(kFamily, s - 1, {1}), 0},
                                          {control_answer(kFamily, s, {2}), 0}};
         },
         16,
         0,
         {2}},
        {"error answer",
         [&](uint32_t s) {
             return std::vector<Incoming>{{error_answer(s, -95), 0}};
         },
         16,
         1,
         {}},
        {"other type",
         [&](uint32_t s) {
             return std::vector<Incoming>{{control_answer(kFamily + 1, s, {1}), 0}};
         },
         16,
         1,
         {}},
        {"attribute below 4 bytes",
         [&](uint32_t s) {
             Bytes m = control_answer(kFamily, s, {1, 2, 3, 4});
             put16(m, 20, 3);
             return std::vector<Incoming>{{m, 0}};
         },
         16,
         1,
         {}},
        {"attribute overruns",
         [&](uint32_t s) {
             Bytes m = control_answer(kFamily, s, {1, 2, 3, 4});
             put16(m, 20, 12);
             return std::vector<Incoming>{{m, 0}};
         },
         16,
         1,
         {}},
        {"no attribute",
         [&](uint32_t s) {
             return std::vector<Incoming>{{message(kFamily, s, 1, {}), 0}};
         },
         16,
         1,
         {}},
        {"header longer than message",
         [&](uint32_t s) {
             Bytes m = control_answer(kFamily, s, {1});
             put32(m, 0, 64);
             return std::vector<Incoming>{{m, 0}};
         },
         16,
         1,
         {}},
        {"no answer", [&](uint32_t) { return std::vector<Incoming>{}; }, 16, 1, {}},
    };
    for (const Case& c : cases) {
        fake->inbox.clear();
        AnswerRequestsWith(c.script);
        utl_drv_ipc* h = OpenResolved();
        ASSERT_NE(h, nullptr) << c.what;
        const uint8_t payload[4] = {1, 2, 3, 4};
        Bytes answer(c.capacity, 0xEE);
        uint32_t length = c.capacity;
        EXPECT_EQ(utl_drv_ipc_device_iocontrol(h, payload, 4, answer.data(), &length), c.result)
            << c.what;
        if (c.result == 0) {
            EXPECT_EQ(length, c.answer.size()) << c.what;
            EXPECT_EQ(Bytes(answer.begin(), answer.begin() + length), c.answer) << c.what;
            for (size_t i = length; i < answer.size(); ++i)
                ASSERT_EQ(answer[i], 0xEE) << c.what << " wrote byte " << i;
        }
        utl_drv_ipc_device_close(h);
    }
}

TEST_F(DrvIpcSeam, RefusedRequestsSendNothing) {
    utl_drv_ipc* h = OpenResolved();
    ASSERT_NE(h, nullptr);
    const size_t sent = fake->sent.size();
    uint8_t payload[4] = {};
    uint8_t answer[8];
    uint32_t length = 8, zero = 0;
    const Bytes huge(65532, 0);
    EXPECT_EQ(utl_drv_ipc_device_iocontrol(nullptr, payload, 4, answer, &length), 1);
    EXPECT_EQ(utl_drv_ipc_device_iocontrol(h, nullptr, 4, answer, &length), 1);
    EXPECT_EQ(utl_drv_ipc_device_iocontrol(h, payload, 0, answer, &length), 1);
    EXPECT_EQ(utl_drv_ipc_device_iocontrol(h, payload, 4, answer, nullptr), 1);
    EXPECT_EQ(utl_drv_ipc_device_iocontrol(h, payload, 4, answer, &zero), 1);
    EXPECT_EQ(utl_drv_ipc_device_iocontrol(h, huge.data(), 65532, nullptr, nullptr), 1);
    utl_drv_ipc unresolved = *h;
    unresolved.family_id = -1;
    EXPECT_EQ(utl_drv_ipc_device_iocontrol(&unresolved, payload, 4, nullptr, nullptr), 1);
    utl_drv_ipc closed = *h;
    closed.sock = -1;
    EXPECT_EQ(utl_drv_ipc_device_iocontrol(&closed, payload, 4, nullptr, nullptr), 1);
    EXPECT_EQ(fake->sent.size(), sent);
    // The largest payload goes.
    const Bytes largest(65531, 0);
    EXPECT_EQ(utl_drv_ipc_device_iocontrol(h, largest.data(), 65531, nullptr, nullptr), 0);
    EXPECT_EQ(get16(fake->sent.back(), 20), 65535);
    utl_drv_ipc_device_close(h);
    EXPECT_EQ(utl_drv_ipc_device_close(nullptr), 1);
    EXPECT_EQ(utl_drv_ipc_event_close(nullptr), 1);
}

TEST_F(DrvIpcSeam, DeviceOpenFallsBackToAFreePortWhenProcessIdPlusOneIsTaken) {
    const uint32_t wanted = static_cast<uint32_t>(getpid()) + 1;
    AnswerLookupWith({{family_answer("zorv", kFamily), 0}});
    utl_drv_ipc* h = utl_drv_ipc_device_open("zorv");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->port_id, static_cast<int32_t>(wanted));
    utl_drv_ipc_device_close(h);

    fake->binds.clear();
    fake->sent.clear();
    fake->taken_ports.insert(wanted);
    h = utl_drv_ipc_device_open("zorv");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(fake->binds, (std::vector<uint32_t>{wanted, 0}));
    EXPECT_EQ(h->port_id, static_cast<int32_t>(kAutoPort));
    EXPECT_EQ(get32(fake->sent.at(0), 12), kAutoPort);  // the lookup names the real port
    utl_drv_ipc_device_close(h);

    // An explicit port and the event port stay as asked.
    EXPECT_EQ(utl_drv_ipc_device_openex("zorv", wanted), nullptr);
    fake->taken_ports.insert(static_cast<uint32_t>(getpid()));
    EXPECT_EQ(utl_drv_ipc_event_open("zorv"), nullptr);
}

TEST_F(DrvIpcSeam, OpenFailures) {
    AnswerLookupWith({{family_answer("zorv", kFamily), 0}});
    EXPECT_EQ(utl_drv_ipc_device_open(nullptr), nullptr);
    fake->socket_fails = true;
    EXPECT_EQ(utl_drv_ipc_device_open("zorv"), nullptr);
    fake->socket_fails = false;
    fake->bind_errno = EPERM;
    EXPECT_EQ(utl_drv_ipc_device_open("zorv"), nullptr);
    EXPECT_TRUE(fake->sent.empty());
}

// ---- Events --------------------------------------------------------------------

TEST_F(DrvIpcSeam, EventWaitWithATimeoutPausesThenReportsIt) {
    ScopedSignal sigio(SIGIO, SIG_DFL);
    AnswerLookupWith({{family_answer("zorv", kFamily), 0}});
    utl_drv_ipc* h = utl_drv_ipc_event_open("zorv");
    ASSERT_NE(h, nullptr);
    EXPECT_EQ(h->port_id, getpid());
    fake->sleeps.clear();
    int32_t timed_out = -1;
    EXPECT_EQ(utl_drv_ipc_event_wait(h, 50, &timed_out), 0);
    EXPECT_EQ(timed_out, 1);
    EXPECT_EQ(fake->sleeps, (std::vector<int32_t>{33, 17}));

    fake->sleeps.clear();
    EXPECT_EQ(utl_drv_ipc_event_wait(h, 99, &timed_out), 0);
    EXPECT_EQ(fake->sleeps, (std::vector<int32_t>{33, 33, 33}));
    utl_drv_ipc_event_close(h);
}

TEST_F(DrvIpcSeam, EventWaitReturnsOnAMessageFromTheKernelOnly) {
    ScopedSignal sigio(SIGIO, SIG_DFL);
    AnswerLookupWith({{family_answer("zorv", kFamily), 0}});
    utl_drv_ipc* h = utl_drv_ipc_event_open("zorv");
    ASSERT_NE(h, nullptr);
    fake->sleeps.clear();
    // Nothing for three pauses, then a stranger's message, then the kernel's.
    fake->on_sleep = [] {
        if (fake->sleeps.size() == 3) {
            fake->inbox.push_back({Bytes(24, 1), 1234});
            fake->inbox.push_back({Bytes(24, 2), 0});
        }
    };
    int32_t timed_out = -1;
    EXPECT_EQ(utl_drv_ipc_event_wait(h, 0, &timed_out), 0);
    EXPECT_EQ(timed_out, 0);
    EXPECT_EQ(fake->sleeps, (std::vector<int32_t>{33, 33, 33}));
    EXPECT_TRUE(fake->inbox.empty());

    // A stranger's message alone is no event.
    fake->on_sleep = nullptr;
    fake->inbox.push_back({Bytes(24, 1), 1234});
    EXPECT_EQ(utl_drv_ipc_event_wait(h, 10, &timed_out), 0);
    EXPECT_EQ(timed_out, 1);

    fake->recv_errno = EBADF;
    EXPECT_EQ(utl_drv_ipc_event_wait(h, 10, &timed_out), 1);
    fake->recv_errno = EINTR;
    EXPECT_EQ(utl_drv_ipc_event_wait(h, 10, &timed_out), 0);  // an interrupted receive is empty
    EXPECT_EQ(timed_out, 1);
    fake->recv_errno = 0;

    EXPECT_EQ(utl_drv_ipc_event_wait(nullptr, 10, &timed_out), 1);
    EXPECT_EQ(utl_drv_ipc_event_wait(h, 10, nullptr), 1);
    utl_drv_ipc_event_close(h);
}

TEST_F(DrvIpcSeam, EventOpenInstallsTheSigioHandlerBeforeSwitchingNotificationOn) {
    ScopedSignal sigio(SIGIO, SIG_DFL);  // the default action ends the process
    AnswerLookupWith({{family_answer("zorv", kFamily), 0}});
    utl_drv_ipc* h = utl_drv_ipc_event_open("zorv");
    ASSERT_NE(h, nullptr);
    struct sigaction now;
    sigaction(SIGIO, nullptr, &now);
    EXPECT_NE(now.sa_handler, SIG_DFL);
    EXPECT_EQ(fcntl(h->sock, F_GETOWN), getpid());
    EXPECT_NE(fcntl(h->sock, F_GETFL) & O_ASYNC, 0);

    // A datagram on the socket raises SIGIO. It is held back until it is
    // pending, then let through: the handler takes it (nothing is left
    // pending) and the process lives on, where the default action would
    // have ended it.
    sigset_t io, old;
    sigemptyset(&io);
    sigaddset(&io, SIGIO);
    ASSERT_EQ(pthread_sigmask(SIG_BLOCK, &io, &old), 0);
    ASSERT_EQ(write(fake->peers.back(), "event", 5), 5);
    bool raised = false;
    for (int i = 0; i < 400 && !raised; ++i) {
        sigset_t pending;
        sigpending(&pending);
        raised = sigismember(&pending, SIGIO) == 1;
        if (!raised)
            usleep(5000);
    }
    EXPECT_TRUE(raised) << "no SIGIO for the datagram";
    ASSERT_EQ(pthread_sigmask(SIG_SETMASK, &old, nullptr), 0);
    sigset_t pending;
    sigpending(&pending);
    EXPECT_EQ(sigismember(&pending, SIGIO), 0) << "the handler did not take it";
    utl_drv_ipc_event_close(h);
}

std::atomic<int> own_handler_calls{0};
void own_sigio_handler(int) {
    ++own_handler_calls;
}

TEST_F(DrvIpcSeam, EventOpenKeepsTheProgramsOwnSigioHandler) {
    ScopedSignal sigio(SIGIO, own_sigio_handler);
    own_handler_calls = 0;
    AnswerLookupWith({{family_answer("zorv", kFamily), 0}});
    utl_drv_ipc* h = utl_drv_ipc_event_open("zorv");
    ASSERT_NE(h, nullptr);
    ASSERT_EQ(write(fake->peers.back(), "event", 5), 5);
    for (int i = 0; i < 100 && own_handler_calls == 0; ++i)
        usleep(10000);
    EXPECT_GE(own_handler_calls.load(), 1);
    utl_drv_ipc_event_close(h);
}

}  // namespace
