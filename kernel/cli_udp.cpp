// Internet checksums.
#include "cli_udp.h"

#include "cli_wire.h"

namespace {

// Computes, stores and verifies the 16-bit one's complement checksums of UDP, TCP and IPv4
// headers. Add gathers big-endian words into a 32-bit sum and Fold reduces and inverts it. UDP and
// TCP sums also cover a pseudo-header, either added arithmetically by Pseudo or laid out in memory
// by ComputeOnCopy. No state is kept between calls.
constexpr uint32_t UDP_SUM_AT = UDP_CHECKSUM;
constexpr uint32_t TCP_SUM_AT = TCP_CHECKSUM;
constexpr uint32_t SUM_LEN = sizeof(uint16_t);  // the checksum field

// One's complement sum of 16-bit words, most significant byte first; an
// odd last byte is the high byte of a last word. `skip` (when below length)
// is the offset of a 2-byte field counted as zero.
uint32_t Add(uint32_t sum, const uint8_t* p, uint32_t length, uint32_t skip) {
    // The index moves in steps of two, so the skipped field must start at an even offset. The
    // bytes 01 02 03 add 0x0102 + 0x0300 = 0x0402.
    uint32_t i = 0;
    for (; i + 1 < length; i += 2) {
        if (i != skip) {
            sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
        }
    }
    if (i < length && i != skip) {
        sum += static_cast<uint32_t>(p[i] << 8);
    }
    return sum;
}

uint16_t Fold(uint32_t sum) {
    // One pass can carry again, hence the loop: 0x2FFFE becomes 0x10000, then 0x0001, and the
    // result is its complement 0xFFFE.
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

uint32_t Pseudo(uint32_t src, uint32_t dst, uint8_t protocol, uint32_t length) {
    return (src >> 16) + (src & 0xFFFF) + (dst >> 16) + (dst & 0xFFFF) + protocol +
           (length >> 16) + (length & 0xFFFF);
}

bool IsUdp(uint8_t protocol) {
    return protocol == IPPROTO_UDP_CHECKSUMMED;
}

// Every protocol other than UDP gets the TCP offset, so callers choose the protocol.
uint32_t SumAt(uint8_t protocol) {
    return IsUdp(protocol) ? UDP_SUM_AT : TCP_SUM_AT;
}

// The checksum of a segment with its field counted as zero.
uint16_t Compute(uint32_t src, uint32_t dst, uint8_t protocol, const uint8_t* segment,
                 uint32_t length) {
    return Fold(Add(Pseudo(src, dst, protocol, length), segment, length, SumAt(protocol)));
}

// The same over a copy of pseudo-header and segment; false without memory.
bool ComputeOnCopy(uint32_t src, uint32_t dst, uint8_t protocol, const uint8_t* segment,
                   uint32_t length, uint16_t* out) {
    auto* copy = static_cast<uint8_t*>(DrvMemAlloc(length + PSEUDO_HEADER));
    if (!copy) {
        return false;
    }
    StoreBE32(copy + PSEUDO_SRC, src);
    StoreBE32(copy + PSEUDO_DST, dst);
    copy[PSEUDO_ZERO] = 0;
    copy[PSEUDO_PROTOCOL] = protocol;
    StoreBE16(copy + PSEUDO_LENGTH, static_cast<uint16_t>(length));
    kmemcpy(copy + PSEUDO_HEADER, segment, length);
    // The stale checksum is cleared in the copy only; the caller's segment stays untouched. With
    // the field zeroed, the sum below passes the full length as skip, which excludes nothing.
    StoreBE16(copy + PSEUDO_HEADER + SumAt(protocol), 0);
    *out = Fold(Add(0, copy, length + PSEUDO_HEADER, length + PSEUDO_HEADER));
    DrvFreeMem(copy);
    return true;
}

}  // namespace

extern "C" {

void CalcUdpTcpChkSum(uint32_t src, uint32_t dst, uint8_t protocol, uint8_t* segment,
                      uint32_t length) {
    const uint32_t at = SumAt(protocol);
    if (!segment || length < at + SUM_LEN) {
        return;
    }
    uint16_t sum = Compute(src, dst, protocol, segment, length);
    // A zero UDP field means that no checksum was computed, so a computed zero is stored as
    // 0xFFFF, its equal in one's complement.
    if (IsUdp(protocol) && sum == 0) {
        sum = 0xFFFF;
    }
    StoreBE16(segment + at, sum);
}

int32_t IsInvalidUdpTcpChkSum(uint32_t src, uint32_t dst, uint8_t protocol,
                              const uint8_t* segment, uint32_t length) {
    const uint32_t at = SumAt(protocol);
    // A null or too short segment counts as invalid, before the field is read.
    if (!segment || length < at + SUM_LEN) {
        return 1;
    }
    const uint16_t stored = LoadBE16(segment + at);
    const uint16_t sum = Compute(src, dst, protocol, segment, length);
    if (IsUdp(protocol)) {
        if (stored == 0) {
            return 0;  // the sender computed none
        }
        // Mirrors the sender's substitution: a computed 0 matches a stored 0xFFFF.
        return stored == sum || (sum == 0 && stored == 0xFFFF) ? 0 : 1;
    }
    return stored == sum ? 0 : 1;
}

void CalcUdpChkSum(uint32_t src, uint32_t dst, uint8_t* datagram, uint32_t length) {
    if (!datagram || length < UDP_SUM_AT + SUM_LEN) {
        return;
    }
    // Stays zero if the copy can't be allocated, which marks the datagram as carrying no checksum.
    uint16_t sum = 0;
    if (ComputeOnCopy(src, dst, IPPROTO_UDP_CHECKSUMMED, datagram, length, &sum)) {
        sum = sum == 0 ? 0xFFFF : sum;
    }
    StoreBE16(datagram + UDP_SUM_AT, sum);
}

void CalcTcpChkSum(uint32_t src, uint32_t dst, uint8_t* segment, uint32_t length) {
    uint16_t sum = 0;
    // TCP has no such marker, so on failure the field keeps its old value.
    if (segment && length >= TCP_SUM_AT + SUM_LEN &&
        ComputeOnCopy(src, dst, IP_PROTO_TCP, segment, length, &sum)) {
        StoreBE16(segment + TCP_SUM_AT, sum);
    }
}

uint32_t CalcChecksum(const uint8_t* bytes, uint32_t length) {
    // The same result as for zero bytes, where the complement of 0 is 0xFFFF.
    if (!bytes) {
        return 0xFFFF;
    }
    return Fold(Add(0, bytes, length, length));
}

uint32_t calculate_checksum(const uint8_t* bytes, uint32_t length) {
    return CalcChecksum(bytes, length);
}

void SetIPv4HeaderChecksum(uint8_t* ip, uint32_t hl) {
    // CalcChecksum skips no field, so the old value must be cleared first.
    StoreBE16(ip + IPV4_CHECKSUM, 0);
    StoreBE16(ip + IPV4_CHECKSUM, static_cast<uint16_t>(CalcChecksum(ip, hl)));
}

}  // extern "C"
