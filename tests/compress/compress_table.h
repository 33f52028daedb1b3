// The entry points of the three compression modules in one table, for test
// programs that run the same case over every module (unit tests, the kernel
// object test, the fuzz target). Header only: each program links the module
// code its own way.
#pragma once

#include <cstdint>

#include "compress/compress.h"

namespace ctest {

struct Module {
    const char* name;  // "1x3", "2x3", "8x7"
    const char* comp_banner;
    const char* uncomp_banner;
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
    int32_t (*comp_size_block)();
    int32_t (*uncomp_size_block)();
    int32_t (*uncomp_max_size)();
    int32_t (*comp_work_size)();
    int32_t (*uncomp_work_size)();
    int32_t (*comp_save_size)();
    int32_t (*uncomp_save_size)();
    int32_t (*comp_input)();
    int32_t (*uncomp_input)();
    int32_t (*comp_output)();
    int32_t (*uncomp_output)();
};

#define ZORV_TEST_MODULE(ID, UID)                                                             \
    Module {                                                                                  \
#ID, COMP##UID##NAME, UNCOMP##UID##NAME, Comp##ID##NewBuf, Comp##ID##SaveBuf,         \
            Comp##ID##RestBuf, Comp##ID##NewSave, UnComp##ID##NewBuf, UnComp##ID##Block,      \
            UnComp##ID##GetCompSize, UnComp##ID##SaveBuf, UnComp##ID##RestBuf,                \
            UnComp##ID##NewSave, Comp##ID##Get_SIZEBLOCK, UnComp##ID##Get_SIZEBLOCK,          \
            UnComp##ID##Get_MAXSIZE, Comp##ID##Get_WORKSIZE, UnComp##ID##Get_WORKSIZE,        \
            Comp##ID##Get_SAVESIZE, UnComp##ID##Get_SAVESIZE, Comp##ID##Get_INPUT,            \
            UnComp##ID##Get_INPUT, Comp##ID##Get_OUTPUT, UnComp##ID##Get_OUTPUT               \
    }

inline const Module kModuleTable[3] = {ZORV_TEST_MODULE(1x3, 1X3), ZORV_TEST_MODULE(2x3, 2X3),
                                       ZORV_TEST_MODULE(8x7, 8X7)};

#undef ZORV_TEST_MODULE

}  // namespace ctest
