// ARP answers for the tunnel's addresses.
#include "cli_arp.h"

#include "Drv_Stub.h"
#include "cli_client.h"
#include "cli_filt.h"
#include "cli_vmem.h"

namespace {

// Answers ARP requests for addresses in the client's address table with the gateway's MAC. The
// request is checked for length and for Ethernet/IPv4 form, its target is looked up, and a reply
// frame is built in a new buffer and queued to the adapter and side it came from. The caller holds
// the packet filter lock, as the lookup reads and may change the shared table.
bool IsEthernetIpv4Request(const uint8_t* arp) {
    return LoadBE16(arp + ARP_HTYPE) == ARP_HTYPE_ETHERNET &&
           LoadBE16(arp + ARP_PTYPE) == ETHERTYPE_IPV4 && arp[ARP_HLEN] == ETH_ADDR_LEN &&
           arp[ARP_PLEN] == IPV4_ADDR_LEN && LoadBE16(arp + ARP_OP) == ARP_OP_REQUEST;
}

// The broadcast and gateway entries are in the same table but get no answer.
bool AnsweredKind(uint8_t kind) {
    return kind == ADDR_KIND_SERVER || kind == ADDR_KIND_ADMITTED || kind == ADDR_KIND_LEARNED;
}

}  // namespace

extern "C" {

int32_t ARPPacketReceived(FilterAdapter* adapter, const FilterPort* port, const uint8_t* frame,
                          uint32_t hdrlen, const uint8_t* arp, uint32_t arplen) {
    // The length test precedes the reads of the ARP body. The upper limit keeps framelen within
    // its 16-bit field: 65535 - 14 = 65521 bytes of body at most.
    if (!frame || !arp || hdrlen != ETH_HEADER_LEN || arplen < ARP_BODY_LEN ||
        arplen > 0xFFFFu - ETH_HEADER_LEN || !IsEthernetIpv4Request(arp) || !adapter || !port) {
        return 0;
    }
    const uint32_t target = LoadBE32(arp + ARP_TPA);
    // With create 0 an unknown address does not become a learned entry; one the gateway's
    // configuration admits is still added.
    const int32_t index = FindClient(target, 0, 0);
    if (index < 0 || index >= static_cast<int32_t>(ADDR_TABLE_ENTRIES) ||
        !AnsweredKind(client.stats[index].kind)) {
        return 0;
    }
    const uint32_t framelen = arplen + ETH_HEADER_LEN;
    auto* answer = static_cast<FrameBuffer*>(MVAlloc(FrameBufferSize(framelen)));
    if (!answer) {
        return 0;
    }
    answer->next = nullptr;
    answer->adapter = adapter;
    answer->side = port->side;
    answer->hdrlen = ETH_HEADER_LEN;
    answer->framelen = static_cast<uint16_t>(framelen);
    uint8_t* out = FrameBytes(answer);
    // The answer is as long as the request, so bytes behind the ARP body go out as zeros: a
    // 46-byte body gives a 60-byte frame with 18 zero bytes at its end.
    kmemset(out, 0, framelen);
    kmemcpy(out + ETH_DST, frame + ETH_SRC, ETH_ADDR_LEN);  // to the requester
    kmemcpy(out + ETH_SRC, client.gw_mac, ETH_ADDR_LEN);
    kmemcpy(out + ETH_TYPE, frame + ETH_TYPE, ETH_HEADER_LEN - ETH_TYPE);
    uint8_t* body = out + ETH_HEADER_LEN;
    StoreBE16(body + ARP_HTYPE, ARP_HTYPE_ETHERNET);
    StoreBE16(body + ARP_PTYPE, ETHERTYPE_IPV4);
    body[ARP_HLEN] = ETH_ADDR_LEN;
    body[ARP_PLEN] = IPV4_ADDR_LEN;
    StoreBE16(body + ARP_OP, ARP_OP_REPLY);
    kmemcpy(body + ARP_SHA, client.gw_mac, ETH_ADDR_LEN);  // sender: the gateway's MAC ...
    kmemcpy(body + ARP_SPA, arp + ARP_TPA, IPV4_ADDR_LEN);  // ... for the requested address
    // target: the requester's MAC and address
    kmemcpy(body + ARP_THA, arp + ARP_SHA, ETH_ADDR_LEN + IPV4_ADDR_LEN);
    DrvSetFrameToSend_checkadapter(answer);
    return 1;
}

}  // extern "C"
