// The connection-key step (control code 10) in state 6 over a stored SYN
// OKF whose option area the input replaces, with the request's data from the
// input too.
//
// Input: flags (bit 0: encrypt nothing, the area as given; otherwise each
// element flagged encrypted is encrypted as the gateway would), the request
// length (1 byte, + 64), the request data (that many bytes), then the option
// area.
#include "kernel_handshake_fuzz.h"

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    return hsfuzz::Start(CLIENT_STATE_SYNOKF_OK) ? 0 : 1;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    const uint8_t flags = in.byte();
    const size_t request_len = 64 + in.byte();
    const std::string_view request = in.bytes(request_len);
    const std::string_view area = in.rest();

    // The stored SYN OKF keeps its head (mode 0x10: options from byte 84).
    hsfuzz::Bytes okf(client.synokf_buf, client.synokf_buf + 84);
    okf.insert(okf.end(), area.begin(), area.end());
    if (okf.size() + 4 > sizeof(client.synokf_buf)) {
        okf.resize(sizeof(client.synokf_buf) - 4);
    }
    gwsim::PutLe16(okf, 6, static_cast<uint16_t>(okf.size() - 84));
    if (!(flags & 1)) {
        for (size_t pos = 84; pos + 4 <= okf.size();) {
            const size_t len = gwsim::Le16(okf, pos + 2);
            if (pos + 4 + len > okf.size()) {
                break;
            }
            if (okf[pos + 1] & 2) {
                const hsfuzz::Bytes v = hsfuzz::session->gw.EncryptConfirmValue(
                    okf[pos], hsfuzz::Bytes(okf.begin() + static_cast<long>(pos) + 4,
                                            okf.begin() + static_cast<long>(pos + 4 + len)));
                std::copy(v.begin(), v.end(), okf.begin() + static_cast<long>(pos) + 4);
            }
            pos += 4 + len;
        }
    }
    okf.resize(okf.size() + 4);
    hsfuzz::session->gw.Reseal(okf);
    DrvFilterLock(FILTER_LOCK_PACKET);
    std::memset(client.synokf_buf, 0, sizeof(client.synokf_buf));
    std::memcpy(client.synokf_buf, okf.data(), okf.size());
    client.synokf_len = static_cast<uint32_t>(okf.size());
    DrvFilterUnLock(FILTER_LOCK_PACKET);

    hsfuzz::Bytes d(request.begin(), request.end());
    int32_t ret = 0;
    hsfuzz::Request(10, d, static_cast<uint32_t>(d.size()), &ret);
    FUZZ_CHECK(ret == 26 || ret < 0);
    hsfuzz::CheckClean();
    hsfuzz::Restore();
    return 0;
}
