// Gateway notices in states 3 and 5, handed in by control code 5: the
// answer texts stay inside the message.
//
// Input: flags (bit 0: state 5, bit 1: repair the CRC), then the message.
#include "kernel_handshake_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return hsfuzz::Start(CLIENT_STATE_WAIT_SYNRR) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    const std::string_view m = in.rest();
    hsfuzz::Bytes msg(m.begin(), m.end());
    if (msg.size() >= 5) {
        msg[4] = static_cast<uint8_t>((msg[4] & 0xF0) | 3);
    }
    hsfuzz::Reseal(msg, flags & 2);
    if (flags & 1) {
        client.state = CLIENT_STATE_SYNOK_BUILT;
    }
    int32_t ret = 0;
    const hsfuzz::Bytes record = hsfuzz::Request(5, msg, static_cast<uint32_t>(msg.size()), &ret);
    FUZZ_CHECK(ret >= 24 && static_cast<size_t>(ret) <= 24 + msg.size());
    hsfuzz::CheckClean();
    hsfuzz::Restore();
    return 0;
}
