// ARP answers for the tunnel's addresses.
#include "cli_arp.h"

#include "Drv_Stub.h"
#include "cli_client.h"
#include "cli_filt.h"
#include "cli_vmem.h"

namespace {

bool IsEthernetIpv4Request(const uint8_t* arp) {
    return LoadBE16(arp) == 1 && LoadBE16(arp + 2) == ETHERTYPE_IPV4 && arp[4] == 6 &&
           arp[5] == 4 && LoadBE16(arp + 6) == 1;
}

bool AnsweredKind(uint8_t kind) {
    return kind == ADDR_KIND_SERVER || kind == ADDR_KIND_ADMITTED || kind == ADDR_KIND_LEARNED;
}

}  // namespace

extern "C" {

int32_t ARPPacketReceived(const uint8_t* frame, uint32_t hdrlen, const uint8_t* arp,
                          uint32_t arplen) {
    if (!frame || !arp || hdrlen != ETH_HEADER_LEN || arplen < ARP_BODY_LEN ||
        arplen > 0xFFFFu - ETH_HEADER_LEN || !IsEthernetIpv4Request(arp) || !curadapter ||
        !curport) {
        return 0;
    }
    const uint32_t target = LoadBE32(arp + 24);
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
    answer->adapter = curadapter;
    answer->side = curport->side;
    answer->hdrlen = ETH_HEADER_LEN;
    answer->framelen = static_cast<uint16_t>(framelen);
    uint8_t* out = FrameBytes(answer);
    kmemset(out, 0, framelen);
    kmemcpy(out, frame + 6, 6);        // to the requester
    kmemcpy(out + 6, client.gw_mac, 6);
    out[12] = frame[12];
    out[13] = frame[13];
    uint8_t* body = out + ETH_HEADER_LEN;
    static const uint8_t kReplyHead[8] = {0x00, 0x01, 0x08, 0x00, 0x06, 0x04, 0x00, 0x02};
    kmemcpy(body, kReplyHead, sizeof(kReplyHead));
    kmemcpy(body + 8, client.gw_mac, 6);  // sender: the gateway's MAC ...
    kmemcpy(body + 14, arp + 24, 4);      // ... for the requested address
    kmemcpy(body + 18, arp + 8, 10);      // target: the requester's MAC and address
    DrvSetFrameToSend_checkadapter(answer);
    return 1;
}

}  // extern "C"
