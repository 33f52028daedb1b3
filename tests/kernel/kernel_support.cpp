#include "kernel_support.h"

#include <algorithm>
#include <cstring>

#include "Drv_Stub.h"
#include "Queue.h"
#include "cli_client.h"
#include "cli_fram.h"
#include "cli_vmem.h"

namespace ktest {

namespace {

uint16_t Checksum(const uint8_t* p, size_t n, uint32_t sum = 0) {
    for (size_t i = 0; i + 1 < n; i += 2) {
        sum += static_cast<uint32_t>(p[i] << 8 | p[i + 1]);
    }
    if (n & 1) {
        sum += static_cast<uint32_t>(p[n - 1] << 8);
    }
    while (sum >> 16) {
        sum = (sum & 0xFFFF) + (sum >> 16);
    }
    return static_cast<uint16_t>(~sum);
}

void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v >> 8);
    b[at + 1] = static_cast<uint8_t>(v);
}

void Put32(Bytes& b, size_t at, uint32_t v) {
    Put16(b, at, static_cast<uint16_t>(v >> 16));
    Put16(b, at + 2, static_cast<uint16_t>(v));
}

}  // namespace

Bytes EthernetFrame(const Bytes& dst, const Bytes& src, uint16_t ethertype, const Bytes& payload) {
    Bytes f(dst);
    f.insert(f.end(), src.begin(), src.end());
    f.push_back(static_cast<uint8_t>(ethertype >> 8));
    f.push_back(static_cast<uint8_t>(ethertype));
    f.insert(f.end(), payload.begin(), payload.end());
    return f;
}

Bytes Ipv4Udp(uint32_t src, uint32_t dst, uint16_t sport, uint16_t dport, const Bytes& payload) {
    const size_t udp_len = 8 + payload.size();
    Bytes p(20 + udp_len, 0);
    p[0] = 0x45;
    Put16(p, 2, static_cast<uint16_t>(p.size()));
    Put16(p, 4, 0x1234);
    p[8] = 64;
    p[9] = 17;
    Put32(p, 12, src);
    Put32(p, 16, dst);
    Put16(p, 10, Checksum(p.data(), 20));
    Put16(p, 20, sport);
    Put16(p, 22, dport);
    Put16(p, 24, static_cast<uint16_t>(udp_len));
    std::copy(payload.begin(), payload.end(), p.begin() + 28);
    // UDP checksum over the pseudo header and the datagram.
    Bytes pseudo(12, 0);
    Put32(pseudo, 0, src);
    Put32(pseudo, 4, dst);
    pseudo[9] = 17;
    Put16(pseudo, 10, static_cast<uint16_t>(udp_len));
    pseudo.insert(pseudo.end(), p.begin() + 20, p.end());
    uint16_t sum = Checksum(pseudo.data(), pseudo.size());
    Put16(p, 26, sum == 0 ? 0xFFFF : sum);
    return p;
}

bool StartFramePath() {
    if (DRVF_CreateExtension() != 0) {
        return false;
    }
    if (MVCreatePool() != 0) {
        DRVF_FreeExtension();
        return false;
    }
    std::memset(&client, 0, sizeof(client));
    client.frame_block = static_cast<uint8_t*>(DrvMemAlloc(CLI_FRAME_BLOCK_SIZE));
    CLI_FilterStarted = 1;
    return client.frame_block != nullptr;
}

void StopFramePath() {
    CLI_FilterStarted = 0;
    DrvFreeMem(client.frame_block);
    std::memset(&client, 0, sizeof(client));
    MVDestroyPool();
    curadapter = nullptr;
    curport = nullptr;
    firstadapter = nullptr;
    numadapters = 0;
    updsendbufused = 0;
    auxsendbufused = 0;
    DRVF_FreeExtension();
}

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
