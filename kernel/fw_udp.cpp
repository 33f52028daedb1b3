// UDP tracking of the firewall: sessions keyed by the two ports, with the
// throughput sample and the UDP idle timeout.
#include "fw_udp.h"

#include "cli_ip.h"
#include "fw_session.h"
#include "fw_ip.h"

extern "C" {

int32_t FW_UDP_CheckPacket(uint8_t kind, FilterAdapter* adapter, uint8_t* frame, uint8_t* ip,
                           uint32_t hl, uint32_t total, int32_t direction,
                           FirewallSession** session) {
    if (session) {
        *session = nullptr;
    }
    if (!frame || !ip || hl == 0 || total < hl || IPv4Protocol(ip) != IP_PROTO_UDP) {
        return 1;
    }
    // The ports are read from the UDP header, which must lie within the
    // packet.
    if (total - hl < UDP_HEADER) {
        return 1;
    }
    const FwPacketKey k = FW_PacketKey(frame, ip, ip + hl, direction);
    FirewallSession* s = FIREWALL_FindSession(k.src_mac, k.dst_mac, k.src_ip, k.dst_ip,
                                              IP_PROTO_UDP, k.ports, sizeof(k.ports), direction);
    if (s) {
        FW_SampleThroughput(kind, &s->udp.sample_time, total, direction);
    } else {
        uint8_t area[sizeof(FwUdpArea)] = {};
        kmemcpy(area, k.ports, sizeof(k.ports));
        s = FIREWALL_AddNewSession(kind, adapter, k.src_mac, k.dst_mac, k.src_ip, k.dst_ip,
                                   IP_PROTO_UDP, area, sizeof(area), nullptr, direction);
        if (!s) {
            return 1;
        }
    }
    kmemcpy(direction ? &s->udp.local_ip_id : &s->udp.remote_ip_id, ip + IPV4_ID,
            sizeof(s->udp.local_ip_id));
    FIREWALL_AddForCloseByTimeout(s, __atomic_load_n(&f_FW_UDP_SESSION_IDLE_TIMEOUT, __ATOMIC_RELAXED),
                                  1);
    if (session) {
        *session = s;
    }
    return 0;
}

}  // extern "C"
