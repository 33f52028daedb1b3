// The receive handler of every filter adapter: one frame at a time under
// filter lock 0, copied into the receive buffer of its direction and turned
// into an Ethernet frame, then settled by its EtherType.
#include "cli_recv.h"

#include "Device.h"
#include "DrvFunctions.h"
#include "Drv_Stub.h"
#include "cli_arp.h"
#include "cli_client.h"
#include "cli_filt.h"
#include "cli_fram.h"
#include "cli_ip.h"
#include "cli_ipdecide.h"
#include "cli_mask.h"
#include "cli_stat.h"
#include "cli_syn.h"
#include "cli_udp.h"
#include "firewall.h"

namespace {

enum : uint32_t {
    CAUGHT_ANSWER_MIN_UDP_LEN = 44,  // UDP length of the smallest answer caught
};

uint8_t* RecvBuffer(int32_t direction) {
    return direction == 0 ? framePORTTERM : framePORTNET;
}

// Overwrites the copy of a frame that came from the host.
void ScrubHostCopy(int32_t direction, uint8_t* frame, uint32_t len) {
    if (direction == 0) {
        CLI_MASK_OPEN_DATA(frame, len, 1);
    }
}

int32_t Release(int32_t verdict) {
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    return verdict;
}

int32_t Dropped(int32_t direction, uint8_t* frame, uint32_t len) {
    ScrubHostCopy(direction, frame, len);
    return Release(RECV_TAKEN);
}

// Length of the IPv4 header at ip when it is a whole IPv4 header within
// len bytes, else 0.
uint32_t Ipv4HeaderLen(const uint8_t* ip, uint32_t len) {
    // Fixed layout: one check for the header, then its own length against the bytes.
    if (len < IPV4_HEADER || IPv4Version(ip) != IPV4_VERSION) {
        return 0;
    }
    const uint32_t ihl = IPv4HeaderLen(ip);
    return ihl >= IPV4_HEADER && ihl <= len ? ihl : 0;
}

// Recomputes the header checksum of a rebuilt IPv4 packet (one that does not
// hold a whole header is left as it is for the IP path to judge).
void RecomputeHeaderChecksum(uint8_t* ip, uint32_t len) {
    const uint32_t ihl = Ipv4HeaderLen(ip, len);
    if (ihl == 0) {
        return;
    }
    SetIPv4HeaderChecksum(ip, ihl);
}

// While the service waits for the gateway's answer to its own SYN request
// (control code 7), the request and the answer pass untouched. True for
// such a datagram.
bool CaughtHandshake(int32_t direction, const uint8_t* ip, uint32_t len) {
    if (static_cast<int64_t>(curtick) >= static_cast<int64_t>(client.caught_syn_due)) {
        return false;
    }
    const uint32_t ihl = Ipv4HeaderLen(ip, len);
    if (ihl == 0 || IPv4Protocol(ip) != IP_PROTO_UDP || len - ihl < UDP_HEADER) {
        return false;
    }
    const uint8_t* udp = ip + ihl;
    const uint32_t udp_len = LoadBE16(udp + UDP_LENGTH);
    if (udp_len < UDP_HEADER || udp_len > len - ihl) {
        return false;
    }
    const uint8_t* payload = udp + UDP_HEADER;
    const uint32_t payload_len = udp_len - UDP_HEADER;
    if (direction == 0) {
        const uint32_t kept = client.caught_syn_len;
        if (kept > sizeof(client.caught_syn) || payload_len != kept) {
            return false;
        }
        for (uint32_t i = 0; i < kept; ++i) {
            if (payload[i] != client.caught_syn[i]) {
                return false;
            }
        }
        return true;
    }
    if (CalcChecksum(ip, ihl) != 0 || udp_len < CAUGHT_ANSWER_MIN_UDP_LEN) {
        return false;
    }
    // The check reads the message only; the copy keeps the frame untouched.
    uint32_t out_len = 0;
    // The check only reads the datagram.
    return ClientTreatSynPacket(const_cast<uint8_t*>(payload), payload_len, &out_len, 1) == 0;
}

int32_t Ipv4Frame(FilterAdapter* adapter, int32_t direction, uint8_t* frame, uint32_t len,
                  uint32_t hdrlen) {
    handledadapter = adapter;
    uint8_t* ip = frame + hdrlen;
    if (CaughtHandshake(direction, ip, len - hdrlen)) {
        return Release(RECV_PASS);
    }
    const uint32_t verdict =
        IPPacketReceived(adapter, adapter->ports[direction], frame, hdrlen, ip, len - hdrlen);
    if (verdict != IP_PASS) {
        ScrubHostCopy(direction, frame, len);
    }
    return Release(static_cast<int32_t>(verdict));
}

}  // namespace

