// The glue interface compiles as C, with an 8-byte lock slot.
#include <gtest/gtest.h>

#include "kern_glue.h"

extern "C" size_t zorv_glue_lock_slot_size(void);
extern "C" int zorv_glue_hook_entry_is_c(void);

namespace {

TEST(GlueHeaderTest, PlainCWithAnEightByteLockSlot) {
    EXPECT_EQ(zorv_glue_lock_slot_size(), 8u);
    EXPECT_EQ(sizeof(KernLockSlot), 8u);
    EXPECT_EQ(zorv_glue_hook_entry_is_c(), 1);
}

}  // namespace
