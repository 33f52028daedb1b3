// The gateway's half of the handshake: its own encoders and decoders of the
// wire layouts, the GOST primitives of the project's library.
#include "gateway_sim.h"

#include <algorithm>
#include <random>

#include "gost/hash3411.h"
#include "gost/magma_common.h"
#include "gost/magmamgm.h"
#include "gost/msk_drv.h"
#include "gost/mtell2012_256.h"
#include "gost/paramsets.h"

namespace gwsim {

// "ZorvLink-base-key-11" and twelve more bytes: the gateway's own copy.
const uint8_t kBaseKey[32] = {
    0x5a, 0x6f, 0x72, 0x76, 0x4c, 0x69, 0x6e, 0x6b, 0x2d, 0x62, 0x61, 0x73, 0x65, 0x2d, 0x6b, 0x65,
    0x79, 0x2d, 0x31, 0x31, 0x3c, 0xa5, 0x0e, 0x71, 0xd2, 0x48, 0x9b, 0x13, 0x66, 0xe0, 0x5f, 0x8a};

namespace {

// Elements start at these offsets. The length field at offset 6 counts the element bytes alone,
// without the head or the four-byte trailer.
constexpr size_t kReplyHead = 32;
constexpr size_t kOkHead = 45;
constexpr size_t kNoticeHead = 16;

Bytes RandomBytes(size_t n) {
    static std::random_device device;
    Bytes b(n);
    for (auto& v : b) {
        v = static_cast<uint8_t>(device());
    }
    return b;
}

const R3410ParamSet* Curve() {
    return &tc26_gost_3410_2012_256_paramSetA;
}

// An element is type, flags, a little-endian 16-bit length and the value, so a value has to stay
// below 65536 bytes.
void PutElement(Bytes& msg, uint8_t type, uint8_t flags, const Bytes& value) {
    msg.push_back(type);
    msg.push_back(flags);
    msg.push_back(static_cast<uint8_t>(value.size()));
    msg.push_back(static_cast<uint8_t>(value.size() >> 8));
    msg.insert(msg.end(), value.begin(), value.end());
}

// The high half of the 64-bit CMAC: the form every handshake trailer and
// block MAC takes.
uint32_t CmacHigh(const uint8_t* key, const uint8_t* data, size_t len) {
    uint8_t out[8];
    return static_cast<uint32_t>(magma_cmac(key, data, static_cast<uint32_t>(len), out) >> 32);
}

// The sum is taken before the message grows, so it does not cover its own field.
void AppendCrc(Bytes& msg) {
    const uint32_t crc = Crc32(msg.data(), msg.size());
    msg.resize(msg.size() + 4);
    PutLe32(msg, msg.size() - 4, crc);
}

}  // namespace

// at() throws std::out_of_range on a short buffer, and the 32-bit helpers inherit that.
uint16_t Le16(const Bytes& b, size_t at) {
    return static_cast<uint16_t>(b.at(at) | b.at(at + 1) << 8);
}
uint32_t Le32(const Bytes& b, size_t at) {
    return Le16(b, at) | static_cast<uint32_t>(Le16(b, at + 2)) << 16;
}
void PutLe16(Bytes& b, size_t at, uint16_t v) {
    b.at(at) = static_cast<uint8_t>(v);
    b.at(at + 1) = static_cast<uint8_t>(v >> 8);
}
void PutLe32(Bytes& b, size_t at, uint32_t v) {
    PutLe16(b, at, static_cast<uint16_t>(v));
    PutLe16(b, at + 2, static_cast<uint16_t>(v >> 16));
}

// The usual reflected CRC-32: the register starts as all ones and is inverted at the end, so empty
// input gives 0. The table is built once, on the first call.
uint32_t Crc32(const uint8_t* p, size_t n) {
    static const auto table = [] {
        std::vector<uint32_t> t(256);
        for (uint32_t i = 0; i < 256; ++i) {
            uint32_t c = i;
            for (int k = 0; k < 8; ++k) {
                c = c & 1 ? 0xEDB88320u ^ (c >> 1) : c >> 1;
            }
            t[i] = c;
        }
        return t;
    }();
    uint32_t c = 0xFFFFFFFFu;
    for (size_t i = 0; i < n; ++i) {
        c = table[(c ^ p[i]) & 0xFF] ^ (c >> 8);
    }
    return ~c;
}

// Encrypts a copy of the base key under the data key, with the epoch in both halves of the IV.
// Sealing and opening derive the same packet key as long as they agree on the epoch.
Bytes PacketKey(const Bytes& base_key, const Bytes& data_key, uint32_t epoch) {
    Bytes key = base_key;
    Bytes iv(8);
    PutLe32(iv, 0, epoch);
    PutLe32(iv, 4, epoch);
    magma_ofb(data_key.data(), key.data(), static_cast<uint32_t>(key.size()), iv.data());
    return key;
}

// The packet key changes every 62500 messages: counters 0 to 62499 give epoch 1 and 62500 gives 2.
// The counter 0xFFFFFFFF is an exception that gives 1, where the division would give 68720.
uint32_t KeyEpoch(uint32_t counter) {
    return counter == 0xFFFFFFFFu ? 1 : counter / 62500 + 1;
}

// OFB only XORs a keystream over the bytes in place, so this one call both encrypts and decrypts.
void DataOfb(const Bytes& key, uint8_t* p, size_t n, uint32_t lo, uint32_t hi) {
    Bytes iv(8);
    PutLe32(iv, 0, lo);
    PutLe32(iv, 4, hi);
    magma_ofb(key.data(), p, static_cast<uint32_t>(n), iv.data());
}

// XORs the counter, low byte first, into the first four of eight nonce bytes, so each counter
// value gives a different nonce within a session. The nonce passed in must have at least 8 bytes.
Bytes DataNonce(uint32_t counter, const Bytes& nonce) {
    Bytes n(nonce.begin(), nonce.begin() + 8);
    for (int i = 0; i < 4; ++i) {
        n[i] ^= static_cast<uint8_t>(counter >> (8 * i));
    }
    return n;
}

// The authentication value is split: half at offset 0, half at 14, with the clear header at 4 to
// 13 between them. The peer must be four bytes and the identifier two, because the copies below do
// not check and a longer one would run into the next field.
Bytes SealData(const DataKeys& keys, const DataMessage& m) {
    Bytes msg(26, 0);
    msg[4] = 14;
    msg[5] = m.generation;
    PutLe32(msg, 6, m.counter);
    PutLe32(msg, 10, m.session_id);
    std::copy(m.peer.begin(), m.peer.end(), msg.begin() + 18);
    std::copy(m.id.begin(), m.id.end(), msg.begin() + 22);
    msg[24] = m.limit;
    msg[25] = m.protocol;
    msg.insert(msg.end(), m.payload.begin(), m.payload.end());
    const Bytes key = PacketKey(keys.base_key, keys.data_key, KeyEpoch(m.counter));
    if (keys.mgm) {
        Bytes tag(8);
        const Bytes nonce = DataNonce(m.counter, keys.gw_nonce);
        // The associated data is offsets 4 to 17, which takes in the second tag field while it is
        // still zero. The tag can therefore be stored only after this call; encryption starts at
        // offset 18.
        magmamgm_aead(key.data(), msg.data() + 18, static_cast<uint32_t>(msg.size() - 18), nonce.data(),
                      msg.data() + 4, 14, tag.data(), 1);
        std::copy(tag.begin(), tag.begin() + 4, msg.begin());
        std::copy(tag.begin() + 4, tag.end(), msg.begin() + 14);
        return msg;
    }
    uint8_t out[8];
    const uint64_t mac = magma_cmac(key.data(), msg.data() + 4, static_cast<uint32_t>(msg.size() - 4), out);
    const uint32_t a = static_cast<uint32_t>(mac);
    // The low half of the MAC stays in the clear because the receiver needs it to form the OFB IV.
    // The high half is encrypted along with everything from offset 14 on.
    PutLe32(msg, 0, a);
    PutLe32(msg, 14, static_cast<uint32_t>(mac >> 32));
    DataOfb(key, msg.data() + 14, msg.size() - 14, m.counter ^ a, a);
    return msg;
}

// Works on its own copy of the message, since decryption is in place, and writes the result only
// once the MAC matches. The counter and session identifier are handed back as received; nothing
// here compares them with earlier messages.
bool OpenData(const DataKeys& keys, Bytes msg, DataMessage* out) {
    if (msg.size() < 26 || (msg[4] & 0x0F) != 14) {
        return false;
    }
    const uint32_t counter = Le32(msg, 6);
    const Bytes key = PacketKey(keys.base_key, keys.data_key, KeyEpoch(counter));
    const uint32_t a = Le32(msg, 0);
    if (keys.mgm) {
        const uint32_t b = Le32(msg, 14);
        // The sender computed the tag with this field zero, so the received half is saved and
        // cleared first.
        PutLe32(msg, 14, 0);
        Bytes tag(8);
        // Opening uses the client's nonce and SealData the gateway's, so in this mode the two are
        // not inverses unless both nonces are equal.
        const Bytes nonce = DataNonce(counter, keys.client_nonce);
        magmamgm_aead(key.data(), msg.data() + 18, static_cast<uint32_t>(msg.size() - 18), nonce.data(),
                      msg.data() + 4, 14, tag.data(), 0);
        if (Le32(tag, 0) != a || Le32(tag, 4) != b) {
            return false;
        }
    } else {
        // Decryption has to come first here: the second MAC half lies inside the encrypted part,
        // and the MAC covers plaintext.
        DataOfb(key, msg.data() + 14, msg.size() - 14, counter ^ a, a);
        const uint32_t b = Le32(msg, 14);
        PutLe32(msg, 14, 0);
        uint8_t mac_bytes[8];
        const uint64_t mac =
            magma_cmac(key.data(), msg.data() + 4, static_cast<uint32_t>(msg.size() - 4), mac_bytes);
        if (static_cast<uint32_t>(mac) != a || static_cast<uint32_t>(mac >> 32) != b) {
            return false;
        }
    }
    out->generation = msg[5];
    out->counter = counter;
    out->session_id = Le32(msg, 10);
    out->peer.assign(msg.begin() + 18, msg.begin() + 22);
    out->id.assign(msg.begin() + 22, msg.begin() + 24);
    out->limit = msg[24];
    out->protocol = msg[25];
    out->payload.assign(msg.begin() + 26, msg.end());
    return true;
}

// Each object gets its own key pair and nonce, so a new handshake calls for a new Gateway. Setting
// the low bit of byte 0 keeps the private key from being zero, and the mask limits byte 31 to
// 0x3F.
Gateway::Gateway(Options options) : options_(std::move(options)) {
    private_ = RandomBytes(32);
    private_[31] &= 0x3F;
    private_[0] |= 1;
    public_.assign(64, 0);
    R3410_256_PubKey(Curve(), public_.data(), private_.data());
    gw_nonce_ = RandomBytes(16);
}

// Returns false so that a check can end with one return statement. A later success does not clear
// the text, so it means something only after a failure.
bool Gateway::Fail(const std::string& why) {
    error_ = why;
    return false;
}

// Expands the shared secret into 32 bytes per block, separated by label and seed. The secret comes
// from ReadSynRequest, which must have succeeded first. Label and seed lengths are passed as
// single bytes.
Bytes Gateway::Derive(const std::string& label, const Bytes& seed, size_t blocks) const {
    Bytes out(32 * blocks);
    KDF_TREE_GOSTR3411_2012_256(master_.data(), reinterpret_cast<const uint8_t*>(label.data()),
                                static_cast<uint8_t>(label.size()), seed.data(),
                                static_cast<uint8_t>(seed.size()), 1,
                                static_cast<uint8_t>(blocks), out.data());
    return out;
}

// Of the 64 derived bytes, the first four start the counter and the last 32 are the key. The
// element type is mixed in as well (0x1a becomes 0x001A0000), so elements of different types under
// one label do not share a starting value. Applying it twice restores the value.
void Gateway::Ctr(const std::string& label, uint8_t type, uint8_t* value, size_t len) const {
    const Bytes d = Derive(label, {}, 2);
    magma_ctr(Le32(d, 0), static_cast<uint32_t>(type) << 16, d.data() + 32, value,
              static_cast<int32_t>(len));
}

Bytes Gateway::client_session_key() const {
    return Derive("client seskey", {0x01}, 1);
}

// The label is key material exactly as spelled; changing a letter gives a different key.
Bytes Gateway::gateway_session_key() const {
    return Derive("qeta seskey", {0x01}, 1);
}

// Checks the frame, collects the elements and then agrees on the shared secret. Everything later
// in the handshake that derives a key depends on this having returned true.
bool Gateway::ReadSynRequest(const Bytes& msg) {
    if (msg.size() < 20 || Le32(msg, 0) != kMagic || (msg[4] & 0x0F) != 1) {
        return Fail("not a SYN request");
    }
    if (Crc32(msg.data(), msg.size() - 4) != Le32(msg, msg.size() - 4)) {
        return Fail("SYN request CRC");
    }
    request_mode_ = msg[5];
    // Mode 0x10 has a shorter head. In another mode, a request holding just the 64-byte public key
    // has 68 element bytes and is 32 + 68 + 4 = 104 bytes long.
    const size_t head = request_mode_ == 0x10 ? 16 : 32;
    const size_t tlv = Le16(msg, 6);
    if (msg.size() != tlv + head + 4) {
        return Fail("SYN request length");
    }
    counter_ = msg[8];
    client_nonce_.assign(msg.begin() + 12, msg.begin() + 28);
    if (request_mode_ == 0x10) {
        client_nonce_.clear();
    }
    client_public_.clear();
    auth_mode_ = 0;
    // Unknown types are skipped, and a repeated type replaces the earlier value. The overrun test
    // comes before the value is copied.
    for (size_t pos = head; pos + 4 <= head + tlv;) {
        const uint8_t type = msg[pos];
        const size_t len = Le16(msg, pos + 2);
        if (pos + 4 + len > head + tlv) {
            return Fail("SYN request element overruns");
        }
        const Bytes value(msg.begin() + pos + 4, msg.begin() + pos + 4 + len);
        if (type == 0x41) {
            client_public_ = value;
        } else if (type == 0x19 && len == 1) {
            auth_mode_ = value[0];
        }
        pos += 4 + len;
    }
    if (client_public_.size() != 64) {
        return Fail("no client public key");
    }
    master_.assign(32, 0);
    if (R3410_256_ECDHE(Curve(), master_.data(), private_.data(), client_public_.data()) != 0) {
        return Fail("client public key refused");
    }
    return true;
}

// Echoes the request's counter byte and answers its authentication mode, so it follows
// ReadSynRequest.
Bytes Gateway::SynReply() {
    Bytes m(kReplyHead, 0);
    PutLe32(m, 0, kMagic);
    m[4] = 2;
    m[5] = options_.mode;
    m[8] = counter_;
    m[9] = 0x5A;  // not interpreted
    std::copy(gw_nonce_.begin(), gw_nonce_.end(), m.begin() + 12);
    PutLe32(m, 28, options_.flags);
    if (options_.session_reason) {
        Bytes v(4);
        PutLe32(v, 0, *options_.session_reason);
        PutElement(m, 0x1c, 0, v);
    }
    PutElement(m, 0x42, 0, Bytes(64, 0x5C));  // a dummy signature
    PutElement(m, 0x41, 0, public_);
    if (auth_mode_ == 0x83) {
        // Encrypts copies, leaving the options in plaintext for another reply.
        Bytes a = options_.reply_a;
        Bytes b = options_.reply_b;
        Ctr("SynRRAddData", 0x1a, a.data(), a.size());
        Ctr("SynRRAddData", 0x1b, b.data(), b.size());
        PutElement(m, 0x1a, 0x02, a);
        PutElement(m, 0x1b, 0x02, b);
    }
    // The CRC covers the length field, so the length goes in after the last element and before the
    // trailer. With only the signature and the public key it is 68 + 68 = 136.
    PutLe16(m, 6, static_cast<uint16_t>(m.size() - kReplyHead));
    AppendCrc(m);
    return m;
}

// Every piece after the first repeats the 12 header bytes and stores at offset 10 where its data
// belongs, counted from the end of that header. A 172-byte message cut at 100 gives pieces of 100
// and 84 bytes, the second with offset 88. Cuts must ascend, lie within the message and be no
// lower than 12; with no cuts the message comes back whole.
std::vector<Bytes> Gateway::Fragments(const Bytes& msg, const std::vector<size_t>& cuts) {
    std::vector<Bytes> out;
    size_t from = 0;
    for (size_t i = 0; i <= cuts.size(); ++i) {
        const size_t to = i < cuts.size() ? cuts[i] : msg.size();
        Bytes f;
        if (from == 0) {
            f.assign(msg.begin(), msg.begin() + to);
        } else {
            f.assign(msg.begin(), msg.begin() + 12);
            PutLe16(f, 10, static_cast<uint16_t>(from - 12));
            f.insert(f.end(), msg.begin() + from, msg.begin() + to);
        }
        out.push_back(f);
        from = to;
    }
    return out;
}

// Uses only the options and its arguments, so it can be built at any stage of the handshake.
Bytes Gateway::Notice(uint32_t code, const std::vector<Element>& elements) const {
    Bytes m(kNoticeHead, 0);
    PutLe32(m, 0, kMagic);
    m[4] = 3;
    m[5] = options_.mode;
    PutLe32(m, 8, code);
    for (const Element& e : elements) {
        PutElement(m, e.type, e.flags, e.value);
    }
    PutLe16(m, 6, static_cast<uint16_t>(m.size() - kNoticeHead));
    AppendCrc(m);
    return m;
}

// Has no elements and no trailer. The nonce may take at most 20 bytes, the room left after offset
// 12.
Bytes Gateway::Probe(uint8_t kind, const Bytes& nonce) const {
    Bytes m(32, 0);
    PutLe32(m, 0, kMagic);
    m[4] = kind;
    m[5] = options_.mode;
    std::copy(nonce.begin(), nonce.end(), m.begin() + 12);
    return m;
}

// Needs the secret and request mode left by ReadSynRequest. The previous result is dropped first,
// but a failure part way leaves the fields read so far, so they count only when this returns true.
bool Gateway::ReadSynOk(const Bytes& msg) {
    ok_ = SynOk{};
    if (msg.size() < kOkHead + 4 || Le32(msg, 0) != kMagic || msg[4] != 4) {
        return Fail("not a SYN OK");
    }
    const size_t tlv = Le16(msg, 6);
    if (msg.size() != tlv + kOkHead + 4) {
        return Fail("SYN OK length");
    }
    const size_t body = msg.size() - 4;
    ok_.mode = msg[5];
    // Mode 0x10 carries a plain CRC. Other modes carry a MAC under a key from the shared secret,
    // which also shows that both sides derived the same one.
    if (ok_.mode == 0x10) {
        if (Crc32(msg.data(), body) != Le32(msg, body)) {
            return Fail("SYN OK CRC");
        }
    } else {
        const Bytes key = Derive("SynOKImit", {}, 1);
        if (CmacHigh(key.data(), msg.data(), body) != Le32(msg, body)) {
            return Fail("SYN OK MAC");
        }
    }
    ok_.byte8 = msg[8];
    ok_.client_nonce.assign(msg.begin() + 9, msg.begin() + 25);
    ok_.gw_nonce.assign(msg.begin() + 25, msg.begin() + 41);
    ok_.mgm = Le32(msg, 41);
    if (ok_.gw_nonce != gw_nonce_) {
        return Fail("SYN OK gateway nonce");
    }
    // A request in mode 0x10 brought no nonce to compare, so the one in this message is adopted
    // below.
    if (request_mode_ != 0x10 && ok_.client_nonce != client_nonce_) {
        return Fail("SYN OK client nonce differs from the request's");
    }
    client_nonce_ = ok_.client_nonce;
    for (size_t pos = kOkHead; pos + 4 <= body;) {
        const uint8_t type = msg[pos];
        const uint8_t flags = msg[pos + 1];
        const size_t len = Le16(msg, pos + 2);
        if (pos + 4 + len > body) {
            return Fail("SYN OK element overruns");
        }
        Bytes value(msg.begin() + pos + 4, msg.begin() + pos + 4 + len);
        // Flag 0x02 marks an encrypted value. It is decrypted before being stored, while the
        // stored flags stay as received.
        if (flags & 0x02) {
            Ctr("SynOKAddData", type, value.data(), value.size());
        }
        // The order list keeps repeats, whereas a repeated type overwrites its earlier value and
        // flags.
        ok_.order.push_back(type);
        ok_.values[type] = value;
        ok_.flags[type] = flags;
        pos += 4 + len;
    }
    // The proof is the first 16 bytes of an HMAC over the client's nonce followed by the
    // gateway's, keyed with the shared secret. A message without element 0x43 leaves an empty
    // value and fails the comparison.
    Bytes nonces = ok_.client_nonce;
    nonces.insert(nonces.end(), gw_nonce_.begin(), gw_nonce_.end());
    Bytes proof(32);
    HMAC_GOSTR3411_2012_256(master_.data(), nonces.data(), static_cast<uint32_t>(nonces.size()),
                            proof.data());
    proof.resize(16);
    if (ok_.values[0x43] != proof) {
        return Fail("SYN OK key proof");
    }
    return true;
}

Bytes Gateway::ConfigBlock() const {
    Bytes block(16, 0);
    PutLe16(block, 4, 0x0300);
    PutLe32(block, 8, options_.tunnel_address);
    block[13] = options_.filter_out;
    block[14] = options_.filter_in;
    block.insert(block.end(), options_.config_entries.begin(), options_.config_entries.end());
    // Unlike the message length fields, this one includes the 16-byte head: two 8-byte entries
    // give 32. It must be set before the MAC is taken.
    PutLe16(block, 6, static_cast<uint16_t>(block.size()));
    return MacConfigBlock(block);
}

// The MAC sits in the first four bytes and is computed with them zero, so an edited block can be
// passed through again. Its key is the same second half that Ctr uses for this label.
Bytes Gateway::MacConfigBlock(Bytes block) const {
    const Bytes d = Derive("SynOKFAddData", {}, 2);
    PutLe32(block, 0, 0);
    PutLe32(block, 0, CmacHigh(d.data() + 32, block.data(), block.size()));
    return block;
}

Bytes Gateway::EncryptConfirmValue(uint8_t type, Bytes value) const {
    Ctr("SynOKFAddData", type, value.data(), value.size());
    return value;
}

// Builds the last handshake message and settles the base key, so base_key() is to be read after
// this call. In the wrapped form each call draws a new key, and one read earlier no longer
// matches.
Bytes Gateway::SynConfirm() {
    const uint8_t mode = options_.confirm_mode.value_or(options_.mode);
    const bool wrapped = mode <= 0x10;
    const size_t head = wrapped ? 84 : 48;
    Bytes m(head, 0);
    PutLe32(m, 0, kMagic);
    m[4] = 5;
    m[5] = mode;
    if (wrapped) {
        // A fresh base key, wrapped under the client's control receive key.
        base_key_ = RandomBytes(32);
        const Bytes kek = gateway_session_key();
        // The check value covers the plain key, so it is taken before the copy is enciphered.
        const uint32_t check = CmacHigh(kek.data(), base_key_.data(), 32);
        Bytes wrapped_key = base_key_;
        EncipherKeyMAGMA64(kek.data(), wrapped_key.data());
        std::copy(wrapped_key.begin(), wrapped_key.end(), m.begin() + 40);
        PutLe32(m, 72, check);
        PutLe32(m, 76, options_.session_id);
    } else {
        base_key_.assign(kBaseKey, kBaseKey + 32);
        PutLe32(m, 40, options_.session_id);
    }
    PutElement(m, 0x14, 0x02, EncryptConfirmValue(0x14, ConfigBlock()));
    for (const Element& e : options_.confirm_extra) {
        // The flags decide here too: a value with 0x02 set is given in plaintext and encrypted
        // now, any other goes out as it is.
        PutElement(m, e.type, e.flags, e.flags & 0x02 ? EncryptConfirmValue(e.type, e.value) : e.value);
    }
    PutLe16(m, 6, static_cast<uint16_t>(m.size() - head));
    // Reseal overwrites the last four bytes rather than appending, so room is made for them first.
    m.resize(m.size() + 4);
    Reseal(m);
    return m;
}

// Recomputes the trailer in place, which also lets a caller alter a finished message and make it
// valid again. The message's own kind and mode bytes choose the form: a MAC for kind 5 above mode
// 0x10, otherwise a CRC. Messages under 8 bytes are left alone.
void Gateway::Reseal(Bytes& msg) const {
    if (msg.size() < 8) {
        return;
    }
    const size_t body = msg.size() - 4;
    if ((msg[4] & 0x0F) == 5 && msg[5] > 0x10) {
        const Bytes key = Derive("SynOKFImit", {}, 1);
        PutLe32(msg, body, CmacHigh(key.data(), msg.data(), body));
    } else {
        PutLe32(msg, body, Crc32(msg.data(), body));
    }
}

}  // namespace gwsim
