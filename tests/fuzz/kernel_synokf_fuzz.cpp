// The SYN OKF in state 5 (the handshake brought there first), handed in by
// control code 5: the gateway's real confirmation changed by the input, or
// any bytes. Its trailer can be repaired so the checks behind it run.
//
// Input: flags (bit 0: any bytes instead of the real confirmation, bit 1:
// repair the trailer), then the bytes (XORed into the real one).
#include "kernel_handshake_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return hsfuzz::Start(CLIENT_STATE_SYNOK_BUILT) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    const std::string_view x = in.rest();
    hsfuzz::Bytes msg;
    if (flags & 1) {
        msg.assign(x.begin(), x.end());
    } else {
        msg = hsfuzz::session->gw.SynConfirm();
        msg.resize(std::max(msg.size(), x.size()));
        for (size_t i = 0; i < x.size(); ++i) {
            msg[i] ^= static_cast<uint8_t>(x[i]);
        }
    }
    hsfuzz::Reseal(msg, flags & 2);
    int32_t ret = 0;
    hsfuzz::Request(5, msg, 4096, &ret);
    FUZZ_CHECK(ret >= 24);
    if (client.state == CLIENT_STATE_SYNOKF_OK) {
        FUZZ_CHECK(client.dyncfg_len <= sizeof(client.dyncfg));
        FUZZ_CHECK(client.synokf_len <= sizeof(client.synokf_buf));
    }
    hsfuzz::CheckClean();
    hsfuzz::Restore();
    return 0;
}
