// SYN RR fragment sequences in state 3: any datagrams, or the gateway's real
// reply changed and cut where the input says, each handed in by control
// code 5. The reassembly stays inside its buffers and nothing is left held.
//
// Input: flags (bit 0: start from the real reply, bit 1: repair its CRC),
// then either u16-prefixed datagrams or, with bit 0, u16 cut points (0 ends
// them) followed by bytes XORed into the reply.
#include "kernel_handshake_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return hsfuzz::Start(CLIENT_STATE_WAIT_SYNRR) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    std::vector<hsfuzz::Bytes> datagrams;
    if (flags & 1) {
        hsfuzz::Bytes reply = hsfuzz::session->gw.SynReply();
        std::vector<size_t> cuts;
        for (size_t last = 12; cuts.size() < 16;) {
            const size_t cut = in.u16();
            if (cut == 0 || cut <= last || cut >= reply.size()) {
                break;
            }
            cuts.push_back(cut);
            last = cut;
        }
        const std::string_view x = in.rest();
        for (size_t i = 0; i < x.size() && i < reply.size(); ++i) {
            reply[i] ^= static_cast<uint8_t>(x[i]);
        }
        hsfuzz::Reseal(reply, flags & 2);
        datagrams = gwsim::Gateway::Fragments(reply, cuts);
    } else {
        while (!in.empty()) {
            const std::string_view d = in.bytes(in.u16() % 2048);
            datagrams.emplace_back(d.begin(), d.end());
        }
    }
    for (const hsfuzz::Bytes& d : datagrams) {
        hsfuzz::Request(5, d, 4096);
    }
    hsfuzz::CheckClean();
    hsfuzz::Restore();
    return 0;
}
