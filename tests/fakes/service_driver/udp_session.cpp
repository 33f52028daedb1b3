// The handshake over a UDP socket.
#include "udp_session.h"

#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <cstring>
#include <ctime>
#include <string>

namespace svcdrv {
namespace {

// Client states the driver expects after each step.
constexpr uint8_t kWaitReply = 3, kReplyTaken = 4, kOkBuilt = 5, kConfirmed = 6, kConnected = 7;

// Returns nothing unless the whole range lies inside, so callers need only check the size. The
// length is compared with what remains after `at`, since at + n could wrap around.
Bytes Part(const Bytes& b, size_t at, size_t n) {
    if (at > b.size() || n > b.size() - at) {
        return {};
    }
    return Bytes(b.begin() + static_cast<long>(at), b.begin() + static_cast<long>(at + n));
}

std::string Answer(const FilterAnswer& a) {
    return "entry " + std::to_string(a.entry) + ", word0 " + std::to_string(a.ret) + ", state " +
           std::to_string(a.state) + ", result " + std::to_string(a.result);
}

// The monotonic clock keeps deadlines unaffected when the system time is changed.
uint64_t NowMs() {
    timespec t{};
    clock_gettime(CLOCK_MONOTONIC, &t);
    return static_cast<uint64_t>(t.tv_sec) * 1000u + static_cast<uint64_t>(t.tv_nsec) / 1000000u;
}

}  // namespace

// The socket stays open after Connect(), whether it succeeded or not, so the local port given to
// the core remains taken for as long as the session object lives.
UdpSession::~UdpSession() {
    if (fd_ >= 0) {
        close(fd_);
    }
}

// Returns false so that a step can record its reason and leave in one statement.
bool UdpSession::Fail(const std::string& why) {
    error_ = why;
    return false;
}

bool UdpSession::Send(const Bytes& msg) {
    return send(fd_, msg.data(), msg.size(), 0) == static_cast<ssize_t>(msg.size());
}

// False means a timeout or a socket error. An empty datagram still counts as received and leaves
// *msg empty.
bool UdpSession::Receive(Bytes* msg, int timeout_ms) {
    pollfd p{fd_, POLLIN, 0};
    for (;;) {
        const int r = poll(&p, 1, timeout_ms);
        if (r < 0 && errno == EINTR) {
            continue;
        }
        if (r <= 0) {
            return false;
        }
        // Larger than any UDP payload over IPv4, so a datagram is never cut; the buffer then
        // shrinks to what arrived.
        msg->assign(65536, 0);
        const ssize_t n = recv(fd_, msg->data(), msg->size(), 0);
        if (n < 0) {
            return false;
        }
        msg->resize(static_cast<size_t>(n));
        return true;
    }
}

// Walks the handshake in its fixed order and stops at the first step whose result or state is not
// the expected one. Each answer replaces the previous one in `a`, so whatever a later step needs
// is copied out first.
bool UdpSession::Connect(ServiceDriver& driver, const UdpSessionOptions& o) {
    fd_ = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in gw{};
    gw.sin_family = AF_INET;
    gw.sin_port = htons(o.port);
    gw.sin_addr.s_addr = htonl(o.gateway);
    // Connecting a UDP socket sends nothing. It fixes the peer for send() and recv() and makes the
    // system choose the local address and port that getsockname() reads next.
    if (fd_ < 0 || connect(fd_, reinterpret_cast<sockaddr*>(&gw), sizeof gw) != 0) {
        return Fail(std::string("socket: ") + std::strerror(errno));
    }
    sockaddr_in local{};
    socklen_t len = sizeof local;
    if (getsockname(fd_, reinterpret_cast<sockaddr*>(&local), &len) != 0) {
        return Fail(std::string("getsockname: ") + std::strerror(errno));
    }
    local_port_ = ntohs(local.sin_port);

    if (driver.Register(o.pid) != 0) {
        return Fail("registration (0x33) refused");
    }
    Config c;
    c.Gateway(o.gateway).Login("alice").Secret("s3cret").Text(420, "string-a", 128);
    FilterAnswer a = driver.Configure(c);
    if (a.result != 0) {
        return Fail("configuration (3): " + Answer(a));
    }
    if ((a = driver.StoreAuxInfo(AuxInfo())).result != 0) {
        return Fail("auxiliary information (25): " + Answer(a));
    }
    driver.CryptoMode(o.mode);
    driver.TunnelGroup("group-7");
    driver.AuthMode(o.auth);
    driver.NextCounter();

    a = driver.SynRequest(false);
    if (a.result != 0 || a.datalen == 0) {
        return Fail("SYN request (6): " + Answer(a));
    }
    // Copied before the next request overwrites `a`, and limited to datalen, the used part of the
    // data.
    const Bytes request = Part(a.data, 0, a.datalen);
    // The transport is chosen before anything is sent; state 3 shows that the core now waits for
    // the gateway's reply.
    if ((a = driver.DirectTransport()).state != kWaitReply) {
        return Fail("direct transport (18): " + Answer(a));
    }
    if (!Send(request)) {
        return Fail(std::string("sending the SYN request: ") + std::strerror(errno));
    }

    // The SYN RR may come in pieces: while the core answers 0 in state 3 it
    // waits for more, and every piece is handed over as it arrives, within
    // one time limit for the whole reply.
    Bytes msg;
    const uint64_t deadline = NowMs() + static_cast<uint64_t>(o.answer_timeout_ms);
    pieces_ = 0;
    for (;;) {
        const uint64_t now = NowMs();
        // The deadline is tested first because the unsigned difference would wrap once it has
        // passed. With a limit of 5000 ms, a piece arriving after 1200 ms leaves 3800 ms for the
        // rest.
        if (now >= deadline || !Receive(&msg, static_cast<int>(deadline - now))) {
            return Fail(pieces_ == 0 ? "no SYN RR from the gateway"
                                     : "SYN RR incomplete after " + std::to_string(pieces_) +
                                           " pieces");
        }
        ++pieces_;
        a = driver.Datagram(msg);
        if (a.result != 0) {
            return Fail("SYN RR (5): " + Answer(a));
        }
        if (a.state == kReplyTaken) {
            break;
        }
        if (a.state != kWaitReply) {
            return Fail("SYN RR (5): " + Answer(a));
        }
    }
    const Bytes reply = Part(a.data, 0, a.datalen);
    // The answer starts with a 28-byte head; its word at 4 must give 64, the length of the
    // gateway's key.
    if (reply.size() < 28 || ktest::Le32(reply, 4) != 64) {
        return Fail("SYN RR answer without the gateway's key");
    }
    // The word at 8 is the length of what lies between the head and the key: with 48 there, the
    // key takes bytes 76 to 139. A reply too short for that yields an empty part, and the master
    // key request is not made.
    const Bytes gateway_key = Part(reply, 28 + ktest::Le32(reply, 8), 64);
    if (gateway_key.size() != 64 || (a = driver.MasterKey(gateway_key)).result != 0) {
        return Fail("master key (31): " + Answer(a));
    }

    a = driver.SynOk();
    if (a.state != kOkBuilt || a.datalen == 0) {
        return Fail("SYN OK (9): " + Answer(a));
    }
    if (!Send(Part(a.data, 0, a.datalen))) {
        return Fail(std::string("sending the SYN OK: ") + std::strerror(errno));
    }
    // Unlike the SYN RR, this answer must be complete in one datagram: the core has to reach state
    // 6 on it.
    if (!Receive(&msg, o.answer_timeout_ms)) {
        return Fail("no SYN OKF from the gateway");
    }
    a = driver.Datagram(msg);
    if (a.result != 0 || a.state != kConfirmed || a.datalen < 64) {
        return Fail("SYN OKF (5): " + Answer(a));
    }
    // The confirmation's data begins with the two 32-byte control keys, send before receive, in
    // the order ConnectKeys() takes them; hence the check for at least 64 bytes.
    const Bytes send_key = Part(a.data, 0, 32), receive_key = Part(a.data, 32, 32);

    // The socket as the core must see its datagrams: the address word as
    // the socket address holds it, the port in wire order.
    a = driver.ConnectKeys(send_key, receive_key, local.sin_addr.s_addr, local_port_);
    if (a.state != kConnected) {
        return Fail("connection keys (10): " + Answer(a));
    }
    return true;
}

}  // namespace svcdrv
