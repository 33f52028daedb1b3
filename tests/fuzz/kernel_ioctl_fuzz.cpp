// The kernel core's control entry through the user-space glue, with the
// module loaded and two adapters bound: any code, any buffer length and any
// bytes are answered within the buffer, and afterwards no lock is held, no
// packet buffer is left over and the glue saw no misuse.
//
// Input: code (1 byte), flags (1 byte: bit 0 writes the record magic, bit 1
// sets word0 to the buffer length), buffer length (2 bytes), then the buffer
// bytes (zero-padded to the length).
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <memory>

#include "fuzz_support.h"
#include "kernel_glue.h"

namespace {

size_t netbufs = 0;

// Frame codes 0x31 to 0x3E and filter codes 0x00 to 0x2F, with a few codes
// outside both.
uint32_t CodeOf(uint8_t b) {
    if (b < 0xF0) {
        return b % 0x40;
    }
    return 0x40u + (b & 0x0Fu) * 0x1111u;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kglue::Reset();
    if (Zorv_init_module() != 0) {
        fprintf(stderr, "kernel_ioctl_fuzz: the module does not load\n");
        return 1;
    }
    const uint8_t mac[6] = {0x02, 0, 0, 0, 0, 1};
    FUZZ_CHECK(Zorv_DEVN_BindAdapter(kglue::MakeDevice("eth0"), "eth0", 0, 6, mac, 1500));
    FUZZ_CHECK(Zorv_DEVN_BindAdapter(kglue::MakeDevice("tun0"), "tun0", 2, 0, nullptr, 1400));
    netbufs = kglue::LiveNetBufs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    const uint32_t code = CodeOf(in.byte());
    const uint8_t flags = in.byte();
    const uint32_t buflen = in.u16() % 4200u;
    const std::string_view bytes = in.rest();

    // Exactly buflen bytes, so that the sanitizer sees any access beyond.
    std::unique_ptr<uint8_t[]> buf(new uint8_t[buflen ? buflen : 1]);
    std::memset(buf.get(), 0, buflen);
    std::memcpy(buf.get(), bytes.data(), bytes.size() < buflen ? bytes.size() : buflen);
    if ((flags & 1) && buflen >= 6) {
        buf[4] = 0x09;
        buf[5] = 0x02;
    }
    if ((flags & 2) && buflen >= 4) {
        buf[0] = static_cast<uint8_t>(buflen);
        buf[1] = static_cast<uint8_t>(buflen >> 8);
        buf[2] = buf[3] = 0;
    }

    uint32_t length = buflen;
    const int32_t result = Zorv_Filter_DRV_IoControl_Function(code, buf.get(), &length);
    FUZZ_CHECK(result == 0 || result == 1);
    FUZZ_CHECK(length == buflen);
    Zorv_DEV_NetTimerCallback();
    kglue::CompleteAll();
    kglue::ClearCaptured();

    FUZZ_CHECK(kglue::Violations().empty());
    FUZZ_CHECK(kglue::LocksHeldByThisThread() == 0);
    FUZZ_CHECK(kglue::LiveNetBufs() == netbufs);
    return 0;
}
