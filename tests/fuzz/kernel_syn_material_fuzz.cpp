// The SYN request material of control codes 6 and 7 in state 2: any lengths
// and bytes, any capacity. The message is built only from material inside
// the request and written only inside the record.
//
// Input: flags (bit 0: code 7, bit 1: certificate-less, bit 2: crypto mode
// 0x11), the capacity (u16), then the data.
#include "kernel_handshake_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return hsfuzz::Start(CLIENT_STATE_CONFIGURED) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    const uint32_t capacity = in.u16();
    const std::string_view d = in.rest();
    client.aux_info[4] = (flags & 2) ? 0x10 : 0;
    client.crypto_mode = (flags & 4) ? 0x11 : 0x10;
    int32_t ret = 0;
    const hsfuzz::Bytes record =
        hsfuzz::Request((flags & 1) ? 7 : 6, hsfuzz::Bytes(d.begin(), d.end()), capacity, &ret);
    if (ret > 0) {
        const hsfuzz::Bytes msg = hsfuzz::DataOf(record);
        FUZZ_CHECK(msg.size() + 24 <= record.size());
        FUZZ_CHECK(msg.size() == client.syn_len);
    }
    hsfuzz::CheckClean();
    hsfuzz::Restore();
    return 0;
}
