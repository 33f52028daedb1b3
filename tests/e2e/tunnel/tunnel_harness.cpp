// The kernel object between two TAP devices, driven only through its
// exported entry points: the host's interface (in the client namespace) and
// the wire (moved by the caller into the gateway's namespace once opened).
// The service driver runs beside it with a real UDP socket.
//
//   tunnel_harness --host-tap NAME --wire-tap NAME --gateway A.B.C.D
//                  --status FILE --control FIFO
//
// Commands, one a line on the control FIFO:
//   bind         binds the core's adapter to the host's interface and starts
//                passing frames and ticks
//   connect      the service's handshake over UDP to the gateway, port 87
//   disconnect   the service's disconnect of the open tunnel; writes the
//                client state after it
//   tick MS      the timer's period from now on
//   state        writes the client state
//   quit         stops, disconnects, unloads the core and checks the glue
// Lines written to the status file: "taps open", "bound", "SYN RR in N
// datagrams" (after each connect), "state N", "connect failed: ...", "event N" (each event the service reads after a
// signal), "violation ..." and "leak ..." at the end, then "done".
#include <arpa/inet.h>
#include <net/if.h>
#include <sys/ioctl.h>
#include <sys/socket.h>
#include <unistd.h>

#include <atomic>
#include <cstdio>
#include <cstring>
#include <fstream>
#include <memory>
#include <mutex>
#include <string>
#include <thread>

#include "control_request.h"
#include "kernel_glue.h"
#include "service_driver.h"
#include "tap.h"
#include "udp_session.h"

namespace {

std::mutex g_status_mu;
FILE* g_status = nullptr;

void Status(const std::string& line) {
    std::lock_guard<std::mutex> g(g_status_mu);
    std::fprintf(g_status, "%s\n", line.c_str());
    std::fflush(g_status);
}

int32_t ClientState() {
    // Any filter request answers with the client state; code 0 reads the
    // module's information.
    return ktest::FilterRequest(0, {}, 88).state;
}

int InterfaceMtu(const std::string& name) {
    const int s = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    ifreq ifr{};
    std::strncpy(ifr.ifr_name, name.c_str(), IFNAMSIZ - 1);
    const int mtu = s >= 0 && ioctl(s, SIOCGIFMTU, &ifr) == 0 ? ifr.ifr_mtu : 1500;
    if (s >= 0) {
        close(s);
    }
    return mtu;
}

struct Args {
    std::string host_tap, wire_tap, status, control;
    uint32_t gateway = 0;
};

bool ParseArgs(int argc, char** argv, Args* a) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--host-tap") {
            a->host_tap = v;
        } else if (k == "--wire-tap") {
            a->wire_tap = v;
        } else if (k == "--status") {
            a->status = v;
        } else if (k == "--control") {
            a->control = v;
        } else if (k == "--gateway") {
            in_addr addr{};
            if (inet_pton(AF_INET, v.c_str(), &addr) != 1) {
                return false;
            }
            a->gateway = ntohl(addr.s_addr);
        } else {
            return false;
        }
    }
    return !a->host_tap.empty() && !a->wire_tap.empty() && !a->status.empty() &&
           !a->control.empty() && a->gateway != 0;
}

// Reads the queued events whenever the core has signalled the service.
class EventReader {
public:
    explicit EventReader(svcdrv::ServiceDriver& driver) : driver_(driver) {
        thread_ = std::thread([this] { Run(); });
    }
    ~EventReader() {
        running_ = false;
        thread_.join();
    }

private:
    void Run() {
        size_t seen = 0;
        while (running_) {
            const size_t now = kglue::Signals().size();
            if (now != seen) {
                seen = now;
                for (int32_t code : driver_.Events()) {
                    Status("event " + std::to_string(code));
                }
                Status("state " + std::to_string(ClientState()));
            }
            std::this_thread::sleep_for(std::chrono::milliseconds(5));
        }
    }

    svcdrv::ServiceDriver& driver_;
    std::atomic<bool> running_{true};
    std::thread thread_;
};

}  // namespace

