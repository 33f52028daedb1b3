// The compression modules' entry points as the kernel object exports them,
// called through the relocatable object linked with the user-space glue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compress_table.h"

namespace {

// Getter values: block, max coded, work areas, save, inputs, outputs.
struct Numbers {
    int32_t block, max, comp_work, uncomp_work, save, comp_in, uncomp_in, comp_out, uncomp_out;
};
const Numbers kNumbers[] = {
    {1024, 1026, 26340, 10928, 6504, 3072, 4112, 4098, 3072},
    {2048, 2050, 29412, 12976, 6504, 3072, 5136, 5122, 3072},
    {8704, 8706, 63264, 30748, 10964, 7530, 16250, 16236, 7530},
};

// "zorv", a match of 8 three back, "!": the same bits in every module.
const uint8_t kCoded[] = {0x0d, 0x00, 0x3e, 0x33, 0x36, 0x3a, 0xc9, 0x03, 0xf2, 0x80};

TEST(CompressObject, EveryEntryPoint) {
    for (int i = 0; i < 3; ++i) {
        const ctest::Module& m = ctest::kModuleTable[i];
        const Numbers& n = kNumbers[i];
        SCOPED_TRACE(m.name);
        const int32_t got[] = {m.comp_size_block(),  m.uncomp_size_block(), m.uncomp_max_size(),
                               m.comp_work_size(),   m.uncomp_work_size(),  m.comp_save_size(),
                               m.uncomp_save_size(), m.comp_input(),        m.uncomp_input(),
                               m.comp_output(),      m.uncomp_output()};
        const int32_t expected[] = {n.block,   n.block,    n.max,      n.comp_work,
                                    n.uncomp_work, n.save, n.save,     n.comp_in,
                                    n.uncomp_in,   n.comp_out, n.uncomp_out};
        for (int k = 0; k < 11; ++k) {
            EXPECT_EQ(got[k], expected[k]) << "getter " << k;
        }
        EXPECT_EQ(std::string(m.comp_banner).find("\n\rCompression Module, 1.0c, ("), 0u);
        EXPECT_EQ(std::string(m.uncomp_banner).find("\n\rDecompression Module, 1.0c, ("), 0u);

        std::vector<uint8_t> cwork(n.comp_work, 0x11), csave(n.save, 0x22);
        EXPECT_EQ(m.comp_new_buf(cwork.data()), cwork.data());
        m.comp_save_buf(csave.data(), cwork.data());
        m.comp_new_save(csave.data());
        m.comp_rest_buf(cwork.data(), csave.data());

        std::vector<uint8_t> uwork(n.uncomp_work, 0), usave(n.save);
        m.uncomp_new_buf(uwork.data());
        std::memcpy(uwork.data() + n.uncomp_in, kCoded, sizeof kCoded);
        ASSERT_EQ(m.uncomp_block(uwork.data()), 13);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(uwork.data()) + n.uncomp_out, 13),
                  "zorvzorvzorv!");
        EXPECT_EQ(m.uncomp_get_comp_size(uwork.data()), 10);
        m.uncomp_save_buf(usave.data(), uwork.data());
        m.uncomp_new_save(usave.data());
        m.uncomp_rest_buf(uwork.data(), usave.data());
        // The restored empty snapshot starts the stream afresh.
        ASSERT_EQ(m.uncomp_block(uwork.data()), 13);
    }
}

}  // namespace
