// The TAP back end of the test glue.
#include "tap.h"

#include <linux/if.h>
#include <poll.h>
#include <sys/eventfd.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <chrono>
#include <cstring>
#include <vector>

#include "kernel_glue.h"
#include "tun_device.h"

namespace kglue {

int OpenTap(const std::string& name, std::string* error) {
    return zorv_test::OpenTunDevice(name, zorv_test::TunKind::Tap, error);
}

bool InterfaceMac(const std::string& name, uint8_t mac[6]) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    if (s < 0) {
        return false;
    }
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    const bool ok = ioctl(s, SIOCGIFHWADDR, &ifr) == 0;
    close(s);
    if (ok) {
        std::memcpy(mac, ifr.ifr_hwaddr.sa_data, 6);
    }
    return ok;
}

TapLink::TapLink(KernNetDev* dev, int host_fd, int wire_fd)
    : dev_(dev), host_fd_(host_fd), wire_fd_(wire_fd) {}

TapLink::~TapLink() {
    Stop();
    close(host_fd_);
    close(wire_fd_);
}

void TapLink::Start() {
    if (running_.exchange(true)) {
        return;
    }
    stop_fd_ = eventfd(0, EFD_CLOEXEC);
    OnQueue([this](const Frame& f) {
        if (f.device != dev_) {
            return;
        }
        if (f.path == Path::Wire) {
            ++to_wire_;
            Write(wire_fd_, f.bytes.data(), f.bytes.size());
        } else {
            ++to_host_;
            Write(host_fd_, f.bytes.data(), f.bytes.size());
        }
    });
    reader_ = std::thread([this] { Read(); });
    timer_ = std::thread([this] { Tick(); });
}

void TapLink::Stop() {
    if (!running_.exchange(false)) {
        return;
    }
    const uint64_t one = 1;
    (void)!write(stop_fd_, &one, sizeof one);
    reader_.join();
    timer_.join();
    OnQueue({});
    close(stop_fd_);
    stop_fd_ = -1;
}

TapLink::Counters TapLink::counters() const {
    Counters c;
    c.from_host = from_host_;
    c.from_wire = from_wire_;
    c.forwarded = forwarded_;
    c.dropped = dropped_;
    c.to_host = to_host_;
    c.to_wire = to_wire_;
    c.write_errors = write_errors_;
    return c;
}

void TapLink::Write(int fd, const uint8_t* p, size_t n) {
    // A TAP descriptor takes a whole frame per write or refuses it; a full
    // queue of the host stack loses the frame, as a wire would.
    if (write(fd, p, n) != static_cast<ssize_t>(n)) {
        ++write_errors_;
    }
}

void TapLink::Read() {
    std::vector<uint8_t> buffer(65536);
    pollfd fds[3] = {{host_fd_, POLLIN, 0}, {wire_fd_, POLLIN, 0}, {stop_fd_, POLLIN, 0}};
    while (running_) {
        if (poll(fds, 3, -1) < 0) {
            if (errno == EINTR) {
                continue;
            }
            break;
        }
        if (fds[2].revents) {
            break;
        }
        for (int i = 0; i < 2; ++i) {
            if (!(fds[i].revents & POLLIN)) {
                continue;
            }
            const bool from_host = i == 0;
            const ssize_t n = read(fds[i].fd, buffer.data(), buffer.size());
            if (n <= 0) {
                continue;
            }
            ++(from_host ? from_host_ : from_wire_);
            int32_t verdict = 1;
            std::vector<uint8_t> out;
            {
                ContextScope softirq(Context::Softirq);  // as a packet hook runs
                KernNetBuf* nb = MakeNetBuf(dev_, std::vector<uint8_t>(buffer.begin(),
                                                                        buffer.begin() + n));
                verdict = Zorv_net_inputoutputEx(from_host ? 1 : 0, nb, dev_, 1);
                if (verdict == 0) {
                    out = NetBufBytes(nb);
                }
                KERN_netbuf_free(nb);
            }
            if (verdict == 0) {
                ++forwarded_;
                Write(from_host ? wire_fd_ : host_fd_, out.data(), out.size());
            } else {
                ++dropped_;
            }
        }
    }
}

void TapLink::Tick() {
    using clock = std::chrono::steady_clock;
    auto next = clock::now();
    while (running_) {
        next += std::chrono::milliseconds(tick_ms_.load());
        const auto now = clock::now();
        if (next < now) {
            next = now;  // a late tick is not caught up on
        }
        std::this_thread::sleep_until(next);
        if (!running_) {
            break;
        }
        if (Registered(Reg::Timer).active) {
            ContextScope softirq(Context::Softirq);  // as a kernel timer runs
            Zorv_DEV_NetTimerCallback();
        }
    }
}

}  // namespace kglue
