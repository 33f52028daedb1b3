// The glue interface compiles as C, with an 8-byte lock slot.
#include <gtest/gtest.h>

#include "kern_glue.h"

extern "C" size_t zorv_glue_lock_slot_size(void);
using HookEntry = int32_t (*)(int32_t, KernNetBuf*, KernNetDev*);
extern "C" HookEntry zorv_glue_hook_entry(void);

namespace {

TEST(GlueHeaderTest, PlainCWithAnEightByteLockSlot) {
    EXPECT_EQ(zorv_glue_lock_slot_size(), 8u);
    EXPECT_EQ(sizeof(KernLockSlot), 8u);
    // C and C++ name the same function: the header gives it C linkage.
    EXPECT_EQ(zorv_glue_hook_entry(), &Zorv_net_inputoutput);
}

}  // namespace
