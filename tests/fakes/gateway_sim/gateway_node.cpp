// The gateway simulator as a program: a UDP socket on port 87 as its front
// end and a TUN device as its back end. One client at a time: the handshake
// as the simulator answers it, then the gateway's key change; the client's
// data messages are opened and their inner packets written to the TUN
// device with the tunnel address as their source, and the TUN's packets for
// the tunnel address are protected and sent back. Transport checksums are
// left as they are: the client computes them with the tunnel address as the
// source on the way in and anew for its own address on the way out.
// Keep-alives are answered as the simulator's README says.
//
//   gateway_node --listen A.B.C.D --tun NAME --tunnel-address A.B.C.D
//                --network A.B.C.D/LEN --dns A.B.C.D --status FILE
//                [--split-reply SIZE]
//
// With --split-reply the SYN RR leaves in pieces of at most SIZE message
// bytes each, last piece first (the client must reassemble it).
// Lines written to the status file: "tun NAME open", "listening",
// "handshake <step>", "reply in N pieces" (when split), "session", "protected", and one "error ..." per
// message it refused; on SIGUSR1 "data opened N, sealed M": the client's
// data messages it opened and the ones it sent back. It runs until killed.
#include <arpa/inet.h>
#include <netinet/in.h>
#include <poll.h>
#include <sys/socket.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <memory>
#include <string>
#include <vector>

#include "gateway_sim.h"
#include "tun_device.h"
#include "tunnel.h"
#include "wire_bytes.h"

namespace {

using gwsim::Bytes;

FILE* g_status = nullptr;
volatile sig_atomic_t g_report = 0;

void Status(const std::string& line) {
    if (g_status) {
        std::fprintf(g_status, "%s\n", line.c_str());
        std::fflush(g_status);
    }
}

bool ParseAddress(const std::string& text, uint32_t* out) {
    in_addr a{};
    if (inet_pton(AF_INET, text.c_str(), &a) != 1) {
        return false;
    }
    *out = ntohl(a.s_addr);
    return true;
}

void PutLe32(Bytes& b, uint32_t v) {
    for (int i = 0; i < 4; ++i) {
        b.push_back(static_cast<uint8_t>(v >> (8 * i)));
    }
}

using zorv_test::Be16;
using zorv_test::Be32;
using zorv_test::InternetChecksum;
using zorv_test::PutBe16;

struct Args {
    uint32_t listen = 0, tunnel = 0, network = 0, dns = 0;
    int prefix = 24;
    size_t split = 0;  // SYN RR piece size; 0: one datagram
    std::string tun = "zt0", status;
};

bool ParseArgs(int argc, char** argv, Args* a) {
    for (int i = 1; i + 1 < argc; i += 2) {
        const std::string k = argv[i], v = argv[i + 1];
        if (k == "--listen") {
            if (!ParseAddress(v, &a->listen)) return false;
        } else if (k == "--tun") {
            a->tun = v;
        } else if (k == "--tunnel-address") {
            if (!ParseAddress(v, &a->tunnel)) return false;
        } else if (k == "--network") {
            const size_t slash = v.find('/');
            if (slash == std::string::npos || !ParseAddress(v.substr(0, slash), &a->network)) {
                return false;
            }
            a->prefix = std::stoi(v.substr(slash + 1));
        } else if (k == "--dns") {
            if (!ParseAddress(v, &a->dns)) return false;
        } else if (k == "--status") {
            a->status = v;
        } else if (k == "--split-reply") {
            a->split = std::stoul(v);
            // Every piece after the first starts past the 12 header bytes.
            if (a->split < 16) return false;
        } else {
            return false;
        }
    }
    return a->listen && a->tunnel && a->network && a->dns && !a->status.empty();
}

class Node {
public:
    Node(const Args& a, int sock, int tun) : a_(a), sock_(sock), tun_fd_(tun) {
        gwsim::Options& o = gw_.options();
        o.mode = 0x11;
        o.flags = 0x103;  // both variants, MGM offered; flag 0x8 clear
        o.tunnel_address = a.tunnel;
        // The admitted network and the DNS server of the tunnel.
        Bytes& e = o.config_entries;
        e = {8, 0, 3, static_cast<uint8_t>(a.prefix)};
        PutLe32(e, a.network);
        e.insert(e.end(), {8, 0, 1, 1});
        PutLe32(e, a.dns);
    }

