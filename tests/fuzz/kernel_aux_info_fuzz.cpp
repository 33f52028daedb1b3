// The auxiliary information of control code 25 (any request length), then a
// certificate-less SYN request and a SYN OK that read it.
//
// Input: the request data.
#include "kernel_handshake_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return hsfuzz::Start(CLIENT_STATE_CONFIGURED) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    int32_t ret = 0;
    hsfuzz::Request(25, hsfuzz::Bytes(data, data + size), static_cast<uint32_t>(size), &ret);
    FUZZ_CHECK(ret == 24 || ret == -2);
    FUZZ_CHECK(client.identity_len <= sizeof(client.identity));
    hsfuzz::Bytes material(28, 0);
    material[4] = 64;
    material[12] = 32;
    material.resize(28 + 96, 0x42);
    hsfuzz::Request(6, material, 4096);
    hsfuzz::Request(9, {}, 4096);
    hsfuzz::CheckClean();
    hsfuzz::Restore();
    return 0;
}
