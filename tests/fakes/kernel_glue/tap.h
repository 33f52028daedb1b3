// A back end of the test glue that puts the core between two TAP devices,
// as a bump in the wire: one glue device is backed by the host's interface
// (frames the host stack sends are read from it, frames for the host are
// written to it) and by the wire (frames read from it arrive from the
// network, frames written to it are transmitted).
//
//   reader   one thread polls both descriptors; each frame goes to the
//            packet hook in softirq context (host side 1, network side 0).
//            Verdict 0 forwards the frame, as the hook left it, to the other
//            descriptor; any other verdict drops it.
//   queues   frames the core queues for the device are written to the wire,
//            frames for the host to the host's interface; completion is
//            immediate.
//   timer    a thread calls the timer entry, while the core has its timer
//            registered, every period (55 ms unless shortened at run time).
//
// The descriptors stay valid when a device is moved to another network
// namespace after it was opened.
#ifndef ZORV_TESTS_FAKES_KERNEL_GLUE_TAP_H
#define ZORV_TESTS_FAKES_KERNEL_GLUE_TAP_H

#include <atomic>
#include <cstdint>
#include <string>
#include <thread>

#include "kern_glue.h"

namespace kglue {

// Opens a TAP device (tests/support/tun_device.h): the descriptor, or -1
// with the reason in *error.
int OpenTap(const std::string& name, std::string* error);
// The hardware address of the interface `name` in this namespace (6 bytes);
// false when it cannot be read.
bool InterfaceMac(const std::string& name, uint8_t mac[6]);

class TapLink {
public:
    struct Counters {
        uint64_t from_host = 0, from_wire = 0;        // frames read
        uint64_t forwarded = 0, dropped = 0;          // verdicts
        uint64_t to_host = 0, to_wire = 0;            // frames the core queued
        uint64_t write_errors = 0;
    };

    // dev: the glue device the core's adapter is bound to; the link takes
    // ownership of both descriptors.
    TapLink(KernNetDev* dev, int host_fd, int wire_fd);
    ~TapLink();
    TapLink(const TapLink&) = delete;
    TapLink& operator=(const TapLink&) = delete;

    void Start();
    // Stops both threads and the queue hook; the descriptors stay open.
    void Stop();
    void SetTickMs(uint32_t ms) { tick_ms_.store(ms); }
    Counters counters() const;

private:
    void Read();
    void Tick();
    void Write(int fd, const uint8_t* p, size_t n);

    KernNetDev* dev_;
    int host_fd_, wire_fd_;
    int stop_fd_ = -1;  // eventfd that wakes the reader
    std::atomic<bool> running_{false};
    std::atomic<uint32_t> tick_ms_{55};
    std::thread reader_, timer_;
    std::atomic<uint64_t> from_host_{0}, from_wire_{0}, forwarded_{0}, dropped_{0};
    std::atomic<uint64_t> to_host_{0}, to_wire_{0}, write_errors_{0};
};

}  // namespace kglue

#endif  // ZORV_TESTS_FAKES_KERNEL_GLUE_TAP_H
