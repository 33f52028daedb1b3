// The hosted library's own stand-in for the glue's SIMD section: with no glue
// linked in, the section is granted exactly where the fast path can run.

#include <gtest/gtest.h>

#include "gost/magmamgm.h"
#include "mgm_library_seal.h"

namespace {

TEST(MgmGlueStandIn, GrantsTheSectionWhereTheProcessorHasTheFastPath) {
    EXPECT_EQ(KERN_fpu_try_begin(), magma_support_fast_MGM());
    KERN_fpu_end();
}

TEST(MgmGlueStandIn, PublishedExamples) {
    mgm_ref::check_examples(mgm_ref::library_seal);
}

}  // namespace
