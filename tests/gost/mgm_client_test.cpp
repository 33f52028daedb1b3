// The desktop client's build: no fast path, and MGM never asks the glue.

#include <gtest/gtest.h>

#include "gost/magmamgm.h"
#include "mgm_reference.h"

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
    mgm_ref::check_examples(
        [](const auto& key, const auto& nonce, const auto& aad, auto& data, bool encrypt) {
            uint8_t tag[8];
            magmamgm_aead(key.data(), data.data(), static_cast<uint32_t>(data.size()), nonce.data(),
                          aad.empty() ? nullptr : aad.data(), static_cast<uint32_t>(aad.size()),
                          tag, encrypt);
            return magma_ref::load_le(tag);
        });
    EXPECT_EQ(glue_calls, 0);
}

}  // namespace
