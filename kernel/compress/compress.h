// Entry points of the three block compression modules (1x3, 2x3, 8x7), as
// the glue layer and other callers see them. Work and save areas are caller
// memory of at least the getters' sizes; calls on one area are serialised by
// the caller. Results: a size or count, 0 for a null area or empty input,
// -1 for a rejected call.
#ifndef ZORV_KERNEL_COMPRESS_COMPRESS_H
#define ZORV_KERNEL_COMPRESS_COMPRESS_H

#include <stdint.h>

#ifdef __cplusplus
extern "C" {
#endif

// The 1x3 module.
extern const char COMP1X3NAME[];
extern const char UNCOMP1X3NAME[];
void* Comp1x3NewBuf(void* work);
void Comp1x3SaveBuf(void* save, const void* work);
void Comp1x3RestBuf(void* work, const void* save);
void Comp1x3NewSave(void* save);
void UnComp1x3NewBuf(void* work);
int32_t UnComp1x3Block(void* work);
int32_t UnComp1x3GetCompSize(const void* work);
void UnComp1x3SaveBuf(void* save, const void* work);
void UnComp1x3RestBuf(void* work, const void* save);
void UnComp1x3NewSave(void* save);
int32_t Comp1x3Get_SIZEBLOCK(void);
int32_t UnComp1x3Get_SIZEBLOCK(void);
int32_t UnComp1x3Get_MAXSIZE(void);
int32_t Comp1x3Get_WORKSIZE(void);
int32_t UnComp1x3Get_WORKSIZE(void);
int32_t Comp1x3Get_SAVESIZE(void);
int32_t UnComp1x3Get_SAVESIZE(void);
int32_t Comp1x3Get_INPUT(void);
int32_t UnComp1x3Get_INPUT(void);
int32_t Comp1x3Get_OUTPUT(void);
int32_t UnComp1x3Get_OUTPUT(void);

// The 2x3 module.
extern const char COMP2X3NAME[];
extern const char UNCOMP2X3NAME[];
void* Comp2x3NewBuf(void* work);
void Comp2x3SaveBuf(void* save, const void* work);
void Comp2x3RestBuf(void* work, const void* save);
void Comp2x3NewSave(void* save);
void UnComp2x3NewBuf(void* work);
int32_t UnComp2x3Block(void* work);
int32_t UnComp2x3GetCompSize(const void* work);
void UnComp2x3SaveBuf(void* save, const void* work);
void UnComp2x3RestBuf(void* work, const void* save);
void UnComp2x3NewSave(void* save);
int32_t Comp2x3Get_SIZEBLOCK(void);
int32_t UnComp2x3Get_SIZEBLOCK(void);
int32_t UnComp2x3Get_MAXSIZE(void);
int32_t Comp2x3Get_WORKSIZE(void);
int32_t UnComp2x3Get_WORKSIZE(void);
int32_t Comp2x3Get_SAVESIZE(void);
int32_t UnComp2x3Get_SAVESIZE(void);
int32_t Comp2x3Get_INPUT(void);
int32_t UnComp2x3Get_INPUT(void);
int32_t Comp2x3Get_OUTPUT(void);
int32_t UnComp2x3Get_OUTPUT(void);

// The 8x7 module.
extern const char COMP8X7NAME[];
extern const char UNCOMP8X7NAME[];
void* Comp8x7NewBuf(void* work);
void Comp8x7SaveBuf(void* save, const void* work);
void Comp8x7RestBuf(void* work, const void* save);
void Comp8x7NewSave(void* save);
void UnComp8x7NewBuf(void* work);
int32_t UnComp8x7Block(void* work);
int32_t UnComp8x7GetCompSize(const void* work);
void UnComp8x7SaveBuf(void* save, const void* work);
void UnComp8x7RestBuf(void* work, const void* save);
void UnComp8x7NewSave(void* save);
int32_t Comp8x7Get_SIZEBLOCK(void);
int32_t UnComp8x7Get_SIZEBLOCK(void);
int32_t UnComp8x7Get_MAXSIZE(void);
int32_t Comp8x7Get_WORKSIZE(void);
int32_t UnComp8x7Get_WORKSIZE(void);
int32_t Comp8x7Get_SAVESIZE(void);
int32_t UnComp8x7Get_SAVESIZE(void);
int32_t Comp8x7Get_INPUT(void);
int32_t UnComp8x7Get_INPUT(void);
int32_t Comp8x7Get_OUTPUT(void);
int32_t UnComp8x7Get_OUTPUT(void);

#ifdef __cplusplus
}
#endif

#endif  // ZORV_KERNEL_COMPRESS_COMPRESS_H
