// The gateway's half of the tunnel handshake, for tests: it reads SYN
// requests and SYN OKs and writes SYN RRs (whole or in fragments), notices
// and SYN OKFs in both layouts. Every message is encoded and decoded here,
// byte by byte from the wire layouts; only the GOST primitives come from the
// project's library. Its choices where the wire format leaves the gateway
// free are recorded in README.md.
#ifndef ZORV_TESTS_FAKES_GATEWAY_SIM_H
#define ZORV_TESTS_FAKES_GATEWAY_SIM_H

#include <cstdint>
#include <map>
#include <optional>
#include <string>
#include <vector>

namespace gwsim {

using Bytes = std::vector<uint8_t>;

constexpr uint32_t kMagic = 0xb0ca0010;

// The gateway's copy of the base key of sessions confirmed without a
// wrapped key.
extern const uint8_t kBaseKey[32];

// One option element.
struct Element {
    uint8_t type = 0;
    uint8_t flags = 0;  // bit 0 must be understood, bit 1 encrypted
    Bytes value;
};

// What the gateway answers with.
struct Options {
    uint8_t mode = 0x11;                  // crypto mode of the SYN RR
    std::optional<uint8_t> confirm_mode;  // mode byte of the SYN OKF (default: mode)
    uint32_t flags = 0x3;                 // gateway flags
    std::optional<uint32_t> session_reason;
    uint32_t session_id = 0x5e55101d;
    uint32_t tunnel_address = 0x0A080001;  // dynamic configuration word at 8
    uint8_t filter_out = 0, filter_in = 0;  // bytes 13 and 14
    Bytes config_entries;                   // dynamic configuration entries from byte 16
    Bytes reply_a = Bytes{'a', 'd', 'd', '-', 'a'};  // SYN RR element 0x1a
    Bytes reply_b = Bytes{0x0b, 0x1b, 0x2b, 0x3b};   // SYN RR element 0x1b
    std::vector<Element> confirm_extra;              // more SYN OKF elements
};

// The SYN OK as the gateway read it.
struct SynOk {
    uint8_t mode = 0;
    uint8_t byte8 = 0;
    Bytes client_nonce, gw_nonce;
    uint32_t mgm = 0;
    std::vector<uint8_t> order;        // element types in their order
    std::map<uint8_t, Bytes> values;   // decrypted values
    std::map<uint8_t, uint8_t> flags;
};

// Little-endian helpers.
uint16_t Le16(const Bytes& b, size_t at);
uint32_t Le32(const Bytes& b, size_t at);
void PutLe16(Bytes& b, size_t at, uint16_t v);
void PutLe32(Bytes& b, size_t at, uint32_t v);

// A packet key of the data half: the base key encrypted with Magma OFB under
// a data key, the epoch in both halves of the initial value.
Bytes PacketKey(const Bytes& base_key, const Bytes& data_key, uint32_t epoch);
// The epoch of a counter value (0xFFFFFFFF restarts at epoch 1).
uint32_t KeyEpoch(uint32_t counter);

// Magma OFB over exactly n bytes with the initial value (lo, hi).
void DataOfb(const Bytes& key, uint8_t* p, size_t n, uint32_t lo, uint32_t hi);
// The 64-bit MGM nonce of a message: its counter XOR the sender's nonce.
Bytes DataNonce(uint32_t counter, const Bytes& nonce);

// The keys of a session's data half as the gateway holds them.
struct DataKeys {
    Bytes base_key;
    Bytes data_key;      // the same in both directions after a key change
    Bytes client_nonce;  // the client sends under its nonce
    Bytes gw_nonce;      // the gateway under its own
    uint32_t session_id = 0;
    bool mgm = false;
};

// A data message decoded by the gateway.
struct DataMessage {
    uint8_t generation = 0;
    uint32_t counter = 0;
    uint32_t session_id = 0;
    Bytes peer;  // 4 bytes, network order
    Bytes id;    // 2 bytes
    uint8_t limit = 0;
    uint8_t protocol = 0;
    Bytes payload;
};

// The gateway's data message for the client: the inner packet's source,
// identification, protocol and payload under the packet key of the
// counter's epoch.
Bytes SealData(const DataKeys& keys, const DataMessage& m);
// Opens a data message of the client; false when it does not authenticate.
bool OpenData(const DataKeys& keys, Bytes msg, DataMessage* out);

// The standard CRC-32 (reflected 0xEDB88320, inverted) of its own table.
uint32_t Crc32(const uint8_t* p, size_t n);

class Gateway {
public:
    explicit Gateway(Options options = {});

    Options& options() { return options_; }

    // Reads a SYN request; false (with a reason in error()) when it is not
    // one this gateway takes.
    bool ReadSynRequest(const Bytes& msg);
    // The SYN RR to the request read last.
    Bytes SynReply();
    // A message cut into fragments at the given message offsets (each above
    // 12, ascending): the first fragment is the message's start, every other
    // one the 12-byte head with its offset, then its part.
    static std::vector<Bytes> Fragments(const Bytes& msg, const std::vector<size_t>& cuts);
    // A notice with a code and elements.
    Bytes Notice(uint32_t code, const std::vector<Element>& elements = {}) const;
    // A session probe (kind 7 or 8) carrying a nonce at 12.
    Bytes Probe(uint8_t kind, const Bytes& nonce) const;
    // Reads the client's SYN OK: false when its trailer, nonces or key
    // proof do not hold.
    bool ReadSynOk(const Bytes& msg);
    const SynOk& syn_ok() const { return ok_; }
    // The SYN OKF in the layout its mode byte chooses.
    Bytes SynConfirm();
    // The dynamic configuration block it sends (MAC word filled in).
    Bytes ConfigBlock() const;
    // A block with its MAC word computed anew.
    Bytes MacConfigBlock(Bytes block) const;

    // Recomputes the trailer of a message of kind 2, 3 or 5 after a test has
    // changed it (CRC, or the MAC of a SYN OKF of the short layout).
    void Reseal(Bytes& msg) const;
    // A SYN OKF element's value encrypted the way the gateway does.
    Bytes EncryptConfirmValue(uint8_t type, Bytes value) const;

    // Keys as the gateway holds them.
    const Bytes& public_key() const { return public_; }
    const Bytes& master_key() const { return master_; }
    Bytes client_session_key() const;   // "client seskey": the client's control send key
    Bytes gateway_session_key() const;  // "qeta seskey": the client's control receive key
    const Bytes& base_key() const { return base_key_; }
    const Bytes& gw_nonce() const { return gw_nonce_; }
    const Bytes& client_public_key() const { return client_public_; }
    uint8_t counter() const { return counter_; }
    const std::string& error() const { return error_; }

    // Key derivation from the master key.
    Bytes Derive(const std::string& label, const Bytes& seed, size_t blocks) const;

private:
    bool Fail(const std::string& why);
    void Ctr(const std::string& label, uint8_t type, uint8_t* value, size_t len) const;

    Options options_;
    Bytes private_, public_;
    Bytes client_public_, client_nonce_, gw_nonce_, master_, base_key_;
    uint8_t counter_ = 0;
    uint8_t auth_mode_ = 0;
    uint8_t request_mode_ = 0;
    SynOk ok_;
    std::string error_;
};

}  // namespace gwsim

#endif  // ZORV_TESTS_FAKES_GATEWAY_SIM_H
