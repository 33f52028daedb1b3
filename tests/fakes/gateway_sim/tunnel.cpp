// The gateway's side of a running session: its own encoders and decoders of
// the key, data and out-of-band messages.
#include "tunnel.h"

#include <algorithm>

#include "gost/magma_common.h"
#include "gost/magmamgm.h"
#include "wire_bytes.h"

namespace gwsim {

namespace {

// 12 bytes of head, a 16-byte nonce and the generation make 29; the 32-byte data key and the
// 4-byte MAC word bring a key change to 65. An acknowledgment has no key: 29 + 4 = 33.
constexpr uint32_t kKeyChangeLen = 65;
constexpr uint32_t kKeyAckLen = 33;
constexpr size_t kOobHead = 19;
// The 19-byte head plus an 8-byte trailer, which is either the MGM tag or the two CMAC halves.
constexpr size_t kOobOverhead = 27;
constexpr uint16_t kOobPlain = 0x4000;

uint64_t Cmac(const Bytes& key, const uint8_t* data, size_t len) {
    uint8_t out[8];
    return magma_cmac(key.data(), data, static_cast<uint32_t>(len), out);
}

// OFB only XORs a key stream, so the same call encrypts and decrypts. Bytes 4 to 11 stay in the
// clear because the reader needs them as the initial value.
void KeyStream(const Bytes& key, Bytes& msg) {
    const Bytes iv(msg.begin() + 4, msg.begin() + 12);
    magma_ofb(key.data(), msg.data() + 12, static_cast<uint32_t>(msg.size() - 12), iv.data());
}

}  // namespace

bool ReadDatagram(const Bytes& ip, Datagram* out) {
    using zorv_test::Be16;
    using zorv_test::Be32;
    using zorv_test::InternetChecksum;
    if (ip.size() < 20 || ip[0] >> 4 != 4) {
        return false;
    }
    const size_t hl = static_cast<size_t>(ip[0] & 0x0F) * 4;
    const size_t total = Be16(ip, 2);
    // Bytes after the IPv4 total length are tolerated and left out of the payload; a packet
    // shorter than that length is not.
    if (hl < 20 || total < hl + 8 || total > ip.size() || ip[9] != 17 ||
        InternetChecksum(ip.data(), hl) != 0) {
        return false;
    }
    const size_t udp_len = Be16(ip, hl + 4);
    if (udp_len < 8 || hl + udp_len != total) {
        return false;
    }
    out->src = Be32(ip, 12);
    out->dst = Be32(ip, 16);
    // The addresses are stored before this check because the pseudo-header uses them, so out may
    // be partly written when the result is false.
    if (Be16(ip, hl + 6) != 0) {
        const uint32_t pseudo = (out->src >> 16) + (out->src & 0xFFFF) + (out->dst >> 16) +
                                (out->dst & 0xFFFF) + 17 + static_cast<uint32_t>(udp_len);
        if (InternetChecksum(ip.data() + hl, udp_len, pseudo) != 0) {
            return false;
        }
    }
    out->src_port = Be16(ip, hl);
    out->dst_port = Be16(ip, hl + 2);
    out->payload.assign(ip.begin() + static_cast<long>(hl + 8),
                        ip.begin() + static_cast<long>(total));
    return true;
}

// The nonce must be 16 bytes and a key change's data key 32, since both are copied into fixed
// places.
Bytes SealKeyMessage(const Bytes& ctl_key, const KeyMessage& m) {
    const bool change = (m.type_byte & 0x0F) == 7;
    Bytes msg(change ? kKeyChangeLen : kKeyAckLen, 0);
    PutLe32(msg, 0, kMagic);
    msg[4] = m.type_byte;
    msg[5] = m.mode;
    PutLe32(msg, 8, m.session_id);
    std::copy(m.nonce.begin(), m.nonce.end(), msg.begin() + 12);
    msg[28] = m.generation;
    if (change) {
        std::copy(m.data_key.begin(), m.data_key.end(), msg.begin() + 29);
    }
    // The MAC is taken over the plain message while its own word is still 0, and has to be in
    // place before the key stream runs, which covers it too.
    PutLe32(msg, msg.size() - 4,
            static_cast<uint32_t>(Cmac(ctl_key, msg.data() + 4, msg.size() - 4) >> 32));
    KeyStream(ctl_key, msg);
    return msg;
}

bool OpenKeyMessage(const Bytes& ctl_key, Bytes msg, KeyMessage* out) {
    if (msg.size() < kKeyAckLen || Le32(msg, 0) != kMagic) {
        return false;
    }
    // Byte 4 is never encrypted, so the expected length can be checked before decryption. Any type
    // other than 7 is held to the acknowledgment's length; ReadKeyAck then insists on 8.
    const bool change = (msg[4] & 0x0F) == 7;
    if ((change && msg.size() != kKeyChangeLen) || (!change && msg.size() != kKeyAckLen)) {
        return false;
    }
    KeyStream(ctl_key, msg);
    const uint32_t mac = Le32(msg, msg.size() - 4);
    // The sender computed the MAC with this word at 0, so it is cleared again before comparing.
    PutLe32(msg, msg.size() - 4, 0);
    if (static_cast<uint32_t>(Cmac(ctl_key, msg.data() + 4, msg.size() - 4) >> 32) != mac) {
        return false;
    }
    out->type_byte = msg[4];
    out->mode = msg[5];
    out->session_id = Le32(msg, 8);
    out->nonce.assign(msg.begin() + 12, msg.begin() + 28);
    out->generation = msg[28];
    out->data_key.clear();
    if (change) {
        out->data_key.assign(msg.begin() + 29, msg.begin() + 61);
    }
    return true;
}

Bytes SealOob(const DataKeys& keys, const OobMessage& m, const Bytes& sender_nonce) {
    Bytes msg(kOobHead, 0);
    PutLe32(msg, 0, kMagic);
    msg[4] = 11;
    msg[5] = m.mode;
    // The length field has 16 bits, so the data may be at most 65535 bytes.
    PutLe16(msg, 6, static_cast<uint16_t>(m.data.size()));
    msg[8] = m.generation;
    PutLe32(msg, 9, m.counter);
    PutLe32(msg, 13, m.session_id);
    PutLe16(msg, 17, m.kind);
    msg.insert(msg.end(), m.data.begin(), m.data.end());
    msg.resize(msg.size() + 8);
    const size_t n = m.data.size();
    const bool plain = (m.kind & kOobPlain) != 0;
    const Bytes key = PacketKey(keys.base_key, keys.data_key, KeyEpoch(m.counter));
    if (keys.mgm) {
        const Bytes nonce = DataNonce(m.counter, sender_nonce);
        // A plain message passes head and data as associated data with nothing to encrypt;
        // otherwise only the head is associated data and the data is encrypted in place.
        if (plain) {
            magmamgm_aead(key.data(), nullptr, 0, nonce.data(), msg.data(),
                          static_cast<uint32_t>(kOobHead + n), msg.data() + kOobHead + n, 1);
        } else {
            magmamgm_aead(key.data(), msg.data() + kOobHead, static_cast<uint32_t>(n), nonce.data(),
                          msg.data(), kOobHead, msg.data() + kOobHead + n, 1);
        }
        return msg;
    }
    const uint64_t mac = Cmac(key, msg.data(), kOobHead + n);
    const uint32_t high = static_cast<uint32_t>(mac >> 32);
    PutLe32(msg, kOobHead + n, static_cast<uint32_t>(mac));
    PutLe32(msg, kOobHead + n + 4, high);
    if (!plain) {
        // The key stream covers the data and the low MAC half. The high half stays readable
        // because the receiver derives the initial value from it. With 5 bytes of data, bytes 19
        // to 27 are encrypted and 28 to 31 are clear.
        DataOfb(key, msg.data() + kOobHead, n + 4, m.counter ^ high, high);
    }
    return msg;
}

// Works on its own copy of the message, and out is written only once the tag or MAC has matched.
bool OpenOob(const DataKeys& keys, Bytes msg, const Bytes& sender_nonce, OobMessage* out) {
    if (msg.size() < kOobOverhead || (msg[4] & 0x0F) != 11 ||
        Le16(msg, 6) + kOobOverhead != msg.size()) {
        return false;
    }
    const size_t n = Le16(msg, 6);
    const uint32_t counter = Le32(msg, 9);
    const uint16_t kind = Le16(msg, 17);
    const bool plain = (kind & kOobPlain) != 0;
    const Bytes key = PacketKey(keys.base_key, keys.data_key, KeyEpoch(counter));
    if (keys.mgm) {
        const Bytes nonce = DataNonce(counter, sender_nonce);
        Bytes tag(8);
        if (plain) {
            magmamgm_aead(key.data(), nullptr, 0, nonce.data(), msg.data(),
                          static_cast<uint32_t>(kOobHead + n), tag.data(), 0);
        } else {
            magmamgm_aead(key.data(), msg.data() + kOobHead, static_cast<uint32_t>(n), nonce.data(),
                          msg.data(), kOobHead, tag.data(), 0);
        }
        if (!std::equal(tag.begin(), tag.end(), msg.begin() + kOobHead + n)) {
            return false;
        }
    } else {
        // Undoes SealOob in reverse: the clear high half gives the initial value, decryption
        // restores the data and the low half, and only then can the CMAC over the plain bytes be
        // compared.
        const uint32_t high = Le32(msg, kOobHead + n + 4);
        if (!plain) {
            DataOfb(key, msg.data() + kOobHead, n + 4, counter ^ high, high);
        }
        const uint64_t mac = Cmac(key, msg.data(), kOobHead + n);
        if (static_cast<uint32_t>(mac) != Le32(msg, kOobHead + n) ||
            static_cast<uint32_t>(mac >> 32) != high) {
            return false;
        }
    }
    out->mode = msg[5];
    out->generation = msg[8];
    out->counter = counter;
    out->session_id = Le32(msg, 13);
    out->kind = kind;
    out->data.assign(msg.begin() + kOobHead, msg.begin() + kOobHead + n);
    return true;
}

Tunnel::Tunnel(DataKeys keys, Bytes ctl_to_client, Bytes ctl_from_client, uint8_t mode)
    : keys_(std::move(keys)),
      ctl_to_client_(std::move(ctl_to_client)),
      ctl_from_client_(std::move(ctl_from_client)),
      mode_(mode) {}

// Takes effect at once for sending: messages built after this call use the new key and generation.
// The key change itself goes under the control key, so it does not depend on the data key it
// replaces.
Bytes Tunnel::KeyChange(uint8_t generation, const Bytes& data_key) {
    generation_ = generation;
    keys_.data_key = data_key;
    send_counter_ = 0;
    KeyMessage m;
    m.type_byte = 7;
    m.mode = mode_;
    m.session_id = keys_.session_id;
    m.nonce = keys_.gw_nonce;
    m.generation = generation;
    m.data_key = data_key;
    return SealKeyMessage(ctl_to_client_, m);
}

Bytes Tunnel::KeyAck(uint8_t generation, bool ack_bit) const {
    KeyMessage m;
    // 0x18 is type 8 with the 0x10 bit; readers look only at the low four bits for the type.
    m.type_byte = static_cast<uint8_t>(ack_bit ? 0x18 : 8);
    m.mode = mode_;
    m.session_id = keys_.session_id;
    m.nonce = keys_.gw_nonce;
    m.generation = generation;
    return SealKeyMessage(ctl_to_client_, m);
}

Bytes Tunnel::Data(DataMessage m) {
    m.generation = generation_;
    m.counter = send_counter_;
    m.session_id = keys_.session_id;
    // The message carries the counter from before this step. A 100-byte payload makes 126 bytes,
    // so the counter moves on by (126 + 15) / 16 = 8. Data and Oob share the counter, and KeyEpoch
    // picks the packet key from it.
    send_counter_ += static_cast<uint32_t>((26 + m.payload.size() + 15) / 16);
    return SealData(keys_, m);
}

Bytes Tunnel::Oob(uint16_t kind, const Bytes& data) {
    OobMessage m;
    m.mode = mode_;
    m.generation = generation_;
    m.counter = send_counter_;
    m.session_id = keys_.session_id;
    m.kind = kind;
    m.data = data;
    send_counter_ += static_cast<uint32_t>((kOobOverhead + data.size() + 15) / 16);
    return SealOob(keys_, m, keys_.gw_nonce);
}

// A generation the client has not announced falls back to the gateway's current data key, which a
// gateway key change sets for both directions.
DataKeys Tunnel::ClientKeys(uint8_t generation) const {
    DataKeys k = keys_;
    const auto it = client_keys_.find(generation);
    if (it != client_keys_.end()) {
        k.data_key = it->second;
    }
    return k;
}

bool Tunnel::ReadKeyChange(const Bytes& msg, KeyMessage* out) {
    if (msg.size() != kKeyChangeLen || !OpenKeyMessage(ctl_from_client_, msg, out) ||
        (out->type_byte & 0x0F) != 7 || out->nonce != keys_.client_nonce ||
        out->session_id != keys_.session_id) {
        return false;
    }
    // Recorded only after the MAC, nonce and session id have held; a repeated generation replaces
    // its earlier key. Keys of other generations stay, so messages sent under them can still be
    // opened.
    client_keys_[out->generation] = out->data_key;
    return true;
}

bool Tunnel::ReadKeyAck(const Bytes& msg, KeyMessage* out) const {
    return msg.size() == kKeyAckLen && OpenKeyMessage(ctl_from_client_, msg, out) &&
           (out->type_byte & 0x0F) == 8 && out->nonce == keys_.client_nonce &&
           out->session_id == keys_.session_id;
}

bool Tunnel::ReadData(const Bytes& msg, DataMessage* out) const {
    // The generation is read before the message is opened, because it chooses the key: byte 5
    // here, byte 8 in an out-of-band message. The length check comes first so that byte exists.
    if (msg.size() < 26) {
        return false;
    }
    return OpenData(ClientKeys(msg[5]), msg, out) && out->session_id == keys_.session_id;
}

bool Tunnel::ReadOob(const Bytes& msg, OobMessage* out) const {
    if (msg.size() < kOobOverhead) {
        return false;
    }
    // The client's nonce is passed because the client is the sender here; Oob uses the gateway's.
    // A message that opens but names another session is still refused, with out already filled.
    return OpenOob(ClientKeys(msg[8]), msg, keys_.client_nonce, out) &&
           out->session_id == keys_.session_id;
}

}  // namespace gwsim
