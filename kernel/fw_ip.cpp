// The firewall's IPv4 check, its timeout settings and the throughput sample
// of the per-protocol trackers.
#include "fw_ip.h"

#include "DrvFunctions.h"
#include "cli_ip.h"
#include "cli_udp.h"
#include "fw_session.h"

namespace {

// Screens a frame's IPv4 header before any session lookup, and passes to FW_TCP_CheckPacket only
// TCP packets that lie wholly within the frame. The timeouts are shared globals, each replaced by
// one atomic store, so a reader gets the old or the new value, not a mixture. Sampling keeps its
// state in the caller's sample_time.
constexpr uint32_t LINK_HEADER = ETH_HEADER_LEN;
constexpr uint32_t MIN_FRAME = LINK_HEADER + IPV4_HEADER;

// A most of 0 means no upper limit. Widening before the multiplication keeps large minute counts
// from overflowing 32 bits.
void Set(uint64_t* timeout, uint32_t minutes, uint32_t most) {
    if (minutes != 0 && (most == 0 || minutes <= most)) {
        __atomic_store_n(timeout, static_cast<uint64_t>(minutes) * FW_TICKS_PER_MINUTE,
                         __ATOMIC_RELAXED);
    }
}

}  // namespace

extern "C" {

// At 1080 ticks a minute these defaults are 2 minutes, 1 minute, 45 seconds, 60 minutes and 10
// minutes.
uint64_t f_FW_TCP_SESSION_CLOSEAFTERFIN_TIMEOUT = 2160;
uint64_t f_FW_TCP_SESSION_CLOSEAFTERRST_TIMEOUT = 1080;
uint64_t f_FW_TCP_SESSION_AFTERFIRSTSYN_TIMEOUT = 810;
uint64_t f_FW_TCP_SESSION_IDLE_TIMEOUT = 64800;
uint64_t f_FW_UDP_SESSION_IDLE_TIMEOUT = 10800;

void FW_IP_SetFirewallParams(const uint32_t* w) {
    if (!w) {
        return;
    }
    Set(&f_FW_TCP_SESSION_CLOSEAFTERFIN_TIMEOUT, w[0], 120);
    Set(&f_FW_TCP_SESSION_CLOSEAFTERRST_TIMEOUT, w[1], 60);
    Set(&f_FW_TCP_SESSION_AFTERFIRSTSYN_TIMEOUT, w[2], 45);
    Set(&f_FW_TCP_SESSION_IDLE_TIMEOUT, w[3], 0);
    Set(&f_FW_UDP_SESSION_IDLE_TIMEOUT, w[4], 0);
}

void FW_SampleThroughput(uint8_t kind, uint64_t* sample_time, uint32_t total,
                         int32_t direction) {
    int64_t now = 0;
    DrvGetCurFtime(&now);
    if (*sample_time == 0) {
        *sample_time = static_cast<uint64_t>(now);
        return;
    }
    // The subtraction is unsigned, so a clock that stepped back gives a huge gap and clears the
    // sample.
    const uint64_t d = static_cast<uint64_t>(now) - *sample_time;
    if (d <= FW_SAMPLE_GAP) {
        FIREWALL_AddStat(kind, d, total, direction);
        *sample_time = static_cast<uint64_t>(now);
    } else {
        *sample_time = 0;
    }
}

int32_t FW_IP_CheckPacket(uint8_t kind, FilterAdapter* adapter, uint8_t* frame, uint8_t* ip,
                          uint32_t frame_length, int32_t direction, FirewallSession** session) {
    if (session) {
        *session = nullptr;
    }
    if (!frame || !ip || frame_length < MIN_FRAME) {
        return 1;
    }
    if (IPv4Version(ip) != IPV4_VERSION) {
        return 0;
    }
    // The header must lie within the frame behind its link header.
    const uint32_t hl = IPv4HeaderLen(ip);
    // The MIN_FRAME test above keeps this subtraction from wrapping.
    if (hl < IPV4_HEADER || hl > frame_length - LINK_HEADER) {
        return 1;
    }
    // Summing an intact header together with its checksum field gives 0.
    if (direction == 0 && CalcChecksum(ip, hl) != 0) {
        return 1;
    }
    const uint32_t total = IPv4TotalLen(ip);
    if (frame_length - LINK_HEADER < total || IPv4Protocol(ip) != IP_PROTO_TCP) {
        return 0;
    }
    return FW_TCP_CheckPacket(kind, adapter, frame, ip, hl, total, direction, session);
}

}  // extern "C"
