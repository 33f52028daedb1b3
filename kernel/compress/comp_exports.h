// The exported entry points and banners of one module, as plain C functions
// over the module's instantiation of comp_module.h. A module source says
//   ZORV_COMPRESS_EXPORTS(1x3, 1X3, Geometry1x3)
// and gets Comp1x3NewBuf ... UnComp1x3Get_OUTPUT, COMP1X3NAME, UNCOMP1X3NAME.
#ifndef ZORV_KERNEL_COMPRESS_COMP_EXPORTS_H
#define ZORV_KERNEL_COMPRESS_COMP_EXPORTS_H

#include "comp_module.h"
#include "compress.h"

#define ZORV_COMPRESS_NOTICE "zorvlink kernel core"

#define ZORV_COMPRESS_EXPORTS(ID, UID, GEOMETRY)                                              \
    namespace {                                                                               \
    using CompSide = zcomp::Compressor<zcomp::GEOMETRY>;                                      \
    using UnCompSide = zcomp::Decompressor<zcomp::GEOMETRY>;                                  \
    using Geo = zcomp::GEOMETRY;                                                              \
    inline uint8_t* Bytes(void* p) { return static_cast<uint8_t*>(p); }                       \
    inline const uint8_t* Bytes(const void* p) { return static_cast<const uint8_t*>(p); }     \
    }                                                                                         \
    extern "C" {                                                                              \
    const char COMP##UID##NAME[] =                                                            \
        "\n\rCompression Module, 1.0c, (" #ID "), " ZORV_COMPRESS_NOTICE "\n\r";              \
    const char UNCOMP##UID##NAME[] =                                                          \
        "\n\rDecompression Module, 1.0c, (" #ID "), " ZORV_COMPRESS_NOTICE "\n\r";            \
    void* Comp##ID##NewBuf(void* work) { return CompSide::NewBuf(Bytes(work)); }              \
    void Comp##ID##SaveBuf(void* save, const void* work) {                                    \
        CompSide::SaveBuf(Bytes(save), Bytes(work));                                          \
    }                                                                                         \
    void Comp##ID##RestBuf(void* work, const void* save) {                                    \
        CompSide::RestBuf(Bytes(work), Bytes(save));                                          \
    }                                                                                         \
    void Comp##ID##NewSave(void* save) { CompSide::NewSave(Bytes(save)); }                    \
    void UnComp##ID##NewBuf(void* work) { UnCompSide::NewBuf(Bytes(work)); }                  \
    int32_t UnComp##ID##Block(void* work) { return UnCompSide::Block(Bytes(work)); }          \
    int32_t UnComp##ID##GetCompSize(const void* work) {                                       \
        return UnCompSide::GetCompSize(Bytes(work));                                          \
    }                                                                                         \
    void UnComp##ID##SaveBuf(void* save, const void* work) {                                  \
        UnCompSide::SaveBuf(Bytes(save), Bytes(work));                                        \
    }                                                                                         \
    void UnComp##ID##RestBuf(void* work, const void* save) {                                  \
        UnCompSide::RestBuf(Bytes(work), Bytes(save));                                        \
    }                                                                                         \
    void UnComp##ID##NewSave(void* save) { UnCompSide::NewSave(Bytes(save)); }                \
    int32_t Comp##ID##Get_SIZEBLOCK(void) { return Geo::kBlock; }                             \
    int32_t UnComp##ID##Get_SIZEBLOCK(void) { return Geo::kBlock; }                           \
    int32_t UnComp##ID##Get_MAXSIZE(void) { return Geo::kMaxCoded; }                         \
    int32_t Comp##ID##Get_WORKSIZE(void) { return Geo::Comp::kSize; }                        \
    int32_t UnComp##ID##Get_WORKSIZE(void) { return Geo::UnComp::kSize; }                    \
    int32_t Comp##ID##Get_SAVESIZE(void) { return Geo::kSave; }                              \
    int32_t UnComp##ID##Get_SAVESIZE(void) { return Geo::kSave; }                            \
    int32_t Comp##ID##Get_INPUT(void) { return Geo::Comp::kInput; }                          \
    int32_t UnComp##ID##Get_INPUT(void) { return Geo::UnComp::kInput; }                      \
    int32_t Comp##ID##Get_OUTPUT(void) { return Geo::Comp::kOutput; }                        \
    int32_t UnComp##ID##Get_OUTPUT(void) { return Geo::UnComp::kOutput; }                    \
    }

#endif  // ZORV_KERNEL_COMPRESS_COMP_EXPORTS_H
