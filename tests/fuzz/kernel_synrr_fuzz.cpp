// SYN RR fragment sequences in state 3, each datagram handed in by control
// code 5: pieces of the gateway's real reply and forged fragments with any
// offset, announced TLV length, exchange counter and length (up to past the
// 16384-byte message), in any order and repeated. After every step the
// reassembly's invariants must hold (each buffer's received count and
// offsets within the message, at most 16 offsets, one exchange counter, the
// assembled length within its buffer, no list once the reply is taken), and
// a fragment the header checks refuse must change nothing. A datagram the
// client does not accept as its reply (refused, or a fragment that leaves it
// waiting) leaves the client record as it was, byte for byte, but for the
// reassembly's assembled message and its length. Pieces also
// arrive through the frame entry, as the gateway's datagrams on an adapter
// of any link type. Nothing may be left held after the input.
//
// Input: steps, each led by a byte whose low two bits pick
//   0  a piece of the real reply: from (u16), length (u16); bit 6: the
//      reply patched first (a count byte, up to 4 patches of a position
//      (u16) and a byte each) and resealed whole, so its flags and elements
//      reach the checks behind the CRC; bit 2: another announced TLV length
//      (u16), bit 3: another counter (byte), bit 4: another offset (u16),
//      bit 5: the piece's CRC resealed;
//   1  a forged fragment: its first 12 bytes with the magic and kind 2
//      (unless bit 2), the TLV length and offset (u16 each), the length
//      (u16, up to 17000), its bytes repeated from the input (byte count
//      then bytes);
//   2  a piece of the real reply (from, length: u16 each) through the frame
//      entry, link type from bits 2-4, from either side (bit 5);
//   3  another exchange: the counter of what follows (byte); with bit 2 the
//      rest of the input runs in authentication mode 0x83 (the reply then
//      opens its values with a key agreement, which is slow), else with
//      credentials.
#include <algorithm>
#include <cstring>

#include "cli_client.h"
#include "cli_syn.h"
#include "kernel_frame_entry.h"
#include "kernel_handshake_fuzz.h"
#include "record_image.h"

