/*
 * Builds Ethernet and IPv4 test packets as byte vectors and runs the driver's frame path around
 * them. The packet builders write header fields in network byte order and put each checksum in
 * after the bytes it covers. StartFramePath sets up the extension, the frame pool and the global
 * client state that the frame functions rely on, so it comes before binding an adapter or making a
 * frame, and StopFramePath takes all of that down again. Frames from NewFrame live in the shared
 * pool, which is used under the packet lock.
 */
#include "kernel_support.h"

#include <algorithm>
#include <cstring>

#include "Drv_Stub.h"
#include "Queue.h"
#include "cli_client.h"
#include "cli_core.h"
#include "cli_fram.h"
#include "cli_vmem.h"

namespace ktest {

namespace {

using zorv_test::PutBe16;
using zorv_test::PutBe32;

}  // namespace

// The result is exactly as long as its parts: a short payload is not padded to the Ethernet
// minimum and no frame check sequence follows. The address lengths are not checked, so each must
// be 6 bytes for the type to land at offset 12.
Bytes EthernetFrame(const Bytes& dst, const Bytes& src, uint16_t ethertype, const Bytes& payload) {
    Bytes f(dst);
    f.insert(f.end(), src.begin(), src.end());
    f.push_back(static_cast<uint8_t>(ethertype >> 8));
    f.push_back(static_cast<uint8_t>(ethertype));
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

// A 3-byte payload gives a UDP length of 11 and a total length of 31.
Bytes Ipv4Udp(uint32_t src, uint32_t dst, uint16_t sport, uint16_t dport, const Bytes& payload) {
    const size_t udp_len = 8 + payload.size();
    Bytes p(20 + udp_len, 0);
    p[0] = 0x45;
    PutBe16(p, 2, static_cast<uint16_t>(p.size()));
    PutBe16(p, 4, 0x1234);
    p[8] = 64;
    p[9] = 17;
    PutBe32(p, 12, src);
    PutBe32(p, 16, dst);
    // Summed while bytes 10 and 11 are still zero and after every other header field is set; a
    // later change to the header would invalidate it.
    PutBe16(p, 10, InternetChecksum(p.data(), 20));
    PutBe16(p, 20, sport);
    PutBe16(p, 22, dport);
    PutBe16(p, 24, static_cast<uint16_t>(udp_len));
    std::copy(payload.begin(), payload.end(), p.begin() + 28);
    // UDP checksum over the pseudo header and the datagram.
    Bytes pseudo(12, 0);
    PutBe32(pseudo, 0, src);
    PutBe32(pseudo, 4, dst);
    pseudo[9] = 17;
    PutBe16(pseudo, 10, static_cast<uint16_t>(udp_len));
    pseudo.insert(pseudo.end(), p.begin() + 20, p.end());
    uint16_t sum = InternetChecksum(pseudo.data(), pseudo.size());
    // In IPv4 a UDP checksum of zero means that none was computed, so a computed zero is sent as
    // 0xFFFF.
    PutBe16(p, 26, sum == 0 ? 0xFFFF : sum);
    return p;
}

namespace {

// The segment's own checksum field must still be zero when this is called, or it would be counted
// in the sum.
uint16_t TransportSum(uint32_t src, uint32_t dst, uint8_t proto, const uint8_t* seg, size_t len) {
    Bytes pseudo(12, 0);
    PutBe32(pseudo, 0, src);
    PutBe32(pseudo, 4, dst);
    pseudo[9] = proto;
    PutBe16(pseudo, 10, static_cast<uint16_t>(len));
    pseudo.insert(pseudo.end(), seg, seg + len);
    return InternetChecksum(pseudo.data(), pseudo.size());
}

Bytes Ipv4Header(uint32_t src, uint32_t dst, uint8_t proto, size_t total) {
    Bytes p(20, 0);
    p[0] = 0x45;
    PutBe16(p, 2, static_cast<uint16_t>(total));
    PutBe16(p, 4, 0x1234);
    p[8] = 64;
    p[9] = proto;
    PutBe32(p, 12, src);
    PutBe32(p, 16, dst);
    PutBe16(p, 10, InternetChecksum(p.data(), 20));
    return p;
}

}  // namespace

Bytes Ipv4Tcp(uint32_t src, uint32_t dst, const TcpFields& t, const Bytes& payload) {
    Bytes options = t.options;
    // The TCP header length is counted in 32-bit words, so options are zero-padded to a multiple
    // of 4. Three option bytes become four, the header is 24 bytes long and byte 12 holds 0x60. At
    // most 40 option bytes fit the 4-bit length.
    while (options.size() % 4) {
        options.push_back(0);
    }
    const size_t thl = 20 + options.size();
    Bytes p = Ipv4Header(src, dst, 6, 20 + thl + payload.size());
    Bytes tcp(20, 0);
    PutBe16(tcp, 0, t.sport);
    PutBe16(tcp, 2, t.dport);
    PutBe32(tcp, 4, t.seq);
    PutBe32(tcp, 8, t.ack);
    tcp[12] = static_cast<uint8_t>((thl / 4) << 4);
    tcp[13] = t.flags;
    PutBe16(tcp, 14, t.window);
    tcp.insert(tcp.end(), options.begin(), options.end());
    tcp.insert(tcp.end(), payload.begin(), payload.end());
    PutBe16(tcp, 16, TransportSum(src, dst, 6, tcp.data(), tcp.size()));
    p.insert(p.end(), tcp.begin(), tcp.end());
    return p;
}

Bytes Ipv4Icmp(uint32_t src, uint32_t dst, uint8_t type, uint8_t code, uint32_t rest,
               const Bytes& data) {
    Bytes p = Ipv4Header(src, dst, 1, 28 + data.size());
    Bytes icmp(8, 0);
    icmp[0] = type;
    icmp[1] = code;
    PutBe32(icmp, 4, rest);
    icmp.insert(icmp.end(), data.begin(), data.end());
    // Unlike UDP and TCP, ICMP over IPv4 has no pseudo header: the sum covers just the message and
    // its data.
    PutBe16(icmp, 2, InternetChecksum(icmp.data(), icmp.size()));
    p.insert(p.end(), icmp.begin(), icmp.end());
    return p;
}

// Edits a finished packet in place. The header checksum is zeroed and recomputed over the length
// the header itself gives, so options are covered too; the transport checksum does not depend on
// these fields and stays valid.
void SetIpv4Header(Bytes& p, uint8_t ttl, uint8_t tos, uint16_t id, uint16_t flags_offset) {
    p[1] = tos;
    PutBe16(p, 4, id);
    PutBe16(p, 6, flags_offset);
    p[8] = ttl;
    PutBe16(p, 10, 0);
    PutBe16(p, 10, InternetChecksum(p.data(), (p[0] & 0x0F) * 4u));
}

// Offsets are carried in units of 8 bytes, so size is rounded down to a multiple of 8 and must be
// at least 8 for the loop to advance. With a 100-byte payload and size 50, the fragments carry 48,
// 48 and 4 bytes and their flags and offset fields are 0x2000, 0x2006 and 0x000C. Each fragment
// gets a 20-byte header without the packet's options, and a packet without payload yields none.
std::vector<Bytes> Ipv4Fragments(const Bytes& packet, size_t size) {
    const size_t hl = (packet[0] & 0x0F) * 4u;
    const size_t payload = packet.size() - hl;
    size &= ~static_cast<size_t>(7);
    std::vector<Bytes> out;
    for (size_t off = 0; off < payload; off += size) {
        const size_t n = std::min(size, payload - off);
        Bytes f(packet.begin(), packet.begin() + 20);
        f[0] = 0x45;
        f.insert(f.end(), packet.begin() + hl + off, packet.begin() + hl + off + n);
        PutBe16(f, 2, static_cast<uint16_t>(f.size()));
        const bool more = off + n < payload;
        PutBe16(f, 6, static_cast<uint16_t>((more ? 0x2000 : 0) | (off / 8)));
        PutBe16(f, 10, 0);
        PutBe16(f, 10, InternetChecksum(f.data(), 20));
        out.push_back(f);
    }
    return out;
}

bool StartFramePath() {
    FilterInstallHooks();
    if (DRVF_CreateExtension() != 0) {
        return false;
    }
    if (MVCreatePool() != 0) {
        DRVF_FreeExtension();
        return false;
    }
    // Cleared before the frame block is allocated, since clearing it afterwards would lose the
    // pointer.
    std::memset(&client, 0, sizeof(client));
    client.frame_block = static_cast<uint8_t*>(DrvMemAlloc(CLI_FRAME_BLOCK_SIZE));
    CLI_FilterStarted = 1;
    return client.frame_block != nullptr;
}

// The frame block is freed before the client state that holds its pointer is cleared. The adapter
// list and the send buffer counters are globals, so they are reset here to keep one test's
// leftovers out of the next.
void StopFramePath() {
    CLI_FilterStarted = 0;
    DrvFreeMem(client.frame_block);
    std::memset(&client, 0, sizeof(client));
    MVDestroyPool();
    handledadapter = nullptr;
    firstadapter = nullptr;
    numadapters = 0;
    updsendbufused = 0;
    auxsendbufused = 0;
    DRVF_FreeExtension();
}

// Returns null both when binding yields no entry and when the entry is not accepted; in the second
// case it is unbound first, so the caller has nothing to release.
AdapterListEntry* BindTestAdapter(KernNetDev* dev, const std::string& name, uint8_t type,
                                  FilterRecvHandler handler, const Bytes& hwaddr, int32_t mtu) {
    AdapterListEntry* e =
        Zorv_DEVN_BindAdapter(dev, name.c_str(), type,
                              static_cast<uint32_t>(hwaddr.size()),
                              hwaddr.empty() ? nullptr : hwaddr.data(), mtu);
    if (!e || !e->accepted) {
        if (e) {
            UnbindTestAdapter(e);
        }
        return nullptr;
    }
    if (handler != &RecvHandler) {
        DrvFilterLock(FILTER_LOCK_PACKET);
        __atomic_store_n(&e->filter.recvhandler, handler, __ATOMIC_RELEASE);
        DrvFilterUnLock(FILTER_LOCK_PACKET);
    }
    return e;
}

void UnbindTestAdapter(AdapterListEntry* e) {
    Zorv_DEVN_UnBindAdapter(e->netdev, nullptr);
}

// Holds the packet lock for the allocation alone and fills the frame after releasing it. Returns
// null when the pool cannot supply the block; a null entry gives a frame with no adapter. The
// length field has 16 bits, so bytes must not exceed 65535.
FrameBuffer* NewFrame(AdapterListEntry* entry, uint8_t side, const Bytes& bytes) {
    DrvFilterLock(FILTER_LOCK_PACKET);
    auto* f =
        static_cast<FrameBuffer*>(MVAlloc(FrameBufferSize(static_cast<uint32_t>(bytes.size()))));
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    if (!f) {
        return nullptr;
    }
    f->next = nullptr;
    f->adapter = entry ? &entry->filter : nullptr;
    f->side = side;
    f->hdrlen = ETH_HEADER_LEN;
    f->framelen = static_cast<uint16_t>(bytes.size());
    std::memcpy(FrameBytes(f), bytes.data(), bytes.size());
    return f;
}

// False means that no frame could be allocated; true says that the frame was handed over, not that
// it was sent.
bool ProduceFrame(AdapterListEntry* entry, uint8_t side, const Bytes& bytes) {
    FrameBuffer* f = NewFrame(entry, side, bytes);
    if (!f) {
        return false;
    }
    DrvFilterLock(FILTER_LOCK_PACKET);
    DrvSetFrameToSend_checkadapter(f);
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    return true;
}

uint64_t PoolFree() {
    return vmeminfo ? vmeminfo->freebytes : 0;
}

// A receive handler that takes the packet and queues a copy of it, with direction 1 mapped to the
// network side and any other value to the host side. A packet shorter than an Ethernet header, or
// one that cannot be copied, is left unhandled. Once copied it is reported as taken even if the
// pool has no room, in which case nothing is queued.
int32_t ReflectHandler(FilterAdapter* adapter, int32_t direction, KernNetBuf* netbuf,
                       uint32_t len) {
    Bytes copy(len);
    if (len < ETH_HEADER_LEN || DrvCopyFrame(adapter, netbuf, copy.data(), len) != 0) {
        return RECV_NOT_HANDLED;
    }
    DrvFilterLock(FILTER_LOCK_PACKET);
    auto* f = static_cast<FrameBuffer*>(MVAlloc(FrameBufferSize(len)));
    if (f) {
        f->next = nullptr;
        f->adapter = adapter;
        f->side = direction == 1 ? PORT_SIDE_NETWORK : PORT_SIDE_HOST;
        f->hdrlen = ETH_HEADER_LEN;
        f->framelen = static_cast<uint16_t>(len);
        std::memcpy(FrameBytes(f), copy.data(), len);
        FrameReMakeHeader(FrameBytes(f), copy.data());
        DrvSetFrameToSend_checkadapter(f);
    }
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    return RECV_TAKEN;
}

}  // namespace ktest
