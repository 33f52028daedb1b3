// The 8x7 block compression module.
#include "comp_exports.h"

ZORV_COMPRESS_EXPORTS(8x7, 8X7, Geometry8x7)