namespace {

using hsfuzz::Bytes;

constexpr uint32_t kMessage = CLIENT_MSG_BUF_SIZE;
constexpr uint32_t kOffsets = SYN_MAX_FRAGMENT_OFFSETS;

// A reassembly buffer as the core lays it out: the exchange counter, the
// message bytes, the received count, the offsets seen and their count, the
// next buffer.
struct Buffer {
    int32_t counter;
    uint8_t message[kMessage];
    int32_t received;
    int32_t offsets[kOffsets];
    int32_t noffsets;
    Buffer* next;
};

struct Holder {
    Buffer* head;
};

// What a refused fragment must leave as it was.
struct Snapshot {
    uint8_t state = 0;
    bool holder = false;
    std::vector<std::vector<int32_t>> buffers;  // counter, received, offsets...
    std::vector<uint32_t> sums;                 // message bytes, summed
    bool operator==(const Snapshot&) const = default;
};

Snapshot Take() {
    Snapshot s;
    s.state = client.state;
    const auto* holder = static_cast<const Holder*>(SYNRR_PACK_BUNDLE);
    s.holder = holder != nullptr;
    for (const Buffer* b = holder ? holder->head : nullptr; b; b = b->next) {
        std::vector<int32_t> v = {b->counter, b->received, b->noffsets};
        v.insert(v.end(), b->offsets, b->offsets + kOffsets);
        s.buffers.push_back(v);
        uint32_t sum = 0;
        for (uint32_t i = 0; i < kMessage; ++i) {
            sum = sum * 31 + b->message[i];
        }
        s.sums.push_back(sum);
    }
    return s;
}

void CheckInvariants() {
    FUZZ_CHECK(client.state == CLIENT_STATE_WAIT_SYNRR || client.state == CLIENT_STATE_SYNRR_OK);
    FUZZ_CHECK(client.synrr_len <= kMessage);
    const auto* holder = static_cast<const Holder*>(SYNRR_PACK_BUNDLE);
    if (client.state == CLIENT_STATE_SYNRR_OK) {
        FUZZ_CHECK(holder == nullptr);
    }
    if (!holder) {
        return;
    }
    size_t n = 0;
    for (const Buffer* b = holder->head; b; b = b->next, ++n) {
        FUZZ_CHECK(b->counter == holder->head->counter);
        FUZZ_CHECK(b->received >= 0 && static_cast<uint32_t>(b->received) < kMessage);
        FUZZ_CHECK(b->noffsets >= 1 && b->noffsets <= static_cast<int32_t>(kOffsets));
        for (int32_t i = 0; i < b->noffsets; ++i) {
            FUZZ_CHECK(b->offsets[i] >= 0 && static_cast<uint32_t>(b->offsets[i]) < kMessage);
        }
    }
    FUZZ_CHECK(n <= 1);
}

// The header checks of a kind-2 datagram with the magic in state 3.
bool RefusedByItsHeader(const Bytes& d) {
    if (d.size() < 12) {
        return true;
    }
    const uint32_t offset = d[10] | d[11] << 8;
    const uint32_t total = (d[6] | d[7] << 8) + 36u;
    return total > kMessage || d.size() + offset > kMessage || d.size() + offset > total;
}

bool OfKind(const Bytes& d, uint8_t kind) {
    return d.size() >= 5 && d[0] == 0x10 && d[1] == 0x00 && d[2] == 0xCA && d[3] == 0xB0 &&
           (d[4] & 0x0F) == kind;
}

// The client record around one datagram (storage kept from input to input).
Bytes g_image_before, g_image_after;

int32_t Hand(const Bytes& d) {
    const uint8_t state = client.state;
    const bool waiting = state == CLIENT_STATE_WAIT_SYNRR;
    const bool refused = waiting && OfKind(d, SYN_KIND_REPLY) && RefusedByItsHeader(d);
    const Snapshot before = Take();
    ktest::RecordOutsideReassembly(&g_image_before);
    const Bytes record = hsfuzz::Request(5, d, 4096);
    int32_t result = 0;
    std::memcpy(&result, record.data() + 12, 4);
    if (refused) {
        FUZZ_CHECK(result == SYN_BAD_FRAGMENT);
        FUZZ_CHECK(Take() == before);
        FUZZ_CHECK(client.synrr_len == 0);
    }
    // Not taken as the reply: nothing but the reassembly changed. (A notice
    // is the gateway's word on the attempt and acts by design.)
    if (client.state == state && !OfKind(d, SYN_KIND_NOTICE)) {
        ktest::RecordOutsideReassembly(&g_image_after);
        FUZZ_CHECK(g_image_after == g_image_before);
    }
    CheckInvariants();
    return result;
}

Bytes g_reply;
kframe::Entry* g_entry = nullptr;

// Bytes [from, from + length) of a reply as the fragment carrying them
// (the first fragment holds at least the 12 header bytes).
Bytes Piece(const Bytes& reply, uint32_t from, uint32_t length) {
    from %= reply.size();
    length = std::min<uint32_t>(length, static_cast<uint32_t>(reply.size()) - from);
    if (from <= 12) {
        const uint32_t end = std::max<uint32_t>(from + length, 12);
        return Bytes(reply.begin(), reply.begin() + end);
    }
    Bytes f(reply.begin(), reply.begin() + 12);
    f[10] = static_cast<uint8_t>(from - 12);
    f[11] = static_cast<uint8_t>((from - 12) >> 8);
    f.insert(f.end(), reply.begin() + from, reply.begin() + from + length);
    return f;
}

Bytes Piece(uint32_t from, uint32_t length) {
    return Piece(g_reply, from, length);
}

// The real reply with up to 4 bytes changed, its CRC recomputed.
Bytes Patched(zorv_fuzz::Input& in) {
    Bytes reply = g_reply;
    const uint32_t n = in.byte() % 5u;
    for (uint32_t i = 0; i < n; ++i) {
        const uint16_t at = in.u16();
        reply[at % (reply.size() - 4)] = in.byte();
    }
    hsfuzz::Reseal(reply, true);
    return reply;
}

void Put16(Bytes& b, size_t at, uint16_t v) {
    b[at] = static_cast<uint8_t>(v);
    b[at + 1] = static_cast<uint8_t>(v >> 8);
}

// The gateway's datagram carrying the fragment, as an IPv4 packet.
Bytes Datagram(const Bytes& fragment, bool from_host) {
    const uint32_t gateway = ClientGateway(), me = 0x0A000005;
    return from_host ? ktest::Ipv4Udp(me, gateway, client.local_port, 87, fragment)
                     : ktest::Ipv4Udp(gateway, me, 87, client.local_port, fragment);
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    if (!hsfuzz::Start(CLIENT_STATE_WAIT_SYNRR)) {
        return 1;
    }
    g_reply = hsfuzz::session->gw.SynReply();
    // Credentials instead of the certificate's key agreement, unless an
    // input asks for it: the agreement would take most of the time.
    client.auth_mode = 0x01;
    std::memcpy(client.config + CFG_LOGIN, "user", 5);
    std::memcpy(client.config + CFG_SECRET, "secret", 7);
    std::memcpy(hsfuzz::session->saved, &client, sizeof(client));
    g_entry = new kframe::Entry;
    kframe::Bind(g_entry, ktest::BindTestAdapter(kglue::MakeDevice("fe-eth"), "fe-eth",
                                                 AD_TYPE_ETHERNET));
    kframe::Baseline(g_entry);
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    uint8_t counter = g_reply[8];
    for (int steps = 0; !in.empty() && steps < 48; ++steps) {
        const uint8_t op = in.byte();
        switch (op & 3) {
            case 0: {
                const uint16_t from = in.u16(), length = in.u16();
                Bytes f = op & 64 ? Piece(Patched(in), from, length) : Piece(from, length);
                if (op & 4) {
                    Put16(f, 6, in.u16());
                }
                f[8] = op & 8 ? in.byte() : counter;
                if (op & 16) {
                    Put16(f, 10, in.u16());
                }
                if (op & 32) {
                    hsfuzz::Reseal(f, true);
                }
                Hand(f);
                break;
            }
            case 1: {
                const std::string_view head = in.bytes(12);
                Bytes f(head.begin(), head.end());
                f.resize(12, 0);
                if (!(op & 4)) {
                    std::copy(g_reply.begin(), g_reply.begin() + 5, f.begin());
                    f[8] = counter;
                }
                Put16(f, 6, in.u16());
                Put16(f, 10, in.u16());
                const uint32_t length = in.u16() % 17001u;
                const std::string_view fill = in.bytes(in.byte());
                f.resize(length);
                for (size_t i = 12; i < f.size() && !fill.empty(); ++i) {
                    f[i] = static_cast<uint8_t>(fill[(i - 12) % fill.size()]);
                }
                Hand(f);
                break;
            }
            case 2: {
                const uint16_t from = in.u16(), length = in.u16();
                const Bytes ip = Datagram(Piece(from, length), (op & 32) != 0);
                kframe::Inject(g_entry, static_cast<uint8_t>(op >> 2), (op >> 5) & 1,
                               std::string_view(reinterpret_cast<const char*>(ip.data()), ip.size()));
                kframe::Settle();
                CheckInvariants();
                break;
            }
            default:
                counter = in.byte();
                if (op & 4) {
                    client.auth_mode = SYN_AUTH_CERTIFICATE;
                }
                break;
        }
    }
    hsfuzz::CheckClean();
    hsfuzz::Restore();
    kframe::Settle();
    kframe::CheckReturned(g_entry);
    return 0;
}