    void FromClient(const Bytes& msg, const sockaddr_in& from) {
        if (!tunnel_) {
            Handshake(msg, from);
            return;
        }
        if (from.sin_addr.s_addr != client_.sin_addr.s_addr || from.sin_port != client_.sin_port) {
            Status("error datagram from another client");
            return;
        }
        switch (msg.size() > 4 ? msg[4] & 0x0F : 0) {
            case 7: {
                gwsim::KeyMessage m;
                if (!tunnel_->ReadKeyChange(msg, &m)) {
                    Status("error key change");
                    return;
                }
                if (!changed_) {
                    Bytes key(32);
                    for (size_t i = 0; i < key.size(); ++i) {
                        key[i] = static_cast<uint8_t>(0x40 + i * 7);
                    }
                    Send(tunnel_->KeyChange(1, key));
                    changed_ = true;
                } else {
                    Send(tunnel_->KeyAck(m.generation));
                    Status("protected");
                }
                return;
            }
            case 8: {
                gwsim::KeyMessage m;
                if (!tunnel_->ReadKeyAck(msg, &m)) {
                    Status("error key acknowledgment");
                }
                return;
            }
            case 11: {
                gwsim::OobMessage m;
                if (!tunnel_->ReadOob(msg, &m)) {
                    Status("error out-of-band");
                    return;
                }
                Send(tunnel_->Oob(m.kind, {}));
                return;
            }
            case 14: {
                gwsim::DataMessage m;
                if (!tunnel_->ReadData(msg, &m)) {
                    Status("error data");
                    return;
                }
                ++opened_;
                ToTun(m);
                return;
            }
            default:
                Status("error unknown message");
        }
    }

    // A packet of the TUN device for the tunnel address, to the client.
    void FromTun(Bytes ip) {
        if (!tunnel_ || !changed_ || ip.size() < 20 || (ip[0] >> 4) != 4) {
            return;
        }
        const size_t hl = (ip[0] & 0x0Fu) * 4u;
        const size_t total = Be16(ip, 2);
        if (hl < 20 || total < hl || total > ip.size() || Be32(ip, 16) != a_.tunnel) {
            return;
        }
        ip.resize(total);
        const uint16_t frag = Be16(ip, 6);
        if ((frag & 0x1FFF) != 0 || (frag & 0x2000)) {
            // A data message carries a whole packet.
            Status("error fragment from the tunnel network");
            return;
        }
        gwsim::DataMessage m;
        m.peer.assign(ip.begin() + 12, ip.begin() + 16);
        m.id.assign(ip.begin() + 4, ip.begin() + 6);
        m.limit = (frag & 0x4000) ? static_cast<uint8_t>((total + 7) / 8 > 255 ? 255 : (total + 7) / 8)
                                  : 0;
        m.protocol = ip[9];
        m.payload.assign(ip.begin() + static_cast<long>(hl), ip.end());
        Send(tunnel_->Data(m));
        ++sealed_;
    }

    std::string Counts() const {
        return "data opened " + std::to_string(opened_) + ", sealed " + std::to_string(sealed_);
    }

private:
    // The SYN RR, whole or in pieces of a_.split message bytes sent last
    // first.
    void SendReply(const Bytes& reply) {
        if (a_.split == 0) {
            Send(reply);
            return;
        }
        std::vector<size_t> cuts;
        for (size_t at = a_.split; at < reply.size(); at += a_.split) {
            cuts.push_back(at);
        }
        const std::vector<Bytes> pieces = gwsim::Gateway::Fragments(reply, cuts);
        for (auto it = pieces.rbegin(); it != pieces.rend(); ++it) {
            Send(*it);
        }
        Status("reply in " + std::to_string(pieces.size()) + " pieces");
    }

    void Send(const Bytes& msg) {
        sendto(sock_, msg.data(), msg.size(), 0, reinterpret_cast<const sockaddr*>(&client_),
               sizeof client_);
    }

    void Handshake(const Bytes& msg, const sockaddr_in& from) {
        const uint8_t kind = msg.size() > 4 ? msg[4] & 0x0F : 0;
        if (kind == 1) {
            gw_ = gwsim::Gateway(gw_.options());
            if (!gw_.ReadSynRequest(msg)) {
                Status("error SYN request: " + gw_.error());
                return;
            }
            client_ = from;
            Status("handshake request");
            SendReply(gw_.SynReply());
        } else if (kind == 4) {
            if (from.sin_addr.s_addr != client_.sin_addr.s_addr || !gw_.ReadSynOk(msg)) {
                Status("error SYN OK: " + gw_.error());
                return;
            }
            Status("handshake ok");
            Send(gw_.SynConfirm());
            gwsim::DataKeys keys;
            keys.base_key = gw_.base_key();
            keys.client_nonce = gw_.syn_ok().client_nonce;
            keys.gw_nonce = gw_.gw_nonce();
            keys.session_id = gw_.options().session_id;
            keys.mgm = gw_.syn_ok().mgm != 0;
            tunnel_ = std::make_unique<gwsim::Tunnel>(keys, gw_.gateway_session_key(),
                                                      gw_.client_session_key(),
                                                      gw_.options().mode);
            Status(std::string("session") + (keys.mgm ? " mgm" : " cmac"));
        } else {
            Status("error handshake message of kind " + std::to_string(kind));
        }
    }

