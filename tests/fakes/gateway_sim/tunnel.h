// The gateway's side of a running session, for tests: key changes and
// their acknowledgments, data and out-of-band messages both ways, each
// encoded and decoded here from the wire layouts (notices: Gateway::Notice).
// Its send counter runs per key generation; the client's messages are
// opened with the data key the client announced for their generation.
#ifndef ZORV_TESTS_FAKES_GATEWAY_SIM_TUNNEL_H
#define ZORV_TESTS_FAKES_GATEWAY_SIM_TUNNEL_H

#include <cstdint>
#include <map>

#include "gateway_sim.h"

namespace gwsim {

// A key change (type 7) or acknowledgment (type 8) as read.
struct KeyMessage {
    uint8_t type_byte = 0;  // byte 4 whole (an acknowledgment may carry 0x10)
    uint8_t mode = 0;
    uint32_t session_id = 0;
    Bytes nonce;  // 16 bytes
    uint8_t generation = 0;
    Bytes data_key;  // 32 bytes; key changes only
};

// An out-of-band message (type 11).
struct OobMessage {
    uint8_t mode = 0;
    uint8_t generation = 0;
    uint32_t counter = 0;
    uint32_t session_id = 0;
    uint16_t kind = 0;  // bit 0x4000: authenticated, not encrypted
    Bytes data;
};

// Key messages under a control key: the MAC word's high CMAC half over
// bytes 4 to the end (with the word 0), then OFB over bytes 12 to the end
// with bytes 4..11 as the initial value.
Bytes SealKeyMessage(const Bytes& ctl_key, const KeyMessage& m);
bool OpenKeyMessage(const Bytes& ctl_key, Bytes msg, KeyMessage* out);

// Out-of-band messages under the packet key of the counter's epoch; MGM
// with the sender's nonce, else CMAC and OFB.
Bytes SealOob(const DataKeys& keys, const OobMessage& m, const Bytes& sender_nonce);
bool OpenOob(const DataKeys& keys, Bytes msg, const Bytes& sender_nonce, OobMessage* out);

// A datagram of the client as it reaches the gateway: the outer IPv4 and
// UDP headers taken apart.
struct Datagram {
    uint32_t src = 0, dst = 0;
    uint16_t src_port = 0, dst_port = 0;
    Bytes payload;  // the UDP payload, empty for a bare header
};

// Reads an outer IPv4 packet carrying UDP; false when it is not one or a
// length or checksum (IPv4 header, UDP over the pseudo-header; a UDP
// checksum of 0 means none) does not hold.
bool ReadDatagram(const Bytes& ip, Datagram* out);

class Tunnel {
public:
    // keys: base key, nonces, session id and MGM choice of the session
    // (its data key is replaced by the first key change); ctl_to_client
    // keys what the gateway sends ("qeta seskey"), ctl_from_client what it
    // reads ("client seskey").
    Tunnel(DataKeys keys, Bytes ctl_to_client, Bytes ctl_from_client, uint8_t mode);

    // The gateway's key change: a new data key for both directions under
    // generation `generation`; its send counter starts again at 0.
    Bytes KeyChange(uint8_t generation, const Bytes& data_key);
    // An acknowledgment of the client's generation (ack_bit: 0x10 in byte 4).
    Bytes KeyAck(uint8_t generation, bool ack_bit = false) const;
    // Messages to the client: counter and generation filled in, the counter
    // advanced by (message length + 15) / 16.
    Bytes Data(DataMessage m);
    Bytes Oob(uint16_t kind, const Bytes& data);

    // The client's messages; false when one does not authenticate. A key
    // change records the client's data key of its generation.
    bool ReadKeyChange(const Bytes& msg, KeyMessage* out);
    bool ReadKeyAck(const Bytes& msg, KeyMessage* out) const;
    bool ReadData(const Bytes& msg, DataMessage* out) const;
    bool ReadOob(const Bytes& msg, OobMessage* out) const;

    uint32_t& send_counter() { return send_counter_; }
    uint8_t generation() const { return generation_; }
    const DataKeys& keys() const { return keys_; }

private:
    DataKeys ClientKeys(uint8_t generation) const;

    DataKeys keys_;
    Bytes ctl_to_client_, ctl_from_client_;
    uint8_t mode_;
    uint8_t generation_ = 0;
    uint32_t send_counter_ = 0;
    std::map<uint8_t, Bytes> client_keys_;  // data key per client generation
};

}  // namespace gwsim

#endif  // ZORV_TESTS_FAKES_GATEWAY_SIM_TUNNEL_H
