// Session probes (kinds 7 and 8) and datagrams of any other kind in state 4,
// handed in by control codes 5 and 8.
//
// Input: the datagram.
#include "kernel_handshake_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return hsfuzz::Start(CLIENT_STATE_SYNRR_OK) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    const hsfuzz::Bytes msg(data, data + size);
    int32_t ret = 0;
    hsfuzz::Request(8, msg, static_cast<uint32_t>(msg.size()), &ret);
    FUZZ_CHECK(ret == 24);
    hsfuzz::Request(5, msg, static_cast<uint32_t>(msg.size()), &ret);
    hsfuzz::CheckClean();
    hsfuzz::Restore();
    return 0;
}
