// The gateway-supplied bytes the tunnel client walks: the dynamic
// configuration block through FindClient (both list versions, networks and
// ranges) and control code 14, and a TLV area through TLVGetField. Every
// walk stays inside the block and each element's own length.
//
// Input: an address (4 bytes), flags (1 byte: bit 0 open mode, bit 1 mode 1,
// bit 2 create), a TLV type (1 byte), a block length (2 bytes), the block
// (at most 1040 bytes), then the TLV area.
#include <cstdint>
#include <cstring>
#include <memory>

#include "cli_client.h"
#include "fuzz_support.h"
#include "kernel_glue.h"

namespace {

uint8_t key[36] = {1, 2, 3, 4, 5, 6, 7, 8, 9, 10, 11, 12, 13, 14, 15, 16, 17, 18,
                   19, 20, 21, 22, 23, 24, 25, 26, 27, 28, 29, 30, 31, 32, 33, 34, 35, 36};

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kglue::Reset();
    if (Zorv_init_module() != 0) {
        return 1;
    }
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    uint32_t address = in.u16();
    address |= static_cast<uint32_t>(in.u16()) << 16;
    const uint8_t flags = in.byte();
    const uint8_t type = in.byte();
    const uint32_t held = in.u16() % (CLIENT_DYNCFG_SIZE + 1);
    const std::string_view block = in.bytes(held);
    const std::string_view tlv = in.rest();

    DrvFilterLock(FILTER_LOCK_PACKET);
    client.state = CLIENT_STATE_CONNECTED;
    std::memset(client.dyncfg, 0, sizeof(client.dyncfg));
    std::memcpy(client.dyncfg, block.data(), block.size());
    client.dyncfg_len = static_cast<uint32_t>(block.size());
    if (block.size() > 12) {
        client.dyncfg[12] = static_cast<uint8_t>((client.dyncfg[12] & ~1u) | (flags & 1u));
    }
    const int32_t index = FindClient(address, (flags >> 1) & 1, (flags >> 2) & 1);
    FUZZ_CHECK(index >= -1 && index < static_cast<int32_t>(ADDR_TABLE_ENTRIES));
    if (index >= 0) {
        FUZZ_CHECK(client.stats[index].address == address);
    }
    DrvFilterUnLock(FILTER_LOCK_PACKET);

    // Code 14 walks the same block.
    std::unique_ptr<uint8_t[]> req(new uint8_t[4 + 24 + 1536]());
    const uint32_t whole = 4 + 24 + 1536;
    std::memcpy(req.get(), &whole, 4);
    req[4] = 0x09;
    req[5] = 0x02;
    uint32_t length = whole;
    FUZZ_CHECK(Zorv_Filter_DRV_IoControl_Function(14, req.get(), &length) == 0);

    // The TLV area, exactly as long as given.
    std::unique_ptr<uint8_t[]> area(new uint8_t[tlv.size() + 1]);
    std::memcpy(area.get(), tlv.data(), tlv.size());
    const uint32_t len = static_cast<uint32_t>(tlv.size());
    const uint8_t* e = TLVGetField(type, area.get(), len, (flags & 8) ? key : nullptr, flags & 16);
    if (e) {
        FUZZ_CHECK(e >= area.get() && e + 4 <= area.get() + len);
        FUZZ_CHECK(e + 4 + (e[2] | e[3] << 8) <= area.get() + len);
    }

    // A full table makes the next rounds reuse entries, as the packet path would.
    DrvFilterLock(FILTER_LOCK_PACKET);
    if (client.stats[ADDR_TABLE_ENTRIES - 1].address != 0) {
        std::memset(client.stats + 1, 0, sizeof(client.stats) - sizeof(client.stats[0]));
    }
    DrvFilterUnLock(FILTER_LOCK_PACKET);
    FUZZ_CHECK(kglue::Violations().empty());
    FUZZ_CHECK(kglue::LocksHeldByThisThread() == 0);
    return 0;
}
