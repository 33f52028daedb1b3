// The compression modules' entry points as the kernel object exports them,
// called through the relocatable object linked with the user-space glue.
#include <gtest/gtest.h>

#include <cstring>
#include <string>
#include <vector>

#include "compress/compress.h"

namespace {

struct Entries {
    const char *comp_banner, *uncomp_banner;
    void* (*comp_new_buf)(void*);
    void (*comp_save_buf)(void*, const void*);
    void (*comp_rest_buf)(void*, const void*);
    void (*comp_new_save)(void*);
    void (*uncomp_new_buf)(void*);
    int32_t (*uncomp_block)(void*);
    int32_t (*uncomp_get_comp_size)(const void*);
    void (*uncomp_save_buf)(void*, const void*);
    void (*uncomp_rest_buf)(void*, const void*);
    void (*uncomp_new_save)(void*);
    int32_t (*getters[11])();
    int32_t values[11];
};

const Entries kModules[] = {
    {COMP1X3NAME, UNCOMP1X3NAME, Comp1x3NewBuf, Comp1x3SaveBuf, Comp1x3RestBuf, Comp1x3NewSave,
     UnComp1x3NewBuf, UnComp1x3Block, UnComp1x3GetCompSize, UnComp1x3SaveBuf, UnComp1x3RestBuf,
     UnComp1x3NewSave,
     {Comp1x3Get_SIZEBLOCK, UnComp1x3Get_SIZEBLOCK, UnComp1x3Get_MAXSIZE, Comp1x3Get_WORKSIZE,
      UnComp1x3Get_WORKSIZE, Comp1x3Get_SAVESIZE, UnComp1x3Get_SAVESIZE, Comp1x3Get_INPUT,
      UnComp1x3Get_INPUT, Comp1x3Get_OUTPUT, UnComp1x3Get_OUTPUT},
     {1024, 1024, 1026, 26340, 10928, 6504, 6504, 3072, 4112, 4098, 3072}},
    {COMP2X3NAME, UNCOMP2X3NAME, Comp2x3NewBuf, Comp2x3SaveBuf, Comp2x3RestBuf, Comp2x3NewSave,
     UnComp2x3NewBuf, UnComp2x3Block, UnComp2x3GetCompSize, UnComp2x3SaveBuf, UnComp2x3RestBuf,
     UnComp2x3NewSave,
     {Comp2x3Get_SIZEBLOCK, UnComp2x3Get_SIZEBLOCK, UnComp2x3Get_MAXSIZE, Comp2x3Get_WORKSIZE,
      UnComp2x3Get_WORKSIZE, Comp2x3Get_SAVESIZE, UnComp2x3Get_SAVESIZE, Comp2x3Get_INPUT,
      UnComp2x3Get_INPUT, Comp2x3Get_OUTPUT, UnComp2x3Get_OUTPUT},
     {2048, 2048, 2050, 29412, 12976, 6504, 6504, 3072, 5136, 5122, 3072}},
    {COMP8X7NAME, UNCOMP8X7NAME, Comp8x7NewBuf, Comp8x7SaveBuf, Comp8x7RestBuf, Comp8x7NewSave,
     UnComp8x7NewBuf, UnComp8x7Block, UnComp8x7GetCompSize, UnComp8x7SaveBuf, UnComp8x7RestBuf,
     UnComp8x7NewSave,
     {Comp8x7Get_SIZEBLOCK, UnComp8x7Get_SIZEBLOCK, UnComp8x7Get_MAXSIZE, Comp8x7Get_WORKSIZE,
      UnComp8x7Get_WORKSIZE, Comp8x7Get_SAVESIZE, UnComp8x7Get_SAVESIZE, Comp8x7Get_INPUT,
      UnComp8x7Get_INPUT, Comp8x7Get_OUTPUT, UnComp8x7Get_OUTPUT},
     {8704, 8704, 8706, 63264, 30748, 10964, 10964, 7530, 16250, 16236, 7530}},
};

// "zorv", a match of 8 three back, "!": the same bits in every module.
const uint8_t kCoded[] = {0x0d, 0x00, 0x3e, 0x33, 0x36, 0x3a, 0xc9, 0x03, 0xf2, 0x80};

TEST(CompressObject, EveryEntryPoint) {
    for (const Entries& e : kModules) {
        for (int i = 0; i < 11; ++i) {
            EXPECT_EQ(e.getters[i](), e.values[i]) << "getter " << i;
        }
        EXPECT_EQ(std::string(e.comp_banner).find("\n\rCompression Module, 1.0c, ("), 0u);
        EXPECT_EQ(std::string(e.uncomp_banner).find("\n\rDecompression Module, 1.0c, ("), 0u);
        const int32_t uwork_size = e.values[4], save_size = e.values[5], in = e.values[8];

        std::vector<uint8_t> cwork(e.values[3], 0x11), csave(save_size, 0x22);
        EXPECT_EQ(e.comp_new_buf(cwork.data()), cwork.data());
        e.comp_save_buf(csave.data(), cwork.data());
        e.comp_new_save(csave.data());
        e.comp_rest_buf(cwork.data(), csave.data());

        std::vector<uint8_t> uwork(uwork_size, 0), usave(save_size);
        e.uncomp_new_buf(uwork.data());
        std::memcpy(uwork.data() + in, kCoded, sizeof kCoded);
        ASSERT_EQ(e.uncomp_block(uwork.data()), 13);
        EXPECT_EQ(std::string(reinterpret_cast<char*>(uwork.data()) + e.values[10], 13),
                  "zorvzorvzorv!");
        EXPECT_EQ(e.uncomp_get_comp_size(uwork.data()), 10);
        e.uncomp_save_buf(usave.data(), uwork.data());
        e.uncomp_new_save(usave.data());
        e.uncomp_rest_buf(uwork.data(), usave.data());
        // The restored empty snapshot starts the stream afresh.
        ASSERT_EQ(e.uncomp_block(uwork.data()), 13);
    }
}

}  // namespace