    void ToTun(const gwsim::DataMessage& m) {
        Bytes ip(20, 0);
        ip[0] = 0x45;
        ip[4] = m.id.size() == 2 ? m.id[0] : 0;
        ip[5] = m.id.size() == 2 ? m.id[1] : 0;
        if (m.limit) {
            ip[6] = 0x40;  // the client's packet did not allow fragmenting
        }
        ip[8] = 64;
        ip[9] = m.protocol;
        for (int i = 0; i < 4; ++i) {
            ip[12 + i] = static_cast<uint8_t>(a_.tunnel >> (24 - 8 * i));
            ip[16 + i] = m.peer.size() == 4 ? m.peer[i] : 0;
        }
        ip.insert(ip.end(), m.payload.begin(), m.payload.end());
        PutBe16(ip, 2, static_cast<uint16_t>(ip.size()));
        PutBe16(ip, 10, InternetChecksum(ip.data(), 20));
        if (write(tun_fd_, ip.data(), ip.size()) != static_cast<ssize_t>(ip.size())) {
            Status(std::string("error writing to the TUN device: ") + std::strerror(errno));
        }
    }

    Args a_;
    int sock_, tun_fd_;
    gwsim::Gateway gw_;
    std::unique_ptr<gwsim::Tunnel> tunnel_;
    bool changed_ = false;
    sockaddr_in client_{};
    uint64_t opened_ = 0, sealed_ = 0;
};

}  // namespace

// The simulator's GOST code is the freestanding library, which asks the
// kernel glue before it uses vector registers; a program may always.
extern "C" int32_t KERN_fpu_try_begin(void) {
    return 1;
}
extern "C" void KERN_fpu_end(void) {}

int main(int argc, char** argv) {
    Args a;
    if (!ParseArgs(argc, argv, &a)) {
        std::fprintf(stderr,
                     "usage: gateway_node --listen ADDR --tun NAME --tunnel-address ADDR "
                     "--network ADDR/LEN --dns ADDR --status FILE [--split-reply SIZE]\n");
        return 2;
    }
    g_status = std::fopen(a.status.c_str(), "a");
    if (!g_status) {
        std::perror(a.status.c_str());
        return 1;
    }
    std::string error;
    const int tun = zorv_test::OpenTunDevice(a.tun, zorv_test::TunKind::Tun, &error);
    if (tun < 0) {
        Status("error " + error);
        return 1;
    }
    Status("tun " + a.tun + " open");
    const int sock = socket(AF_INET, SOCK_DGRAM | SOCK_CLOEXEC, 0);
    sockaddr_in self{};
    self.sin_family = AF_INET;
    self.sin_port = htons(87);
    self.sin_addr.s_addr = htonl(a.listen);
    if (sock < 0 || bind(sock, reinterpret_cast<sockaddr*>(&self), sizeof self) != 0) {
        Status(std::string("error socket: ") + std::strerror(errno));
        return 1;
    }
    const int size = 4 << 20;
    setsockopt(sock, SOL_SOCKET, SO_RCVBUF, &size, sizeof size);
    setsockopt(sock, SOL_SOCKET, SO_SNDBUF, &size, sizeof size);
    Status("listening");

    Node node(a, sock, tun);
    struct sigaction report {};
    report.sa_handler = [](int) { g_report = 1; };
    sigaction(SIGUSR1, &report, nullptr);
    Bytes buffer(65536);
    pollfd fds[2] = {{sock, POLLIN, 0}, {tun, POLLIN, 0}};
    for (;;) {
        const int ready = poll(fds, 2, -1);
        if (g_report) {
            g_report = 0;
            Status(node.Counts());
        }
        if (ready < 0) {
            if (errno == EINTR) {
                continue;
            }
            return 1;
        }
        if (fds[0].revents & POLLIN) {
            sockaddr_in from{};
            socklen_t len = sizeof from;
            const ssize_t n = recvfrom(sock, buffer.data(), buffer.size(), 0,
                                       reinterpret_cast<sockaddr*>(&from), &len);
            if (n > 0) {
                node.FromClient(Bytes(buffer.begin(), buffer.begin() + n), from);
            }
        }
        if (fds[1].revents & POLLIN) {
            const ssize_t n = read(tun, buffer.data(), buffer.size());
            if (n > 0) {
                node.FromTun(Bytes(buffer.begin(), buffer.begin() + n));
            }
        }
    }
}
