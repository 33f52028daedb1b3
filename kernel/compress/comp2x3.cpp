// The 2x3 block compression module.
#include "comp_exports.h"

ZORV_COMPRESS_EXPORTS(2x3, 2X3, Geometry2x3)
