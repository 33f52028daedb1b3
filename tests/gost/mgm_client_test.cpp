// The desktop client's build: no fast path, and MGM never asks the glue.

#include <gtest/gtest.h>

#include "gost/magmamgm.h"
#include "mgm_library_seal.h"

namespace {
int glue_calls = 0;
}  // namespace

extern "C" int KERN_fpu_try_begin(void) {
    ++glue_calls;
    return 1;
}

extern "C" void KERN_fpu_end(void) {
    ++glue_calls;
}

namespace {

TEST(MgmClientBuild, ReportsNoFastPath) {
    EXPECT_EQ(magma_support_fast_MGM(), 0);
}

TEST(MgmClientBuild, TablePathWithoutTheGlue) {
    mgm_ref::check_examples(mgm_ref::library_seal);
    EXPECT_EQ(glue_calls, 0);
}

}  // namespace