extern "C" {

uint8_t framePORTTERM[FILTER_RECV_BUF_SIZE];
uint8_t framePORTNET[FILTER_RECV_BUF_SIZE];

int32_t RecvHandler(FilterAdapter* adapter, int32_t direction, KernNetBuf* netbuf, uint32_t len) {
    if (!__atomic_load_n(&CLI_FilterStarted, __ATOMIC_ACQUIRE)) {
        return RECV_PASS;
    }
    if (!adapter) {
        return RECV_NOT_HANDLED;
    }
    DrvFilterLock(FILTER_LOCK_PACKET);
    if (adapter->ad_filterstate != AD_STATE_READY) {
        return Release(RECV_NOT_HANDLED);
    }
    if (len > FILTER_MAX_RECV_LEN) {
        return Release(RECV_TAKEN);
    }
    if (direction < 0 || direction > 1) {
        return Release(RECV_NOT_HANDLED);
    }

    uint8_t* frame = RecvBuffer(direction);
    uint32_t offset = 0;
    switch (adapter->ad_type) {
        case AD_TYPE_ETHERNET:
            if (len < ETH_HEADER_LEN) {
                return Release(RECV_TAKEN);
            }
            break;
        case AD_TYPE_ETHERTYPE:
            offset = ETH_TYPE;  // the addresses are made up in front of the type
            break;
        case AD_TYPE_RAWIP:
            offset = ETH_HEADER_LEN;
            break;
        case AD_TYPE_PPP:
            if (len < PPP_HEADER) {
                return Release(RECV_PASS);
            }
            offset = ETH_TYPE;  // the protocol field takes the type's place
            break;
        default:
            return Release(RECV_PASS);
    }
    if (DrvCopyFrame(adapter, netbuf, frame + offset, len) != 0) {
        ScrubHostCopy(direction, frame, offset + len);
        return Release(RECV_NOT_HANDLED);
    }
    switch (adapter->ad_type) {
        case AD_TYPE_ETHERTYPE:
            kmemcpy(frame, "NOMACSNOMACS", 2 * ETH_ADDR_LEN);
            break;
        case AD_TYPE_RAWIP:
            kmemcpy(frame, "EIPMACEIPMAC", 2 * ETH_ADDR_LEN);
            StoreBE16(frame + ETH_TYPE, ETHERTYPE_IPV4);
            RecomputeHeaderChecksum(frame + ETH_HEADER_LEN, len);
            break;
        case AD_TYPE_PPP:
            if (len <= PPP_HEADER || LoadBE16(frame + ETH_TYPE) != PPP_PROTOCOL_IPV4 ||
                IPv4Version(frame + ETH_HEADER_LEN) != IPV4_VERSION) {
                ScrubHostCopy(direction, frame, offset + len);
                return Release(RECV_PASS);
            }
            kmemcpy(frame, "PPPMACPPPMAC", 2 * ETH_ADDR_LEN);
            StoreBE16(frame + ETH_TYPE, ETHERTYPE_IPV4);
            RecomputeHeaderChecksum(frame + ETH_HEADER_LEN, len - PPP_HEADER);
            break;
        default:
            break;
    }
    len += offset;

    int32_t kind = 0;
    uint16_t ethertype = 0;
    const int32_t header = DetectFrameAndPid(frame, len, &kind, &ethertype);
    if (header < 0 || static_cast<uint32_t>(header) > len) {
        return Dropped(direction, frame, len);
    }
    const uint32_t hdrlen = static_cast<uint32_t>(header);
    if (kind != FRAME_KIND_ETHERNET_II) {
        return checkNonIp(adapter, direction, frame, len, hdrlen);
    }
    if (ethertype == ETHERTYPE_IPV4) {
        return Ipv4Frame(adapter, direction, frame, len, hdrlen);
    }
    if (FIREWALL_CheckPacket(0, adapter, frame, nullptr, len, 1 - direction, nullptr) != 0) {
        return Dropped(direction, frame, len);
    }
    switch (ethertype) {
        case ETHERTYPE_ARP:
            if (client.state != CLIENT_STATE_CONNECTED || direction != 0) {
                return Release(RECV_PASS);
            }
            handledadapter = adapter;
            if (ARPPacketReceived(adapter, adapter->ports[PORT_SIDE_HOST], frame, hdrlen,
                                  frame + hdrlen, len - hdrlen)) {
                return Dropped(direction, frame, len);
            }
            return Release(RECV_PASS);
        case ETHERTYPE_RARP:
        case ETHERTYPE_EAPOL:
            return Release(RECV_PASS);
        case ETHERTYPE_IPV6:
            return Dropped(direction, frame, len);
        default:
            return checkNonIp(adapter, direction, frame, len, hdrlen);
    }
}

int32_t checkNonIp(FilterAdapter* adapter, int32_t direction, uint8_t* frame, uint32_t len,
                   uint32_t hdrlen) {
    const bool tunnel =
        client.state == CLIENT_STATE_CONNECTED && adapter && adapter == client.cur_adapter;
    const uint8_t mode = tunnel ? client.filter_mode_out : client.filter_mode_in;
    if (!(mode & FILTER_MODE_REFUSE_NONIP)) {
        StatIncOpenOkRecvSend(len >= hdrlen ? len - hdrlen : 0, direction);
        return Release(RECV_PASS);
    }
    StatIncProhibitRecvSend(direction);
    return Dropped(direction, frame, len);
}

int32_t retFromRecvHandler(int32_t verdict, int32_t direction, uint8_t* frame, uint32_t len) {
    if (verdict != RECV_PASS) {
        ScrubHostCopy(direction, frame, len);
    }
    return Release(verdict);
}

}  // extern "C"
