// The client record as bytes, for checks that a step changed nothing: the
// record is compared whole, byte for byte, not field by field. Free of any
// test framework (the fuzz targets use it too).
#ifndef ZORV_TESTS_KERNEL_RECORD_IMAGE_H
#define ZORV_TESTS_KERNEL_RECORD_IMAGE_H

#include <algorithm>
#include <cstddef>
#include <cstdint>
#include <string>
#include <vector>

#include "cli_record.h"

namespace ktest {

// The record's bytes with the assembled SYN RR and its length zeroed: the
// reassembly leaves its last message there whether the reply is accepted or
// not. Taken under filter lock 0 by the caller when other threads run.
// Into an image of the caller's, whose storage is reused.
inline void RecordOutsideReassembly(std::vector<uint8_t>* image) {
    const auto* p = reinterpret_cast<const uint8_t*>(&client);
    image->assign(p, p + sizeof(client));
    std::fill_n(image->begin() + offsetof(ClientRecord, synrr_buf), sizeof(client.synrr_buf), 0);
    std::fill_n(image->begin() + offsetof(ClientRecord, synrr_len), sizeof(client.synrr_len), 0);
}

inline std::vector<uint8_t> RecordOutsideReassembly() {
    std::vector<uint8_t> image;
    RecordOutsideReassembly(&image);
    return image;
}

// Where two images differ, by field ("config+292..355, creds_cleared"), for
// the message of a failed comparison; empty when they are equal.
inline std::string RecordDifferences(const std::vector<uint8_t>& a, const std::vector<uint8_t>& b) {
    struct Field {
        size_t at, size;
        const char* name;
    };
#define ZORV_FIELD(f) Field{offsetof(ClientRecord, f), sizeof(ClientRecord::f), #f}
    static const Field kFields[] = {
        ZORV_FIELD(state), ZORV_FIELD(tunnel_flags), ZORV_FIELD(send_key_gen),
        ZORV_FIELD(recv_key_gen), ZORV_FIELD(filter_mode_out), ZORV_FIELD(filter_mode_in),
        ZORV_FIELD(keepalive_left), ZORV_FIELD(gw_flags), ZORV_FIELD(proto_flags),
        ZORV_FIELD(cur_adapter), ZORV_FIELD(adapter_ip), ZORV_FIELD(adapter_mac),
        ZORV_FIELD(session_end_tick), ZORV_FIELD(frame_block), ZORV_FIELD(local_port),
        ZORV_FIELD(session_id), ZORV_FIELD(recv_key_epoch), ZORV_FIELD(send_key_epoch),
        ZORV_FIELD(send_counter), ZORV_FIELD(wrap_check), ZORV_FIELD(local_addr),
        ZORV_FIELD(keepalive_due), ZORV_FIELD(dns_marker), ZORV_FIELD(identity_len),
        ZORV_FIELD(identity), ZORV_FIELD(aux_info), ZORV_FIELD(heard_due),
        ZORV_FIELD(connect_time), ZORV_FIELD(disconnect_time), ZORV_FIELD(config),
        ZORV_FIELD(gw_mac), ZORV_FIELD(gw_nonce), ZORV_FIELD(client_nonce),
        ZORV_FIELD(master_key), ZORV_FIELD(gw_public_key), ZORV_FIELD(recv_packet_key),
        ZORV_FIELD(send_packet_key), ZORV_FIELD(base_key), ZORV_FIELD(ctl_send_key),
        ZORV_FIELD(ctl_recv_key), ZORV_FIELD(send_data_key), ZORV_FIELD(data_key_set),
        ZORV_FIELD(recv_data_key), ZORV_FIELD(key_mask), ZORV_FIELD(stats),
        ZORV_FIELD(syn_buf), ZORV_FIELD(syn_len), ZORV_FIELD(crypto_mode),
        ZORV_FIELD(synrr_buf), ZORV_FIELD(synrr_len), ZORV_FIELD(syn_counter),
        ZORV_FIELD(synokf_buf), ZORV_FIELD(synokf_len), ZORV_FIELD(caught_syn),
        ZORV_FIELD(caught_syn_len), ZORV_FIELD(caught_syn_due), ZORV_FIELD(dyncfg),
        ZORV_FIELD(dyncfg_len), ZORV_FIELD(gw_tlv11), ZORV_FIELD(gw_tlv12),
        ZORV_FIELD(gw_access_info), ZORV_FIELD(gw_tlv34), ZORV_FIELD(ticket),
        ZORV_FIELD(ticket_set), ZORV_FIELD(access_level), ZORV_FIELD(tunnel_group),
        ZORV_FIELD(gw_tlv36), ZORV_FIELD(auth_mode), ZORV_FIELD(aux_data),
        ZORV_FIELD(aux_data_len), ZORV_FIELD(oob_pending), ZORV_FIELD(server_text),
        ZORV_FIELD(creds_cleared), ZORV_FIELD(keychange_error), ZORV_FIELD(session_reason),
        ZORV_FIELD(block28), ZORV_FIELD(block29), ZORV_FIELD(word45),
    };
#undef ZORV_FIELD
    std::string out;
    const size_t n = std::min(a.size(), b.size());
    for (size_t i = 0; i < n; ++i) {
        if (a[i] == b[i]) {
            continue;
        }
        size_t end = i;
        while (end + 1 < n && a[end + 1] != b[end + 1]) {
            ++end;
        }
        std::string where = "padding+" + std::to_string(i);
        for (const Field& f : kFields) {
            if (i >= f.at && i < f.at + f.size) {
                where = f.size == 1 || (i == f.at && end + 1 == f.at + f.size)
                            ? std::string(f.name)
                            : std::string(f.name) + "+" + std::to_string(i - f.at) + ".." +
                                  std::to_string(std::min(end, f.at + f.size - 1) - f.at);
                end = std::min(end, f.at + f.size - 1);
                break;
            }
        }
        out += (out.empty() ? "" : ", ") + where;
        i = end;
    }
    if (a.size() != b.size()) {
        out += (out.empty() ? "" : ", ") + std::string("size");
    }
    return out;
}

}  // namespace ktest

#endif  // ZORV_TESTS_KERNEL_RECORD_IMAGE_H
