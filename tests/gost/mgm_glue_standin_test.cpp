// The hosted library's own stand-in for the glue's SIMD section: with no glue
// linked in, the section is granted exactly where the fast path can run.

#include <gtest/gtest.h>

#include "gost/magmamgm.h"
#include "mgm_reference.h"

namespace {

TEST(MgmGlueStandIn, GrantsTheSectionWhereTheProcessorHasTheFastPath) {
    EXPECT_EQ(KERN_fpu_try_begin(), magma_support_fast_MGM());
    KERN_fpu_end();
}

TEST(MgmGlueStandIn, PublishedExamples) {
    mgm_ref::check_examples(
        [](const auto& key, const auto& nonce, const auto& aad, auto& data, bool encrypt) {
            uint8_t tag[8];
            magmamgm_aead(key.data(), data.data(), static_cast<uint32_t>(data.size()), nonce.data(),
                          aad.empty() ? nullptr : aad.data(), static_cast<uint32_t>(aad.size()),
                          tag, encrypt);
            return magma_ref::load_le(tag);
        });
}

}  // namespace
