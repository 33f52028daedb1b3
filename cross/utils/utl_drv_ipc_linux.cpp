#include "utils/utl_drv_ipc_linux.h"

#include <fcntl.h>
#include <linux/netlink.h>
#include <signal.h>
#include <sys/socket.h>
#include <unistd.h>

#include <algorithm>
#include <atomic>
#include <cerrno>
#include <cstring>
#include <mutex>
#include <new>
#include <vector>

#include "utils/utl_timer.h"

namespace {

// Netlink and generic netlink constants of the messages built here.
constexpr uint16_t kNlmsgError = 2;   // NLMSG_ERROR
constexpr uint16_t kNlmFRequest = 1;  // NLM_F_REQUEST
constexpr uint16_t kGenlIdCtrl = 16;  // the generic netlink controller
constexpr uint8_t kCtrlCmdGetFamily = 3;
constexpr uint16_t kCtrlAttrFamilyId = 1;
constexpr uint16_t kCtrlAttrFamilyName = 2;
constexpr uint8_t kCmdControl = 1;  // the control request of the family
constexpr uint16_t kAttrPayload = 1;
constexpr uint8_t kGenlVersion = 1;
constexpr uint16_t kAttrTypeMask = 0x3FFF;  // without the nested/byte-order flags

constexpr size_t kNlHeader = 16;
constexpr size_t kMessageHead = 20;  // netlink header and generic header
constexpr size_t kAttrHeader = 4;
constexpr size_t kMaxNameLength = 127;
constexpr uint32_t kMaxPayload = 0xFFFF - kAttrHeader;
constexpr size_t kReceiveBuffer = 4096;
constexpr size_t kMaxMessage = size_t{1} << 20;
constexpr int32_t kPauseMs = 33;

// Not a netlink port: the sender of a message whose address was not given.
constexpr uint32_t kUnknownPort = 0xFFFFFFFFu;

size_t align4(size_t n) {
    return (n + 3) & ~size_t{3};
}

// Netlink messages are in the host's byte order.
uint16_t get16(const uint8_t* p) {
    uint16_t v;
    memcpy(&v, p, sizeof v);
    return v;
}
uint32_t get32(const uint8_t* p) {
    uint32_t v;
    memcpy(&v, p, sizeof v);
    return v;
}
void put16(uint8_t* p, uint16_t v) {
    memcpy(p, &v, sizeof v);
}
void put32(uint8_t* p, uint32_t v) {
    memcpy(p, &v, sizeof v);
}

// ---- The real transport --------------------------------------------------------

sockaddr_nl netlink_address(uint32_t port) {
    sockaddr_nl address;
    memset(&address, 0, sizeof address);
    address.nl_family = AF_NETLINK;
    address.nl_pid = port;
    return address;
}

int real_open_socket() {
    return ::socket(AF_NETLINK, SOCK_RAW | SOCK_CLOEXEC, NETLINK_GENERIC);
}

int real_bind_port(int sock, uint32_t port) {
    const sockaddr_nl address = netlink_address(port);
    return ::bind(sock, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

int real_bound_port(int sock, uint32_t* port) {
    sockaddr_nl address = netlink_address(0);
    socklen_t length = sizeof address;
    if (::getsockname(sock, reinterpret_cast<sockaddr*>(&address), &length) != 0)
        return -1;
    *port = address.nl_pid;
    return 0;
}

ssize_t real_send_to(int sock, const void* msg, size_t len, uint32_t port) {
    const sockaddr_nl address = netlink_address(port);
    return ::sendto(sock, msg, len, 0, reinterpret_cast<const sockaddr*>(&address), sizeof address);
}

ssize_t real_recv_from(int sock, void* buf, size_t len, int flags, uint32_t* from_port) {
    sockaddr_nl address = netlink_address(0);
    socklen_t length = sizeof address;
    const ssize_t n =
        ::recvfrom(sock, buf, len, flags, reinterpret_cast<sockaddr*>(&address), &length);
    if (n >= 0 && from_port != nullptr) {
        const bool known = length >= sizeof address && address.nl_family == AF_NETLINK;
        *from_port = known ? address.nl_pid : kUnknownPort;
    }
    return n;
}

constexpr utl_drv_ipc_ops kRealOps = {
    real_open_socket, real_bind_port, real_bound_port, real_send_to, real_recv_from, utl_SleepMs,
};

std::atomic<const utl_drv_ipc_ops*> transport{&kRealOps};
std::atomic<uint32_t> kernel_port{0};
// Sequence number of the control requests; the first request gets 1.
std::atomic<uint32_t> request_sequence{0};

// ---- Receiving -----------------------------------------------------------------

// Receives one whole message into buf, which grows to its size. Its length, or
// -1 with errno.
ssize_t receive_message(const utl_drv_ipc_ops& ops, int sock, std::vector<uint8_t>& buf,
                        uint32_t* from) {
    for (;;) {
        const ssize_t size =
            ops.recv_from(sock, buf.data(), buf.size(), MSG_PEEK | MSG_TRUNC, from);
        if (size < 0)
            return -1;
        if (static_cast<size_t>(size) <= buf.size())
            break;
        if (static_cast<size_t>(size) > kMaxMessage) {
            ops.recv_from(sock, buf.data(), buf.size(), MSG_TRUNC, from);
            errno = EMSGSIZE;
            return -1;
        }
        buf.resize(static_cast<size_t>(size));
    }
    return ops.recv_from(sock, buf.data(), buf.size(), 0, from);
}

// Waits for the kernel's answer to the request with sequence number `seq`.
// Messages from other senders and answers to other requests are passed over.
// The length of the answer (whose header is sound and whose type is `type`),
// left at the start of buf; -1 for a receive failure, a malformed message, an
// error answer or an answer of another type.
ssize_t await_answer(const utl_drv_ipc_ops& ops, int sock, uint32_t seq, uint16_t type,
                     std::vector<uint8_t>& buf) {
    const uint32_t kernel = kernel_port.load();
    for (;;) {
        uint32_t from = kUnknownPort;
        const ssize_t received = receive_message(ops, sock, buf, &from);
        if (received < 0) {
            if (errno == EINTR)
                continue;
            return -1;
        }
        if (from != kernel)
            continue;
        if (static_cast<size_t>(received) < kNlHeader)
            return -1;
        const uint32_t length = get32(&buf[0]);
        if (length < kNlHeader || length > static_cast<size_t>(received))
            return -1;
        if (get32(&buf[8]) != seq)
            continue;
        const uint16_t answer_type = get16(&buf[4]);
        if (answer_type == kNlmsgError || answer_type != type)
            return -1;
        return length;
    }
}

// ---- Opening -------------------------------------------------------------------

void close_handle(utl_drv_ipc* handle) {
    if (handle->sock >= 0)
        ::close(handle->sock);
    delete handle;
}

// Sends the family lookup and reads the family id from the controller's answer.
bool resolve_family(const utl_drv_ipc_ops& ops, utl_drv_ipc& handle, const char* family) {
    const size_t name_length = strnlen(family, kMaxNameLength);
    const size_t attr_length = kAttrHeader + name_length + 1;
    std::vector<uint8_t> msg(kMessageHead + align4(attr_length), 0);
    put32(&msg[0], static_cast<uint32_t>(msg.size()));
    put16(&msg[4], kGenlIdCtrl);
    put16(&msg[6], kNlmFRequest);
    put32(&msg[8], 0);
    put32(&msg[12], static_cast<uint32_t>(handle.port_id));
    msg[16] = kCtrlCmdGetFamily;
    msg[17] = kGenlVersion;
    put16(&msg[20], static_cast<uint16_t>(attr_length));
    put16(&msg[22], kCtrlAttrFamilyName);
    memcpy(&msg[24], family, name_length);

    const ssize_t sent = ops.send_to(handle.sock, msg.data(), msg.size(), kernel_port.load());
    if (sent != static_cast<ssize_t>(msg.size()))
        return false;
    ops.sleep_ms(kPauseMs);

    std::vector<uint8_t> buf(kReceiveBuffer);
    const ssize_t length = await_answer(ops, handle.sock, 0, kGenlIdCtrl, buf);
    if (length < 0)
        return false;
    for (size_t at = kMessageHead; at + kAttrHeader <= static_cast<size_t>(length);) {
        const uint16_t attr_len = get16(&buf[at]);
        if (attr_len < kAttrHeader || at + attr_len > static_cast<size_t>(length))
            return false;
        if ((get16(&buf[at + 2]) & kAttrTypeMask) == kCtrlAttrFamilyId && attr_len >= 6) {
            handle.family_id = get16(&buf[at + kAttrHeader]);
            return true;
        }
        at += align4(attr_len);
    }
    return false;
}

utl_drv_ipc* open_channel(const char* family, uint32_t port, bool pick_free_port) {
    if (family == nullptr)
        return nullptr;
    const utl_drv_ipc_ops& ops = *transport.load();
    utl_drv_ipc* handle = new (std::nothrow) utl_drv_ipc{-1, -1, static_cast<int32_t>(port)};
    if (handle == nullptr)
        return nullptr;
    handle->sock = ops.open_socket();
    if (handle->sock < 0) {
        delete handle;
        return nullptr;
    }
    if (ops.bind_port(handle->sock, port) != 0) {
        uint32_t bound = 0;
        const bool rebound = pick_free_port && errno == EADDRINUSE &&
                             ops.bind_port(handle->sock, 0) == 0 &&
                             ops.bound_port(handle->sock, &bound) == 0;
        if (!rebound) {
            close_handle(handle);
            return nullptr;
        }
        handle->port_id = static_cast<int32_t>(bound);
    }
    if (!resolve_family(ops, *handle, family)) {
        close_handle(handle);
        return nullptr;
    }
    return handle;
}

void ignore_signal(int) {}

// Gives SIGIO a handler that does nothing unless the program has its own
// disposition for it; the default action would end the process.
bool ensure_sigio_handler() {
    static std::mutex mutex;
    std::lock_guard lock(mutex);
    struct sigaction current;
    if (::sigaction(SIGIO, nullptr, &current) != 0)
        return false;
    if ((current.sa_flags & SA_SIGINFO) != 0 || current.sa_handler != SIG_DFL)
        return true;
    struct sigaction action;
    memset(&action, 0, sizeof action);
    action.sa_handler = ignore_signal;
    sigemptyset(&action.sa_mask);
    action.sa_flags = SA_RESTART;
    return ::sigaction(SIGIO, &action, nullptr) == 0;
}

}  // namespace

utl_drv_ipc* utl_drv_ipc_device_openex(const char* family, uint32_t port_id) {
    return open_channel(family, port_id, false);
}

utl_drv_ipc* utl_drv_ipc_device_open(const char* family) {
    return open_channel(family, static_cast<uint32_t>(::getpid()) + 1, true);
}

utl_drv_ipc* utl_drv_ipc_event_open(const char* family) {
    const pid_t pid = ::getpid();
    utl_drv_ipc* handle = open_channel(family, static_cast<uint32_t>(pid), false);
    if (handle == nullptr)
        return nullptr;
    // The handler goes in before notification is switched on.
    bool ready = ensure_sigio_handler() && ::fcntl(handle->sock, F_SETOWN, pid) == 0;
    if (ready) {
        const int flags = ::fcntl(handle->sock, F_GETFL);
        ready = flags >= 0 && ::fcntl(handle->sock, F_SETFL, flags | O_ASYNC) == 0;
    }
    if (!ready) {
        close_handle(handle);
        return nullptr;
    }
    return handle;
}

int32_t utl_drv_ipc_device_close(utl_drv_ipc* handle) {
    if (handle == nullptr)
        return 1;
    close_handle(handle);
    return 0;
}

int32_t utl_drv_ipc_event_close(utl_drv_ipc* handle) {
    return utl_drv_ipc_device_close(handle);
}

int32_t utl_drv_ipc_device_iocontrol(utl_drv_ipc* handle, const void* payload, uint32_t payload_len,
                                     void* answer, uint32_t* answer_len) {
    if (handle == nullptr || payload == nullptr || payload_len == 0 || payload_len > kMaxPayload)
        return 1;
    if (answer != nullptr && (answer_len == nullptr || *answer_len == 0))
        return 1;
    if (handle->sock < 0 || handle->family_id < 0)
        return 1;
    const utl_drv_ipc_ops& ops = *transport.load();

    const uint32_t seq = request_sequence.fetch_add(1) + 1;
    const uint16_t family = static_cast<uint16_t>(handle->family_id);
    std::vector<uint8_t> msg(kMessageHead + align4(payload_len + kAttrHeader), 0);
    put32(&msg[0], static_cast<uint32_t>(msg.size()));
    put16(&msg[4], family);
    put16(&msg[6], kNlmFRequest);
    put32(&msg[8], seq);
    put32(&msg[12], static_cast<uint32_t>(handle->port_id));
    msg[16] = kCmdControl;
    msg[17] = kGenlVersion;
    put16(&msg[20], static_cast<uint16_t>(payload_len + kAttrHeader));
    put16(&msg[22], kAttrPayload);
    memcpy(&msg[24], payload, payload_len);
    if (ops.send_to(handle->sock, msg.data(), msg.size(), kernel_port.load()) !=
        static_cast<ssize_t>(msg.size()))
        return 1;
    if (answer == nullptr)
        return 0;

    std::vector<uint8_t> buf(std::max(kReceiveBuffer, kMessageHead + kAttrHeader + *answer_len));
    const ssize_t length = await_answer(ops, handle->sock, seq, family, buf);
    if (length < static_cast<ssize_t>(kMessageHead + kAttrHeader))
        return 1;
    const uint16_t attr_len = get16(&buf[kMessageHead]);
    if (attr_len < kAttrHeader || kMessageHead + attr_len > static_cast<size_t>(length))
        return 1;
    const uint32_t answer_size = attr_len - kAttrHeader;
    if (answer_size > *answer_len)
        return 1;
    memcpy(answer, &buf[kMessageHead + kAttrHeader], answer_size);
    *answer_len = answer_size;
    return 0;
}

int32_t utl_drv_ipc_event_wait(utl_drv_ipc* handle, int32_t timeout_ms, int32_t* timed_out) {
    if (handle == nullptr || timed_out == nullptr || handle->sock < 0 || handle->family_id < 0)
        return 1;
    *timed_out = 0;
    const utl_drv_ipc_ops& ops = *transport.load();
    const uint32_t kernel = kernel_port.load();
    int64_t remaining = timeout_ms;
    for (;;) {
        uint8_t event[64];
        uint32_t from = kUnknownPort;
        const ssize_t n =
            ops.recv_from(handle->sock, event, sizeof event, MSG_DONTWAIT | MSG_TRUNC, &from);
        if (n > 0 && from == kernel)
            return 0;
        if (n > 0)
            continue;  // not from the kernel: passed over
        if (n < 0 && errno != EAGAIN && errno != EWOULDBLOCK && errno != EINTR)
            return 1;
        // Nothing waiting.
        if (timeout_ms == 0) {
            ops.sleep_ms(kPauseMs);
            continue;
        }
        if (remaining <= 0) {
            *timed_out = 1;
            return 0;
        }
        const int32_t pause = static_cast<int32_t>(std::min<int64_t>(kPauseMs, remaining));
        ops.sleep_ms(pause);
        remaining -= pause;
    }
}

void utl_drv_ipc_set_ops(const utl_drv_ipc_ops* ops) {
    transport.store(ops != nullptr ? ops : &kRealOps);
}

void utl_drv_ipc_set_kernel_port(uint32_t port) {
    kernel_port.store(port);
}