int main(int argc, char** argv) {
    Args a;
    if (!ParseArgs(argc, argv, &a)) {
        std::fprintf(stderr,
                     "usage: tunnel_harness --host-tap NAME --wire-tap NAME --gateway ADDR "
                     "--status FILE --control FIFO\n");
        return 2;
    }
    g_status = std::fopen(a.status.c_str(), "a");
    if (!g_status) {
        std::perror(a.status.c_str());
        return 1;
    }
    kglue::Reset();
    kglue::SetCapture(false);

    std::string error;
    const int host_fd = kglue::OpenTap(a.host_tap, &error);
    const int wire_fd = host_fd < 0 ? -1 : kglue::OpenTap(a.wire_tap, &error);
    if (host_fd < 0 || wire_fd < 0) {
        Status("error " + error);
        return 1;
    }
    if (Zorv_init_module() != 0) {
        Status("error module load");
        return 1;
    }
    KernNetDev* dev = kglue::MakeDevice(a.host_tap);
    kglue::TapLink link(dev, host_fd, wire_fd);
    Status("taps open");

    svcdrv::ServiceDriver driver;
    std::unique_ptr<EventReader> events;
    std::unique_ptr<svcdrv::UdpSession> session;
    bool bound = false;
    std::ifstream control(a.control);
    std::string line;
    while (std::getline(control, line)) {
        if (line == "bind" && !bound) {
            uint8_t mac[6] = {};
            if (!kglue::InterfaceMac(a.host_tap, mac)) {
                Status("error no hardware address of " + a.host_tap);
                continue;
            }
            // The core takes the largest frame at bind time: the interface's
            // MTU and its Ethernet header.
            const uint8_t kEthernet = 0;
            const int32_t kEthernetHeader = 14;
            if (!Zorv_DEVN_BindAdapter(dev, a.host_tap.c_str(), kEthernet, 6, mac,
                                       InterfaceMtu(a.host_tap) + kEthernetHeader)) {
                Status("error bind");
                continue;
            }
            bound = true;
            link.Start();
            events = std::make_unique<EventReader>(driver);
            Status("bound");
        } else if (line == "connect" && bound) {
            session = std::make_unique<svcdrv::UdpSession>();
            svcdrv::UdpSessionOptions o;
            o.gateway = a.gateway;
            o.pid = static_cast<uint32_t>(getpid());
            const bool connected = session->Connect(driver, o);
            Status("SYN RR in " + std::to_string(session->reply_pieces()) + " datagrams");
            if (connected) {
                Status("state " + std::to_string(ClientState()));
            } else {
                Status("connect failed: " + session->error());
            }
        } else if (line == "disconnect" && session) {
            driver.Disconnect();
            session.reset();
            Status("state " + std::to_string(ClientState()));
        } else if (line.rfind("tick ", 0) == 0) {
            link.SetTickMs(static_cast<uint32_t>(std::stoul(line.substr(5))));
            Status("tick " + line.substr(5));
        } else if (line == "state") {
            Status("state " + std::to_string(ClientState()));
        } else if (line == "quit") {
            break;
        }
    }

    events.reset();
    link.Stop();
    const kglue::TapLink::Counters c = link.counters();
    Status("frames from host " + std::to_string(c.from_host) + ", from wire " +
           std::to_string(c.from_wire) + ", forwarded " + std::to_string(c.forwarded) +
           ", dropped " + std::to_string(c.dropped) + ", to host " + std::to_string(c.to_host) +
           ", to wire " + std::to_string(c.to_wire) + ", write errors " +
           std::to_string(c.write_errors));
    if (session) {
        driver.Disconnect();
    }
    if (bound) {
        Zorv_DEVN_UnBindAdapter(dev, nullptr);
    }
    Zorv_cleanup_module();
    int rc = 0;
    for (const std::string& v : kglue::Violations()) {
        Status("violation " + v);
        rc = 1;
    }
    const kglue::MemoryStats m = kglue::Memory();
    if (m.live_blocks != 0 || kglue::LiveLocks() != 0) {
        Status("leak " + std::to_string(m.live_blocks) + " blocks, " +
               std::to_string(kglue::LiveLocks()) + " locks");
        rc = 1;
    }
    for (const std::string& p : kglue::PrintkLines()) {
        std::fprintf(stderr, "printk: %s\n", p.c_str());
    }
    Status("done");
    return rc;
}
