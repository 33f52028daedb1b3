// Guest program of the kernel-vm stage: the system service's side of the
// tunnel against the kernel core loaded in the guest's kernel. The service
// driver's control requests go to the glue module's control device; the
// handshake runs over a real UDP socket, so the core sees it pass its
// packet hooks; the core's event signal (SIGUSR1) makes it read the queued
// events.
//
//   zorv_service --gateway A.B.C.D
//
// Lines on stdout: "SYN RR in N datagrams", then "state 7" or "connect
// failed: ...", one "event N" for each event read after a signal, "signals
// N" (signals received so far) after each batch, and "done" at the end.
// Commands on stdin, one a line: "disconnect" (the service's disconnect
// request), "quit" (or the end of stdin) ends the program.
#include <arpa/inet.h>
#include <fcntl.h>
#include <poll.h>
#include <sys/ioctl.h>
#include <unistd.h>

#include <cerrno>
#include <csignal>
#include <cstdio>
#include <cstring>
#include <string>

#include "control_request.h"
#include "glue_ioctl.h"
#include "kern_glue.h"
#include "service_driver.h"
#include "udp_session.h"

namespace {

int g_device = -1;
volatile sig_atomic_t g_signals = 0;

void Say(const std::string& line) {
    std::printf("%s\n", line.c_str());
    std::fflush(stdout);
}

int32_t ClientState() {
    return ktest::FilterRequest(0, {}, 88).state;
}

// Reads the queued events when signals came since the last call.
void ReadEvents(svcdrv::ServiceDriver& driver, sig_atomic_t* seen) {
    const sig_atomic_t now = g_signals;
    if (now == *seen) {
        return;
    }
    *seen = now;
    for (int32_t code : driver.Events()) {
        Say("event " + std::to_string(code));
    }
    Say("signals " + std::to_string(now) + ", state " + std::to_string(ClientState()));
}

}  // namespace

// The control entry as the service reaches it: through the glue's device.
extern "C" int32_t Zorv_Filter_DRV_IoControl_Function(uint32_t code, void* buffer,
                                                      uint32_t* length) {
    zorv_glue_request r{};
    r.code = code;
    r.length = *length;
    r.buffer = reinterpret_cast<uintptr_t>(buffer);
    if (ioctl(g_device, ZORV_GLUE_IOCTL_CONTROL, &r) != 0) {
        return -errno;
    }
    *length = r.length;
    return static_cast<int32_t>(r.result);
}

// The GOST library asks before it uses vector registers; a program may.
extern "C" int32_t KERN_fpu_try_begin(void) {
    return 1;
}
extern "C" void KERN_fpu_end(void) {}

int main(int argc, char** argv) {
    in_addr gateway{};
    if (argc != 3 || std::strcmp(argv[1], "--gateway") != 0 ||
        inet_pton(AF_INET, argv[2], &gateway) != 1) {
        std::fprintf(stderr, "usage: zorv_service --gateway A.B.C.D\n");
        return 2;
    }
    g_device = open("/dev/zorv_glue", O_RDWR | O_CLOEXEC);
    if (g_device < 0) {
        std::perror("/dev/zorv_glue");
        return 1;
    }
    // Before the registration: the core signals the registered process.
    struct sigaction on_signal {};
    on_signal.sa_handler = [](int) { g_signals = g_signals + 1; };
    sigaction(SIGUSR1, &on_signal, nullptr);

    svcdrv::ServiceDriver driver;
    svcdrv::UdpSession session;
    svcdrv::UdpSessionOptions o;
    o.gateway = ntohl(gateway.s_addr);
    o.pid = static_cast<uint32_t>(getpid());
    const bool connected = session.Connect(driver, o);
    Say("SYN RR in " + std::to_string(session.reply_pieces()) + " datagrams");
    Say(connected ? "state " + std::to_string(ClientState()) : "connect failed: " + session.error());

    sig_atomic_t seen = 0;
    std::string line;
    pollfd in{0, POLLIN, 0};
    for (;;) {
        ReadEvents(driver, &seen);
        const int r = poll(&in, 1, 20);
        if (r < 0 && errno != EINTR) {
            break;
        }
        if (r <= 0) {
            continue;
        }
        char c = 0;
        const ssize_t n = read(0, &c, 1);
        if (n <= 0) {
            break;
        }
        if (c != '\n') {
            line += c;
            continue;
        }
        if (line == "quit") {
            break;
        }
        if (line == "disconnect") {
            const svcdrv::FilterAnswer a = driver.Disconnect();
            Say("disconnect: result " + std::to_string(a.result) + ", state " +
                std::to_string(a.state));
        }
        line.clear();
    }
    ReadEvents(driver, &seen);
    Say("done");
    return 0;
}
