// The kernel core's frame entry (the packet hook) through the user-space glue:
// any frame from either side of an adapter of each link type is handed to
// its handler or passed, and afterwards every pool byte, packet buffer and
// lock is back and the glue saw no misuse.
//
// Input: adapter and direction (1 byte), then the frame.
#include <cstdint>
#include <cstdio>
#include <vector>

#include "Drv_Stub.h"
#include "cli_vmem.h"
#include "fuzz_support.h"
#include "kernel_glue.h"
#include "kernel_support.h"

namespace {

struct Harness {
    AdapterListEntry* adapters[4] = {};
    size_t netbufs = 0;
    size_t locks = 0;
};

Harness* harness = nullptr;

}  // namespace

extern "C" int LLVMFuzzerInitialize(int*, char***) {
    kglue::Reset();
    if (!ktest::StartFramePath()) {
        fprintf(stderr, "kernel_frame_fuzz: no memory for the frame path\n");
        return 1;
    }
    harness = new Harness;
    const uint8_t types[4] = {AD_TYPE_ETHERNET, AD_TYPE_ETHERTYPE, AD_TYPE_RAWIP, AD_TYPE_PPP};
    const char* names[4] = {"eth0", "et0", "raw0", "ppp0"};
    for (int i = 0; i < 4; ++i) {
        // The last adapter has no handler: its frames are not handled.
        harness->adapters[i] =
            ktest::BindTestAdapter(kglue::MakeDevice(names[i]), names[i], types[i], i < 3 ? ktest::ReflectHandler : nullptr);
        FUZZ_CHECK(harness->adapters[i] != nullptr);
    }
    harness->netbufs = kglue::LiveNetBufs();
    harness->locks = kglue::LiveLocks();
    return 0;
}

extern "C" int LLVMFuzzerTestOneInput(const uint8_t* data, size_t size) {
    zorv_fuzz::Input in(data, size);
    const uint8_t how = in.byte();
    const std::string_view frame = in.rest();
    AdapterListEntry* entry = harness->adapters[how & 3];
    const int32_t dir = (how >> 2) & 1;
    const bool send_pass = (how & 8) == 0;

    const int32_t verdict = kglue::Inject(entry->netdev, dir,
                                          std::vector<uint8_t>(frame.begin(), frame.end()),
                                          send_pass);
    FUZZ_CHECK(verdict == RECV_PASS || verdict == RECV_TAKEN || verdict == RECV_NOT_HANDLED);
    Zorv_net_inputoutput_CheckQueue();
    kglue::CompleteAll();
    kglue::ClearCaptured();

    FUZZ_CHECK(kglue::Violations().empty());
    FUZZ_CHECK(kglue::LocksHeldByThisThread() == 0);
    FUZZ_CHECK(kglue::LiveLocks() == harness->locks);
    FUZZ_CHECK(kglue::LiveNetBufs() == harness->netbufs);
    FUZZ_CHECK(ktest::PoolFree() == VMEM_POOL_BYTES);
    return 0;
}
