// Uploads of the local filter configuration through control code 17, with
// reads through code 16 between them: any sequence of chunks ends in a
// status of the write answer, never beyond the buffers, and afterwards the
// configuration reads back as a whole of the size it reports.
//
// Input: a sequence of requests, each: kind (1 byte: bit 0 read instead of
// write), total (2 bytes, scaled up to cover blobs of 3112 bytes and more),
// offset (2 bytes), chunk length (2 bytes), then that many chunk bytes.
#include <cstdint>
#include <cstdio>
#include <cstring>
#include <vector>

#include "fuzz_support.h"
#include "kernel_glue.h"

namespace {

size_t netbufs = 0;

int32_t Request(uint32_t code, std::vector<uint8_t>& data, uint32_t datalen) {
    std::vector<uint8_t> buf(4 + 24 + data.size(), 0);
    const uint32_t size = static_cast<uint32_t>(buf.size());
    std::memcpy(buf.data(), &size, 4);
    buf[4] = 0x09;
    buf[5] = 0x02;
    std::memcpy(buf.data() + 24, &datalen, 4);
    std::memcpy(buf.data() + 28, data.data(), data.size());
    uint32_t length = size;
    FUZZ_CHECK(Zorv_Filter_DRV_IoControl_Function(code, buf.data(), &length) == 0);
    std::memcpy(data.data(), buf.data() + 28, data.size());
    int32_t ret = 0;
    std::memcpy(&ret, buf.data(), 4);
    return ret;
}

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kglue::Reset();
    if (Zorv_init_module() != 0) {
        fprintf(stderr, "kernel_lcfg_upload_fuzz: the module does not load\n");
        return 1;
    }
    netbufs = kglue::LiveNetBufs();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    while (!in.empty()) {
        const uint8_t kind = in.byte();
        const uint32_t total = in.u16() * 2u;
        const uint32_t offset = in.u16() * 2u;
        const std::string_view chunk = in.bytes(in.u16() % 4096u);
        if (kind & 1) {
            std::vector<uint8_t> read(16 + (kind >> 1) * 64u, 0);
            std::memcpy(read.data(), &offset, 4);
            const int32_t ret = Request(16, read, 4);
            FUZZ_CHECK(ret == -3 || (ret >= 40 && static_cast<size_t>(ret) <= 24 + read.size()));
            continue;
        }
        std::vector<uint8_t> write(8 + chunk.size());
        std::memcpy(write.data(), &total, 4);
        std::memcpy(write.data() + 4, &offset, 4);
        std::memcpy(write.data() + 8, chunk.data(), chunk.size());
        const int32_t ret = Request(17, write, static_cast<uint32_t>(write.size()));
        int32_t status = 0;
        std::memcpy(&status, write.data() + 4, 4);
        FUZZ_CHECK(ret == -3 || (ret == 32 && status <= 0 && status >= -7));
    }
    // The configuration in force reads back as a whole.
    std::vector<uint8_t> head(16, 0);
    FUZZ_CHECK(Request(16, head, 4) == 40);
    uint32_t whole = 0;
    std::memcpy(&whole, head.data() + 8, 4);
    FUZZ_CHECK(whole >= 3112 && whole <= 3112 + 65536);

    FUZZ_CHECK(kglue::Violations().empty());
    FUZZ_CHECK(kglue::LocksHeldByThisThread() == 0);
    FUZZ_CHECK(kglue::LiveNetBufs() == netbufs);
    return 0;
}
